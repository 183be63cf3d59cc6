/*
 * Exercises the object table through its public calls: creating and opening by path, rights,
 * logins, ownership, closing, listing and use from many threads. The tests bring their own access
 * control and object types, whose callbacks count closes, releases and created files in shared
 * atomics. ObjectsTest::Start initialises the module, builds a small tree and then zeroes the
 * counters, so it must come before a test takes handles. An open below a resource goes through
 * ParseResource, which makes a FILE object for the rest of the path. Bodies obtained by reference
 * must be given back, or the release counts no longer add up.
 */
#include "server/core/objects/objects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qm::core {

// A small security of the tests' own: a login has a name and privileges; an access list gives
// the rights of named users and of everybody else.
struct AccessToken {
  std::string name;
  uint32_t privileges = 0;
};
// An entry in users replaces everybody and is not added to it, so a named user can have fewer
// rights than an unnamed one.
struct Acl {
  uint32_t everybody = 0;
  std::map<std::string, uint32_t> users;
};

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr uint32_t kAllButRestricted = kAccessAll & ~kRestrictedRights;

class TestAccess : public AccessControl {
 public:
  // The order of the checks matters: no token gives nothing, an administrator gets his rights
  // without a look at the list, and for others a missing list gives nothing. With DATA's list BOB
  // gets kAccessRead, while SUPER is not on it and gets everybody's 0, because supervisor is not
  // the administrator bit.
  uint32_t DetermineAccess(const AccessToken* token, const Acl* acl) const override {
    if (token == nullptr) return 0;
    if ((token->privileges & kPrivilegeAdministrator) != 0) return kAllButRestricted;
    if (acl == nullptr) return 0;
    const auto user = acl->users.find(token->name);
    return user != acl->users.end() ? user->second : acl->everybody;
  }
  uint32_t Privileges(const AccessToken& token) const override { return token.privileges; }
  std::string UserName(const AccessToken& token) const override { return token.name; }
  TokenRef SystemToken() override {
    return std::make_shared<const AccessToken>(AccessToken{"", kPrivilegeAdministrator});
  }
  Result<AclRef> BuildAcl(std::string_view name) override {
    const auto acl = acls.find(std::string(name));
    if (acl == acls.end()) return ERROR_FILE_NOT_FOUND;
    return AclRef(std::make_shared<const Acl>(acl->second));
  }
  // A password counts as right when its first byte is 'p'. For the account already logged in the
  // current token itself comes back, not a copy; another account gets a new token.
  Result<TokenRef> Login(const TokenRef& current, std::string_view account,
                         const EncodedPassword& password, uint32_t* minutes, uint32_t) override {
    *minutes = 0;
    const auto known = accounts.find(std::string(account));
    if (known == accounts.end() || password.bytes[0] != 'p') return ERROR_INVALID_PASSWORD;
    if (current && current->name == account) return current;
    return TokenRef(std::make_shared<const AccessToken>(AccessToken{known->first, known->second}));
  }

  std::map<std::string, Acl> acls;
  std::map<std::string, uint32_t> accounts;
};

// Bodies and types as the server's modules make them.
std::atomic<int> file_closes{0};
// Counts bodies given up for good, not handles closed. Atomic, like the other counters, because
// the thread test reaches the callbacks from many threads at once.
std::atomic<int> releases{0};
std::atomic<int> created{0};

struct FileBody {
  char path[64];
  uint32_t connection;
  char ownerNameAtClose[32];
};

// Looks up the owner's name while the file is being closed, which works only as long as the
// connection's handle is still valid. A connection of 0 means that the test set none, and then the
// name is left alone.
void CloseFile(void* body) {
  auto* file = static_cast<FileBody*>(body);
  ++file_closes;
  std::string name;
  if (file->connection != 0 && ObjGetObjectName(&name, file->connection) == NO_ERROR) {
    std::strncpy(file->ownerNameAtClose, name.c_str(), sizeof(file->ownerNameAtClose) - 1);
  }
}
void Release(void*) { ++releases; }

// The last three members are the parse, close and release callbacks. Close belongs to the end of
// the handles and release to the end of the references, so a body still referenced can be closed
// but not yet released.
const ObjectType kFileType = {
    object_flag::kTemporary, kObjectFile, sizeof(FileBody), nullptr, CloseFile, Release};
const ObjectType kConnectionType = {
    object_flag::kTemporary, kObjectConnection, 64, nullptr, nullptr, Release};
const ObjectType kTempDirectoryType = {object_flag::kContainer | object_flag::kTemporary,
                                       kObjectDirectory,
                                       sizeof(void*),
                                       nullptr,
                                       nullptr,
                                       Release};

// A resource makes a FILE object for the path below it; a path below "RO" is read-only.
Status ParseResource(void*, std::string_view rest, const TokenRef&, uint32_t* handle,
                     uint32_t* access) {
  // The file is unnamed and has owner 0 at this point; the tests expect the opening connection to
  // own the handle in the end. A failed creation returns its status before created is counted.
  if (Status status = ObjCreateObject(handle, std::nullopt, kFileType, 0)) return status;
  void* body = nullptr;
  if (ObjReferenceObjectByHandle(&body, *handle, kAccessWrite, kObjectFile) == NO_ERROR) {
    // copy writes no terminator and at most 63 characters, so path reads as a string only because
    // the body starts out zeroed.
    std::string(rest).copy(static_cast<FileBody*>(body)->path, 63);
    ObjDereferenceObject(body);
  }
  // Only the rights are narrowed here, after the file exists. When the open is then refused, the
  // caller has a handle to close, which the tests see in file_closes and in an unchanged list of
  // handles.
  if (rest.starts_with("RO")) *access &= ~kAccessWrite;
  ++created;
  return NO_ERROR;
}

