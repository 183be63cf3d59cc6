/*
 * Runs the resource layer of a server core on a temporary drive C:, from building the resource
 * objects out of the control directory to opening, translating and auditing paths below them. The
 * fixture writes accounts, files and share records first, then starts the object and resource
 * modules, and last logs in four connections whose differing rights the tests compare. A change to
 * the share files shows only after UpdateResources. pKernInfo, the installed forwarders and the
 * audit list are global, so tests depend on SetUp, TearDown or an explicit clear for a fresh
 * start. ResourceRequestTest drives the same resources through SXB requests.
 */
#include "server/core/resources/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/os2/files.h"
#include "server/core/dbase/dbase.h"
#include "server/core/filereq/file_requests.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/security/security.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/resources.h"

namespace qm::core {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCtrl = "C:\\QUILLMES.NET";
// Tests switch parts of this off again: without kFileAcls templates are ignored, and with
// kLoginSecurity alone the shares' access lists are too.
constexpr uint32_t kSecured = option::kLoginSecurity | option::kResourceAcls | option::kFileAcls;
constexpr uint16_t kRWE = kRightRead | kRightWrite | kRightExecute;
constexpr uint16_t kEveryRight = kAllRights;

// Login builds the body with placement new in memory that the object manager provides, so its
// destructor has to be called by hand here.
void ReleaseConnection(void* body) { static_cast<ConnectionBody*>(body)->~ConnectionBody(); }
const ObjectType kTestConnectionType = {
    object_flag::kTemporary, kObjectConnection, sizeof(ConnectionBody), nullptr, nullptr,
    ReleaseConnection};

// AddAccount stores these bytes and Login presents them, so both must take them from here for a
// login to succeed.
EncodedPassword Password() {
  EncodedPassword password;
  password.bytes.fill('p');
  return password;
}

// Shares and templates use the same record, with a pattern in place of the path for a template.
// The path is copied without a terminator and its length kept beside it; it must fit the record's
// field.
ResourceRecord Record(std::string_view path, AclEntries acl, std::string_view description = "") {
  ResourceRecord record;
  record.description.Assign(description);
  record.path_length = static_cast<uint16_t>(path.size());
  std::memcpy(&record.path, path.data(), path.size());
  EXPECT_EQ(WriteAclEntries(acl, MutableBytesOf(record.acl)), NO_ERROR);
  return record;
}
// No named entries, so each user gets the rights given for everybody else.
AclEntries Everybody(uint16_t rights) { return AclEntries{{}, rights}; }
ResourceRecord Template(std::string_view pattern, uint16_t rights) {
  return Record(pattern, Everybody(rights));
}

// A server's core on a real control directory of drive C: with its shares as host directories:
// ANN is an ordinary user, SUPER has the supervisor privilege, ADMIN the administrator's, and
// PHYS holds the device right on DATA. C:\SECRET.TXT lies outside every share but ROOT (C:\).
class ResourcesTest : public netadmin::testing::TempDrive {
 protected:
  // The order matters: accounts and share records must be on the drive before InitResourceModule
  // builds the resources from them, and the \CONNECTIONS directory must exist before Login creates
  // objects in it.
  void SetUp() override {
    TempDrive::SetUp();
    // Kernel information is global and tests change its options and masks, so each test starts by
    // resetting it.
    ResetKernelInfo();
    pKernInfo->szCtrlDir.Assign(kCtrl);
    pKernInfo->szServerName.Assign("SRV");
    pKernInfo->dwOptions = kSecured;
    pKernInfo->dwMaxLogins = 100;
    ASSERT_EQ(netadmin::CreateControlDirectory(kCtrl), NO_ERROR);
    DbaseInitModule(kCtrl, kSecured, "C:\\QUILLMES.NET\\SPOOL.NET");
    AddAccount("ANN", 0);
    AddAccount("SUPER", kPrivilegeSupervisor);
    AddAccount("ADMIN", kPrivilegeAdministrator);
    AddAccount("PHYS", 0);

    WriteHost("SECRET.TXT", Text("outside"));
    // Host paths use forward slashes below the temporary drive: this file is `C:\DATA\IN.TXT` to
    // the server.
    WriteHost("DATA/IN.TXT", Text("inside"));
    WriteHost("QUILLMES.NET/SYSTEM.NET/ACCOUNTS.BAK", Text("secret accounts"));
    // PHYS alone has a named entry, with every right. ANN falls under the rights for everybody
    // else, which lack the device right; DeviceNamesNeedTheDeviceRight rests on this difference.
    Share("DATA", "C:\\DATA",
          AclEntries{{{"PHYS", true, static_cast<uint16_t>(kEveryRight)}},
                     kEveryRight & ~kRightPhysical});
    Share("ROOT", "C:\\", Everybody(kEveryRight & ~kRightPhysical));
    // A leading blank in the path marks a resource that is no directory: " LPT1" becomes a device
    // and " MAIL" the mail resource.
    Share("@PRN", " LPT1", Everybody(kEveryRight));
    Share("@MAIL", " MAIL", Everybody(kEveryRight));
    // A path on another server makes this share an alias. SUPER may read through it, and everybody
    // else has no rights at all.
    Share("FAR", "\\\\OTHER\\RES", AclEntries{{{"SUPER", true, kRightRead}}, 0}, "elsewhere");

    ASSERT_EQ(ObjInitModule(ServerAccessControl(), 400), NO_ERROR);
    uint32_t connections = 0;
    ASSERT_EQ(ObjCreateObjectDirectory(&connections, "\\CONNECTIONS"), NO_ERROR);
    ASSERT_EQ(InitResourceModule(), NO_ERROR);
    ann_ = Login("ANN");
    super_ = Login("SUPER");
    admin_ = Login("ADMIN");
    phys_ = Login("PHYS");
  }
  void TearDown() override {
    // Some tests install a table that lives on their own stack; it has to be gone before the next
    // test can call through it.
    InstallForwarders(nullptr);
    TempDrive::TearDown();
  }

