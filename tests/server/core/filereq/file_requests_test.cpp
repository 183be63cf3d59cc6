/*
 * Drives the server's file requests through DoFileRq, the entry the requests here go through, and
 * compares the status, the returned fields and the host's disk with what is expected. The fixture
 * builds a small server on a temporary drive C: with four logged-in users whose rights differ, so
 * one request can be refused to one connection and granted to another. Each request is a Block: a
 * test fills its parameters, runs it and reads the results from the same structure. Files are
 * often planted and inspected directly on the host, past the server's own checks. The server's
 * state is process-wide, so SetUp rebuilds it in a fixed order before each test.
 */
#include "server/core/filereq/file_requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "formats/resource_record.h"
#include "formats/server_config.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "platform/os2/pipes.h"
#include "server/core/admin/admin.h"
#include "server/core/dbase/dbase.h"
#include "server/core/files/files.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/objects.h"
#include "server/core/resources/resources.h"
#include "server/core/security/security.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/resource_header.h"
#include "tools/netadmin/store/resources.h"
#include "tools/netadmin/store/server_setup.h"

namespace qm::core {
namespace {

// Used both as the directory that is created on disk and as the one the server is told about, so
// the two can't drift apart.
constexpr const char* kCtrl = "C:\\QUILLMES.NET";

// The users of the tests: ANN may do everything on DATA but device access; BOB may only read
// and list there; CAT may read and create but neither write nor list; DAN may read, list,
// execute and reach devices.
constexpr uint16_t kAnnRights = kAllRights & ~kRightPhysical;
// BOB holds no right that changes anything, which makes him the refused user in the path cases
// below.
constexpr uint16_t kBobRights = kRightRead | kRightLookUp;
// Having C without W separates creating a file from replacing one; having no L gives the refused
// listing.
constexpr uint16_t kCatRights = kRightRead | kRightCreate;
// DAN is the one with the execute and device rights, so opens that ANN is refused for a device
// name succeed for him.
constexpr uint16_t kDanRights = kRightRead | kRightExecute | kRightLookUp | kRightPhysical;

// A request block as the protocol module fills it, with its scratch buffer.
struct Block {
  // Value-initialized, so a parameter that a test doesn't set is zero or null. The tests count on
  // this, for example when a refused open must leave hFile at 0.
  SXB sxb{};
  alignas(16) std::array<uint8_t, kScratchSize> scratch{};

  // pScratch points into this very object. A copied Block would still point at the scratch buffer
  // of the one it was copied from, so Blocks are handed on by reference, as PathCase::fill does.
  Block(uint32_t function, uint32_t connection) {
    sxb.dwClass = kSxbFile;
    sxb.dwFunction = function;
    sxb.dwFlags = sxb_flag::kRequest;
    sxb.hConnection = connection;
    sxb.pScratch = scratch.data();
    sxb.cbScratch = kScratchSize;
  }
  // The arrow reaches the file parameters and the dot reaches the block itself, so `b->path` is a
  // parameter while `b.sxb.dwFlags` belongs to the request's head.
  SxbFileParams* operator->() { return &sxb.file; }
  // Results come back in the same fields that carried the input. In the information queries `done`
  // goes in as the size of the buffer and comes out as the bytes filled; in searches searchCount
  // goes in as the entries wanted and comes out as those found.
  Status Run() { return DoFileRq(sxb); }
  // Reads up to the first zero byte, so it suits only requests that leave a terminated string in
  // the scratch buffer.
  std::string ScratchText() const { return reinterpret_cast<const char*>(scratch.data()); }
};

// Given both to the kernel information and to DbaseInitModule, which must agree on the checks in
// force.
constexpr uint32_t kSecured = option::kLoginSecurity | option::kResourceAcls | option::kFileAcls;

// All four users share this one password. AddUser stores its bytes in the account and Connect
// presents it at login, so both must take it from here.
EncodedPassword Password() {
  EncodedPassword password;
  password.bytes.fill('p');
  return password;
}

// The connections of the tests stand for those of the protocol module.
void ReleaseConnection(void* body) { static_cast<ConnectionBody*>(body)->~ConnectionBody(); }
// The object module provides room for sizeof(ConnectionBody) bytes and Connect constructs the body
// in it with placement new. The release function therefore runs the destructor only and frees no
// memory.
const ObjectType kTestConnectionType = {
    object_flag::kTemporary, kObjectConnection, sizeof(ConnectionBody), nullptr, nullptr,
    ReleaseConnection};

// A server's core on a real control directory of drive C:, with the share DATA (C:\DATA) and
// the alias ALIAS of another server's resource.
class FileRequestsTest : public netadmin::testing::TempDrive {
 protected:
  // The order matters: the control directory exists before accounts and resources are written into
  // it, these are written before the modules start, and the connections come last because a login
  // needs the account, the object module and the \CONNECTIONS directory. A fatal failure here
  // keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    TempDrive::SetUp();
    // The machine's pipes live in its own directory.
    std::filesystem::create_directories(Host("MACHINE"));
    os2::SetMachineDirectory(Host("MACHINE"));
    // pKernInfo is shared by the whole process and holds counters, such as dwLocksGranted, that
    // tests compare with exact numbers. It is reset before the settings below are filled in.
    ResetKernelInfo();
    pKernInfo->szCtrlDir.Assign(kCtrl);
    pKernInfo->szServerName.Assign("SRV");
    pKernInfo->dwOptions = kSecured;
    // The limits leave room for the last test, where 16 more connections log in beside these four
    // and each keeps one file open at a time.
    pKernInfo->dwMaxLogins = 100;
    pKernInfo->dwMaxFiles = 100;
    pKernInfo->dwDirHandles = 10;
    std::filesystem::create_directories(Host("DATA"));
    ASSERT_EQ(netadmin::CreateControlDirectory(kCtrl), NO_ERROR);
    DbaseInitModule(kCtrl, kSecured, "C:\\QUILLMES.NET\\SPOOL.NET");
    for (const char* name : {"ANN", "BOB", "CAT", "DAN"}) AddUser(name);
    // Names each user with the rights declared at the top. The tests' expected refusals follow
    // from this list, so a changed mask changes which requests must fail.
    const AclEntries data{{{"ANN", true, kAnnRights},
                           {"BOB", true, kBobRights},
                           {"CAT", true, kCatRights},
                           {"DAN", true, kDanRights}},
                          0};
    ASSERT_EQ(netadmin::AddDirectoryResource(kCtrl, "DATA", "C:\\DATA", data), NO_ERROR);
    // The path names a share of another server, which makes this resource an alias. Only ANN is on
    // its list, so BOB can be refused on it.
    ASSERT_EQ(netadmin::AddDirectoryResource(kCtrl, "ALIAS", "\\\\OTHER\\RES",
                                             {{{"ANN", true, kAnnRights}}, 0}),
              NO_ERROR);
    ASSERT_EQ(ObjInitModule(ServerAccessControl(), 400), NO_ERROR);
    uint32_t connections = 0;
    ASSERT_EQ(ObjCreateObjectDirectory(&connections, "\\CONNECTIONS"), NO_ERROR);
    ASSERT_EQ(InitResourceModule(), NO_ERROR);
    ASSERT_EQ(InitFileModule(*pKernInfo), NO_ERROR);
    ann_ = Connect("ANN");
    bob_ = Connect("BOB");
    cat_ = Connect("CAT");
    dan_ = Connect("DAN");
  }
  // Also runs when SetUp stopped early. Handles not yet made are then still 0, and the result of
  // closing them is ignored. The base class comes last, once the connections that hold files on
  // its drive are closed.
  void TearDown() override {
    // A connection's end closes its files and searches.
    for (uint32_t connection : {ann_, bob_, cat_, dan_}) {
      CloseOwnerSearches(connection);
      Ignore(ObjCloseObject(connection));
    }
    TempDrive::TearDown();
  }

  // ASSERT_TRUE returns from this helper only, so SetUp goes on after a failure; the failure is
  // still fatal to the test, whose body then doesn't run.
  void AddUser(const char* name) {
    USER_ACCOUNT account;
    account.UA_name.Assign(name);
    account.UA_internal = Password().bytes;
    // The last test has ANN logged in 17 times at once: ann_ and one connection for each of 16
    // threads.
    account.UA_concurrent = 32;
    ASSERT_TRUE(netadmin::AddAccount(kCtrl, account).ok()) << name;
  }