const ObjectType kResourceType = {object_flag::kAclProtected | object_flag::kTemporary,
                                  kObjectResource,
                                  16,
                                  ParseResource,
                                  nullptr,
                                  Release};
// Has no access list: the tests expect entry to depend on a privilege, so BOB is refused and SUPER
// let in, and the restricted rights to be taken from whoever gets in.
const ObjectType kControlShareType = {
    object_flag::kRestricted | object_flag::kPrivileged | object_flag::kTemporary,
    kObjectResource,
    16,
    ParseResource,
    nullptr,
    Release};

// Lists the open handles type by type, each type in rising order, so two calls with nothing
// changed between them give equal vectors. The search for a type goes on at the handle after the
// last one found, and each find adds a reference that must be dropped here, or the listing itself
// would keep bodies alive.
std::vector<uint32_t> OpenHandles() {
  std::vector<uint32_t> handles;
  for (uint32_t type = kObjectDirectory; type <= kObjectSpool; ++type) {
    HandleSlot slot;
    for (uint32_t start = 1; ObjFindHandleOfType(start, type, &slot) == NO_ERROR;
         start = slot.handle + 1) {
      handles.push_back(slot.handle);
      ObjDereferenceObject(slot.body);
    }
  }
  return handles;
}

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(200); }

  // May be called again within a test to get a table of another size. A size of n gives handles 1
  // to n - 1, and the tree built here takes 1 to 4: the two directories, DATA and LAN-CTRL.DIR.
  void Start(uint32_t handles) {
    access_.acls["DATA"] = {0, {{"ANN", kAccessAll}, {"BOB", kAccessRead}}};
    access_.accounts = {{"ANN", 0x00}, {"BOB", 0x00}, {"SUPER", kPrivilegeSupervisor}};
    ASSERT_EQ(ObjInitModule(access_, handles), NO_ERROR);
    ASSERT_EQ(ObjCreateObjectDirectory(&resources_, "\\RESOURCE"), NO_ERROR);
    ASSERT_EQ(ObjCreateObjectDirectory(&connections_, "\\CONNECTIONS"), NO_ERROR);
    ASSERT_EQ(ObjCreateObject(&data_, "\\RESOURCE\\DATA", kResourceType, resources_), NO_ERROR);
    ASSERT_EQ(ObjCreateObject(&control_, "\\RESOURCE\\LAN-CTRL.DIR", kControlShareType, resources_),
              NO_ERROR);
    // Zeroed last, so that nothing done while the tree was built, or while an earlier one was
    // replaced, counts in a test.
    file_closes = releases = created = 0;
  }

  // A connection of `user`, logged in when `user` has an account.
  uint32_t Connection(std::string_view user) {
    uint32_t handle = 0;
    // ObjLoginObject is given no account name and logs in under the name of the object, so the
    // connection has to be named after its user. A user without an account, such as CARL, stays a
    // connection without a token.
    EXPECT_EQ(ObjCreateObjectIn(&handle, "\\CONNECTIONS\\", user, kConnectionType, 0), NO_ERROR);
    if (access_.accounts.contains(std::string(user))) {
      uint32_t minutes = 0;
      uint32_t privileges = 0;
      EXPECT_EQ(ObjLoginObject(handle, Password('p'), &minutes, &privileges), NO_ERROR);
    }
    return handle;
  }

  static EncodedPassword Password(uint8_t first) {
    EncodedPassword password;
    password.bytes[0] = first;
    return password;
  }

  TestAccess access_;
  uint32_t resources_ = 0, connections_ = 0, data_ = 0, control_ = 0;
};

TEST_F(ObjectsTest, ARightIsGrantedOnlyWhereEveryLevelOfThePathGrantsIt) {
  const uint32_t ann = Connection("ANN");
  const uint32_t bob = Connection("BOB");
  uint32_t handle = 0;

  // The resource itself, and a FILE object made by it for a path below.
  ASSERT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA", kAccessWrite, ann), NO_ERROR);
  void* body = nullptr;
  EXPECT_EQ(ObjReferenceObjectByHandle(&body, handle, 0, kObjectResource), NO_ERROR);
  ObjDereferenceObject(body);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  // ParseResource gets what follows the resource's name as one string, "SUB\FILE.TXT", without the
  // leading backslash.
  ASSERT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA\\SUB\\FILE.TXT", kAccessWrite, ann), NO_ERROR);
  ASSERT_EQ(ObjReferenceObjectByHandle(&body, handle, kAccessWrite, kObjectFile), NO_ERROR);
  EXPECT_STREQ(static_cast<FileBody*>(body)->path, "SUB\\FILE.TXT");
  ObjDereferenceObject(body);
  uint32_t granted = 0, owner = 0;
  ASSERT_EQ(ObjGetHandleAttributes(handle, &granted, &owner), NO_ERROR);
  // Only write was asked for, but the handle carries whatever the path grants ANN. The desired
  // rights decide whether the open succeeds, not what the handle holds.
  EXPECT_EQ(granted, kAccessAll);
  EXPECT_EQ(owner, ann);

  // BOB may read but not write; a write asked for leaves no handle behind.
  const std::vector<uint32_t> before = OpenHandles();
  EXPECT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA\\FILE.TXT", kAccessWrite, bob),
            ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(OpenHandles(), before);
  ASSERT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA\\FILE.TXT", kAccessRead, bob), NO_ERROR);
  ASSERT_EQ(ObjGetHandleAttributes(handle, &granted, nullptr), NO_ERROR);
  EXPECT_EQ(granted, kAccessRead);
  ASSERT_EQ(ObjCloseObject(handle), NO_ERROR);

  // What the type narrows counts as well: "RO" paths are read-only even to ANN.
  EXPECT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA\\RO\\X", kAccessWrite, ann),
            ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(OpenHandles(), before);
  // They are BOB's refused write, his closed read and ANN's refused "RO" file. ANN's first file is
  // still open and does not count.
  EXPECT_EQ(file_closes, 3);  // each refused or closed file was closed once
}