  // An ASSERT in a helper leaves only the helper, which is why this one and Share return void and
  // print the name that failed.
  void AddAccount(std::string_view name, uint8_t privilege) {
    USER_ACCOUNT account;
    account.UA_name.Assign(name);
    account.UA_internal = Password().bytes;
    account.UA_privilege = privilege;
    account.UA_concurrent = 10;
    ASSERT_TRUE(netadmin::AddAccount(kCtrl, account).ok()) << name;
  }
  void Share(std::string_view name, std::string_view path, const AclEntries& acl,
             std::string_view description = "") {
    ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, name, Record(path, acl, description), false),
              NO_ERROR)
        << name;
  }
  // Makes a connection object and logs it in. The body is raw memory until the placement new, so
  // that comes before ObjLoginObject. The reference is needed only for the construction; the
  // handle stays open and is what the tests pass as the connection.
  uint32_t Login(std::string_view user) {
    uint32_t handle = 0;
    EXPECT_EQ(ObjCreateObjectIn(&handle, "\\CONNECTIONS", user, kTestConnectionType, 0), NO_ERROR);
    void* body = nullptr;
    EXPECT_EQ(ObjReferenceObjectByHandle(&body, handle, 0, kObjectConnection), NO_ERROR);
    new (body) ConnectionBody;
    ObjDereferenceObject(body);
    uint32_t minutes = 0;
    uint32_t privileges = 0;
    EXPECT_EQ(ObjLoginObject(handle, Password(), &minutes, &privileges), NO_ERROR) << user;
    return handle;
  }

  // Opens a path below a share the way the file requests do: the FILE object, then the file
  // on the host below the share's root.
  Status Open(uint32_t connection, std::string_view path, uint32_t rights, ObjectRef* file,
              uint32_t* handle) {
    // The final `true` makes the open count for auditing: the auditing test passes false for a
    // path that is denied just the same and gets no record of it.
    return NewResourceObject(path, rights, connection, handle, file, true);
  }
  // Writes `text` over the file that `path` names, as a client with every right it asks for.
  Status Overwrite(uint32_t connection, std::string_view path, std::string_view text) {
    ObjectRef file;
    uint32_t handle = 0;
    // Any status but NO_ERROR is a refusal, returned before the host file is touched.
    if (Status status = Open(connection, path, kRightWrite | kRightCreate, &file, &handle)) {
      return status;
    }
    // Closes the object handle on each way out below. `file` is declared earlier and so released
    // later, which keeps `body` valid up to the end.
    const ObjectHandle closer(handle);
    const auto& body = *file.as<FileBody>();
    // Root and path are handed over as two parts. This open can fail as well, so a caller learns
    // that a write was refused, but not at which of the two steps.
    Result<os2::Opened> opened =
        os2::DosOpen(os2::PathIn(body.root, body.path), os2::kReplaceIfExists | os2::kCreateIfNew,
                     os2::kAccessWrite | os2::kShareDenyNone);
    if (!opened.ok()) return opened.status();
    const os2::OwnedFile owned(opened->handle);
    uint32_t written = 0;
    return os2::DosWrite(opened->handle, AsBytes(text), &written);
  }
  std::string HostText(const std::string& relative) const {
    const ByteVector bytes = HostBytes(relative);
    return std::string(bytes.begin(), bytes.end());
  }
  static ByteVector Text(std::string_view text) { return ByteVector(text.begin(), text.end()); }
  static Bytes AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }
  // Writing the templates changes only files in the control directory; the rebuild makes the core
  // use them. It also brings in a share that a test has just added with Share.
  void InstallTemplates(std::string_view share, const netadmin::ResourceTemplates& templates) {
    ASSERT_EQ(netadmin::WriteResourceTemplates(kCtrl, share, templates), NO_ERROR);
    ASSERT_EQ(UpdateResources(), NO_ERROR);
  }

  uint32_t ann_ = 0, super_ = 0, admin_ = 0, phys_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The resources and their kinds

TEST_F(ResourcesTest, EveryResourceOfTheControlDirectoryIsMadeWithItsKind) {
  struct Case {
    std::string name;
    ResourceKind kind;
    std::string path;
  };
  // ".", LAN-CTRL.DIR and PIPE are present although SetUp shares none of them. The first two are
  // separate resources on the same control directory, with different access rules.
  const Case cases[] = {
      {".", kResourceDirectory, kCtrl},
      {"DATA", kResourceDirectory, "C:\\DATA"},
      {"@PRN", kResourceDevice, " LPT1"},
      {"@MAIL", kResourceMail, " MAIL"},
      {"FAR", kResourceDirectory, "\\\\OTHER\\RES"},
      {"LAN-CTRL.DIR", kResourceDirectory, kCtrl},
      {"PIPE", kResourceDirectory, "\\PIPE"},
  };
  for (const Case& c : cases) {
    uint32_t handle = 0;
    ASSERT_EQ(ObjOpenObject(&handle, Concat("\\RESOURCE\\", c.name), 0, super_), NO_ERROR)
        << c.name;
    const ObjectHandle closer(handle);
    void* body = nullptr;
    ASSERT_EQ(ObjReferenceObjectByHandle(&body, handle, 0, kObjectResource), NO_ERROR);
    const ObjectRef held(body);
    EXPECT_EQ(held.as<ResourceBody>()->kind, c.kind) << c.name;
    EXPECT_EQ(held.as<ResourceBody>()->path, c.path) << c.name;
  }
  // Without a print module to name the spool directory there is no spool share.
  uint32_t handle = 0;
  EXPECT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\SPOOL.NET", 0, 0), ERROR_PATH_NOT_FOUND);
}

// Two fallbacks in turn. With the LINKACL record gone, the rebuilt share takes its root from
// szCtrlDir; with szCtrlDir empty as well, there is no such share and its path is not found.
TEST_F(ResourcesTest, WithoutTheRootRecordTheControlShareIsTheServersOwnOrNone) {
  fs::permissions(Host("QUILLMES.NET/LINKACL"), fs::perms::owner_write, fs::perm_options::add);
  fs::remove(Host("QUILLMES.NET/LINKACL"));
  ASSERT_EQ(UpdateResources(), NO_ERROR);
  ObjectRef file;
  uint32_t handle = 0;
  ASSERT_EQ(Open(super_, "LAN-CTRL.DIR\\.", kRightLookUp, &file, &handle), NO_ERROR);
  EXPECT_EQ(file.as<FileBody>()->root, kCtrl);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);

  pKernInfo->szCtrlDir.Assign("");
  ASSERT_EQ(UpdateResources(), NO_ERROR);
  EXPECT_EQ(Open(super_, "LAN-CTRL.DIR\\.", kRightLookUp, &file, &handle), ERROR_PATH_NOT_FOUND);
}

