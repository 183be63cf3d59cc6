// The file calls of a program on redirected drives, UNC paths and redirected devices: they go
// through a real qmeshd to the test file system QMTESTRF (remote_fs.cpp), whose "other
// computer" is directories of the host that the tests look at directly.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "base/text.h"
#include "platform/host/unix_socket.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/kernel_wire.h"
#include "platform/os2/machine.h"
#include "tests/support/machine_rig.h"

namespace qm::os2 {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

std::string ReadHostFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The owner's write permission, which a superuser's access() would not show.
bool Writable(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR);
}

void WriteHostFile(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One machine serves the suite, with X: attached to a host directory, the share
// \\TESTHOST\SHARE on another and LPT1 redirected into a third. Each test starts with them
// empty.
class RemoteFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    machine_ = std::make_unique<test::TestMachine>();
    ASSERT_TRUE(machine_->created()) << machine_->init_outcome().output;
    for (const char* name : {"drive", "share", "printer"}) {
      std::filesystem::create_directory(machine_->Path(name));
    }
    machine_->RemoveConfigLine("IFS=QUILLMES.IFS");
    machine_->AddConfigLines(Concat("IFS=QMTESTRF.IFS ", machine_->Path("share"), "\n"));
    const test::Outcome up = machine_->Up();
    ASSERT_EQ(up.exit_code, 0) << up.output << machine_->Log();
    ::setenv("QMESH_MACHINE", machine_->directory().c_str(), 1);
    SetMachineDirectory(machine_->directory());
    up_ = true;
  }
  static void TearDownTestSuite() {
    machine_.reset();
    up_ = false;
  }

  void SetUp() override {
    ASSERT_TRUE(up_) << "the machine did not start";
    for (const char* name : {"drive", "share", "printer"}) {
      for (const auto& entry : std::filesystem::directory_iterator(machine_->Path(name))) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove_all(entry.path());
      }
    }
    Attach("X:", "drive");
    Attach("\\DEV\\LPT1", "printer");
  }

  void TearDown() override {
    ASSERT_EQ(DosSetDefaultDisk(3), NO_ERROR);
    Ignore(DosFSAttach("X:", "QMTESTRF", {}, AttachMode::kDetach));
    Ignore(DosFSAttach("\\DEV\\LPT1", "QMTESTRF", {}, AttachMode::kDetach));
  }

  static void Attach(const std::string& device, const std::string& directory) {
    const std::string data = machine_->Path(directory) + std::string(1, '\0');
    ASSERT_EQ(DosFSAttach(device, "QMTESTRF", AsBytes(data), AttachMode::kAttach), NO_ERROR);
  }

  static std::string Host(const std::string& relative) { return machine_->Path(relative); }

  // How many files the file system holds open, for all processes.
  static uint32_t OpenCount() {
    uint8_t buffer[32] = {};
    uint32_t length = 0;
    EXPECT_EQ(DosFSCtl("QMTESTRF", 1, buffer, &length), NO_ERROR);
    return ParseUnsigned(AsText(Bytes(buffer).first(length))).value_or(999);
  }

  static Result<HFILE> Create(const std::string& path, std::string_view text) {
    Result<Opened> opened =
        DosOpen(path, kOpenIfExists | kCreateIfNew, kAccessReadWrite | kShareDenyNone);
    if (!opened.ok()) return opened.status();
    uint32_t count = 0;
    if (Status status = DosWrite(opened->handle, AsBytes(text), &count)) return status;
    return opened->handle;
  }

  static Status WriteFile(const std::string& path, std::string_view text) {
    Result<HFILE> file = Create(path, text);
    if (!file.ok()) return file.status();
    return DosClose(*file);
  }

  static std::string ReadAll(HFILE handle) {
    std::string text;
    uint8_t buffer[7];  // odd, so that reads end in the middle
    for (;;) {
      uint32_t count = 0;
      if (DosRead(handle, buffer, &count) != NO_ERROR || count == 0) return text;
      text.append(AsText(Bytes(buffer).first(count)));
    }
  }

  static std::vector<std::string> Names(const std::string& pattern) {
    Result<std::vector<FoundEntry>> found = FindAll(pattern, kAttrDirectory);
    EXPECT_TRUE(found.ok()) << found.status();
    std::vector<std::string> names;
    if (found.ok()) {
      for (const FoundEntry& entry : *found) names.push_back(entry.name);
    }
    return names;
  }

  static std::unique_ptr<test::TestMachine> machine_;
  static bool up_;
};