TEST_F(ObjectsTest, ARefusalBelowAnExistingNameIsThatRefusalNotAMissingPath) {
  const uint32_t bob = Connection("BOB");
  const uint32_t super = Connection("SUPER");
  const uint32_t carl = Connection("CARL");  // no account: not logged in
  uint32_t handle = 0;
  // In the denied rows the resource exists, and the refusal must come through even when more path
  // follows it. ERROR_PATH_NOT_FOUND is left for a name that is not there and for a path without
  // its leading backslash.
  const struct {
    const char* path;
    uint32_t owner;
    Status expected;
  } cases[] = {
      {"\\RESOURCE\\DATA", super, ERROR_NETWORK_ACCESS_DENIED},  // not on the list
      {"\\RESOURCE\\DATA\\A", super, ERROR_NETWORK_ACCESS_DENIED},
      {"\\RESOURCE\\LAN-CTRL.DIR", bob, ERROR_NETWORK_ACCESS_DENIED},  // no privilege
      {"\\RESOURCE\\LAN-CTRL.DIR\\A", bob, ERROR_NETWORK_ACCESS_DENIED},
      {"\\RESOURCE\\LAN-CTRL.DIR\\A", super, NO_ERROR},
      {"\\RESOURCE\\NOSUCH", bob, ERROR_PATH_NOT_FOUND},  // the control: no such name
      {"\\RESOURCE\\NOSUCH\\A", bob, ERROR_PATH_NOT_FOUND},
      {"RESOURCE\\DATA", 0, ERROR_PATH_NOT_FOUND},
      {"\\RESOURCE\\DATA", carl, ERROR_NETWORK_ACCESS_DENIED},  // no token at all
  };
  for (const auto& test : cases) {
    EXPECT_EQ(ObjOpenObject(&handle, test.path, kAccessRead, test.owner), test.expected)
        << test.path;
  }
  // A restricted share keeps no physical, indirect or 0x08 right.
  ASSERT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\LAN-CTRL.DIR", 0, super), NO_ERROR);
  uint32_t granted = 0;
  ASSERT_EQ(ObjGetHandleAttributes(handle, &granted, nullptr), NO_ERROR);
  EXPECT_EQ(granted, kAllButRestricted);
}

TEST_F(ObjectsTest, AFullTableBelowADirectoryReadsAsAFullTable) {
  Start(8);  // handles 1 to 7; four are the directories and resources
  const uint32_t ann = Connection("ANN");
  uint32_t handle = 0;
  // ANN's connection has handle 5, so these two opens take 6 and 7 and fill the table.
  ASSERT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA", 0, ann), NO_ERROR);
  ASSERT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA", 0, ann), NO_ERROR);
  EXPECT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA", 0, ann), ERROR_TOO_MANY_OPEN_FILES);
  // A FILE object needs a handle of its own, so this open fails like the one before it. Its status
  // must not turn into a missing path, and no file may be counted as made.
  EXPECT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA\\F", 0, ann), ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(created, 0);
}

TEST_F(ObjectsTest, TheTableEndsAtItsSizeAndBelowThePrintJobBit) {
  Start(1000);
  std::vector<uint32_t> handles;
  uint32_t handle = 0;
  while (ObjOpenObject(&handle, "\\RESOURCE", 0, 0) == NO_ERROR) handles.push_back(handle);
  // A table of 1000 gives out 1 to 999, so the loop gets 995 handles beside the four.
  EXPECT_EQ(handles.size() + 4, 999u);  // the four from the start use 1 to 4
  EXPECT_EQ(handles.back(), 999u);
  EXPECT_EQ(ObjOpenObject(&handle, "\\RESOURCE", 0, 0), ERROR_TOO_MANY_OPEN_FILES);
  ASSERT_EQ(ObjCloseObject(500), NO_ERROR);
  ASSERT_EQ(ObjOpenObject(&handle, "\\RESOURCE", 0, 0), NO_ERROR);
  EXPECT_EQ(handle, 500u);  // the lowest free one

  // However large the configured limits, no handle reaches 0x4000.
  EXPECT_EQ(ObjHandleTableSize(50, 20, 10), 100u);
  EXPECT_EQ(ObjHandleTableSize(60000, 20, 0xFFFFFFFF), kHandleLimit);
  Start(ObjHandleTableSize(60000, 20, 250));
  uint32_t last = 0;
  while (ObjOpenObject(&handle, "\\RESOURCE", 0, 0) == NO_ERROR) last = handle;
  // The limit itself is not given out: the last handle is one below it.
  EXPECT_EQ(last, kHandleLimit - 1);
}