// Stands in for the print module and answers one request only, the one for the spool directory;
// anything else, unloading included, returns 1. The nine characters of `C:\SPOOLS` are copied
// without a terminator, and directoryKnown says that the reply counts.
uint32_t SpoolDirectory(SXB* sxb, uint32_t unload) {
  if (unload != 0 || sxb->dwClass != kSxbPrint || sxb->dwFunction != 23) return 1;
  const std::string_view directory = "C:\\SPOOLS";
  std::memcpy(sxb->print.reply, directory.data(), directory.size());
  sxb->print.directoryKnown = 1;
  return 0;
}

TEST_F(ResourcesTest, TheSpoolShareIsWhereThePrintModuleSpools) {
  Forwarders table{};
  table.doPrintRequest = SpoolDirectory;
  // SetUp has already built the resources without a print module, so the table must be installed
  // before the rebuild that asks it for the directory.
  InstallForwarders(&table);
  ASSERT_EQ(UpdateResources(), NO_ERROR);
  uint32_t handle = 0;
  ASSERT_EQ(ObjOpenObject(&handle, "\\RESOURCE\\SPOOL.NET", 0, super_), NO_ERROR);
  const ObjectHandle closer(handle);
  void* body = nullptr;
  ASSERT_EQ(ObjReferenceObjectByHandle(&body, handle, 0, kObjectResource), NO_ERROR);
  const ObjectRef held(body);
  EXPECT_EQ(held.as<ResourceBody>()->path, "C:\\SPOOLS");
}

// Eight threads open a file and ask for information while this thread rebuilds the resources 30
// times. A lookup may fail only with ERROR_PATH_NOT_FOUND; any other status, or a wrong root in an
// opened file, would mean that a thread saw a half-built resource.
TEST_F(ResourcesTest, OpensGoOnWhileTheResourcesAreRebuilt) {
  std::atomic<bool> done{false};
  std::atomic<uint32_t> opened{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Half of the threads use an ordinary user and half the supervisor, so both connections are
      // shared by four threads.
      const uint32_t connection = i % 2 == 0 ? ann_ : super_;
      while (!done) {
        ObjectRef file;
        uint32_t handle = 0;
        const Status status =
            NewResourceObject("DATA\\IN.TXT", kRightRead, connection, &handle, &file, false);
        if (status == NO_ERROR) {
          opened.fetch_add(1);
          EXPECT_EQ(file.as<FileBody>()->root, "C:\\DATA");
          EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
        } else {
          EXPECT_EQ(status, ERROR_PATH_NOT_FOUND);  // between two generations
        }
        // The request takes a pointer to writable characters, so each turn gives it a string of
        // its own.
        std::string name = "DATA";
        std::array<uint8_t, sizeof(ResourceInfoReply)> reply{};
        SXB sxb{};
        sxb.dwClass = kSxbResource;
        sxb.dwFunction = kResInfo;
        sxb.hConnection = connection;
        sxb.resource.networkPath = name.data();
        sxb.resource.reply = reply.data();
        const Status info = DoResourceRq(sxb);
        EXPECT_TRUE(info == NO_ERROR || info == ERROR_PATH_NOT_FOUND) << info;
      }
    });
  }
  // The threads stop only after 100 opens have succeeded. Otherwise the 30 rounds could be over
  // before a thread had opened anything, and the test would pass without testing.
  for (int round = 0; round < 30; ++round) ASSERT_EQ(UpdateResources(), NO_ERROR);
  while (opened < 100) std::this_thread::yield();
  done = true;
  for (std::thread& thread : threads) thread.join();
}

// ---------------------------------------------------------------------------------------------
// Paths that try to leave their share

constexpr char kNulInside[] = "DATA\\IN.TXT\0\\..\\..\\SECRET.TXT";

TEST_F(ResourcesTest, NoClientPathLeavesItsShare) {
  // These links lie inside the share and lead out of it: to a file, to the parent directory and to
  // an absolute directory. Paths through them consist of ordinary names, so checking the text of a
  // path is not enough to refuse them.
  fs::create_symlink("../SECRET.TXT", Host("DATA/LINK"));
  fs::create_directory_symlink("..", Host("DATA/UP"));
  fs::create_directory_symlink("/etc", Host("DATA/ETC"));
  // kNulInside needs its explicit length: as a plain C string it would end at the NUL and become
  // the legal path `DATA\IN.TXT`. Taking 1 off its size drops just the closing NUL.
  const std::string attempts[] = {
      "DATA\\..\\SECRET.TXT",
      "DATA\\SUB\\..\\..\\SECRET.TXT",
      "DATA\\C:\\SECRET.TXT",
      "DATA\\C:SECRET.TXT",
      "DATA\\/..\\SECRET.TXT",
      "DATA/../SECRET.TXT",
      "DATA\\LINK",
      "DATA\\UP\\SECRET.TXT",
      "DATA\\ETC\\HOSTNAME",
      std::string(kNulInside, sizeof kNulInside - 1),
      "DATA\\\x01SECRET.TXT",
      "@PRN\\SECRET.TXT",
      "@PRN\\..\\SECRET.TXT",
  };
  for (const std::string& path : attempts) {
    // The attempts fail at different steps with different statuses, so the test asks only for a
    // refusal and for an unchanged file outside the share.
    EXPECT_NE(Overwrite(ann_, path, "taken"), NO_ERROR) << path;
    EXPECT_EQ(HostText("SECRET.TXT"), "outside") << path;
  }
  // A device share has nothing below it, so nothing was made beside the server either.
  EXPECT_FALSE(HostExists("DATA/SECRET.TXT"));
  // The control: a path inside the share, written in every legal way.
  for (const std::string path : {"DATA\\IN.TXT", "\\DATA\\.\\IN.TXT", "DATA\\\\IN.TXT"}) {
    EXPECT_EQ(Overwrite(ann_, path, "changed"), NO_ERROR) << path;
  }
  EXPECT_EQ(HostText("DATA/IN.TXT"), "changed");
  // Only a component that is exactly ".." climbs; `..X` is an ordinary file name.
  EXPECT_EQ(Overwrite(ann_, "DATA\\..X", "a name"), NO_ERROR);
  EXPECT_EQ(HostText("DATA/..X"), "a name");
}