std::unique_ptr<test::TestMachine> RemoteFiles::machine_;
bool RemoteFiles::up_ = false;

TEST_F(RemoteFiles, AHandleKeepsItsPositionAndReachesTheFile) {
  ASSERT_EQ(DosCreateDir("X:\\DIR"), NO_ERROR);
  Result<Opened> opened = DosOpen("x:\\DIR\\NOTES.TXT", kFailIfExists | kCreateIfNew,
                                  kAccessReadWrite | kShareDenyWrite);
  ASSERT_TRUE(opened.ok()) << opened.status();
  EXPECT_EQ(opened->action, kFileCreated);
  const HFILE file = opened->handle;
  EXPECT_EQ(DosQueryHType(file).ok() && *DosQueryHType(file) == HandleKind::kFile, true);
  EXPECT_EQ(*DosQueryFHState(file), uint32_t{kAccessReadWrite | kShareDenyWrite});

  uint32_t count = 0;
  ASSERT_EQ(DosWrite(file, AsBytes(std::string_view("hello, world")), &count), NO_ERROR);
  EXPECT_EQ(count, 12u);
  EXPECT_EQ(ReadHostFile(Host("drive/DIR/NOTES.TXT")), "hello, world");

  uint32_t position = 0;
  ASSERT_EQ(DosSetFilePtr(file, -5, 2, &position), NO_ERROR);
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(ReadAll(file), "world");
  ASSERT_EQ(DosSetFilePtr(file, 0, 1, &position), NO_ERROR);
  EXPECT_EQ(position, 12u);
  EXPECT_EQ(DosSetFilePtr(file, -13, 1, &position), ERROR_NEGATIVE_SEEK);
  ASSERT_EQ(DosSetFilePtr(file, 5, 0, &position), NO_ERROR);
  ASSERT_EQ(DosWrite(file, AsBytes(std::string_view(";")), &count), NO_ERROR);
  ASSERT_EQ(DosSetFileSize(file, 9), NO_ERROR);
  EXPECT_EQ(DosResetBuffer(file), NO_ERROR);
  EXPECT_EQ(ReadHostFile(Host("drive/DIR/NOTES.TXT")), "hello; wo");

  FileStatus3 status{};
  ASSERT_EQ(DosQueryFileInfo(file, kLevelStandard, MutableBytesOf(status)), NO_ERROR);
  EXPECT_EQ(status.size, 9u);
  FileStatus4 with_eas{};
  ASSERT_EQ(DosQueryFileInfo(file, kLevelEaSize, MutableBytesOf(with_eas)), NO_ERROR);
  EXPECT_EQ(with_eas.size, 9u);
  EXPECT_EQ(with_eas.ea_list_size, 4u);
  // A write stamp set through the handle reaches the file.
  FileStatus3 stamped{};
  stamped.times.write_date = PackedDate::From(2001, 2, 3);
  stamped.times.write_time = PackedTime::From(4, 5, 6);
  ASSERT_EQ(DosSetFileInfo(file, kLevelStandard, BytesOf(stamped)), NO_ERROR);
  ASSERT_EQ(DosQueryFileInfo(file, kLevelStandard, MutableBytesOf(status)), NO_ERROR);
  EXPECT_EQ(status.times.write_date.bits, stamped.times.write_date.bits);

  // Sharing and locks hold between handles on the remote side too.
  EXPECT_EQ(DosOpen("X:\\DIR\\NOTES.TXT", kOpenIfExists, kAccessWrite | kShareDenyNone).status(),
            ERROR_SHARING_VIOLATION);
  Result<Opened> reader =
      DosOpen("X:\\DIR\\NOTES.TXT", kOpenIfExists, kAccessRead | kShareDenyNone);
  ASSERT_TRUE(reader.ok()) << reader.status();
  ASSERT_EQ(DosSetFileLocks(file, {}, {.offset = 0, .length = 4}, 0), NO_ERROR);
  EXPECT_EQ(DosSetFileLocks(reader->handle, {}, {.offset = 2, .length = 1}, 50),
            ERROR_LOCK_VIOLATION);
  // A lock that would wait for ever ends when the program cancels it.
  Status waited = NO_ERROR;
  std::atomic<bool> ended{false};
  std::thread waiter([&] {
    waited = DosSetFileLocks(reader->handle, {}, {.offset = 1, .length = 1}, 0xFFFFFFFF);
    ended = true;
  });
  // Again until it ends: a cancel that comes before the wait began has nothing to end.
  for (int tries = 0; !ended && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(DosCancelLockRequest(reader->handle, {.offset = 1, .length = 1}), NO_ERROR);
  }
  ASSERT_TRUE(ended) << "the lock still waits";
  waiter.join();
  EXPECT_EQ(waited, ERROR_INTERRUPT);
  ASSERT_EQ(DosSetFileLocks(file, {.offset = 0, .length = 4}, {}, 0), NO_ERROR);
  EXPECT_EQ(DosSetFileLocks(reader->handle, {}, {.offset = 2, .length = 1}, 0), NO_ERROR);
  // What the handle may not do is refused without asking.
  EXPECT_EQ(DosWrite(reader->handle, AsBytes(std::string_view("x")), &count), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosSetFileSize(reader->handle, 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosClose(reader->handle), NO_ERROR);

  EXPECT_EQ(OpenCount(), 1u);
  EXPECT_EQ(DosClose(file), NO_ERROR);
  EXPECT_EQ(OpenCount(), 0u);
  // A closed handle is no handle at all.
  uint8_t byte = 0;
  EXPECT_EQ(DosRead(file, MutableBytes(&byte, 1), &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosSetFileSize(file, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosQueryFileInfo(file, kLevelStandard, MutableBytesOf(status)), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosSetFileLocks(file, {}, {.offset = 0, .length = 1}, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosClose(file), ERROR_INVALID_HANDLE);
}

// Every path call, once on the attached drive and once on the UNC share.
TEST_F(RemoteFiles, PathCallsReachTheDriveAndTheShare) {
  struct Place {
    std::string root;  // as programs name it
    std::string host;  // the directory behind it
  };
  for (const Place& place : {Place{"X:", "drive"}, Place{"\\\\testhost\\share", "share"}}) {
    SCOPED_TRACE(place.root);
    const std::string dir = place.root + "\\DOCS";
    ASSERT_EQ(DosCreateDir(dir), NO_ERROR);
    EXPECT_EQ(DosCreateDir(dir), ERROR_ACCESS_DENIED);
    ASSERT_EQ(WriteFile(dir + "\\A.TXT", "first"), NO_ERROR);
    ASSERT_EQ(WriteFile(dir + "\\B.TXT", "second"), NO_ERROR);
    EXPECT_EQ(ReadHostFile(Host(place.host + "/DOCS/A.TXT")), "first");

    FileStatus3 status{};
    ASSERT_EQ(DosQueryPathInfo(dir + "\\B.TXT", kLevelStandard, MutableBytesOf(status)), NO_ERROR);
    EXPECT_EQ(status.size, 6u);
    ASSERT_EQ(DosQueryPathInfo(dir, kLevelStandard, MutableBytesOf(status)), NO_ERROR);
    EXPECT_TRUE(status.attributes & kAttrDirectory);
    FileStatus4 with_eas{};
    ASSERT_EQ(DosQueryPathInfo(dir + "\\A.TXT", kLevelEaSize, MutableBytesOf(with_eas)), NO_ERROR);
    EXPECT_EQ(with_eas.size, 5u);
    // The full name: "." and ".." resolved, without asking whether the file is there.
    char full[300] = {};
    ASSERT_EQ(DosQueryPathInfo(dir + "\\.\\SUB\\..\\NONE.TXT", kLevelFullName,
                               MutableBytes(reinterpret_cast<uint8_t*>(full), sizeof full)),
              NO_ERROR);
    EXPECT_STREQ(full, (dir + "\\NONE.TXT").c_str());
    EXPECT_EQ(DosQueryPathInfo(dir + "\\NONE.TXT", kLevelStandard, MutableBytesOf(status)),
              ERROR_FILE_NOT_FOUND);

    // Read-only, then writable again: the disk shows each.
    FileStatus3 read_only{};
    read_only.attributes = kAttrReadOnly;
    ASSERT_EQ(DosSetPathInfo(dir + "\\A.TXT", kLevelStandard, BytesOf(read_only)), NO_ERROR);
    EXPECT_FALSE(Writable(Host(place.host + "/DOCS/A.TXT")));
    EXPECT_EQ(DosOpen(dir + "\\A.TXT", kOpenIfExists, kAccessWrite | kShareDenyNone).status(),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(SetPathAttributes(dir + "\\A.TXT", kAttrNormal), NO_ERROR);
    EXPECT_TRUE(Writable(Host(place.host + "/DOCS/A.TXT")));

    // A copy within the place, one in from the machine's own C: and one over an existing file.
    ASSERT_EQ(DosCopy(dir + "\\A.TXT", dir + "\\COPY.TXT", false), NO_ERROR);
    EXPECT_EQ(ReadHostFile(Host(place.host + "/DOCS/COPY.TXT")), "first");
    EXPECT_EQ(DosCopy(dir + "\\B.TXT", dir + "\\COPY.TXT", false), ERROR_ACCESS_DENIED);
    ASSERT_EQ(DosCopy(dir + "\\B.TXT", dir + "\\COPY.TXT", true), NO_ERROR);
    EXPECT_EQ(ReadHostFile(Host(place.host + "/DOCS/COPY.TXT")), "second");
    ASSERT_EQ(WriteFile("C:\\LOCAL.TXT", "from c"), NO_ERROR);
    ASSERT_EQ(DosCopy("C:\\LOCAL.TXT", dir + "\\LOCAL.TXT", false), NO_ERROR);
    EXPECT_EQ(ReadHostFile(Host(place.host + "/DOCS/LOCAL.TXT")), "from c");
    ASSERT_EQ(DosCopy(dir + "\\LOCAL.TXT", "C:\\BACK.TXT", false), NO_ERROR);
    EXPECT_EQ(ReadHostFile(Host("c/BACK.TXT")), "from c");
    ASSERT_EQ(DosDelete("C:\\LOCAL.TXT"), NO_ERROR);
    ASSERT_EQ(DosDelete("C:\\BACK.TXT"), NO_ERROR);

    // A move within the place; none to the machine's own drive, and none over a file.
    ASSERT_EQ(DosMove(dir + "\\LOCAL.TXT", dir + "\\MOVED.TXT"), NO_ERROR);
    EXPECT_FALSE(std::filesystem::exists(Host(place.host + "/DOCS/LOCAL.TXT")));
    EXPECT_EQ(ReadHostFile(Host(place.host + "/DOCS/MOVED.TXT")), "from c");
    EXPECT_EQ(DosMove(dir + "\\MOVED.TXT", "C:\\MOVED.TXT"), ERROR_NOT_SAME_DEVICE);
    EXPECT_NE(DosMove(dir + "\\MOVED.TXT", dir + "\\A.TXT"), NO_ERROR);
    EXPECT_EQ(ReadHostFile(Host(place.host + "/DOCS/A.TXT")), "first");

    EXPECT_THAT(Names(dir + "\\*.TXT"),
                UnorderedElementsAre("A.TXT", "B.TXT", "COPY.TXT", "MOVED.TXT"));
    EXPECT_THAT(Names(place.root + "\\*"), ElementsAre("DOCS"));

    // A file that another handle holds open stays, and so does a directory with files.
    Result<Opened> held = DosOpen(dir + "\\B.TXT", kOpenIfExists, kAccessRead | kShareDenyNone);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(DosDelete(dir + "\\B.TXT"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DosClose(held->handle), NO_ERROR);
    EXPECT_NE(DosDeleteDir(dir), NO_ERROR);
    for (const char* name : {"A.TXT", "B.TXT", "COPY.TXT", "MOVED.TXT"}) {
      EXPECT_EQ(DosDelete(Concat(dir, "\\", name)), NO_ERROR) << name;
    }
    EXPECT_EQ(DosDelete(dir + "\\A.TXT"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(DosDeleteDir(dir), NO_ERROR);
    EXPECT_FALSE(std::filesystem::exists(Host(place.host + "/DOCS")));
  }
}

TEST_F(RemoteFiles, ASearchHandsOutEveryEntryInSmallBuffers) {
  ASSERT_EQ(DosCreateDir("X:\\MANY"), NO_ERROR);
  std::vector<std::string> made;
  for (int i = 0; i < 300; ++i) {
    made.push_back(Format("FILE%03d.DAT", i));
    WriteHostFile(Host("drive/MANY/" + made.back()), std::string(i, 'x'));
  }
  WriteHostFile(Host("drive/MANY/OTHER.TXT"), "");

  // One entry a call, at level 2, through batches that the file system gives.
  HDIR search = kNoSearch;
  uint8_t buffer[64];
  uint32_t count = 1;
  ASSERT_EQ(DosFindFirst("X:\\MANY\\FILE*.DAT", &search, kAttrNormal, buffer, &count, kLevelEaSize),
            NO_ERROR);
  std::vector<std::string> seen;
  for (;;) {
    ASSERT_EQ(count, 1u);
    ByteReader reader(buffer);
    const auto entry = reader.Read<FindEntry4>();
    EXPECT_EQ(entry.ea_list_size, 4u);
    const std::string name(reader.Text(reader.U8()));
    EXPECT_EQ(entry.size, static_cast<uint32_t>(std::stoi(name.substr(4, 3))));
    seen.push_back(name);
    count = 1;
    const Status next = DosFindNext(search, buffer, &count);
    if (next == ERROR_NO_MORE_FILES) break;
    ASSERT_EQ(next, NO_ERROR);
  }
  EXPECT_EQ(DosFindClose(search), NO_ERROR);
  EXPECT_EQ(DosFindNext(search, buffer, &count), ERROR_INVALID_HANDLE);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, made);

  // An entry that does not fit waits for a buffer that it fits.
  search = kNoSearch;
  count = 1;
  uint8_t tiny[8];
  EXPECT_EQ(DosFindFirst("X:\\MANY\\OTHER.TXT", &search, kAttrNormal, tiny, &count),
            ERROR_BUFFER_OVERFLOW);
  count = 5;
  EXPECT_EQ(DosFindFirst("X:\\MANY\\*.NONE", &search, kAttrNormal, buffer, &count),
            ERROR_NO_MORE_FILES);
  EXPECT_EQ(FindAll("X:\\NODIR\\*", 0).status(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(OpenCount(), 0u);
}

TEST_F(RemoteFiles, TheCurrentDriveAndDirectoryMayBeRemote) {
  ASSERT_EQ(DosCreateDir("X:\\WORK"), NO_ERROR);
  ASSERT_EQ(DosCreateDir("X:\\WORK\\SUB"), NO_ERROR);
  uint32_t drive = 0;
  uint32_t map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&drive, &map), NO_ERROR);
  EXPECT_EQ(drive, 3u);
  EXPECT_EQ(map & (1u << ('X' - 'A')), 1u << ('X' - 'A'));
  EXPECT_EQ(map & (1u << ('Q' - 'A')), 0u);

  ASSERT_EQ(DosSetCurrentDir("X:\\WORK"), NO_ERROR);
  EXPECT_EQ(*DosQueryCurrentDir(24), "WORK");
  EXPECT_EQ(DosSetCurrentDir("X:\\WORK\\NONE"), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(WriteFile("X:NOTE.TXT", "drive-relative"), NO_ERROR);
  EXPECT_EQ(ReadHostFile(Host("drive/WORK/NOTE.TXT")), "drive-relative");
  EXPECT_EQ(DosSetCurrentDir("X:\\WORK\\NOTE.TXT"), ERROR_PATH_NOT_FOUND);

  ASSERT_EQ(DosSetDefaultDisk(24), NO_ERROR);
  ASSERT_EQ(DosQueryCurrentDisk(&drive, nullptr), NO_ERROR);
  EXPECT_EQ(drive, 24u);
  ASSERT_EQ(DosSetCurrentDir("SUB"), NO_ERROR);
  EXPECT_EQ(*DosQueryCurrentDir(0), "WORK\\SUB");
  ASSERT_EQ(WriteFile("..\\RELATIVE.TXT", "relative"), NO_ERROR);
  EXPECT_EQ(ReadHostFile(Host("drive/WORK/RELATIVE.TXT")), "relative");
  EXPECT_THAT(Names("*.TXT"), ElementsAre());
  EXPECT_THAT(Names("..\\*.TXT"), UnorderedElementsAre("NOTE.TXT", "RELATIVE.TXT"));
  EXPECT_EQ(DosDeleteDir("\\WORK\\SUB"), ERROR_CURRENT_DIRECTORY);
  ASSERT_EQ(DosSetCurrentDir("\\"), NO_ERROR);
  EXPECT_EQ(*DosQueryCurrentDir(0), "");
  EXPECT_EQ(DosDeleteDir("WORK\\SUB"), NO_ERROR);

  FsAllocate space{};
  ASSERT_EQ(DosQueryFSInfo(0, 1, MutableBytesOf(space)), NO_ERROR);
  EXPECT_EQ(space.bytes_per_sector, 512u);
  EXPECT_GT(space.units, 0u);
  uint8_t label[16] = {0xFF};
  ASSERT_EQ(DosQueryFSInfo(24, 2, label), NO_ERROR);
  EXPECT_EQ(label[4], 0u);
  // The machine's own drives are as before.
  ASSERT_EQ(DosSetDefaultDisk(3), NO_ERROR);
  ASSERT_EQ(DosQueryFSInfo(0, 1, MutableBytesOf(space)), NO_ERROR);
}

TEST_F(RemoteFiles, ARedirectedPortPrintsToItsFileSystem) {
  for (const char* name : {"LPT1", "\\DEV\\lpt1"}) {
    SCOPED_TRACE(name);
    Result<Opened> opened = DosOpen(name, kOpenIfExists, kAccessWrite | kShareDenyNone);
    ASSERT_TRUE(opened.ok()) << opened.status();
    EXPECT_EQ(*DosQueryHType(opened->handle), HandleKind::kDevice);
    uint32_t count = 0;
    ASSERT_EQ(DosWrite(opened->handle, AsBytes(std::string_view("page")), &count), NO_ERROR);
    uint32_t position = 0;
    EXPECT_EQ(DosSetFilePtr(opened->handle, 0, 0, &position), ERROR_SEEK_ON_DEVICE);
    EXPECT_EQ(DosClose(opened->handle), NO_ERROR);
  }
  EXPECT_EQ(ReadHostFile(Host("printer/LPT1.PRN")), "page");
  Result<FsAttachment> attachment = DosQueryFSAttach("\\DEV\\LPT1");
  ASSERT_TRUE(attachment.ok());
  EXPECT_EQ(attachment->type, AttachType::kPseudoDevice);

  // A port that nothing redirected is no device of this machine.
  EXPECT_EQ(DosOpen("\\DEV\\LPT2", kOpenIfExists, kAccessWrite | kShareDenyNone).status(),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(DosFSAttach("\\DEV\\LPT1", "QMTESTRF", {}, AttachMode::kDetach), NO_ERROR);
  EXPECT_EQ(DosOpen("\\DEV\\LPT1", kOpenIfExists, kAccessWrite | kShareDenyNone).status(),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RemoteFiles, WhatIsNotAttachedOrCannotBeNamedIsRefused) {
  FileStatus3 status{};
  uint8_t buffer[64];
  uint32_t count = 1;
  HDIR search = kNoSearch;
  // No file system owns Q:; the test file system knows no server NOBODY.
  EXPECT_EQ(DosOpen("Q:\\A.TXT", kOpenIfExists | kCreateIfNew, kAccessReadWrite | kShareDenyNone)
                .status(),
            ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosQueryPathInfo("q:\\A.TXT", kLevelStandard, MutableBytesOf(status)),
            ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosQueryPathInfo("Q:\\A.TXT", kLevelFullName, buffer), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosFindFirst("Q:\\*", &search, 0, buffer, &count), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosDelete("Q:\\A.TXT"), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetDefaultDisk(17), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosQueryCurrentDir(17).status(), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosQueryFSInfo(17, 1, buffer), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetCurrentDir("Q:\\"), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosQueryPathInfo("\\\\NOBODY\\RES\\A.TXT", kLevelStandard, MutableBytesOf(status)),
            ERROR_BAD_NETPATH);
  // No directory of a drive is a UNC path.
  EXPECT_EQ(DosSetCurrentDir("\\\\TESTHOST\\SHARE"), ERROR_PATH_NOT_FOUND);

  // A pattern is never a name: deleting "A*" deletes nothing.
  ASSERT_EQ(WriteFile("X:\\AB.TXT", "stays"), NO_ERROR);
  EXPECT_EQ(DosDelete("X:\\A*"), ERROR_INVALID_NAME);
  EXPECT_EQ(DosOpen("X:\\A?.TXT", kOpenIfExists, kAccessRead | kShareDenyNone).status(),
            ERROR_INVALID_NAME);
  // A remote file takes no EAs: the open is refused before anything is made.
  const uint8_t ea_list[] = {20, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 0, 'K', 'E', 'Y', 0, 'v', 'v', 0, 0};
  EXPECT_EQ(DosOpen("X:\\WITHEAS.TXT", kOpenIfExists | kCreateIfNew,
                    kAccessReadWrite | kShareDenyNone, kAttrNormal, 0, ea_list)
                .status(),
            ERROR_EAS_NOT_SUPPORTED);
  EXPECT_FALSE(std::filesystem::exists(Host("drive/WITHEAS.TXT")));
  EXPECT_EQ(DosSetPathInfo("X:\\AB.TXT", kLevelEaSize, ea_list), ERROR_EAS_NOT_SUPPORTED);
  // ".." stops at the root of the drive and of the share.
  EXPECT_EQ(DosQueryPathInfo("X:\\..\\AB.TXT", kLevelStandard, MutableBytesOf(status)),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosQueryPathInfo("\\\\TESTHOST\\SHARE\\..\\X", kLevelStandard, MutableBytesOf(status)),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ReadHostFile(Host("drive/AB.TXT")), "stays");

  // Once detached, the drive is gone; a handle from before still closes.
  Result<HFILE> open = Create("X:\\OPEN.TXT", "x");
  ASSERT_TRUE(open.ok());
  ASSERT_EQ(DosFSAttach("X:", "QMTESTRF", {}, AttachMode::kDetach), NO_ERROR);
  EXPECT_EQ(DosQueryPathInfo("X:\\AB.TXT", kLevelStandard, MutableBytesOf(status)),
            ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosClose(*open), NO_ERROR);
}

// What qmeshd answers a request of the file calls that a connection of its own sends.
struct RawReply {
  Status status = ERROR_GEN_FAILURE;
  uint32_t value = 0;
  ByteVector data;
};
RawReply RawCall(int socket, wire::Operation operation, std::string_view name, Bytes parameters,
                 uint32_t instance = 0, uint32_t data_capacity = 0) {
  wire::RequestHeader header{};
  header.tag = 1;
  header.operation = static_cast<uint16_t>(operation);
  header.name_length = static_cast<uint16_t>(name.size());
  header.instance = instance;
  header.parameter_length = static_cast<uint32_t>(parameters.size());
  header.parameter_capacity = static_cast<uint32_t>(parameters.size());
  header.data_capacity = data_capacity;
  ByteVector message;
  Append(message, BytesOf(header));
  Append(message, AsBytes(name));
  Append(message, parameters);
  RawReply answer;
  if (host::SendAll(socket, message) != NO_ERROR) return answer;
  wire::ReplyHeader reply{};
  if (host::ReceiveAll(socket, MutableBytesOf(reply)) != NO_ERROR) return answer;
  ByteVector rest(reply.name_length + reply.parameter_length + reply.data_length);
  if (host::ReceiveAll(socket, rest) != NO_ERROR) return answer;
  answer.status = static_cast<Status>(reply.status.value());
  answer.value = reply.value;
  answer.data.assign(rest.end() - reply.data_length, rest.end());
  return answer;
}

// The gate of the file calls in qmeshd: a request that makes no sense is refused, and a
// connection reaches only what it opened itself.
TEST_F(RemoteFiles, QmeshdGivesAConnectionOnlyItsOwnFiles) {
  ASSERT_EQ(WriteFile("X:\\MINE.TXT", "private"), NO_ERROR);
  Result<Opened> mine = DosOpen("X:\\MINE.TXT", kOpenIfExists, kAccessRead | kShareDenyNone);
  ASSERT_TRUE(mine.ok());

  Result<host::Fd> other = host::ConnectUnix(machine_->Path(wire::kSocketName));
  ASSERT_TRUE(other.ok());
  const timeval limit{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(other->get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const int socket = other->get();
  // The instances that this process's own connection holds are none of the other's.
  for (uint32_t instance = 0; instance < 8; ++instance) {
    const RawReply read = RawCall(socket, wire::Operation::kReadFile, {}, {}, instance, 64);
    EXPECT_EQ(read.status, ERROR_INVALID_HANDLE) << instance;
    EXPECT_TRUE(read.data.empty());
  }
  wire::OpenParameters open{};
  open.open_flags = kOpenIfExists;
  open.open_mode = kAccessRead | kShareDenyNone;
  const struct {
    wire::Operation operation;
    std::string name;
    ByteVector parameters;
    Status status;
  } cases[] = {
      {wire::Operation::kOpenFile, "X:\\MINE.TXT", ByteVector(3), ERROR_INVALID_PARAMETER},
      {wire::Operation::kOpenFile, "", ByteVector(BytesOf(open).begin(), BytesOf(open).end()),
       ERROR_INVALID_NAME},
      {wire::Operation::kOpenFile, std::string("X:\\MINE.TXT") + '\0' + "X",
       ByteVector(BytesOf(open).begin(), BytesOf(open).end()), ERROR_INVALID_NAME},
      {wire::Operation::kMovePath, "X:\\MINE.TXT", {}, ERROR_INVALID_PARAMETER},
      {wire::Operation::kMovePath,
       std::string("X:\\MINE.TXT") + '\0' + "C:\\MINE.TXT",
       {},
       ERROR_NOT_SAME_DEVICE},
      {wire::Operation::kQueryPath, "Q:\\MINE.TXT", {}, ERROR_INVALID_DRIVE},
      {wire::Operation::kFindNext, "", {}, ERROR_INVALID_HANDLE},
      {wire::Operation::kCloseFile, "", {}, ERROR_INVALID_HANDLE},
  };
  for (const auto& [operation, name, parameters, status] : cases) {
    EXPECT_EQ(RawCall(socket, operation, name, parameters).status, status)
        << static_cast<int>(operation) << " " << name;
  }
  // Its own open gives it a file of its own, which it reads.
  const RawReply opened =
      RawCall(socket, wire::Operation::kOpenFile, "X:\\MINE.TXT", BytesOf(open));
  ASSERT_EQ(opened.status, NO_ERROR);
  const RawReply read = RawCall(socket, wire::Operation::kReadFile, {}, {}, opened.value, 64);
  EXPECT_EQ(read.status, NO_ERROR);
  EXPECT_EQ(AsText(read.data), "private");
  EXPECT_EQ(OpenCount(), 2u);
  other->reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (OpenCount() != 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(OpenCount(), 1u);
  EXPECT_EQ(DosClose(mine->handle), NO_ERROR);
}

// A program of the machine, started with its output on a pipe that the test reads line by line.
class Program {
 public:
  explicit Program(std::vector<std::string> words) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    words.insert(words.begin(), test::BinDirectory() + "/QMTESTCL");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    output_ = ends[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (output_ >= 0) ::close(output_);
  }

  bool started() const { return pid_ > 0; }
  // A line of its output without the newline; what came when 10 seconds pass first.
  std::string ReadLine() {
    std::string line;
    for (;;) {
      pollfd readable{.fd = output_, .events = POLLIN, .revents = 0};
      char c = 0;
      if (::poll(&readable, 1, 10'000) != 1 || ::read(output_, &c, 1) != 1 || c == '\n') {
        return line;
      }
      line += c;
    }
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // The exit code, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// A program whose call waits on the file system can be interrupted, and one that ends, even
// killed while a call of it waits, leaves nothing open.
TEST_F(RemoteFiles, WaitingCallsEndAndEndedProgramsLeaveNothingOpen) {
  Result<HFILE> mine = Create("X:\\SHARED.DAT", "0123456789");
  ASSERT_TRUE(mine.ok());
  ASSERT_EQ(DosSetFileLocks(*mine, {}, {.offset = 0, .length = 10}, 0), NO_ERROR);
  auto settle = [](uint32_t open) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (OpenCount() != open && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return OpenCount();
  };

  {
    // Its lock would wait for ever: a termination signal ends the wait, and the program itself.
    Program waiting({"waitlock", "X:\\SHARED.DAT"});
    ASSERT_TRUE(waiting.started());
    EXPECT_EQ(waiting.ReadLine(), "status 0");
    EXPECT_EQ(OpenCount(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    waiting.Signal(SIGTERM);
    ASSERT_EQ(waiting.ReadLine(), "status 95");
    EXPECT_EQ(waiting.Wait(), 0);
    EXPECT_EQ(settle(1), 1u);
  }
  {
    // Killed while it waits: qmeshd lets the wait go and closes its file.
    Program waiting({"waitlock", "X:\\SHARED.DAT"});
    ASSERT_TRUE(waiting.started());
    EXPECT_EQ(waiting.ReadLine(), "status 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    waiting.Signal(SIGKILL);
    EXPECT_EQ(waiting.Wait(), 128 + SIGKILL);
    EXPECT_EQ(settle(1), 1u);
  }

  // A program that ends without closing, its lock granted: the lock goes with its file.
  ASSERT_EQ(DosSetFileLocks(*mine, {.offset = 0, .length = 10}, {}, 0), NO_ERROR);
  const test::Outcome ended = machine_->Run({"QMTESTCL", "waitlock", "X:\\SHARED.DAT"});
  EXPECT_EQ(ended.output, "status 0\nstatus 0\n");
  EXPECT_EQ(settle(1), 1u);
  EXPECT_EQ(DosSetFileLocks(*mine, {}, {.offset = 0, .length = 10}, 0), NO_ERROR);
  EXPECT_EQ(DosClose(*mine), NO_ERROR);
}

}  // namespace
}  // namespace qm::os2