TEST_F(ObjectsTest, ClosingAConnectionClosesItsFilesFirstWhileItCanBeNamed) {
  const uint32_t ann = Connection("ANN");
  const uint32_t bob = Connection("BOB");
  uint32_t files[3] = {};
  for (uint32_t& file : files) {
    ASSERT_EQ(ObjOpenObject(&file, "\\RESOURCE\\DATA\\F", kAccessRead, ann), NO_ERROR);
    void* body = nullptr;
    ASSERT_EQ(ObjReferenceObjectByHandle(&body, file, 0, kObjectFile), NO_ERROR);
    // Stored in the body by hand, because CloseFile sees only the body and needs the connection's
    // handle to ask for its name.
    static_cast<FileBody*>(body)->connection = ann;
    ObjDereferenceObject(body);
  }
  uint32_t bobs = 0;
  ASSERT_EQ(ObjOpenObject(&bobs, "\\RESOURCE\\DATA\\G", kAccessRead, bob), NO_ERROR);
  // The control pipe's view of a connection: in the tree, with one handle and a token.
  HandleSlot slot;
  ASSERT_EQ(ObjFindHandleOfType(1, kObjectConnection, &slot), NO_ERROR);
  EXPECT_EQ(slot.handle, ann);
  EXPECT_EQ(slot.owner, 0u);
  EXPECT_EQ(slot.handleCount, 1u);
  // The reference that the find itself took is not among the three; it is dropped on the next
  // line.
  EXPECT_EQ(slot.referenceCount, 3u);  // the handle, the directory's list and the token
  ObjDereferenceObject(slot.body);
  void* kept = nullptr;
  // Keeps the body of one file readable after its handle is gone, so that the name written by
  // CloseFile can be checked.
  ASSERT_EQ(ObjReferenceObjectByHandle(&kept, files[0], 0, kObjectFile), NO_ERROR);

  // The login's token holds a reference to the connection. Without the logout the connection would
  // not be released by the close below, and releases would stay at 2. The pointer outlives the
  // dereference in the lambda because the handle and the token still hold the body.
  ObjLogoutObjectByBody([&] {
    void* body = nullptr;
    EXPECT_EQ(ObjReferenceObjectByHandle(&body, ann, 0, kObjectConnection), NO_ERROR);
    ObjDereferenceObject(body);
    return body;
  }());
  ASSERT_EQ(ObjCloseObject(ann), NO_ERROR);
  EXPECT_EQ(file_closes, 3);
  EXPECT_STREQ(static_cast<FileBody*>(kept)->ownerNameAtClose, "ANN");
  for (uint32_t file : files) {
    EXPECT_EQ(ObjGetHandleAttributes(file, nullptr, nullptr), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(ObjGetHandleAttributes(ann, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ObjGetHandleAttributes(bobs, nullptr, nullptr), NO_ERROR);  // another's stays
  EXPECT_EQ(releases, 3);  // the connection and two files; one file is still referenced
  ObjDereferenceObject(kept);
  EXPECT_EQ(releases, 4);
  EXPECT_EQ(ObjCloseObject(ann), ERROR_INVALID_HANDLE);
}

// A print job's close writes its trailer through its connection and names the connection's
// user: both must still work when the job closes because its connection does.
struct JobBody {
  uint32_t connection;
  Status trailerOpen;
  uint32_t trailer;
  char userAtClose[32];
};

// Runs while the owning connection is being closed, and needs that connection's token for the open
// and its handle for the name. The trailer is left open on purpose of the test: the connection's
// close has to take in handles that appear while it is closing others, not just those it had at
// the start.
void CloseJob(void* body) {
  auto& job = *static_cast<JobBody*>(body);
  job.trailerOpen =
      ObjOpenObject(&job.trailer, "\\RESOURCE\\DATA\\TRAILER", kAccessRead, job.connection);
  void* connection = nullptr;
  if (ObjReferenceObjectByHandle(&connection, job.connection, 0, kObjectConnection) == NO_ERROR) {
    ObjGetObjectNameFromAccessToken(connection).copy(job.userAtClose, sizeof(job.userAtClose) - 1);
    ObjDereferenceObject(connection);
  }
}

const ObjectType kJobType = {
    object_flag::kTemporary, kObjectSpool, sizeof(JobBody), nullptr, CloseJob, Release};

TEST_F(ObjectsTest, AJobClosedWithItsConnectionStillOpensThroughIt) {
  const uint32_t ann = Connection("ANN");
  uint32_t job = 0;
  ASSERT_EQ(ObjCreateObjectWith(&job, kJobType, ann,
                                [&](void* body) {
                                  // The braces zero the body, so the name that CloseJob copies
                                  // without a terminator still ends in a NUL.
                                  auto* made = new (body) JobBody{};
                                  made->connection = ann;
                                  // A value that the open does not give on success, so NO_ERROR
                                  // later proves that CloseJob ran and got its trailer.
                                  made->trailerOpen = ERROR_GEN_FAILURE;
                                }),
            NO_ERROR);
  void* kept = nullptr;
  ASSERT_EQ(ObjReferenceObjectByHandle(&kept, job, 0, kObjectSpool), NO_ERROR);
  ASSERT_EQ(ObjCloseObject(ann), NO_ERROR);
  const auto& closed = *static_cast<JobBody*>(kept);
  EXPECT_EQ(closed.trailerOpen, NO_ERROR);
  EXPECT_STREQ(closed.userAtClose, "ANN");
  // The trailer that the job's close left open went with the connection too.
  EXPECT_NE(closed.trailer, 0u);
  EXPECT_EQ(ObjGetHandleAttributes(closed.trailer, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ObjGetHandleAttributes(job, nullptr, nullptr), ERROR_INVALID_HANDLE);
  ObjDereferenceObject(kept);
  // Once closed, the connection owns nothing new.
  uint32_t late = 0;
  EXPECT_NE(ObjOpenObject(&late, "\\RESOURCE\\DATA\\F", kAccessRead, ann), NO_ERROR);
}

TEST_F(ObjectsTest, ATokenKeepsItsConnectionUntilLogout) {
  const uint32_t ann = Connection("ANN");
  // ANN's account has privileges 0, so the 1 comes from being logged in; SUPER has it beside his
  // own bit.
  EXPECT_EQ(ObjGetPrivileges(ann), 1u);
  EXPECT_EQ(ObjPrivilegeCheck(ann, kPrivilegeSupervisor), ERROR_NETWORK_ACCESS_DENIED);
  const uint32_t super = Connection("SUPER");
  EXPECT_EQ(ObjGetPrivileges(super), kPrivilegeSupervisor | 1);
  // One matching bit is enough: SUPER lacks 0x80 and still passes.
  EXPECT_EQ(ObjPrivilegeCheck(super, kPrivilegeSupervisor | 0x80), NO_ERROR);

  // A wrong password leaves the connection as it was.
  uint32_t minutes = 0, privileges = 7;
  // Renaming the connection changes who the next login is for, not who is logged in: the token
  // goes on saying ANN until a login as BOB succeeds.
  ASSERT_EQ(ObjChangeObjectName(ann, "BOB"), NO_ERROR);
  EXPECT_EQ(ObjLoginObject(ann, Password('x'), &minutes, &privileges), ERROR_INVALID_PASSWORD);
  // The failed login sets the output to 0, so the 7 put there before does not survive as if it
  // were granted.
  EXPECT_EQ(privileges, 0u);
  void* body = nullptr;
  ASSERT_EQ(ObjReferenceObjectByHandle(&body, ann, 0, kObjectConnection), NO_ERROR);
  EXPECT_EQ(ObjGetObjectNameFromAccessToken(body), "ANN");
  EXPECT_TRUE(ObjCheckLoggedIn(body));

  // Another user on the same connection: a new token, the same one reference.
  EXPECT_EQ(ObjLoginObject(ann, Password('p'), &minutes, &privileges), NO_ERROR);
  EXPECT_EQ(ObjGetObjectNameFromAccessToken(body), "BOB");
  ASSERT_EQ(ObjCloseObject(ann), NO_ERROR);
  ObjDereferenceObject(body);
  EXPECT_EQ(releases, 0);  // the token holds it
  // The handle and the reference above are both gone, so the token alone keeps body valid for this
  // call. The logout drops that last reference and the connection is released.
  ObjLogoutObjectByBody(body);
  EXPECT_EQ(releases, 1);

  // A handle that is no longer valid counts as a connection without privileges: the check answers
  // access denied, not invalid handle, and the privileges read as 0.
  EXPECT_EQ(ObjPrivilegeCheck(ann, kPrivilegeSupervisor), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(ObjGetPrivileges(ann), 0u);
}

TEST_F(ObjectsTest, AHandleFromARequestMustBeTheConnectionsOwnAndOfItsType) {
  const uint32_t ann = Connection("ANN");
  const uint32_t bob = Connection("BOB");
  uint32_t file = 0, bobs = 0;
  ASSERT_EQ(ObjOpenObject(&file, "\\RESOURCE\\DATA\\F", kAccessRead, ann), NO_ERROR);
  ASSERT_EQ(ObjOpenObject(&bobs, "\\RESOURCE\\DATA\\F", kAccessRead, bob), NO_ERROR);
  // Ownership is judged before rights: asking to write to BOB's read-only file gives access denied
  // to BOB but invalid handle to ANN. The wrong type, handle 0 and a number beyond the table of
  // 200 give invalid handle as well.
  const struct {
    uint32_t handle;
    uint32_t connection;
    uint32_t desired;
    uint32_t type;
    Status expected;
  } cases[] = {
      {file, ann, kAccessRead, kObjectFile, NO_ERROR},
      {file, bob, kAccessRead, kObjectFile, ERROR_INVALID_HANDLE},
      {file, 0, kAccessRead, kObjectFile, ERROR_INVALID_HANDLE},
      {file, ann, kAccessRead, kObjectSpool, ERROR_INVALID_HANDLE},
      {bobs, bob, kAccessRead, kObjectFile, NO_ERROR},
      {bobs, bob, kAccessWrite, kObjectFile, ERROR_NETWORK_ACCESS_DENIED},
      {bobs, ann, kAccessWrite, kObjectFile, ERROR_INVALID_HANDLE},
      {data_, ann, 0, kObjectResource, ERROR_INVALID_HANDLE},  // the server's own
      {0, ann, 0, 0, ERROR_INVALID_HANDLE},
      {5000, ann, 0, 0, ERROR_INVALID_HANDLE},
  };
  for (const auto& test : cases) {
    void* body = nullptr;
    EXPECT_EQ(ObjReferenceOwnedObject(&body, test.handle, test.connection, test.desired, test.type),
              test.expected)
        << test.handle << " " << test.connection;
    // body stays null in the refused rows, and a reference is given back only where one was taken.
    if (body != nullptr) ObjDereferenceObject(body);
  }

  // Connection 0 is the system, which a client's open never runs as.
  uint32_t handle = 0;
  EXPECT_EQ(ObjOpenObjectForClient(&handle, "\\RESOURCE\\DATA", 0, 0), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(ObjOpenObjectForClient(&handle, "\\RESOURCE\\DATA", 0, ann), NO_ERROR);
  // Here 0 does mean the system, and the open succeeds. Only the ForClient call refuses it, so an
  // open made for a request has to go through that one.
  EXPECT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA", 0, 0), NO_ERROR);
}

uint32_t CollectName(void* body, void* context, void*) {
  static_cast<std::vector<std::string>*>(context)->push_back(ObjGetObjectNameFromObject(body));
  return 0;
}

TEST_F(ObjectsTest, ANameGivenAsDataNeverBecomesAPath) {
  uint32_t odd = 0;
  // Directory and name are passed apart, so the backslashes in the name are plain characters and
  // the object is a child of \CONNECTIONS called "\RESOURCE\DATA".
  ASSERT_EQ(ObjCreateObjectIn(&odd, "\\CONNECTIONS\\", "\\RESOURCE\\DATA", kConnectionType, 0),
            NO_ERROR);
  std::string name;
  ASSERT_EQ(ObjGetObjectName(&name, odd), NO_ERROR);
  EXPECT_EQ(name, "\\RESOURCE\\DATA");
  std::vector<std::string> names;
  EXPECT_EQ(ObjDoPerObject("\\CONNECTIONS", &names, nullptr, CollectName), 0u);
  EXPECT_THAT(names, ElementsAre("\\RESOURCE\\DATA"));
  uint32_t handle = 0;
  EXPECT_EQ(ObjOpenObject(&handle, "\\CONNECTIONS\\\\RESOURCE\\DATA", 0, 0), ERROR_PATH_NOT_FOUND);
  names.clear();
  ObjDoPerObject("\\RESOURCE", &names, nullptr, CollectName);
  EXPECT_THAT(names, UnorderedElementsAre("DATA", "LAN-CTRL.DIR"));
  // The same text joined into a path names another place, which is why names go apart.
  EXPECT_EQ(ObjCreateObject(&handle, "\\CONNECTIONS\\\\RESOURCE\\X", kConnectionType, 0),
            ERROR_PATH_NOT_FOUND);
  // The length is given because a string_view made from the literal alone would end at the NUL and
  // pass "A" as a valid name.
  EXPECT_EQ(ObjCreateObjectIn(&handle, "\\CONNECTIONS\\", std::string_view("A\0B", 3),
                              kConnectionType, 0),
            ERROR_INVALID_NAME);
}

TEST_F(ObjectsTest, ABodyMadeFirstIsThereForEveryoneAndReleasedWhenTheObjectIsNot) {
  uint32_t handle = 0;
  int made = 0;
  const auto make = [&](void* body) {
    // The same lambda fills connection bodies, which have 64 bytes. That is just the size of path,
    // the first member, so nothing after path may be written here.
    std::strcpy(static_cast<FileBody*>(body)->path, "made");
    ++made;
  };
  ASSERT_EQ(ObjCreateObjectInWith(&handle, "\\CONNECTIONS", "ANN", kConnectionType, 0, make),
            NO_ERROR);
  void* body = nullptr;
  ASSERT_EQ(ObjReferenceObjectByHandle(&body, handle, 0, kObjectConnection), NO_ERROR);
  EXPECT_STREQ(static_cast<FileBody*>(body)->path, "made");
  ObjDereferenceObject(body);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  EXPECT_EQ(releases, 1);

  // A creation that fails after the body was made releases it, and only then.
  EXPECT_EQ(ObjCreateObjectInWith(&handle, "\\NOSUCH", "ANN", kConnectionType, 0, make),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ObjCreateObjectInWith(&handle, "\\CONNECTIONS", std::string("A\0B", 3), kConnectionType,
                                  0, make),
            ERROR_INVALID_NAME);
  // One of the two failed creations had already called make and the other had not: with the first
  // success that is two makes, and each of them is matched by a release.
  EXPECT_EQ(made, 2);
  EXPECT_EQ(releases, 2);
  ASSERT_EQ(ObjCreateObjectWith(&handle, kFileType, 0, make), NO_ERROR);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(releases, 3);
}

TEST_F(ObjectsTest, MalformedCreationPaths) {
  uint32_t handle = 0;
  // A creation path needs a leading backslash and a name after it. "\" alone is refused, though a
  // path such as "\CONNECTIONS\" is accepted elsewhere and makes a child with an empty name.
  for (std::string_view path : {"", "\\", "NAME", "RESOURCE\\X"}) {
    EXPECT_EQ(ObjCreateObject(&handle, path, kConnectionType, 0), ERROR_INVALID_PARAMETER) << path;
  }
  EXPECT_EQ(ObjCreateObject(&handle, "\\NOSUCH\\X", kConnectionType, 0), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ObjCreateObject(&handle, "\\RESOURCE\\DATA\\X", kConnectionType, 0),
            ERROR_INVALID_HANDLE);  // no directory
  // 4000 as the owner is beyond the table of 200, so the object is refused rather than made
  // without an owner.
  EXPECT_EQ(ObjCreateObject(&handle, "\\X", kConnectionType, 4000), ERROR_INVALID_HANDLE);
  EXPECT_EQ(releases, 0);
  EXPECT_EQ(created, 0);  // no resource was asked to make a file
}

TEST_F(ObjectsTest, TheLastHandleOfATemporaryChildTakesItOutOfItsDirectory) {
  uint32_t dir = 0, child = 0, second = 0;
  ASSERT_EQ(ObjCreateObject(&dir, "\\TEMP", kTempDirectoryType, 0), NO_ERROR);
  ASSERT_EQ(ObjCreateObject(&child, "\\TEMP\\A", kConnectionType, 0), NO_ERROR);
  ASSERT_EQ(ObjOpenObject(&second, "\\TEMP\\A", 0, 0), NO_ERROR);
  ASSERT_EQ(ObjCloseObject(child), NO_ERROR);
  // The open proves that the name is still in the directory, but it also adds a handle, so two
  // closes are needed before the name goes.
  EXPECT_EQ(ObjOpenObject(&child, "\\TEMP\\A", 0, 0), NO_ERROR);  // one handle is left
  ASSERT_EQ(ObjCloseObject(child), NO_ERROR);
  ASSERT_EQ(ObjCloseObject(second), NO_ERROR);
  EXPECT_EQ(ObjOpenObject(&child, "\\TEMP\\A", 0, 0), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(releases, 1);
  // The directory goes too once its handle closes and no child holds it.
  ASSERT_EQ(ObjCloseObject(dir), NO_ERROR);
  EXPECT_EQ(ObjOpenObject(&dir, "\\TEMP", 0, 0), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(releases, 2);
}

// A new generation of shares: the old directory goes, and with it the shares that it owns,
// while a file opened through one of them stays open.
TEST_F(ObjectsTest, OldSharesLeaveTheTreeButTheirOpenFilesStay) {
  const uint32_t ann = Connection("ANN");
  uint32_t file = 0;
  ASSERT_EQ(ObjOpenObject(&file, "\\RESOURCE\\DATA\\F", kAccessRead, ann), NO_ERROR);
  uint32_t dir = 0;
  ASSERT_EQ(ObjCreateObject(&dir, "\\SHARES", kTempDirectoryType, 0), NO_ERROR);
  uint32_t share = 0;
  // The directory's handle is the owner of the share, so closing it closes the share too. The file
  // opened below through the share is owned by ANN's connection and is not part of that chain.
  ASSERT_EQ(ObjCreateObject(&share, "\\SHARES\\DATA", kResourceType, dir), NO_ERROR);
  uint32_t through = 0;
  ASSERT_EQ(ObjOpenObject(&through, "\\SHARES\\DATA\\G", kAccessRead, ann), NO_ERROR);

  ASSERT_EQ(ObjMakeObjectTemporary(dir), NO_ERROR);
  ASSERT_EQ(ObjCloseObject(dir), NO_ERROR);
  uint32_t handle = 0;
  EXPECT_EQ(ObjOpenObject(&handle, "\\SHARES\\DATA", 0, 0), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ObjGetHandleAttributes(share, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(releases, 2);  // the share and its directory
  void* body = nullptr;
  ASSERT_EQ(ObjReferenceOwnedObject(&body, through, ann, kAccessRead, kObjectFile), NO_ERROR);
  EXPECT_STREQ(static_cast<FileBody*>(body)->path, "G");
  ObjDereferenceObject(body);
  EXPECT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA\\F", kAccessRead, ann), NO_ERROR);

  // Without write access a handle cannot make its object temporary.
  uint32_t reader = 0;
  ASSERT_EQ(ObjOpenObject(&reader, "\\RESOURCE\\DATA", kAccessRead, Connection("BOB")), NO_ERROR);
  EXPECT_EQ(ObjMakeObjectTemporary(reader), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(ObjChangeObjectName(reader, "X"), ERROR_NETWORK_ACCESS_DENIED);
}

TEST_F(ObjectsTest, TheDirectoryReaderStepsThroughTheChildrenNewestFirst) {
  uint32_t handle = 0;
  // The third path ends in a backslash and makes a child whose name is empty; it is listed like
  // the others.
  for (const char* name : {"\\CONNECTIONS\\ONE", "\\CONNECTIONS\\TWO", "\\CONNECTIONS\\"}) {
    ASSERT_EQ(ObjCreateObject(&handle, name, kConnectionType, 0), NO_ERROR);
  }
  std::vector<std::string> names;
  uint32_t n = 0;
  void* body = nullptr;
  // n is a position, 0 for the newest child, and comes back as the position to ask for next. The
  // call that finds no more leaves it at 3, the number of children.
  while (ObjGetNextDirEntry(&body, "\\CONNECTIONS", n, &n) == NO_ERROR) {
    names.push_back(ObjGetObjectNameFromObject(body));
    ObjDereferenceObject(body);
  }
  EXPECT_THAT(names, ElementsAre("", "TWO", "ONE"));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(ObjGetNextDirEntry(&body, "\\CONNECTIONS", 3, &n), ERROR_NO_MORE_FILES);
  // A missing directory and an object that is no directory both read as an empty listing, not as
  // an error of their own.
  EXPECT_EQ(ObjGetNextDirEntry(&body, "\\NOSUCH", 0, &n), ERROR_NO_MORE_FILES);
  EXPECT_EQ(ObjGetNextDirEntry(&body, "\\RESOURCE\\DATA", 0, &n), ERROR_NO_MORE_FILES);
}

uint32_t StopAtTwo(void* body, void* context, void*) {
  auto* seen = static_cast<std::vector<std::string>*>(context);
  seen->push_back(ObjGetObjectNameFromObject(body));
  // Returns 99 on the second call only; a third call would get 0 again, which the test below uses
  // to tell the two iterations apart.
  return seen->size() == 2 ? 99 : 0;
}

TEST_F(ObjectsTest, IterationStopsOrGoesOnAsEachKindSays) {
  uint32_t handle = 0;
  for (const char* name : {"\\CONNECTIONS\\A", "\\CONNECTIONS\\B", "\\CONNECTIONS\\C"}) {
    ASSERT_EQ(ObjCreateObject(&handle, name, kConnectionType, 0), NO_ERROR);
  }
  std::vector<std::string> seen;
  EXPECT_EQ(ObjDoPerObject("\\CONNECTIONS", &seen, nullptr, StopAtTwo), 99u);
  EXPECT_THAT(seen, ElementsAre("C", "B"));
  EXPECT_EQ(ObjDoPerObject("\\NOSUCH", &seen, nullptr, StopAtTwo), 0u);

  const uint32_t ann = Connection("ANN");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\DATA\\F", 0, ann), NO_ERROR);
    // The files were opened asking for no rights, yet the rename, which needs write access, works
    // because the handle holds what ANN is granted.
    ASSERT_EQ(ObjChangeObjectName(handle, std::to_string(i)), NO_ERROR);
  }
  seen.clear();
  // ObjDoPerObject stopped at the first nonzero result. This one calls for the remaining handles
  // as well and still returns 99, although the last call returned 0.
  EXPECT_EQ(ObjDoPerOwnedObject(ann, &seen, nullptr, StopAtTwo), 99u);
  EXPECT_THAT(seen, ElementsAre("0", "1", "2"));  // all of them, in handle order
}

// Sixteen threads open, look up, list and close objects while others are made and deleted.
// Every object made is freed exactly once, and nothing is left open.
TEST_F(ObjectsTest, ManyThreadsAtOnceLoseAndFreeNothing) {
  Start(4000);
  const uint32_t ann = Connection("ANN");
  constexpr int kThreads = 16;
  constexpr int kRounds = 400;
  std::atomic<int> made{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(t);
      for (int round = 0; round < kRounds; ++round) {
        // Only eight names for sixteen threads, so that they keep meeting on the same objects. The
        // seed is the thread's number, so each thread asks for the same names in each run.
        const std::string name = "C" + std::to_string(random() % 8);
        uint32_t handle = 0;
        switch (t % 4) {
          case 0: {  // connections come and go, each with files of its own
            if (ObjCreateObjectIn(&handle, "\\CONNECTIONS\\", name, kConnectionType, 0) ==
                NO_ERROR) {
              ++made;
              uint32_t file = 0;
              void* body = nullptr;
              // Owned by the connection just made and never closed by itself: the close of the
              // connection has to take it along, or releases would fall short of made.
              if (ObjCreateObject(&file, std::nullopt, kFileType, handle) == NO_ERROR) ++made;
              if (ObjReferenceObjectByHandle(&body, handle, 0, 0) == NO_ERROR) {
                ObjDereferenceObject(body);
              }
              if (ObjCloseObject(handle) != NO_ERROR) ++failures;
            }
            break;
          }
          case 1: {  // look them up by name and close what was found
            // Another thread may remove the name at any moment, so a missing path is a normal
            // answer here and any other error is not. Once the open has succeeded, the handle must
            // keep the object and its name valid.
            const Status status = ObjOpenObject(&handle, "\\CONNECTIONS\\" + name, 0, 0);
            if (status == NO_ERROR) {
              std::string found;
              if (ObjGetObjectName(&found, handle) != NO_ERROR || found != name) ++failures;
              if (ObjCloseObject(handle) != NO_ERROR) ++failures;
            } else if (status != ERROR_PATH_NOT_FOUND) {
              ++failures;
            }
            break;
          }
          case 2: {  // list them
            std::vector<std::string> names;
            ObjDoPerObject("\\CONNECTIONS", &names, nullptr, CollectName);
            uint32_t n = 0;
            void* body = nullptr;
            // Positions shift while other threads add and remove children, so an entry may be
            // missed or seen twice. The check asks only that each body handed out is still a real
            // object.
            while (ObjGetNextDirEntry(&body, "\\CONNECTIONS", n, &n) == NO_ERROR) {
              if (ObjGetObjectNameFromObject(body).empty() && ObjGetObjectType(body) == 0) {
                ++failures;
              }
              ObjDereferenceObject(body);
            }
            break;
          }
          case 3: {  // files of one long-lived connection, opened through a resource
            // Unlike the other cases this must succeed in each round: DATA and ANN's connection
            // stay for the whole test, and the table of 4000 has room.
            if (ObjOpenObject(&handle, "\\RESOURCE\\DATA\\" + name, kAccessRead, ann) == NO_ERROR) {
              ++made;
              void* body = nullptr;
              if (ObjReferenceOwnedObject(&body, handle, ann, kAccessRead, kObjectFile) !=
                  NO_ERROR) {
                ++failures;
              } else {
                ObjDereferenceObject(body);
              }
              if (ObjCloseObject(handle) != NO_ERROR) ++failures;
            } else {
              ++failures;
            }
            break;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Shows that the threads did real work, since the equality below would also hold if nothing had
  // been made.
  EXPECT_GT(made, kRounds);
  // Compared only after the joins, when the references that the listing threads took have been
  // given back. ANN's connection is in neither count, as it was made outside the loop and is still
  // open.
  EXPECT_EQ(releases, made);
  // Only the start's handles and ANN's connection are open.
  EXPECT_THAT(OpenHandles(), UnorderedElementsAre(resources_, connections_, data_, control_, ann));
}

}  // namespace
}  // namespace qm::core