TEST_F(ResourcesTest, TheControlDirectorysSystemFilesNeedTheSupervisorThroughAnyShare) {
  // With this link `ROOT\SYS\ACCOUNTS.BAK` reaches the system files without naming SYSTEM.NET, so
  // the rule has to hold for the place a path leads to and not just for its text.
  fs::create_directory_symlink("QUILLMES.NET/SYSTEM.NET", Host("SYS"));
  const std::string paths[] = {
      ".\\SYSTEM.NET\\ACCOUNTS.BAK",
      ".\\system.net\\accounts.bak",
      ".\\SYSTEM.NET",
      ".\\SYSTEM.NET\\NEW.TXT",
      ".\\SYSTEM.NET\\*.*",
      "ROOT\\QUILLMES.NET\\SYSTEM.NET\\ACCOUNTS.BAK",
      "ROOT\\quillmes.net\\.\\SYSTEM.NET\\\\ACCOUNTS.BAK",
      "ROOT\\SYS\\ACCOUNTS.BAK",
  };
  for (const std::string& path : paths) {
    ObjectRef file;
    uint32_t handle = 0;
    EXPECT_EQ(Open(ann_, path, kRightRead, &file, &handle), ERROR_NETWORK_ACCESS_DENIED) << path;
    EXPECT_EQ(Overwrite(ann_, path, "taken"), ERROR_NETWORK_ACCESS_DENIED) << path;
    // The administrator's privilege is not enough here: ADMIN is refused just as ANN is.
    EXPECT_EQ(Open(admin_, path, kRightRead, &file, &handle), ERROR_NETWORK_ACCESS_DENIED) << path;
    // This succeeds for `NEW.TXT` and `*.*` too, although no such files exist: Open makes the FILE
    // object and leaves the host file to a later step.
    ASSERT_EQ(Open(super_, path, kRightRead, &file, &handle), NO_ERROR) << path;
    EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  }
  EXPECT_EQ(HostText("QUILLMES.NET/SYSTEM.NET/ACCOUNTS.BAK"), "secret accounts");
  EXPECT_FALSE(HostExists("QUILLMES.NET/SYSTEM.NET/NEW.TXT"));

  // "." stays listable, as clients list the shares through it; LAN-CTRL.DIR is the supervisors'.
  ObjectRef file;
  uint32_t handle = 0;
  ASSERT_EQ(Open(ann_, ".\\.", kRightLookUp, &file, &handle), NO_ERROR);
  // The path is kept relative to the root, so the top of a share is the empty string.
  EXPECT_EQ(file.as<FileBody>()->path, "");
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  ASSERT_EQ(Open(ann_, ".\\*.*", kRightLookUp, &file, &handle), NO_ERROR);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  EXPECT_EQ(Open(ann_, "LAN-CTRL.DIR\\.", kRightLookUp, &file, &handle),
            ERROR_NETWORK_ACCESS_DENIED);
  ASSERT_EQ(Open(super_, "LAN-CTRL.DIR\\.", kRightLookUp, &file, &handle), NO_ERROR);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
}

// A device name counts in either case, with an extension and below a directory: `lpt2.txt` and
// `SUB\KBD$` are devices as much as LPT1. PHYS may open them through its own entry on DATA.
TEST_F(ResourcesTest, DeviceNamesNeedTheDeviceRight) {
  for (const std::string name :
       {"LPT1", "lpt2.txt", "CON", "NUL.DAT", "COM3", "PRN", "AUX", "CLOCK$", "SUB\\KBD$"}) {
    const std::string path = Concat("DATA\\", name);
    ObjectRef file;
    uint32_t handle = 0;
    EXPECT_EQ(Open(ann_, path, kRightRead, &file, &handle), ERROR_NETWORK_ACCESS_DENIED) << path;
    ASSERT_EQ(Open(phys_, path, kRightRead, &file, &handle), NO_ERROR) << path;
    EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  }
  // Names that only look alike.
  for (const std::string name : {"LPT10", "COM0", "CONFIG.SYS", "NULL", "LPT"}) {
    ObjectRef file;
    uint32_t handle = 0;
    ASSERT_EQ(Open(ann_, Concat("DATA\\", name), kRightRead, &file, &handle), NO_ERROR) << name;
    EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  }
}

// ---------------------------------------------------------------------------------------------
// File templates

TEST_F(ResourcesTest, TemplatesNarrowTheRightsOfTheFilesTheyMatch) {
  // The share itself gives everybody read, write and execute. The first template leaves read and
  // execute for programs at the top of the share, the second leaves read for documents at any
  // depth.
  Share("WORK", "C:\\WORK", Everybody(kRWE));
  InstallTemplates("WORK", {Template("\\*.EXE", kRightRead | kRightExecute),
                            Template("\\...\\*.DOC", kRightRead)});
  struct Case {
    std::string path;
    uint32_t rights;
    Status ann;
  };
  // Spelling does not get round a template: `WORK\.\X.EXE` and `WORK\\X.EXE` are both reduced to
  // `X.EXE` before matching. `A\B\C.DOC` fits `\...\*.DOC`, so writing is denied and reading
  // allowed, while `A\B\C.TXT` fits neither and keeps the share's rights.
  const Case cases[] = {
      {"WORK\\X.EXE", kRightRead, NO_ERROR},
      {"WORK\\X.EXE", kRightWrite, ERROR_NETWORK_ACCESS_DENIED},
      {"WORK\\x.exe", kRightWrite, ERROR_NETWORK_ACCESS_DENIED},
      {"WORK\\.\\X.EXE", kRightWrite, ERROR_NETWORK_ACCESS_DENIED},
      {"WORK\\\\X.EXE", kRightWrite, ERROR_NETWORK_ACCESS_DENIED},
      {"WORK\\D\\X.EXE", kRightWrite, NO_ERROR},  // one directory lower: not matched
      {"WORK\\A.DOC", kRightWrite, ERROR_NETWORK_ACCESS_DENIED},
      {"WORK\\A\\B\\C.DOC", kRightWrite, ERROR_NETWORK_ACCESS_DENIED},
      {"WORK\\A\\B\\C.DOC", kRightRead, NO_ERROR},
      {"WORK\\A\\B\\C.TXT", kRightWrite, NO_ERROR},
  };
  for (const Case& c : cases) {
    ObjectRef file;
    uint32_t handle = 0;
    EXPECT_EQ(Open(ann_, c.path, c.rights, &file, &handle), c.ann) << c.path;
    if (c.ann == NO_ERROR) {
      EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
    }
    // The administrator is above templates.
    ASSERT_EQ(Open(admin_, c.path, c.rights, &file, &handle), NO_ERROR) << c.path;
    EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  }
  // With file-level access lists off, the share's rights stand alone.
  pKernInfo->dwOptions = kSecured & ~option::kFileAcls;
  ObjectRef file;
  uint32_t handle = 0;
  ASSERT_EQ(Open(ann_, "WORK\\X.EXE", kRightWrite, &file, &handle), NO_ERROR);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
}

