/*
 * Checks how machine paths are resolved to host files: names match without regard to case, and no
 * path gets out of the root it starts from. ReadThrough condenses an open and a read into one
 * string, so a table can hold either contents or an error. The Escapes fixture builds a tree of
 * links and special files and maps E: to its "root" directory, with a forbidden file just above.
 * The Lookup tests cover the directory index, name rules, configured drives and the current
 * directory. Drive maps and current directories belong to the process and are put back at the end
 * of a test.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <thread>

#include "platform/os2/file_system.h"
#include "tests/platform/os2/file_child.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::os2 {
namespace {

namespace fs = std::filesystem;

// What an open for reading gives: the file's contents, or the error.
std::string ReadThrough(PathIn path) {
  // The handle is closed before the read's status is looked at, so a failed read leaks nothing.
  Result<Opened> opened = DosOpen(path, kOpenIfExists, kAccessRead | kShareDenyNone);
  if (!opened.ok()) return Format("error %u", opened.status());
  uint8_t buffer[64];
  uint32_t count = 0;
  const Status status = DosRead(opened->handle, buffer, &count);
  Ignore(DosClose(opened->handle));
  if (status) return Format("error %u", status);
  return std::string(reinterpret_cast<char*>(buffer), count);
}

class Escapes : public testing::Test {
 protected:
  void SetUp() override {
    drive_.Write("root/Sub/Inside.txt", "inside");
    drive_.Write("root/Share/Data.txt", "shared");
    // This file is a sibling of the mapped root. Seeing "SECRET" in any result therefore means
    // that a path got out.
    drive_.Write("outside.txt", "SECRET");
    const std::string root = drive_.HostPath("root");
    fs::create_directory_symlink("/etc", root + "/to_etc");
    fs::create_symlink("../outside.txt", root + "/up_link");
    fs::create_symlink(drive_.HostPath("root/Sub/Inside.txt"), root + "/absolute_in");
    fs::create_symlink("Sub/Inside.txt", root + "/relative_in");
    fs::create_directory_symlink("..", root + "/Share/parent");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
    // Only the superuser may make a device node; others test the rest, and are told so.
    if (::mknod((root + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      ASSERT_EQ(errno, EPERM);
      std::cerr << "no device node to test: this user may not make one\n";
      // Without a device node the name becomes a link to the fifo. The link stays inside and is
      // followed, so the table's entry for "null" holds either way.
      fs::create_symlink("fifo", root + "/null");
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = root + "/socket";
    // The structure was zeroed and the last byte is left out of the copy, so the path always ends
    // in a NUL.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket's file; it stays when the descriptor is closed.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(listener);
    ASSERT_EQ(MapDrive('E', root), NO_ERROR);
  }
  void TearDown() override { UnmapDrive('E'); }

  TempDrive drive_;
};

TEST_F(Escapes, NoPathLeavesItsRoot) {
  struct Case {
    PathIn path;
    const char* result;
  };
  const std::string absolute_host = drive_.HostPath("outside.txt");
  // Entries with two parts bring a root of their own below the drive. "..\sub\inside.txt" from
  // E:\share fails although the file lies on E:, and the link "parent" is refused for the same
  // reason.
  const Case cases[] = {
      {"E:\\sub\\inside.txt", "inside"},  // found without regard to case
      {"E:\\SUB\\..\\Sub\\.\\INSIDE.TXT", "inside"},
      {"E:\\..\\outside.txt", "error 3"},  // ".." above the root
      {"E:\\sub\\..\\..\\outside.txt", "error 3"},
      {"E:..\\outside.txt", "error 3"},
      {"E:\\up_link", "error 5"},         // a relative link that leads out
      {"E:\\to_etc\\passwd", "error 5"},  // an absolute link that leads out
      {"E:\\relative_in", "inside"},      // a link that stays inside is followed
      {"E:\\absolute_in", "error 5"},     // absolute links are never followed
      {absolute_host, "error 123"},       // host paths are not machine paths
      {"E:/sub/inside.txt", "error 123"},
      {"E:\\sub\\...\\inside.txt", "error 123"},
      {"E:\\fifo", "error 110"},  // other host objects read as missing
      {"E:\\null", "error 110"},
      {"E:\\socket", "error 110"},
      {"E:\\sub", "error 5"},  // a directory is not opened as a file
      {PathIn("E:\\share", "data.txt"), "shared"},
      {PathIn("E:\\share", "\\data.txt"), "shared"},
      {PathIn("E:\\share", "..\\sub\\inside.txt"), "error 3"},
      {PathIn("E:\\share", "parent\\sub\\inside.txt"), "error 5"},
      {PathIn("E:\\share", "E:\\sub\\inside.txt"), "error 123"},
  };
  for (const Case& entry : cases) {
    EXPECT_EQ(ReadThrough(entry.path), entry.result) << entry.path.root << " | " << entry.path.path;
  }
  // Creating through a link or over another object fails too, and nothing appears outside.
  EXPECT_EQ(DosOpen("E:\\up_link", kCreateIfNew | kReplaceIfExists, kAccessWrite | kShareDenyNone)
                .status(),
            ERROR_ACCESS_DENIED);
  // Opening the fifo to read reports it as missing, but creating over it is denied, so the object
  // is not replaced.
  EXPECT_EQ(DosOpen("E:\\fifo", kCreateIfNew, kAccessWrite | kShareDenyNone).status(),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosCreateDir("E:\\to_etc\\made"), ERROR_ACCESS_DENIED);
  // The link itself cannot be deleted either, so the name stays in the root.
  EXPECT_EQ(DosDelete("E:\\up_link"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(drive_.Read("outside.txt"), "SECRET");
  EXPECT_FALSE(fs::exists("/etc/made"));
}

TEST_F(Escapes, ARenameRaceNeverReachesOutside) {
  // One thread keeps swapping a directory of the root with a link to the outside; opens
  // through it meanwhile find the file inside or nothing, never the outside one.
  const std::string root = drive_.HostPath("root");
  drive_.Write("elsewhere/Inside.txt", "SECRET");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::string real = root + "/Sub";
    const std::string aside = root + "/Sub.real";
    const std::string link = root + "/Sub.link";
    while (!done) {
      std::error_code ignored;
      // Clears a link left over from a round that went wrong. All these calls take an error code,
      // as an exception leaving the thread would end the program.
      fs::remove(link, ignored);
      fs::create_directory_symlink(drive_.HostPath("elsewhere"), link, ignored);
      // From here "Sub" is in turn the real directory, missing, the link, missing and the real
      // directory again. An open may fall into any of these states or between two steps of its own
      // lookup.
      fs::rename(real, aside, ignored);
      fs::rename(link, real, ignored);
      fs::rename(real, link, ignored);
      fs::rename(aside, real, ignored);
    }
  });
  int inside = 0;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const std::string result = ReadThrough("E:\\Sub\\Inside.txt");
    if (result == "SECRET") {
      ADD_FAILURE() << "an open reached outside the root";
      // Leaves the loop rather than the test: the swapper must be joined first, as destroying a
      // running std::thread terminates the program.
      break;
    }
    inside += result == "inside";
  }
  done = true;
  swapper.join();
  // Guards against an empty success, where every open failed and the check for the outside file
  // proved nothing.
  EXPECT_GT(inside, 0);
}

TEST(Lookup, AMissInALargeDirectoryReadsItOnlyAfterItChanged) {
  TempDrive drive;
  const std::string directory = drive.HostPath("Big");
  fs::create_directory(directory);
  for (int index = 0; index < 10000; ++index) {
    const host::Fd fd(::open(Format("%s/file%05d.dat", directory.c_str(), index).c_str(),
                             O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  // The index trusts a directory's times only once they lie a moment in the past.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  FileStatus3 status{};
  // This first lookup has the directory read and indexed, so the scan count taken next is the
  // baseline for the misses.
  EXPECT_EQ(DosQueryPathInfo(drive("BIG\\FILE01234.DAT"), kLevelStandard, MutableBytesOf(status)),
            NO_ERROR);
  const uint64_t scans = DirectoryScans();
  for (int miss = 0; miss < 100; ++miss) {
    EXPECT_EQ(DosQueryPathInfo(drive(Format("BIG\\NONE%d", miss)), kLevelStandard,
                               MutableBytesOf(status)),
              ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(DosQueryPathInfo(drive("big\\file00007.dat"), kLevelStandard, MutableBytesOf(status)),
            NO_ERROR);
  // A hundred misses and a hit under another case are answered from the index, without another
  // scan.
  EXPECT_EQ(DirectoryScans(), scans);

  // A name that another program adds is found at once, under any case.
  drive.Write("Big/Added.Txt", "new");
  EXPECT_EQ(DosQueryPathInfo(drive("BIG\\ADDED.TXT"), kLevelStandard, MutableBytesOf(status)),
            NO_ERROR);
  EXPECT_EQ(status.size, 3u);
  // The new file changed the directory's times, which costs one scan and no more.
  EXPECT_EQ(DirectoryScans(), scans + 1);
}

TEST(Lookup, NewNamesKeepTheirCaseAndPathsAreChecked) {
  TempDrive drive;
  ASSERT_EQ(DosCreateDir(drive("MixedCase")), NO_ERROR);
  const HFILE file =
      MustOpen(drive("MIXEDCASE\\New File.Txt"), kCreateIfNew, kAccessWrite | kShareDenyNone);
  ASSERT_EQ(DosClose(file), NO_ERROR);
  EXPECT_TRUE(drive.Exists("MixedCase/New File.Txt"));
  // The host path shows the names as they are stored, not as they were asked for.
  EXPECT_EQ(HostPathOf(drive("mixedcase\\new file.txt")).value_or(""),
            drive.HostPath("MixedCase/New File.Txt"));
  // A missing last name is kept as written, below the parent's real name; that is the path a
  // create would use.
  EXPECT_EQ(HostPathOf(drive("mixedcase\\Missing")).value_or(""),
            drive.HostPath("MixedCase/Missing"));

  EXPECT_EQ(DosCreateDir(drive("a*b")), ERROR_INVALID_NAME);
  EXPECT_EQ(DosCreateDir(drive(std::string(256, 'n'))), ERROR_FILENAME_EXCED_RANGE);
  // Each name is within its own limit here, but together they make 200 + 1 + 60 = 261 characters,
  // too long for a path.
  EXPECT_EQ(DosCreateDir(drive(std::string(200, 'n') + "\\" + std::string(60, 'm'))),
            ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(DosCreateDir("Q:\\X"), ERROR_INVALID_DRIVE);
  // The explicit length of 6 keeps the NUL inside the name; a plain C string would end at "a" and
  // be accepted as a valid name.
  EXPECT_EQ(DosCreateDir(std::string_view("T:\\a\0b", 6)), ERROR_INVALID_NAME);
}

TEST(Lookup, DrivesComeFromTheMachinesConfiguration) {
  TempDrive machine;
  machine.Write("CONFIG.SYS",
                "REM drives\n"
                "DRIVE=D: /srv/with blanks\n"
                "DRIVE=e: data\n"
                "DRIVE=F:\n");
  // A new process reads the configuration from the start, with its machine directory named in the
  // environment.
  FileChild child(machine.host(), {"drives"}, {Concat("QMESH_MACHINE=", machine.host())});
  // CONFIG.SYS does not mention C:, so it falls back to the directory "c" of the machine.
  EXPECT_EQ(child.Line(), Concat("C=", machine.host(), "/c"));
  EXPECT_EQ(child.Line(), "D=/srv/with blanks");
  // A lower-case letter is accepted, and a relative directory is taken from the machine's own; the
  // absolute one of D: stands as it is, blanks included.
  EXPECT_EQ(child.Line(), Concat("E=", machine.host(), "/data"));
  EXPECT_EQ(child.Line(), "F=");
  EXPECT_EQ(child.Finish(), 0);
}

TEST(Lookup, TheCurrentDriveAndDirectory) {
  TempDrive drive;
  drive.Write("Work/Deep/file.txt", "here");
  // Drives are counted from 1, so T is 20, while its bit in the map below is number 19.
  ASSERT_EQ(DosSetDefaultDisk('T' - 'A' + 1), NO_ERROR);
  uint32_t current = 0, map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&current, &map), NO_ERROR);
  EXPECT_EQ(current, uint32_t('T' - 'A' + 1));
  EXPECT_TRUE(map & (1u << ('T' - 'A')));
  EXPECT_EQ(DosSetDefaultDisk('Q' - 'A' + 1), ERROR_INVALID_DRIVE);

  ASSERT_EQ(DosSetCurrentDir("\\WORK\\deep"), NO_ERROR);
  // The answer has the stored case and no leading backslash, which is why the root comes back as
  // an empty string further down.
  EXPECT_EQ(DosQueryCurrentDir().value_or("?"), "Work\\Deep");
  EXPECT_EQ(ReadThrough("FILE.TXT"), "here");
  // A drive letter without a backslash also starts from that drive's current directory.
  EXPECT_EQ(ReadThrough("T:file.txt"), "here");
  EXPECT_EQ(ReadThrough("..\\Deep\\file.txt"), "here");
  EXPECT_EQ(DosDeleteDir("T:\\Work\\Deep"), ERROR_CURRENT_DIRECTORY);
  EXPECT_EQ(DosSetCurrentDir("T:\\Work\\Deep\\file.txt"), ERROR_PATH_NOT_FOUND);
  // Going back to the root and to drive 3, which is C:, keeps later tests from starting in a
  // directory that is gone.
  ASSERT_EQ(DosSetCurrentDir("\\"), NO_ERROR);
  EXPECT_EQ(DosQueryCurrentDir().value_or("?"), "");
  ASSERT_EQ(DosSetDefaultDisk(3), NO_ERROR);
}

}  // namespace
}  // namespace qm::os2