  // A connection with the user logged in.
  uint32_t Connect(const char* user) {
    // GoogleTest's ASSERT macros need a function that returns void, so this one uses EXPECT and
    // goes on after a failure, returning whatever handle it has. The user's name is also the
    // object's name, and several connections of one name may exist together, as the last test
    // shows.
    uint32_t handle = 0;
    EXPECT_EQ(ObjCreateObjectInWith(&handle, "\\CONNECTIONS", user, kTestConnectionType, 0,
                                    [](void* body) { new (body) ConnectionBody; }),
              NO_ERROR);
    uint32_t minutes = 0;
    uint32_t privileges = 0;
    // The login works on the connection object, so the body must have been constructed by the call
    // above.
    EXPECT_EQ(ObjLoginObject(handle, Password(), &minutes, &privileges), NO_ERROR) << user;
    return handle;
  }

  // The bytes that the connection's requests moved.
  static uint32_t Transferred(uint32_t connection) {
    // The body is valid only while the reference is held, so the count is copied out before
    // ObjDereferenceObject. The count runs over the connection's whole life: a test that reads 8
    // bytes and later writes 2 sees 8 and then 10.
    void* body = nullptr;
    EXPECT_EQ(ObjReferenceObjectByHandle(&body, connection, 0, kObjectConnection), NO_ERROR);
    const uint32_t bytes = static_cast<ConnectionBody*>(body)->bytes.load();
    ObjDereferenceObject(body);
    return bytes;
  }

  // Opens a path of DATA: the handle, or 0.
  uint32_t Open(uint32_t connection, const std::string& path, uint32_t mode,
                Status expected = NO_ERROR) {
    // Deny-none sharing lets a test hold several handles on one file, also from different
    // connections. A test that expects a refusal passes the status and compares the result with 0.
    Block open(kFileOpen, connection);
    open->path = path.c_str();
    open->openMode = mode;
    open->sharing = os2::kShareDenyNone;
    EXPECT_EQ(open.Run(), expected) << path;
    return open->hFile;
  }
  Status Read(uint32_t connection, uint32_t handle, uint32_t position, std::string* text,
              uint32_t length = 64) {
    // The buffer's length is the most that is asked for; `done` tells how much came. `text` may be
    // null, and it is overwritten on a failed read too, so its content counts only together with
    // NO_ERROR.
    std::vector<char> buffer(length);
    Block read(kFileRead, connection);
    read->hFile = handle;
    read->position = position;
    read->data = buffer.data();
    read->length = length;
    const Status status = read.Run();
    if (text) *text = std::string(buffer.data(), read->done);
    return status;
  }
  Status Write(uint32_t connection, uint32_t handle, uint32_t position, std::string_view text) {
    // An empty text makes a request of length 0, which on a file opened for writing sets the
    // file's end at `position` instead of writing nothing.
    Block write(kFileWrite, connection);
    write->hFile = handle;
    write->position = position;
    write->data = const_cast<char*>(text.data());
    write->length = static_cast<uint32_t>(text.size());
    return write.Run();
  }
  Status Close(uint32_t connection, uint32_t handle) {
    // Closes without any date flags. Tests that stamp the file while closing build their own
    // Block.
    Block close(kFileClose, connection);
    close->hFile = handle;
    return close.Run();
  }
  // Reads the host's file directly, so it shows what is on the disk whatever rights or open
  // handles there are. The path is relative to the drive and uses forward slashes.
  std::string HostText(const std::string& relative) const {
    const ByteVector bytes = HostBytes(relative);
    return std::string(bytes.begin(), bytes.end());
  }
  // Plants a file without a request, so no right is asked for and no handle or counter is touched.
  void WriteText(const std::string& relative, std::string_view text) const {
    WriteHost(relative, ByteVector(text.begin(), text.end()));
  }
  // Makes a host file an indirect file that names `target`.
  void MakeIndirect(const std::string& relative, const std::string& target) const {
    // The record always has the full fixed size with zeros behind the target, so the name reads
    // back as a terminated string. The target must be shorter than kIndirectFileSize, as the copy
    // below doesn't check it.
    ByteVector record(kIndirectFileSize, 0);
    std::memcpy(record.data(), target.data(), target.size());
    WriteHost(relative, record);
    // The write date of 1 January 1981, 00:00:08, marks the file as indirect. It is set after the
    // content because writing the file would give it the current time. The seconds are even since
    // a packed DOS time counts in steps of two.
    os2::FileStatus3 stamp{};
    stamp.times.write_date = os2::PackedDate::From(1981, 1, 1);
    stamp.times.write_time = os2::PackedTime::From(0, 0, 8);
    ASSERT_EQ(
        os2::DosSetPathInfo("C:\\" + Backslashed(relative), os2::kLevelStandard, BytesOf(stamp)),
        NO_ERROR);
  }
  // Turns the host style of the helpers into an OS/2 path: "DATA/I1" becomes "DATA\I1", which
  // MakeIndirect puts behind "C:\".
  static std::string Backslashed(std::string text) {
    for (char& c : text) c = c == '/' ? '\\' : c;
    return text;
  }