TEST_F(ResourcesTest, APatternWalkChecksEveryMatchAndTarget) {
  Share("WORK", "C:\\WORK", Everybody(kEveryRight & ~kRightPhysical));
  InstallTemplates("WORK", {Template("\\*.EXE", kRightRead)});
  WriteHost("WORK/KEEP.EXE", Text("program"));
  WriteHost("WORK/DROP.TXT", Text("text"));

  ObjectRef file;
  uint32_t handle = 0;
  // Opening the pattern succeeds because `*.*` as a whole is not held back by the template; the
  // rights to each file are settled during the walk.
  ASSERT_EQ(Open(ann_, "WORK\\*.*", kRightDelete, &file, &handle), NO_ERROR);
  // Refers into the object that `file` holds, so it is good only until the next Open puts another
  // object there.
  const auto& pattern = *file.as<FileBody>();
  // KEEP.EXE fits the template, which leaves only the right to read, so it survives, while
  // DROP.TXT is deleted. The walk still returns NO_ERROR: a match that is denied is passed over
  // and does not stop it.
  EXPECT_EQ(GenDeleteFile(os2::PathIn(pattern.root, pattern.path), 255, 0,
                          ResourceMatchCheck(pattern, kRightDelete)),
            NO_ERROR);
  EXPECT_TRUE(HostExists("WORK/KEEP.EXE"));
  EXPECT_FALSE(HostExists("WORK/DROP.TXT"));
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);

  // A rename may not make a name that a template guards either.
  WriteHost("WORK/MOVE.TXT", Text("text"));
  ASSERT_EQ(Open(ann_, "WORK\\MOVE.*", kRightRename, &file, &handle), NO_ERROR);
  const auto& source = *file.as<FileBody>();
  // The check sees the new name as well as the old one. MOVE.TXT may be renamed, but `*.EXE` would
  // turn it into MOVE.EXE, which the template covers, so nothing moves; with `*.BAK` the same call
  // succeeds.
  EXPECT_NE(MoveFiles(os2::PathIn(source.root, source.path), os2::PathIn(source.root, "*.EXE"), 0,
                      255, ResourceMatchCheck(source, kRightRename)),
            NO_ERROR);
  EXPECT_TRUE(HostExists("WORK/MOVE.TXT"));
  EXPECT_FALSE(HostExists("WORK/MOVE.EXE"));
  EXPECT_EQ(MoveFiles(os2::PathIn(source.root, source.path), os2::PathIn(source.root, "*.BAK"), 0,
                      255, ResourceMatchCheck(source, kRightRename)),
            NO_ERROR);
  EXPECT_TRUE(HostExists("WORK/MOVE.BAK"));
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);

  // Matches in the control directory's system files are the supervisor's.
  ASSERT_EQ(Open(ann_, "ROOT\\QUILLMES.NET\\SYST*", kRightRename, &file, &handle), NO_ERROR);
  const auto& system = *file.as<FileBody>();
  EXPECT_EQ(ResourceMatchCheck(system,
                               kRightRename)(os2::PathIn(system.root, "QUILLMES.NET\\SYSTEM.NET")),
            ERROR_NETWORK_ACCESS_DENIED);
  // A match goes through the path rules too, so one that contains ".." gives ERROR_PATH_NOT_FOUND
  // and not a denial.
  EXPECT_EQ(ResourceMatchCheck(system, kRightRename)(os2::PathIn(system.root, "QUILLMES.NET\\..")),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Aliases and pipes

TEST_F(ResourcesTest, AnAliasAppliesItsAccessListBeforeSendingTheClientOn) {
  ObjectRef file;
  uint32_t handle = 0;
  // ANN has no entry on FAR and the rights for everybody else are 0.
  EXPECT_EQ(Open(ann_, "FAR\\DIR\\F.TXT", kRightRead, &file, &handle), ERROR_NETWORK_ACCESS_DENIED);
  ASSERT_EQ(Open(super_, "FAR\\DIR\\F.TXT", kRightRead, &file, &handle), NO_ERROR);
  // For an alias the FILE object carries the other server's share as its path, without
  // `DIR\F.TXT`, and an empty root, because there is no directory on this server to open.
  EXPECT_EQ(file.as<FileBody>()->path, "\\\\OTHER\\RES");
  EXPECT_EQ(file.as<FileBody>()->root, "");
  EXPECT_EQ(ObjGetObjectType(file.get()), kObjectFile);
  // Nothing of another server is walked here.
  EXPECT_EQ(ResourceMatchCheck(*file.as<FileBody>(), kRightRead)(os2::PathIn("", "F.TXT")),
            ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  // The part below an alias obeys the same rules as any client path, even though it is not opened
  // here.
  EXPECT_EQ(Open(super_, "FAR\\..\\X", kRightRead, &file, &handle), ERROR_PATH_NOT_FOUND);
}

// SUPER is refused too, so this is not a matter of rights. The spellings cover letter case, "."
// components, doubled backslashes and a leading one.
TEST_F(ResourcesTest, TheControlPipeIsNotReachedThroughThePipeShare) {
  for (const std::string path :
       {"PIPE\\QMSERVER.DPX", "PIPE\\qmserver.dpx", "PIPE\\.\\QMSERVER.DPX", "PIPE\\\\QMSERVER.DPX",
        "\\PIPE\\QmServer.Dpx"}) {
    ObjectRef file;
    uint32_t handle = 0;
    EXPECT_EQ(Open(super_, path, kRightRead | kRightWrite, &file, &handle),
              ERROR_NETWORK_ACCESS_DENIED)
        << path;
  }
  ObjectRef file;
  uint32_t handle = 0;
  ASSERT_EQ(Open(ann_, "PIPE\\CHAT\\ROOM", kRightRead | kRightWrite, &file, &handle), NO_ERROR);
  // A pipe is no file below a directory, so the full pipe name stands in the path and the root
  // stays empty.
  EXPECT_EQ(file.as<FileBody>()->path, "\\PIPE\\CHAT\\ROOM");
  EXPECT_EQ(file.as<FileBody>()->root, "");
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  EXPECT_EQ(Open(ann_, "PIPE\\..\\X", kRightRead, &file, &handle), ERROR_PATH_NOT_FOUND);
}

// ---------------------------------------------------------------------------------------------
// Opens, auditing and rebuilding

std::vector<std::string> audited;
// Turns each audit request into one line of text, in the order type, path, connection, rights and
// kind, so that a test can compare whole lists. The forwarder is a plain function without a
// context argument, hence the global list.
uint32_t RecordAudit(const void* block, uint32_t type) {
  const auto& request = *static_cast<const ModuleRequest*>(block);
  audited.push_back(Concat(std::to_string(type), " ", request.text, " ",
                           std::to_string(request.hConnection), " ", std::to_string(request.rights),
                           " ", std::string(1, request.kind)));
  return 0;
}

TEST_F(ResourcesTest, OpensAreCountedAndAuditedAsTheMasksSay) {
  Forwarders table{};
  table.doAuditRequest = RecordAudit;
  InstallForwarders(&table);
  audited.clear();
  pKernInfo->dwOptions = kSecured | option::kAuditing;
  // Grants are audited for writing only and denials for reading only. Of the four opens through
  // Open below, two therefore leave a record: the granted write with kind A and the denied read
  // with kind D.
  pKernInfo->dwAuditGrantedMask = kRightWrite;
  pKernInfo->dwAuditDeniedMask = kRightRead;
  const uint32_t opens = pKernInfo->dwResourceOpens;

  ObjectRef file;
  uint32_t handle = 0;
  ASSERT_EQ(Open(ann_, "DATA\\IN.TXT", kRightWrite, &file, &handle), NO_ERROR);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  ASSERT_EQ(Open(ann_, "DATA\\IN.TXT", kRightRead, &file, &handle), NO_ERROR);  // not audited
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  EXPECT_EQ(Open(ann_, "FAR\\X", kRightRead, &file, &handle), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(Open(ann_, "FAR\\X", kRightWrite, &file, &handle), ERROR_NETWORK_ACCESS_DENIED);
  // The same denied read as above, but with false as the last argument: no third record appears.
  EXPECT_EQ(NewResourceObject("FAR\\X", kRightRead, ann_, &handle, &file, false),
            ERROR_NETWORK_ACCESS_DENIED);
  // Only the two granted opens are counted, not the denied ones.
  EXPECT_EQ(pKernInfo->dwResourceOpens, opens + 2);
  const std::string ann = std::to_string(ann_);
  EXPECT_EQ(audited, (std::vector<std::string>{Concat("4 DATA\\IN.TXT ", ann, " 16384 A"),
                                               Concat("4 FAR\\X ", ann, " 32768 D")}));

  // Auditing off: nothing is reported.
  pKernInfo->dwOptions = kSecured;
  EXPECT_EQ(Open(ann_, "FAR\\X", kRightRead, &file, &handle), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(audited.size(), 2u);
  // A path that names no file: the resource itself.
  ObjectRef none;
  // The empty reference is passed on purpose, so that the next line can show that it was not
  // filled.
  EXPECT_EQ(Open(ann_, "DATA", kRightRead, &none, &handle), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(none);
}

// Deletes the share DATA while one of its files is open and shares the same directory as NEW. The
// old FILE object must go on working, while new opens see only the new set of shares.
TEST_F(ResourcesTest, ARebuildKeepsOpenFilesAndShowsTheNewResources) {
  ObjectRef file;
  uint32_t handle = 0;
  ASSERT_EQ(Open(ann_, "DATA\\IN.TXT", kRightRead, &file, &handle), NO_ERROR);
  ASSERT_EQ(netadmin::DeleteResourceFiles(kCtrl, "DATA"), NO_ERROR);
  Share("NEW", "C:\\DATA", Everybody(kRightRead));
  ASSERT_EQ(UpdateResources(), NO_ERROR);

  // The open file still has its resource and its templates.
  const auto& body = *file.as<FileBody>();
  // The FILE object holds its own reference to the resource it was opened through, so the old
  // resource outlives the rebuild as long as the file is open.
  ASSERT_TRUE(body.resource);
  EXPECT_EQ(body.resource.as<ResourceBody>()->path, "C:\\DATA");
  EXPECT_EQ(ResourceMatchCheck(body, kRightRead)(os2::PathIn(body.root, "IN.TXT")), NO_ERROR);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);

  ObjectRef other;
  EXPECT_EQ(Open(ann_, "DATA\\IN.TXT", kRightRead, &other, &handle), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(Open(ann_, "NEW\\IN.TXT", kRightRead, &other, &handle), NO_ERROR);
  EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
  // NEW gives only the right to read, although DATA allowed writing to the same file on the host.
  EXPECT_EQ(Open(ann_, "NEW\\IN.TXT", kRightWrite, &other, &handle), ERROR_NETWORK_ACCESS_DENIED);
}

TEST_F(ResourcesTest, AFileOfANetworkPathOpensThroughTheConnectionsRights) {
  os2::HFILE opened = os2::kNoHandle;
  // Goes from a network path to an open host file in one call, with the rights of the connection.
  // The caller closes the file, as the DosClose calls below do.
  ASSERT_EQ(OpenFullPathFile("\\\\SRV\\DATA\\IN.TXT", ann_, os2::kAccessRead | os2::kShareDenyNone,
                             &opened),
            NO_ERROR);
  std::array<uint8_t, 16> buffer{};
  uint32_t count = 0;
  EXPECT_EQ(os2::DosRead(opened, buffer, &count), NO_ERROR);
  // Only the `count` bytes that were read are compared, since the buffer of 16 is longer than the
  // six characters of the file.
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + count), "inside");
  EXPECT_EQ(os2::DosClose(opened), NO_ERROR);

  EXPECT_EQ(OpenFullPathFile("DATA\\IN.TXT", ann_, os2::kAccessRead | os2::kShareDenyNone, &opened),
            NO_ERROR);
  EXPECT_EQ(os2::DosClose(opened), NO_ERROR);
  EXPECT_EQ(OpenFullPathFile("\\\\SRV\\DATA\\..\\SECRET.TXT", ann_, os2::kAccessRead, &opened),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(
      OpenFullPathFile("\\\\SRV\\.\\SYSTEM.NET\\ACCOUNTS.BAK", ann_, os2::kAccessRead, &opened),
      ERROR_NETWORK_ACCESS_DENIED);
  // SUPER may read through FAR, but its files are on another server, so there is no local file to
  // open.
  EXPECT_EQ(OpenFullPathFile("\\\\SRV\\FAR\\X", super_, os2::kAccessRead, &opened),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(OpenFullPathFile("\\\\SRV\\DATA\\IN.TXT", 0, os2::kAccessRead, &opened),
            ERROR_NETWORK_ACCESS_DENIED);  // never the system's rights for a client
}

// ---------------------------------------------------------------------------------------------
// The requests of the resource class

class ResourceRequestTest : public ResourcesTest {
 protected:
  // The request keeps a pointer into `path` and another to reply_. The string must therefore
  // outlive the request, and a reply must be taken out of reply_ before the next request
  // overwrites it.
  SXB Request(uint32_t function, uint32_t connection, std::string* path) {
    SXB sxb{};
    sxb.dwClass = kSxbResource;
    sxb.dwFunction = function;
    sxb.hConnection = connection;
    sxb.resource.networkPath = path->data();
    sxb.resource.reply = reply_.data();
    return sxb;
  }
  std::array<uint8_t, 256> reply_{};
};

TEST_F(ResourceRequestTest, OpenAndCloseAResourceByNameOfAnyLength) {
  // Forty characters, far longer than the other share names, must come through creation, rebuild
  // and open unshortened.
  const std::string long_name(40, 'L');
  Share(long_name, "C:\\LONG", Everybody(kRightRead));
  ASSERT_EQ(UpdateResources(), NO_ERROR);
  std::string name = long_name;
  SXB open = Request(kResOpen, ann_, &name);
  ASSERT_EQ(DoResourceRq(open), NO_ERROR);
  ASSERT_NE(open.hResource, 0u);
  uint32_t owner = 0;
  // The new handle belongs to the connection that asked for it, which is what the close below is
  // checked against.
  ASSERT_EQ(ObjGetHandleAttributes(open.hResource, nullptr, &owner), NO_ERROR);
  EXPECT_EQ(owner, ann_);

  // Only its own connection closes it.
  SXB stranger = Request(kResClose, super_, &name);
  stranger.hResource = open.hResource;
  // The failed close leaves the handle open, as the owner's close right after it shows. Closing a
  // second time gives the same status as a stranger's attempt.
  EXPECT_EQ(DoResourceRq(stranger), ERROR_INVALID_HANDLE);
  SXB close = Request(kResClose, ann_, &name);
  close.hResource = open.hResource;
  EXPECT_EQ(DoResourceRq(close), NO_ERROR);
  EXPECT_EQ(DoResourceRq(close), ERROR_INVALID_HANDLE);

  // An unknown share, a path below a share and an empty name are all refused; this request opens a
  // resource by its bare name only.
  for (std::string bad : {std::string("NOSUCH"), std::string("DATA\\IN.TXT"), std::string("")}) {
    SXB refused = Request(kResOpen, ann_, &bad);
    EXPECT_NE(DoResourceRq(refused), NO_ERROR) << bad;
  }
  std::string far = "FAR";
  SXB refused = Request(kResOpen, ann_, &far);
  EXPECT_EQ(DoResourceRq(refused), ERROR_NETWORK_ACCESS_DENIED);
  // Connection 0 is refused like ANN and does not stand for the server's own rights.
  SXB system = Request(kResOpen, 0, &far);
  EXPECT_EQ(DoResourceRq(system), ERROR_NETWORK_ACCESS_DENIED);
}

TEST_F(ResourceRequestTest, InformationAndAccessReplies) {
  std::string far = "FAR";
  SXB info = Request(kResInfo, super_, &far);
  ASSERT_EQ(DoResourceRq(info), NO_ERROR);
  ResourceInfoReply reply;
  // reply_ is a plain byte array, so the reply is copied into a proper structure before its
  // members are read.
  std::memcpy(&reply, reply_.data(), sizeof reply);
  // SUPER's entry grants reading; the alias mark is added to the rights to tell a client that the
  // share lies elsewhere.
  EXPECT_EQ(reply.rights, kRightRead | kAliasMark);
  EXPECT_EQ(reply.description.view(), "elsewhere");
  EXPECT_EQ(std::string(reply.path.data(), reply.pathLength), "\\\\OTHER\\RES");
  EXPECT_EQ(reply.kind, kResourceDirectory);

  std::string mail = "@MAIL";
  SXB mail_info = Request(kResInfo, ann_, &mail);
  ASSERT_EQ(DoResourceRq(mail_info), NO_ERROR);
  std::memcpy(&reply, reply_.data(), sizeof reply);
  EXPECT_EQ(reply.kind, kResourceMail);
  EXPECT_EQ(reply.rights, kEveryRight);

  // Turns the access lists off, so the rights no longer come from the share. The comparison below
  // masks the value, because other bits may be set in it too.
  pKernInfo->dwOptions = option::kLoginSecurity;
  std::string printer = "@PRN";
  SXB access = Request(kResAccess, ann_, &printer);
  ASSERT_EQ(DoResourceRq(access), NO_ERROR);
  ResourceAccessReply fields;
  std::memcpy(&fields, reply_.data(), sizeof fields);
  EXPECT_EQ(fields.rights & kRightsWithoutAcls, kRightsWithoutAcls);
  // Five characters are the length of " LPT1", leading blank included.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fields.fields.data()), 5), " LPT1");

  // Numbers that belong to no function of this class get a status of their own.
  for (const uint32_t function : {0u, 2u, 6u, 11u}) {
    SXB unknown = Request(function, ann_, &printer);
    EXPECT_EQ(DoResourceRq(unknown), kUnknownResourceFunction) << function;
  }
}

TEST_F(ResourceRequestTest, PathsTranslateToTheLocalAndTheNetworkForm) {
  struct Case {
    std::string path;
    uint32_t flags;
    std::string result;
  };
  // The local form puts the share's directory in place of server and share, so `\\SRV\DATA\F.TXT`
  // becomes `C:\DATA\F.TXT`. A bare share name gives its directory in the control directory
  // instead, `C:\QUILLMES.NET\DATA`. In the network form an alias is replaced by its target when
  // something follows it, and a bare alias stays as it is.
  const Case cases[] = {
      {"\\\\SRV\\DATA\\D1\\F.TXT", sxb_flag::kLocalPathForm, "C:\\DATA\\D1\\F.TXT"},
      {"\\\\SRV\\DATA\\F.TXT", sxb_flag::kLocalPathForm, "C:\\DATA\\F.TXT"},
      {"\\\\SRV\\DATA", sxb_flag::kLocalPathForm, "C:\\QUILLMES.NET\\DATA"},
      {"\\\\SRV\\LAN-CTRL.DIR", sxb_flag::kLocalPathForm, kCtrl},
      {"\\\\SRV\\DATA\\D1\\F.TXT", 0, "\\\\SRV\\DATA\\D1\\F.TXT"},
      {"\\\\SRV\\FAR\\D1\\F.TXT", 0, "\\\\OTHER\\RES\\D1\\F.TXT"},  // the directory stays
      {"\\\\SRV\\FAR\\F.TXT", 0, "\\\\OTHER\\RES\\F.TXT"},
      {"\\\\SRV\\FAR", 0, "\\\\SRV\\FAR"},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    std::array<char, kResolvedPathSize> text{};
    SXB sxb = Request(kResResolvePath, super_, &path);
    sxb.dwFlags = c.flags;
    sxb.resource.pathText = text.data();
    ASSERT_EQ(DoResourceRq(sxb), NO_ERROR) << c.path;
    EXPECT_EQ(std::string(text.data()), c.result) << c.path;
  }
  for (const std::string bad :
       {"\\\\SRV\\DATA\\..\\X", "\\\\SRV\\DATA\\D:\\X", "\\\\SRV\\NONE\\X"}) {
    std::string path = bad;
    std::array<char, kResolvedPathSize> text{};
    SXB sxb = Request(kResResolvePath, ann_, &path);
    sxb.resource.pathText = text.data();
    EXPECT_EQ(DoResourceRq(sxb), ERROR_PATH_NOT_FOUND) << bad;
  }
  // The network form of this path has 143 characters: 11 for `\\SRV\DATA\`, 130 for the directory
  // and 2 for `\F`. That is too long for the reply, which is reported as an error and not cut
  // short.
  std::string path = Concat("\\\\SRV\\DATA\\", std::string(130, 'D'), "\\F");
  std::array<char, kResolvedPathSize> text{};
  SXB sxb = Request(kResResolvePath, ann_, &path);
  sxb.resource.pathText = text.data();
  EXPECT_EQ(DoResourceRq(sxb), ERROR_BUFFER_OVERFLOW);
}

TEST_F(ResourceRequestTest, ATranslationFollowsIndirectFilesWhenAsked) {
  // Makes an indirect file through a file request as ANN. Its contents have the fixed size
  // kIndirectFileSize, with the target at the front and zeros after it, so a target must be
  // shorter than that.
  const auto indirect = [&](const std::string& name, std::string_view target) {
    std::array<char, kIndirectFileSize> contents{};
    std::memcpy(contents.data(), target.data(), target.size());
    std::string path = name;
    SXB create{};
    create.dwClass = kSxbFile;
    create.dwFunction = kFileCreateIndirect;
    create.hConnection = ann_;
    create.file.path = path.c_str();
    create.file.data = contents.data();
    create.file.length = kIndirectFileSize;
    ASSERT_EQ(DoFileRq(create), NO_ERROR) << name;
  };
  indirect("DATA\\LINK.IND", "DATA\\IN.TXT");
  // Creating this file succeeds although its target leaves the share: the target is judged when it
  // is followed, not when it is stored.
  indirect("DATA\\OUT.IND", "DATA\\..\\SECRET.TXT");
  struct Case {
    std::string path;
    uint32_t flags;
    Status status;
    std::string result;
  };
  const uint32_t local = sxb_flag::kLocalPathForm;
  const uint32_t follow = sxb_flag::kFollowIndirect;
  // Without kFollowIndirect the indirect file's own name is translated. With it the stored
  // `DATA\IN.TXT` takes its place, in the local or the network form as the other flag says. A bare
  // share has nothing to follow and gives its usual result.
  const Case cases[] = {
      {"\\\\SRV\\DATA\\LINK.IND", local | follow, NO_ERROR, "C:\\DATA\\IN.TXT"},
      {"\\\\SRV\\DATA\\LINK.IND", follow, NO_ERROR, "\\\\SRV\\DATA\\IN.TXT"},
      {"\\\\SRV\\DATA\\LINK.IND", local, NO_ERROR, "C:\\DATA\\LINK.IND"},
      {"\\\\SRV\\DATA", local | follow, NO_ERROR, "C:\\QUILLMES.NET\\DATA"},
      {"\\\\SRV\\DATA\\OUT.IND", local | follow, ERROR_PATH_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    std::array<char, kResolvedPathSize> text{};
    SXB sxb = Request(kResResolvePath, ann_, &path);
    sxb.dwFlags = c.flags;
    sxb.resource.pathText = text.data();
    EXPECT_EQ(DoResourceRq(sxb), c.status) << c.path;
    // For OUT.IND the text is still empty, so a refused target writes nothing into the reply.
    EXPECT_EQ(std::string(text.data()), c.result) << c.path;
  }
}

}  // namespace
}  // namespace qm::core