  // They start at 0 so that TearDown can tell nothing wrong to the object module when SetUp ended
  // before the logins.
  uint32_t ann_ = 0, bob_ = 0, cat_ = 0, dan_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Rights on paths: each right refused to a user without it, with the disk unchanged, and granted
// to one who has it.

struct PathCase {
  // Appears in the trace of a failure, since all cases share the same few expectations.
  const char* what;
  // Puts in place what the request works on, after DATA has been emptied. Null when the case needs
  // an empty directory.
  std::function<void()> prepare;
  // Called once for each of two Blocks, both built as kFileOpen, so it has to set the function as
  // well as the parameters.
  std::function<void(Block&)> fill;
  std::function<bool()> done;  // the effect is on the disk
};

// BOB runs each request first and must leave the disk as it was; ANN then runs the same request on
// the same files. Because nothing is prepared again in between, a refused request that had worked
// after all would show in `done` before ANN's turn.
TEST_F(FileRequestsTest, EachRightOnAPathIsAskedForAndTheDiskIsCheckedAfterwards) {
  // The Blocks keep only the c_str pointers of these strings, so the strings have to outlive each
  // Run.
  const std::string kOld = "DATA\\OLD.TXT";
  const std::string kNew = "DATA\\NEW.TXT";
  const PathCase cases[] = {
      {"create needs C", nullptr,
       [&](Block& b) {
         b.sxb.dwFunction = kFileCreate;
         b->path = kNew.c_str();
         b->openMode = os2::kAccessReadWrite;
       },
       [this] { return HostExists("DATA/NEW.TXT"); }},
      {"delete needs D", [this] { WriteText("DATA/OLD.TXT", "old"); },
       [&](Block& b) {
         b.sxb.dwFunction = kFileDelete;
         b->path = kOld.c_str();
         b->nameLength = 12;
       },
       [this] { return !HostExists("DATA/OLD.TXT"); }},
      {"make directory needs M", nullptr,
       [](Block& b) {
         b.sxb.dwFunction = kFileMakeDir;
         b->path = "DATA\\SUB";
       },
       [this] { return HostExists("DATA/SUB"); }},
      {"remove directory needs K",
       [this] { std::filesystem::create_directories(Host("DATA/GONE")); },
       [](Block& b) {
         b.sxb.dwFunction = kFileRemoveDir;
         b->path = "DATA\\GONE";
       },
       [this] { return !HostExists("DATA/GONE"); }},
      {"rename needs N", [this] { WriteText("DATA/OLD.TXT", "old"); },
       [&](Block& b) {
         b.sxb.dwFunction = kFileMove;
         b->path = kOld.c_str();
         b->targetPath = kNew.c_str();
         b->nameLength = 12;
       },
       [this] { return HostText("DATA/NEW.TXT") == "old"; }},
      {"set attributes needs A", [this] { WriteText("DATA/OLD.TXT", "old"); },
       [&](Block& b) {
         b.sxb.dwFunction = kFileSetAttrib;
         b->path = kOld.c_str();
         b->attributes = os2::kAttrReadOnly;
       },
       [this] { return (HostMode("DATA/OLD.TXT") & 0200) == 0; }},
      {"create an indirect file needs C", nullptr,
       [&](Block& b) {
         // Static because the Block keeps a pointer to it after this lambda returns. The
         // initializer leaves the rest of the record zero.
         static char record[kIndirectFileSize] = "DATA\\OLD.TXT";
         b.sxb.dwFunction = kFileCreateIndirect;
         b->path = kNew.c_str();
         b->data = record;
         b->length = kIndirectFileSize;
       },
       [this] { return HostBytes("DATA/NEW.TXT").size() == kIndirectFileSize; }},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty directory, so neither files nor attributes of the case before
    // can satisfy or spoil its `done`.
    std::filesystem::remove_all(Host("DATA"));
    std::filesystem::create_directories(Host("DATA"));
    if (c.prepare) c.prepare();
    Block refused(kFileOpen, bob_);
    c.fill(refused);
    EXPECT_EQ(refused.Run(), ERROR_NETWORK_ACCESS_DENIED);
    EXPECT_FALSE(c.done());
    Block granted(kFileOpen, ann_);
    c.fill(granted);
    EXPECT_EQ(granted.Run(), NO_ERROR);
    EXPECT_TRUE(c.done());
    // A create hands back an open handle, which would otherwise hold the file while the next case
    // clears the directory.
    if (granted.sxb.dwFunction == kFileCreate) {
      EXPECT_EQ(Close(ann_, granted->hFile), NO_ERROR);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Opens: the rights that the access asks for, and what a handle may do by how it was opened.

TEST_F(FileRequestsTest, OpensAskForTheRightsOfTheirAccess) {
  WriteText("DATA/F.TXT", "file");
  // BOB may read, not write; DAN may execute, BOB may not.
  EXPECT_EQ(Open(bob_, "DATA\\F.TXT", os2::kAccessWrite, ERROR_NETWORK_ACCESS_DENIED), 0u);
  EXPECT_EQ(Open(bob_, "DATA\\F.TXT", os2::kAccessReadWrite, ERROR_NETWORK_ACCESS_DENIED), 0u);
  EXPECT_EQ(Open(bob_, "DATA\\F.TXT", 0x0004, ERROR_NETWORK_ACCESS_DENIED), 0u);
  // Access 3 is no access at all.
  EXPECT_EQ(Open(ann_, "DATA\\F.TXT", 3, ERROR_INVALID_ACCESS), 0u);
  const uint32_t read = Open(bob_, "DATA\\F.TXT", os2::kAccessRead);
  EXPECT_NE(read, 0u);
  // A missing file is an open that failed, which a DOS-style client knows as not found.
  for (uint32_t client_type : {0u, 1u}) {
    Block missing(kFileOpen, bob_);
    missing.sxb.dwClientType = client_type;
    missing->path = "DATA\\NONE.TXT";
    EXPECT_EQ(missing.Run(), client_type ? ERROR_FILE_NOT_FOUND : ERROR_OPEN_FAILED);
  }
  EXPECT_EQ(Close(bob_, read), NO_ERROR);

  // A multi-mode open that may replace the file needs W besides C; one that may only create
  // needs C.
  Block replace(kFileOpenExt, cat_);
  // CAT holds C but not W. The access asked for is read only, so the refusal comes from the flag
  // that may replace the contents, and the file must still say "file".
  replace->path = "DATA\\F.TXT";
  replace->openMode = os2::kAccessRead;
  replace->openFlags = os2::kCreateIfNew | os2::kReplaceIfExists;
  EXPECT_EQ(replace.Run(), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(HostText("DATA/F.TXT"), "file");
  Block create(kFileOpenExt, cat_);
  uint32_t action = 0;
  create->path = "DATA\\F.TXT";
  create->openMode = os2::kAccessRead;
  // The same user and file as above, now without the replacing flag. The file exists, so it is
  // opened and the action says so; the size of 4 is that of "file".
  create->openFlags = os2::kCreateIfNew | os2::kOpenIfExists;
  create->action = &action;
  EXPECT_EQ(create.Run(), NO_ERROR);
  EXPECT_EQ(action, os2::kFileExisted);
  EXPECT_EQ(create->fileSize, 4u);
  EXPECT_EQ(Close(cat_, create->hFile), NO_ERROR);
}

// Two refusals are kept apart here. ERROR_ACCESS_DENIED means that the handle wasn't opened for
// the operation, although ANN has the right; ERROR_NETWORK_ACCESS_DENIED means that the user lacks
// the right on the resource, as BOB does.
TEST_F(FileRequestsTest, AHandleDoesOnlyWhatItsOpenAllows) {
  WriteText("DATA/F.TXT", "0123456789");
  // Taken before any request, so the comparison further down catches a stamp left by a request
  // that reported a refusal.
  const auto before = std::filesystem::last_write_time(Host("DATA/F.TXT"));
  // ANN has every right on the resource, but opened for reading only.
  const uint32_t handle = Open(ann_, "DATA\\F.TXT", os2::kAccessRead);
  std::string text;
  EXPECT_EQ(Read(ann_, handle, 2, &text), NO_ERROR);
  EXPECT_EQ(text, "23456789");
  // From position 2 of 10 bytes there are 8 to read, though 64 were asked for; only bytes that
  // really moved are counted.
  EXPECT_EQ(Transferred(ann_), 8u);
  EXPECT_EQ(Write(ann_, handle, 0, "xx"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Write(ann_, handle, 3, ""), ERROR_ACCESS_DENIED);  // would cut the file
  Block info(kFileSetFileInfo, ann_);
  os2::FileStatus3 record{};
  info->hFile = handle;
  info->level = os2::kLevelStandard;
  info->eaList = &record;
  info->length = sizeof record;
  EXPECT_EQ(info.Run(), ERROR_ACCESS_DENIED);
  // Without W on the resource a handle may not set its file's information at all.
  const uint32_t bobs = Open(bob_, "DATA\\F.TXT", os2::kAccessRead);
  Block bob_info(kFileSetFileInfo, bob_);
  bob_info->hFile = bobs;
  bob_info->level = os2::kLevelStandard;
  bob_info->eaList = &record;
  bob_info->length = sizeof record;
  EXPECT_EQ(bob_info.Run(), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(Close(bob_, bobs), NO_ERROR);
  // The close still closes, but leaves no stamp.
  Block close(kFileClose, ann_);
  close->hFile = handle;
  // Both flags are set so that the close takes the date and time in the block and tries to stamp
  // the file.
  close.sxb.dwFlags |= sxb_flag::kDosDateTime | sxb_flag::kSetDateTime;
  close->dosDate = os2::PackedDate::From(1999, 9, 9).bits;
  close->dosTime = os2::PackedTime::From(12, 0, 0).bits;
  EXPECT_EQ(close.Run(), ERROR_ACCESS_DENIED);
  // The status of the close was an error, yet the handle is gone: a caller must not close it a
  // second time.
  EXPECT_EQ(Read(ann_, handle, 0, &text), ERROR_INVALID_HANDLE);
  EXPECT_EQ(HostText("DATA/F.TXT"), "0123456789");
  EXPECT_EQ(std::filesystem::last_write_time(Host("DATA/F.TXT")), before);

  // An open for execution reads, and only reads.
  const uint32_t run = Open(dan_, "DATA\\F.TXT", 0x0004);
  EXPECT_EQ(Read(dan_, run, 8, &text), NO_ERROR);
  EXPECT_EQ(text, "89");
  EXPECT_EQ(Write(dan_, run, 0, "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Close(dan_, run), NO_ERROR);

  // The control: an open for writing writes, cuts and stamps.
  const uint32_t write = Open(ann_, "DATA\\F.TXT", os2::kAccessReadWrite);
  EXPECT_EQ(Write(ann_, write, 0, "ab"), NO_ERROR);
  // The 8 bytes read earlier plus the 2 written now. The refused writes in between added nothing.
  EXPECT_EQ(Transferred(ann_), 10u);
  Block stamped(kFileClose, ann_);
  stamped->hFile = write;
  stamped.sxb.dwFlags |= sxb_flag::kDosDateTime | sxb_flag::kSetDateTime;
  stamped->dosDate = os2::PackedDate::From(1999, 9, 9).bits;
  stamped->dosTime = os2::PackedTime::From(12, 0, 0).bits;
  EXPECT_EQ(stamped.Run(), NO_ERROR);
  EXPECT_EQ(HostText("DATA/F.TXT"), "ab23456789");
  Result<os2::FileStatus3> status = os2::QueryPathStatus("C:\\DATA\\F.TXT");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->times.write_date.year(), 1999u);
  // Counts every close in this test, the one that returned an error included.
  EXPECT_EQ(pKernInfo->dwOpenFiles.load(), 0u);
}

// The cut works downwards here: 1000 bytes, an empty write at 100, and the file keeps its first
// 100.
TEST_F(FileRequestsTest, AWriteOfNothingEndsTheFileThere) {
  WriteText("DATA/F.TXT", std::string(1000, 'x'));
  const uint32_t handle = Open(ann_, "DATA\\F.TXT", os2::kAccessReadWrite);
  EXPECT_EQ(Write(ann_, handle, 100, ""), NO_ERROR);
  EXPECT_EQ(Close(ann_, handle), NO_ERROR);
  EXPECT_EQ(HostBytes("DATA/F.TXT").size(), 100u);
}

TEST_F(FileRequestsTest, LocksAreCountedAndHoldBetweenConnections) {
  WriteText("DATA/F.TXT", "0123456789");
  const uint32_t mine = Open(ann_, "DATA\\F.TXT", os2::kAccessReadWrite);
  const uint32_t theirs = Open(bob_, "DATA\\F.TXT", os2::kAccessRead);
  Block lock(kFileLock, ann_);
  lock->hFile = mine;
  // Covers bytes 2 to 5. BOB's read from 3 and his lock of byte 4 both fall inside it.
  lock->lockOffset = 2;
  lock->lockLength = 4;
  EXPECT_EQ(lock.Run(), NO_ERROR);
  std::string text;
  EXPECT_EQ(Read(bob_, theirs, 3, &text), ERROR_LOCK_VIOLATION);
  Block other(kFileLock, bob_);
  other->hFile = theirs;
  other->lockOffset = 4;
  other->lockLength = 1;
  // The exact status isn't fixed here, only that the lock is refused.
  EXPECT_NE(other.Run(), NO_ERROR);
  EXPECT_EQ(pKernInfo->dwLocksGranted.load(), 1u);
  // Only the lock request counts as refused; the read that ran into the lock before it does not.
  EXPECT_EQ(pKernInfo->dwLocksRefused.load(), 1u);
  // One request moves the lock: the old range is free, the new one held.
  Block move(kFileLockTimeout, ann_);
  move->hFile = mine;
  // A combined request has separate fields for the range to free and the range to take: bytes 2 to
  // 5 are given up and 8 to 9 are held.
  move->unlockOffset = 2;
  move->unlockLength = 4;
  move->lockOffset = 8;
  move->lockLength = 2;
  EXPECT_EQ(move.Run(), NO_ERROR);
  // The length of 4 matters: it stops at byte 5. A read of the default length would run on into
  // the new lock at 8, as the next one does.
  EXPECT_EQ(Read(bob_, theirs, 2, &text, 4), NO_ERROR);
  EXPECT_EQ(text, "2345");
  EXPECT_EQ(Read(bob_, theirs, 8, &text), ERROR_LOCK_VIOLATION);
  Block unlock(kFileUnlock, ann_);
  unlock->hFile = mine;
  // A plain unlock takes its range from the lock fields, not from the unlock fields that the
  // combined request uses.
  unlock->lockOffset = 8;
  unlock->lockLength = 2;
  EXPECT_EQ(unlock.Run(), NO_ERROR);
  EXPECT_EQ(Read(bob_, theirs, 8, &text), NO_ERROR);
  EXPECT_EQ(text, "89");
  // The counter is a running total of grants: two were given, and it stays at 2 although nothing
  // is locked any more.
  EXPECT_EQ(pKernInfo->dwLocksGranted.load(), 2u);
}

TEST_F(FileRequestsTest, InformationInThePresentAndTheOldForm) {
  WriteText("DATA/F.TXT", "12345");
  std::array<uint8_t, 64> buffer{};
  for (uint32_t form16 : {0u, 1u}) {
    Block path(kFileQueryPathInfo, bob_);
    path->path = "DATA\\F.TXT";
    path->level = os2::kLevelStandard;
    path->callForm16 = form16;
    path->ioBuffer = buffer.data();
    // The room in the buffer goes in here, and the length of the record comes back in the same
    // field. It has to be set again for each request.
    path->done = buffer.size();
    EXPECT_EQ(path.Run(), NO_ERROR);
    EXPECT_EQ(path->done, form16 ? 22u : 24u);
    // The size of the file follows the three date and time pairs, which take 12 bytes, in both
    // forms. The forms differ in length only behind it, so one check serves both.
    ByteReader record(Bytes(buffer).subspan(sizeof(os2::FileTimes)));
    EXPECT_EQ(record.U32(), 5u);

    const uint32_t handle = Open(bob_, "DATA\\F.TXT", os2::kAccessRead);
    Block file(kFileQueryFileInfo, bob_);
    file->hFile = handle;
    file->level = os2::kLevelStandard;
    file->callForm16 = form16;
    file->ioBuffer = buffer.data();
    file->done = buffer.size();
    EXPECT_EQ(file.Run(), NO_ERROR);
    EXPECT_EQ(file->done, form16 ? 22u : 24u);
    EXPECT_EQ(Close(bob_, handle), NO_ERROR);
  }

  // Setting a path's information needs W and A; the old record is 22 bytes.
  std::array<uint8_t, 22> old{};
  const os2::PackedDate date = os2::PackedDate::From(2001, 2, 3);
  const os2::PackedTime time = os2::PackedTime::From(4, 5, 6);
  // Creation and last access take 4 bytes each, so the write date lies at offset 8 and the write
  // time at 10.
  std::memcpy(old.data() + 8, &date, sizeof date);
  std::memcpy(old.data() + 10, &time, sizeof time);
  // BOB goes first, while the file still has today's date. The year must be 2001 exactly when the
  // connection is ANN's, which proves both that the refusal changed nothing and that the old
  // record was understood.
  for (uint32_t connection : {bob_, ann_}) {
    Block set(kFileSetPathInfo, connection);
    set->path = "DATA\\F.TXT";
    set->level = os2::kLevelStandard;
    set->callForm16 = 1;
    set->eaList = old.data();
    set->length = old.size();
    EXPECT_EQ(set.Run(), connection == ann_ ? NO_ERROR : ERROR_NETWORK_ACCESS_DENIED);
    Result<os2::FileStatus3> status = os2::QueryPathStatus("C:\\DATA\\F.TXT");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->times.write_date.year() == 2001, connection == ann_);
  }

  // A search with an information level in the old form: 22 bytes, the name's length, the name.
  std::array<uint8_t, 256> found{};
  Block level(kFileFindFirstLevel, bob_);
  level->path = "DATA\\F.TXT";
  level->level = os2::kLevelStandard;
  level->callForm16 = 1;
  level->ioBuffer = found.data();
  level->done = found.size();
  level->searchCount = 1;
  EXPECT_EQ(level.Run(), NO_ERROR);
  // "F.TXT" has 5 characters. The 22-byte record fills offsets 0 to 21, so the length is at 22 and
  // the name takes 23 to 27.
  EXPECT_EQ(found[22], 5u);
  EXPECT_EQ(std::string(found.begin() + 23, found.begin() + 28), "F.TXT");
  Block close(kFileFindClose, bob_);
  close->hFile = level->hFile;
  EXPECT_EQ(close.Run(), NO_ERROR);
}

TEST_F(FileRequestsTest, DrivesDirectoriesAndPositions) {
  WriteText("DATA/F.TXT", "0123456789");
  std::filesystem::create_directories(Host("DATA/SUB"));
  Block disk(kFileDiskInfo, bob_);
  // The dot stands for the share's own directory, so the answer is about the drive that holds it.
  // C: is the third drive, hence 3.
  disk->path = "DATA\\.";
  EXPECT_EQ(disk.Run(), NO_ERROR);
  EXPECT_EQ(disk->driveNumber, 3u);
  EXPECT_NE(disk->disk.bytesPerSector, 0u);
  EXPECT_NE(disk->disk.totalUnits, 0u);

  Block directory(kFileCheckDir, bob_);
  directory->path = "DATA\\SUB";
  EXPECT_EQ(directory.Run(), NO_ERROR);
  EXPECT_TRUE(directory->attributes & os2::kAttrDirectory);
  // A file that exists is still no directory, and the status is the one for a missing path.
  Block file(kFileCheckDir, bob_);
  file->path = "DATA\\F.TXT";
  EXPECT_EQ(file.Run(), ERROR_PATH_NOT_FOUND);

  Block query(kFileQueryPath, bob_);
  query->path = "DATA\\F.TXT";
  // The flag asks for the time in the DOS form as well. The answer confirms it with kDosDateTime,
  // beside the time in `seconds`.
  query.sxb.dwFlags |= sxb_flag::kSetDateTime;
  EXPECT_EQ(query.Run(), NO_ERROR);
  EXPECT_EQ(query->fileSize, 10u);
  EXPECT_TRUE(query.sxb.dwFlags & sxb_flag::kDosDateTime);
  EXPECT_NE(query->seconds, 0u);

  std::array<uint8_t, 64> info{};
  Block fs(kFileQueryFsInfo, bob_);
  fs->path = "DATA\\.";
  fs->level = 1;
  fs->ioBuffer = info.data();
  fs->done = info.size();
  EXPECT_EQ(fs.Run(), NO_ERROR);
  EXPECT_EQ(fs->done, sizeof(os2::FsAllocate));

  const uint32_t handle = Open(bob_, "DATA\\F.TXT", os2::kAccessRead);
  Block seek(kFileSeek, bob_);
  seek->hFile = handle;
  // Three bytes back from the end: with 10 bytes the new position is 7. The field is unsigned, so
  // the negative distance travels as its two's complement, and the absolute position comes back in
  // the same field.
  seek->position = static_cast<uint32_t>(-3);
  seek->seekOrigin = 2;
  EXPECT_EQ(seek.Run(), NO_ERROR);
  EXPECT_EQ(seek->position, 7u);
}

// An EA list of one entry in the present form, and in the form of OS/2 1.x clients.
ByteVector EaList(std::string_view name, std::string_view value) {
  // One entry has 8 bytes of head, the name, a zero and the value. The zeros left in the first 4
  // bytes say that no entry follows. Name and value must each be at most 255 bytes here, because
  // only one byte of each length is written.
  ByteVector entry(8 + name.size() + 1 + value.size());
  entry[5] = static_cast<uint8_t>(name.size());
  entry[6] = static_cast<uint8_t>(value.size());
  std::memcpy(entry.data() + 8, name.data(), name.size());
  std::memcpy(entry.data() + 8 + name.size() + 1, value.data(), value.size());
  // Rounds up to a multiple of 4. ".COMMENT" with "present" makes 8 + 8 + 1 + 7 = 24, which stays;
  // the list with its leading size is then 28 bytes.
  entry.resize((entry.size() + 3) & ~size_t{3});
  ByteVector list(4);
  const Le32 size(static_cast<uint32_t>(4 + entry.size()));
  std::memcpy(list.data(), &size, 4);
  list.insert(list.end(), entry.begin(), entry.end());
  return list;
}
ByteVector EaList16(std::string_view name, std::string_view value) {
  // The old form has no link to a next entry and no padding. The entry's head is 4 bytes and
  // starts right behind the list's size, so ".COMMENT" with "old" gives 4 + 4 + 8 + 1 + 3 = 20.
  ByteVector list(4 + 4 + name.size() + 1 + value.size());
  const Le32 size(static_cast<uint32_t>(list.size()));
  std::memcpy(list.data(), &size, 4);
  list[5] = static_cast<uint8_t>(name.size());
  list[6] = static_cast<uint8_t>(value.size());
  std::memcpy(list.data() + 8, name.data(), name.size());
  std::memcpy(list.data() + 8 + name.size() + 1, value.data(), value.size());
  return list;
}

// The file gets its list in the present form and the directory in the old one; both are then read
// back in the old form, so the file's list has been converted on the way.
TEST_F(FileRequestsTest, NewFilesAndDirectoriesTakeEaListsOfBothForms) {
  const ByteVector present = EaList(".COMMENT", "present");
  Block open(kFileOpenExt, ann_);
  uint32_t action = 0;
  open->path = "DATA\\EA.TXT";
  open->openMode = os2::kAccessReadWrite;
  open->openFlags = os2::kCreateIfNew | os2::kFailIfExists;
  open->eaList = const_cast<uint8_t*>(present.data());
  open->action = &action;
  ASSERT_EQ(open.Run(), NO_ERROR);
  EXPECT_EQ(action, os2::kFileCreated);
  // The action is returned twice, through the pointer and in the field that carried the open
  // flags, which are therefore lost after the run.
  EXPECT_EQ(open->openFlags, os2::kFileCreated);
  EXPECT_EQ(Close(ann_, open->hFile), NO_ERROR);

  const ByteVector old = EaList16(".COMMENT", "old");
  Block directory(kFileMakeDir, ann_);
  directory->path = "DATA\\EADIR";
  directory->eaList = const_cast<uint8_t*>(old.data());
  directory->callForm16 = 1;
  ASSERT_EQ(directory.Run(), NO_ERROR);
  EXPECT_EQ(directory->eaErrorOffset, 0u);

  for (const auto& [path, value] :
       {std::pair{"DATA\\EA.TXT", "present"}, std::pair{"DATA\\EADIR", "old"}}) {
    std::array<uint8_t, 256> eas{};
    Block query(kFileQueryPathInfo, bob_);
    query->path = path;
    query->level = os2::kLevelAllEas;
    query->callForm16 = 1;
    query->ioBuffer = eas.data();
    query->done = eas.size();
    ASSERT_EQ(query.Run(), NO_ERROR) << path;
    // Only the bytes that the query reported are searched, not the whole buffer. The name and the
    // value stand in the list as plain text, so finding them needs no parsing.
    const std::string text(eas.begin(), eas.begin() + query->done);
    EXPECT_NE(text.find(".COMMENT"), std::string::npos) << path;
    EXPECT_NE(text.find(value), std::string::npos) << path;
  }
}

// ---------------------------------------------------------------------------------------------
// Handles belong to their connection.

TEST_F(FileRequestsTest, AnotherConnectionsHandleIsNoHandle) {
  WriteText("DATA/F.TXT", "mine");
  const uint32_t handle = Open(ann_, "DATA\\F.TXT", os2::kAccessReadWrite);
  // BOB's own open of the file shows the handle is there.
  std::string text;
  EXPECT_EQ(Read(bob_, handle, 0, &text), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Write(bob_, handle, 0, "theirs"), ERROR_INVALID_HANDLE);
  Block lock(kFileLock, bob_);
  lock->hFile = handle;
  // The offset stays 0, so the range itself is valid and only the handle's owner can be the reason
  // for the refusal.
  lock->lockLength = 1;
  EXPECT_EQ(lock.Run(), ERROR_INVALID_HANDLE);
  Block copy(kFileCopyRange, ann_);
  copy->hFile = handle;
  // The source is ANN's own, but the target belongs to BOB: both handles of a copy are checked
  // against the connection.
  copy->hTarget = Open(bob_, "DATA\\F.TXT", os2::kAccessRead);
  copy->length = 4;
  EXPECT_EQ(copy.Run(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Close(bob_, handle), ERROR_INVALID_HANDLE);
  // A handle of another kind of object is none either.
  EXPECT_EQ(Read(ann_, ann_, 0, &text), ERROR_INVALID_HANDLE);
  // The owner goes on using it.
  EXPECT_EQ(Read(ann_, handle, 0, &text), NO_ERROR);
  EXPECT_EQ(text, "mine");
  EXPECT_EQ(Close(ann_, handle), NO_ERROR);
  EXPECT_EQ(HostText("DATA/F.TXT"), "mine");
}

// Both kinds of search are covered: the one continued by a key in hSearch and the one with a
// handle in hFile. They refuse a stranger differently, with ERROR_NO_MORE_FILES for the key and
// ERROR_INVALID_HANDLE for the handle.
TEST_F(FileRequestsTest, SearchesBelongToTheirConnection) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) WriteText(std::string("DATA/") + name, "");
  constexpr uint32_t kPrefix = 21;
  std::array<uint8_t, 512> entries{};
  Block first(kFileFindFirst, ann_);
  first->path = "DATA\\*.TXT";
  first->data = entries.data();
  first->searchCount = 1;
  first->nameLength = 12;
  first->entryExtra = kPrefix;
  EXPECT_EQ(first.Run(), NO_ERROR);
  EXPECT_EQ(first->searchCount, 1u);
  EXPECT_EQ(first->driveNumber, 3u);
  const uint32_t key = first->hSearch;

  Block stranger(kFileFindNext, bob_);
  // BOB's attempt must also not move ANN's search on: of the three files one has been returned,
  // and she still gets the other two next. The test doesn't rely on the order of the names.
  stranger->hSearch = key;
  stranger->data = entries.data();
  stranger->searchCount = 1;
  stranger->nameLength = 12;
  stranger->entryExtra = kPrefix;
  EXPECT_EQ(stranger.Run(), ERROR_NO_MORE_FILES);
  Block next(kFileFindNext, ann_);
  next->hSearch = key;
  next->data = entries.data();
  next->searchCount = 2;
  next->nameLength = 12;
  next->entryExtra = kPrefix;
  EXPECT_EQ(next.Run(), NO_ERROR);
  EXPECT_EQ(next->searchCount, 2u);

  // A search with an information level: its handle is the connection's alone.
  std::array<uint8_t, 1024> found{};
  Block level(kFileFindFirstLevel, ann_);
  level->path = "DATA\\*.TXT";
  level->level = os2::kLevelStandard;
  level->ioBuffer = found.data();
  level->done = found.size();
  level->searchCount = 1;
  EXPECT_EQ(level.Run(), NO_ERROR);
  EXPECT_EQ(level->searchCount, 1u);
  // BOB's refused close comes before ANN's next request, which succeeds only if her search is
  // still open.
  for (uint32_t function : {kFileFindNextLevel, kFileFindClose}) {
    Block other(function, bob_);
    other->hFile = level->hFile;
    other->level = os2::kLevelStandard;
    other->ioBuffer = found.data();
    other->done = found.size();
    other->searchCount = 1;
    EXPECT_EQ(other.Run(), ERROR_INVALID_HANDLE) << function;
  }
  Block more(kFileFindNextLevel, ann_);
  more->hFile = level->hFile;
  more->level = os2::kLevelStandard;
  more->ioBuffer = found.data();
  more->done = found.size();
  // Asks for more than is left. The call still succeeds and returns 2, the rest of the three
  // files.
  more->searchCount = 5;
  EXPECT_EQ(more.Run(), NO_ERROR);
  EXPECT_EQ(more->searchCount, 2u);
  Block close(kFileFindClose, ann_);
  close->hFile = level->hFile;
  EXPECT_EQ(close.Run(), NO_ERROR);
  // Listing needs L.
  Block refused(kFileFindFirst, cat_);
  refused->path = "DATA\\*.*";
  refused->data = entries.data();
  refused->searchCount = 1;
  refused->nameLength = 12;
  EXPECT_EQ(refused.Run(), ERROR_NETWORK_ACCESS_DENIED);
}

// ---------------------------------------------------------------------------------------------
// Copies, indirect files, aliases and what a handle of nothing does.

TEST_F(FileRequestsTest, ACopyGoesInPiecesOfTheScratchBuffer) {
  // The letters repeat every 23 bytes. The pieces are 496 bytes long, which is no multiple of 23,
  // so a piece read or written at the wrong place gives different text.
  std::string source(1000, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('A' + i % 23);
  WriteText("DATA/FROM.DAT", source);
  const uint32_t from = Open(ann_, "DATA\\FROM.DAT", os2::kAccessRead);
  Block create(kFileCreate, ann_);
  create->path = "DATA\\TO.DAT";
  create->openMode = os2::kAccessReadWrite;
  ASSERT_EQ(create.Run(), NO_ERROR);
  Block copy(kFileCopyRange, ann_);
  copy->hFile = from;
  copy->hTarget = create->hFile;
  copy->length = 5000;  // more than there is: the copy ends with the source
  EXPECT_EQ(copy.Run(), NO_ERROR);
  EXPECT_EQ(copy->done, 1000u);
  // The last piece (8 bytes) lies at the start of the scratch buffer, behind it the rest of
  // the piece before it.
  EXPECT_EQ(std::string(copy.scratch.begin(), copy.scratch.begin() + 8), source.substr(992));
  // The buffer holds 8 + 488 = 496 bytes, so the pieces are 0 to 495, 496 to 991 and 992 to 999.
  // The last overwrites only the first 8 bytes, and behind them remains the second piece from 496
  // + 8 = 504 on.
  EXPECT_EQ(std::string(copy.scratch.begin() + 8, copy.scratch.end()), source.substr(504, 488));
  EXPECT_EQ(Close(ann_, from), NO_ERROR);
  EXPECT_EQ(Close(ann_, create->hFile), NO_ERROR);
  EXPECT_EQ(HostText("DATA/TO.DAT"), source);

  // The target must have been opened for writing.
  const uint32_t reader = Open(ann_, "DATA\\TO.DAT", os2::kAccessRead);
  const uint32_t again = Open(ann_, "DATA\\FROM.DAT", os2::kAccessRead);
  Block refused(kFileCopyRange, ann_);
  refused->hFile = again;
  refused->hTarget = reader;
  refused->length = 10;
  EXPECT_EQ(refused.Run(), ERROR_ACCESS_DENIED);
}

TEST_F(FileRequestsTest, IndirectFilesAreFollowedSeventeenDeep) {
  WriteText("DATA/REAL.TXT", "real");
  MakeIndirect("DATA/I1", "DATA\\REAL.TXT");
  // ANN has the right I and reaches the real file; BOB lacks it and opens the indirect file.
  std::string text;
  const uint32_t followed = Open(ann_, "DATA\\I1", os2::kAccessRead);
  EXPECT_EQ(Read(ann_, followed, 0, &text), NO_ERROR);
  EXPECT_EQ(text, "real");
  const uint32_t itself = Open(bob_, "DATA\\I1", os2::kAccessRead);
  // Asks for more than the record holds, so the size that comes back is that of the indirect file
  // itself and not of the 4 bytes of "real".
  EXPECT_EQ(Read(bob_, itself, 0, &text, 200), NO_ERROR);
  EXPECT_EQ(text.size(), kIndirectFileSize);

  // A chain of 16 ends at the real file; one of 18 is too deep.
  for (int i = 1; i <= 18; ++i) {
    MakeIndirect("DATA/C" + std::to_string(i),
                 i == 16 ? "DATA\\REAL.TXT" : "DATA\\C" + std::to_string(i + 1));
  }
  EXPECT_NE(Open(ann_, "DATA\\C1", os2::kAccessRead), 0u);
  // Joins the two parts into one chain of 18. ERROR_INVALID_DATA shows that the depth ended it:
  // reaching the missing C19 would look like any open of a missing file.
  MakeIndirect("DATA/C16", "DATA\\C17");
  EXPECT_EQ(Open(ann_, "DATA\\C1", os2::kAccessRead, ERROR_INVALID_DATA), 0u);

  // Its contents are a client path like any other.
  MakeIndirect("DATA/OUT", "DATA\\..\\QUILLMES.NET\\SYSTEM.NET\\ACCOUNTS");
  EXPECT_EQ(Open(ann_, "DATA\\OUT", os2::kAccessRead, ERROR_PATH_NOT_FOUND), 0u);

  // The record reads back whole; a file that is not indirect is refused.
  std::array<char, kIndirectFileSize> record{};
  // BOB has no right I, yet he may read the record as such, since this request reports the target
  // without going there.
  Block get(kFileGetIndirect, bob_);
  get->path = "DATA\\I1";
  get->data = record.data();
  get->length = record.size();
  EXPECT_EQ(get.Run(), NO_ERROR);
  EXPECT_STREQ(record.data(), "DATA\\REAL.TXT");
  Block plain(kFileGetIndirect, bob_);
  plain->path = "DATA\\REAL.TXT";
  plain->data = record.data();
  plain->length = record.size();
  EXPECT_EQ(plain.Run(), ERROR_INVALID_DATA);
}

TEST_F(FileRequestsTest, IndirectFilesAreTakenAsTheyAreWithoutResourceAcls) {
  // Changed after SetUp, so the server started with the lists in force and only this call sees the
  // option gone. The next test's SetUp puts the options back.
  pKernInfo->dwOptions = option::kLoginSecurity;
  MakeIndirect("DATA/I1", "DATA\\REAL.TXT");
  std::string resolved;
  SXB sxb{};
  sxb.hConnection = ann_;
  // The target doesn't exist, but that plays no part: the name comes back unchanged and with
  // success, as nothing is followed.
  EXPECT_EQ(RecurseIndirectFile("DATA\\I1", &resolved, sxb), NO_ERROR);
  EXPECT_EQ(resolved, "DATA\\I1");
}

TEST_F(FileRequestsTest, CreatingAnIndirectFileStampsItAsOne) {
  // The target is created only after the link, so making an indirect file doesn't require what it
  // names to exist.
  std::array<char, kIndirectFileSize> record{"DATA\\REAL.TXT"};
  Block create(kFileCreateIndirect, ann_);
  create->path = "DATA\\LINK";
  create->data = record.data();
  create->length = record.size();
  EXPECT_EQ(create.Run(), NO_ERROR);
  EXPECT_EQ(create->fileSize, kIndirectFileSize);
  WriteText("DATA/REAL.TXT", "real");
  std::string text;
  const uint32_t handle = Open(ann_, "DATA\\LINK", os2::kAccessRead);
  EXPECT_EQ(Read(ann_, handle, 0, &text), NO_ERROR);
  EXPECT_EQ(text, "real");
}

// The server doesn't open the file. It answers with an error status, the kOtherServer flag and the
// full path in the scratch buffer: the alias's target with "\D1\F.TXT" behind it. A client must
// look at the flag, since the status alone reads like the end of a search.
TEST_F(FileRequestsTest, APathOnAnAliasTellsWhereTheFileIs) {
  Block open(kFileOpen, ann_);
  open->path = "ALIAS\\D1\\F.TXT";
  EXPECT_EQ(open.Run(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(open.sxb.dwFlags & sxb_flag::kOtherServer);
  EXPECT_EQ(open.ScratchText(), "\\\\OTHER\\RES\\D1\\F.TXT");
  EXPECT_EQ(open->hFile, 0u);
  // The alias's access list holds as well.
  Block refused(kFileOpen, bob_);
  refused->path = "ALIAS\\D1\\F.TXT";
  EXPECT_EQ(refused.Run(), ERROR_NETWORK_ACCESS_DENIED);
  // A refused user isn't told where the resource is: the flag stays off.
  EXPECT_FALSE(refused.sxb.dwFlags & sxb_flag::kOtherServer);
}

TEST_F(FileRequestsTest, TemplatesHoldForEachFileThatAPatternStandsFor) {
  // Programs may only be read and run, whatever the resource gives.
  ResourceRecord programs{};
  programs.template_count = kTemplateMark;
  netadmin::SetResourcePath(programs, "\\*.EXE");
  // The list has no entries, only the rights in its second member. ANN isn't named, so these apply
  // to her and take the place of her wider rights on DATA for each name the pattern matches.
  ASSERT_EQ(WriteAclEntries({{}, kRightRead | kRightExecute}, programs.acl.bytes), NO_ERROR);
  ASSERT_EQ(netadmin::WriteResourceTemplates(kCtrl, "DATA", {programs}), NO_ERROR);
  // The template was written to the control directory while the server was running; this makes the
  // server take it over.
  ASSERT_EQ(UpdateResources(), NO_ERROR);
  for (const char* name : {"A.TXT", "B.TXT", "X.EXE", "y.exe"}) {
    WriteText(std::string("DATA/") + name, name);
  }
  Block rename(kFileMove, ann_);
  rename->path = "DATA\\B.TXT";
  // The old name is under DATA's own rights, but the new one falls under the pattern. Both names
  // are checked, otherwise a rename could bring a program into being.
  rename->targetPath = "DATA\\B.EXE";
  rename->nameLength = 12;
  EXPECT_EQ(rename.Run(), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_TRUE(HostExists("DATA/B.TXT"));
  EXPECT_FALSE(HostExists("DATA/B.EXE"));

  Block remove(kFileDelete, ann_);
  remove->path = "DATA\\*.*";
  remove->nameLength = 12;
  // The request succeeds although the pattern also matches the two programs. They are passed over
  // one by one, and the files that may be deleted are gone.
  EXPECT_EQ(remove.Run(), NO_ERROR);
  EXPECT_FALSE(HostExists("DATA/A.TXT"));
  EXPECT_FALSE(HostExists("DATA/B.TXT"));
  EXPECT_TRUE(HostExists("DATA/X.EXE"));
  EXPECT_TRUE(HostExists("DATA/y.exe"));
  EXPECT_EQ(Open(ann_, "DATA\\Y.EXE", os2::kAccessWrite, ERROR_NETWORK_ACCESS_DENIED), 0u);
  // Case and a "." in the path make no difference to the template: "Y.EXE" stands for the file
  // y.exe, and reading it is what the template grants.
  EXPECT_NE(Open(ann_, "DATA\\.\\Y.EXE", os2::kAccessRead), 0u);
}

TEST_F(FileRequestsTest, FunctionsWithoutAnObject) {
  Block flush(kFileFlush, ann_);
  // No open in this test gave this handle, and the flush still succeeds.
  flush->hFile = 0xFFFF;
  EXPECT_EQ(flush.Run(), NO_ERROR);
  for (uint32_t function : {kFileNop, kFileNop2}) EXPECT_EQ(Block(function, ann_).Run(), NO_ERROR);
  // One number just outside each end of the known functions. They get a status of their own, not
  // that of a bad parameter.
  for (uint32_t function : {0u, 49u}) {
    EXPECT_EQ(Block(function, ann_).Run(), kUnknownFileFunction);
  }
  // The server's own connection is never a client's.
  Block system(kFileQueryPath, 0);
  system->path = "DATA\\F.TXT";
  EXPECT_EQ(system.Run(), ERROR_NETWORK_ACCESS_DENIED);
}

TEST_F(FileRequestsTest, DeviceControlNeverReachesTheHost) {
  WriteText("DATA/F.TXT", "f");
  const uint32_t handle = Open(ann_, "DATA\\F.TXT", os2::kAccessRead);
  Block ioctl(kFileDevIOCtl, ann_);
  ioctl->hFile = handle;
  ioctl->ioctlCategory = 0x80;
  EXPECT_EQ(ioctl.Run(), ERROR_NOT_SUPPORTED);
  // A file handle is no print job, and another's handle is none.
  Block job(kFileQueryFileInfo, ann_);
  // With this flag the handle is looked up as a print job's. It is a valid file handle of ANN's,
  // and still it must not be found.
  job.sxb.dwFlags |= sxb_flag::kPrintJobHandle;
  job->hFile = handle;
  EXPECT_EQ(job.Run(), ERROR_INVALID_HANDLE);
  Block stranger(kFileDevIOCtl, bob_);
  stranger->hFile = handle;
  EXPECT_EQ(stranger.Run(), ERROR_INVALID_HANDLE);

  // A device's name below a share needs the device right; even then it is a plain file there.
  WriteText("DATA/LPT1.TXT", "plain");
  // The extension doesn't hide the device name: LPT1.TXT counts as LPT1. ANN has every right
  // except the device one, so that right alone explains the refusal.
  EXPECT_EQ(Open(ann_, "DATA\\LPT1.TXT", os2::kAccessRead, ERROR_NETWORK_ACCESS_DENIED), 0u);
  const uint32_t plain = Open(dan_, "DATA\\LPT1.TXT", os2::kAccessRead);
  std::string text;
  EXPECT_EQ(Read(dan_, plain, 0, &text), NO_ERROR);
  EXPECT_EQ(text, "plain");
}

// ---------------------------------------------------------------------------------------------
// Named pipes.

TEST_F(FileRequestsTest, PipesCreatedCalledAndReadByHandle) {
  // ANN serves a pipe; BOB opens it as a client and reads without a position.
  Block create(kPipeCreate, ann_);
  create->path = "PIPE\\FILEREQ.TST";
  create->pipeOpenMode = os2::NP_ACCESS_DUPLEX;
  // NP_NOWAIT makes connects and reads on ANN's end return at once, so the test can run both ends
  // in one thread up to the transaction. The low byte, 1, allows a single instance, which is what
  // the wait further down depends on.
  create->pipeMode = os2::NP_NOWAIT | os2::NP_TYPE_MESSAGE | os2::NP_READMODE_MESSAGE | 1;
  create->outBufferSize = 512;
  create->inBufferSize = 512;
  ASSERT_EQ(create.Run(), NO_ERROR);
  const uint32_t server = create->hFile;
  Block connect(kPipeConnect, ann_);
  connect->hFile = server;
  EXPECT_EQ(connect.Run(), ERROR_PIPE_NOT_CONNECTED);  // not waiting: nobody yet

  Block open(kFileOpen, bob_);
  open->path = "PIPE\\FILEREQ.TST";
  open->openMode = os2::kAccessReadWrite;
  ASSERT_EQ(open.Run(), NO_ERROR);
  EXPECT_TRUE(open.sxb.dwFlags & sxb_flag::kNamedPipe);
  EXPECT_EQ(Write(ann_, server, 0, "hello"), NO_ERROR);
  std::string text;
  // A pipe has no positions, so the odd number must be ignored and the message read whole.
  EXPECT_EQ(Read(bob_, open->hFile, 123456, &text), NO_ERROR);
  EXPECT_EQ(text, "hello");

  std::array<char, 16> peeked{};
  EXPECT_EQ(Write(bob_, open->hFile, 0, "back"), NO_ERROR);
  Block peek(kPipePeek, ann_);
  peek->hFile = server;
  peek->ioBuffer = peeked.data();
  peek->outputSize = peeked.size();
  EXPECT_EQ(peek.Run(), NO_ERROR);
  EXPECT_EQ(peek->done, 4u);
  // Both halves of the field are 4, the size of "back", the one message waiting. Peeking leaves it
  // in the pipe, and the loop below still meets it.
  EXPECT_EQ(peek->available, (4u << 16) | 4u);
  EXPECT_EQ(peek->pipeState, os2::NP_STATE_CONNECTED);

  // BOB turns his end to message reads and transacts; ANN answers.
  const uint32_t client = open->hFile;
  Block set(kPipeSetState, bob_);
  set->hFile = client;
  set->handleState = os2::NP_READMODE_MESSAGE;
  EXPECT_EQ(set.Run(), NO_ERROR);
  Block state(kPipeQueryState, bob_);
  state->hFile = client;
  EXPECT_EQ(state.Run(), NO_ERROR);
  EXPECT_TRUE(state->handleState & os2::NP_READMODE_MESSAGE);
  // A transaction waits for its answer, so ANN's side needs a thread of its own. Her reads don't
  // wait: the loop repeats while the pipe is empty, and also takes "back" out of the way, until
  // "ping" arrives.
  std::thread answer([&] {
    std::string question;
    // "back" waits ahead of the transaction's question.
    while (Read(ann_, server, 0, &question) != NO_ERROR || question != "ping") {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Write(ann_, server, 0, "pong"), NO_ERROR);
  });
  std::array<char, 16> exchange{"ping"};
  Block transact(kPipeTransact, bob_);
  transact->hFile = client;
  // One buffer serves both directions: the first 4 bytes are the question, and the answer of up to
  // 16 bytes is written over it.
  transact->ioBuffer = exchange.data();
  transact->length = 4;
  transact->outputSize = exchange.size();
  EXPECT_EQ(transact.Run(), NO_ERROR);
  // The thread uses locals of this test by reference, so it must have ended before they are used
  // further or go away.
  answer.join();
  EXPECT_EQ(std::string(exchange.data(), transact->done), "pong");

  std::array<uint8_t, 64> info{};
  Block query_info(kPipeQueryInfo, ann_);
  query_info->hFile = server;
  query_info->level = 1;
  query_info->ioBuffer = info.data();
  query_info->done = info.size();
  EXPECT_EQ(query_info.Run(), NO_ERROR);
  // "\PIPE\FILEREQ.TST" has 17 characters, so the record is 25 bytes long.
  EXPECT_EQ(query_info->done, std::string_view("\\PIPE\\FILEREQ.TST").size() + 8);

  // Once ANN lets BOB go and listens again, the pipe has a free instance to wait for.
  Block disconnect(kPipeDisconnect, ann_);
  disconnect->hFile = server;
  EXPECT_EQ(disconnect.Run(), NO_ERROR);
  EXPECT_EQ(Read(bob_, client, 0, &text), ERROR_BROKEN_PIPE);
  // The same Block runs again. The status is once more that nobody is connected, but the call has
  // put the pipe back to listening, and without it the wait below would find no free instance.
  EXPECT_EQ(connect.Run(), ERROR_PIPE_NOT_CONNECTED);
  Block wait(kPipeWait, cat_);
  wait->path = "PIPE\\FILEREQ.TST";
  EXPECT_EQ(wait.Run(), NO_ERROR);
  EXPECT_EQ(Close(bob_, client), NO_ERROR);
  EXPECT_EQ(Close(ann_, server), NO_ERROR);
  // With ANN's handle closed the only instance is gone, so the name itself is no longer known and
  // there is nothing to wait for.
  EXPECT_EQ(wait.Run(), ERROR_FILE_NOT_FOUND);

  // A pipe's name is no file path.
  Block query(kFileQueryPath, ann_);
  query->path = "PIPE\\FILEREQ.TST";
  EXPECT_EQ(query.Run(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileRequestsTest, APipeCallAnswersIntoTheBufferOfTheQuestion) {
  os2::HPIPE pipe = os2::kNoHandle;
  // Made with the system's calls instead of a request, and without NP_NOWAIT, so the thread below
  // can simply block until BOB's call connects.
  ASSERT_EQ(os2::DosCreateNPipe("\\PIPE\\FILEREQ.CALL", &pipe, os2::NP_ACCESS_DUPLEX,
                                os2::NP_TYPE_MESSAGE | os2::NP_READMODE_MESSAGE | 1, 512, 512, 0),
            NO_ERROR);
  std::thread server([pipe] {
    ASSERT_EQ(os2::DosConnectNPipe(pipe), NO_ERROR);
    std::array<uint8_t, 64> question{};
    uint32_t count = 0;
    ASSERT_EQ(os2::DosRead(pipe, question, &count), NO_ERROR);
    std::string answer(question.begin(), question.begin() + count);
    answer += "!";
    ASSERT_EQ(os2::DosWrite(pipe, AsBytes(answer), &count), NO_ERROR);
  });
  std::array<char, 64> buffer{"question"};
  Block call(kPipeCall, bob_);
  // The one request opens the pipe, sends the question, takes the answer and closes again, so BOB
  // never has a handle.
  call->path = "PIPE\\FILEREQ.CALL";
  call->ioBuffer = buffer.data();
  call->length = 8;
  // The whole buffer is open to the answer: "question" goes out with 8 characters and "question!"
  // comes back with 9.
  call->outputSize = buffer.size();
  call->timeoutMs = 5000;
  EXPECT_EQ(call.Run(), NO_ERROR);
  // The pipe may be closed only after the thread is done with it.
  server.join();
  EXPECT_EQ(std::string(buffer.data(), call->done), "question!");
  EXPECT_EQ(os2::DosClose(pipe), NO_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Connections at work at the same time.

TEST_F(FileRequestsTest, ConnectionsWorkOnFilesAndSearchesAtTheSameTime) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 40;
  // The threads count their failures here and the main thread checks the sum once, after the
  // joins.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has a connection of its own, all of the same user, so handles and searches
      // must be kept apart by connection and not by name.
      const uint32_t me = Connect("ANN");
      const std::string path = "DATA\\T" + std::to_string(t) + ".TXT";
      // The dot keeps the threads apart: "T1.*" matches T1.TXT but not T10.TXT.
      const std::string pattern = "DATA\\T" + std::to_string(t) + ".*";
      for (int round = 0; round < kRounds; ++round) {
        Block create(kFileCreate, me);
        create->path = path.c_str();
        create->openMode = os2::kAccessReadWrite;
        if (create.Run() != NO_ERROR) ++failures;
        const uint32_t handle = create->hFile;
        const std::string text = std::to_string(round);
        std::string back;
        if (Write(me, handle, 0, text) != NO_ERROR || Read(me, handle, 0, &back) != NO_ERROR ||
            back != text) {
          ++failures;
        }
        // The next handle is another connection's, or no file's.
        if (Read(me, handle + 1, 0, &back) != ERROR_INVALID_HANDLE) ++failures;
        std::array<uint8_t, 256> entries{};
        // The search isn't closed in the round. What is left of the searches ends with
        // CloseOwnerSearches after the loop.
        Block find(kFileFindFirst, me);
        find->path = pattern.c_str();
        find->data = entries.data();
        find->searchCount = 1;
        find->nameLength = 12;
        if (find.Run() != NO_ERROR) ++failures;
        if (Close(me, handle) != NO_ERROR) ++failures;
        // Comes after the close, and the next round creates the same name again, so a handle or
        // file left behind would show there.
        Block remove(kFileDelete, me);
        remove->path = path.c_str();
        remove->nameLength = 12;
        if (remove.Run() != NO_ERROR) ++failures;
      }
      CloseOwnerSearches(me);
      Ignore(ObjCloseObject(me));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Counts over all threads: every create was matched by its close, and no update of the counter
  // was lost between them.
  EXPECT_EQ(pKernInfo->dwOpenFiles.load(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(Host("DATA")));
}

}  // namespace
}  // namespace qm::core
