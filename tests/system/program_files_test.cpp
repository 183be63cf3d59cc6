// A program's own file calls on a drive that qmesh use attached and on a UNC path, through the
// workstation's qmeshd and the redirector to a real server; the server's shared directory on the
// host shows what they did.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "base/text.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

using testing::UnorderedElementsAre;

// Reads in binary, so the comparison sees the bytes just as the server stored them. A missing file
// reads as empty.
std::string ReadHostFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ProgramFiles : public testing::Test {
 protected:
  // The outcome of attaching X: is kept and asserted in SetUp, so that a failure here is reported
  // by the test itself.
  static void SetUpTestSuite() {
    network_ = new Network({.workstations = 1});
    if (!network_->failure().empty()) return;
    // This process is a program of the workstation.
    ::setenv("QMESH_MACHINE", network_->workstation(0).directory().c_str(), 1);
    // Must come before the first os2 call, since it settles which machine this process's file
    // calls belong to.
    os2::SetMachineDirectory(network_->workstation(0).directory());
    used_ = network_->Use(network_->workstation(0), 'X', "\\\\SRV\\DATA");
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(network_->failure(), "");
    ASSERT_EQ(used_.exit_code, 0) << used_.output << network_->workstation(0).Log();
  }

  static std::string Data(const std::string& relative) { return network_->data() + "/" + relative; }

  // Gives the names that match, directories included, without the dot entries. A failed search
  // fails the test and gives no names.
  static std::vector<std::string> Names(const std::string& pattern) {
    Result<std::vector<os2::FoundEntry>> found = os2::FindAll(pattern, os2::kAttrDirectory);
    EXPECT_TRUE(found.ok()) << found.status();
    std::vector<std::string> names;
    if (found.ok()) {
      for (const os2::FoundEntry& entry : *found) {
        if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
      }
    }
    return names;
  }

  static Network* network_;
  static Outcome used_;
};
Network* ProgramFiles::network_ = nullptr;
Outcome ProgramFiles::used_;

// One run of steps, each needing the files that the ones before it made; hence the ASSERTs on the
// calls that later steps build on.
TEST_F(ProgramFiles, ReachTheServersFilesThroughTheDriveAndTheUncPath) {
  using namespace os2;
  ASSERT_EQ(DosCreateDir("X:\\PROGRAM"), NO_ERROR);
  // More than one request's worth, so that reads and writes are carried in pieces.
  std::string contents;
  // Each line is 12 bytes, so 12500 lines make exactly 150000. The numbers differ from line to
  // line, so a piece that was lost or put in the wrong place shows in the comparison.
  for (int i = 0; contents.size() < 150'000; ++i) contents += Format("line %06d\n", i);

  Result<Opened> opened = DosOpen("X:\\PROGRAM\\BIG.TXT", kFailIfExists | kCreateIfNew,
                                  kAccessReadWrite | kShareDenyWrite);
  ASSERT_TRUE(opened.ok()) << opened.status();
  const HFILE file = opened->handle;
  uint32_t count = 0;
  ASSERT_EQ(DosWrite(file, AsBytes(contents), &count), NO_ERROR);
  EXPECT_EQ(count, contents.size());
  uint32_t position = 0;
  // Method 2 counts from the end, so -12 lands on 149988, the start of the last line.
  ASSERT_EQ(DosSetFilePtr(file, -12, 2, &position), NO_ERROR);
  EXPECT_EQ(position, contents.size() - 12);
  std::string tail(12, '\0');
  ASSERT_EQ(
      DosRead(file, MutableBytes(reinterpret_cast<uint8_t*>(tail.data()), tail.size()), &count),
      NO_ERROR);
  EXPECT_EQ(tail, contents.substr(contents.size() - 12));
  FileStatus3 status{};
  ASSERT_EQ(DosQueryFileInfo(file, kLevelStandard, MutableBytesOf(status)), NO_ERROR);
  EXPECT_EQ(status.size, contents.size());
  ASSERT_EQ(DosClose(file), NO_ERROR);
  EXPECT_EQ(ReadHostFile(Data("PROGRAM/BIG.TXT")), contents);

  // The same file by its UNC path, read whole.
  Result<Opened> again =
      DosOpen("\\\\SRV\\DATA\\PROGRAM\\BIG.TXT", kOpenIfExists, kAccessRead | kShareDenyNone);
  ASSERT_TRUE(again.ok()) << again.status();
  // Ten bytes more than the file holds: the read must stop at the file's end and report 150000,
  // and the buffer is then cut to that count.
  std::string read(contents.size() + 10, '\0');
  ASSERT_EQ(DosRead(again->handle,
                    MutableBytes(reinterpret_cast<uint8_t*>(read.data()), read.size()), &count),
            NO_ERROR);
  read.resize(count);
  EXPECT_EQ(read, contents);
  ASSERT_EQ(DosClose(again->handle), NO_ERROR);

  // Copied by drive letter, moved by UNC path and listed by drive letter again, so each kind of
  // path must see what the other did.
  ASSERT_EQ(DosCopy("X:\\PROGRAM\\BIG.TXT", "X:\\PROGRAM\\COPY.TXT", false), NO_ERROR);
  ASSERT_EQ(DosMove("\\\\SRV\\DATA\\PROGRAM\\COPY.TXT", "\\\\SRV\\DATA\\PROGRAM\\MOVED.TXT"),
            NO_ERROR);
  EXPECT_EQ(ReadHostFile(Data("PROGRAM/MOVED.TXT")), contents);
  EXPECT_THAT(Names("X:\\PROGRAM\\*"), UnorderedElementsAre("BIG.TXT", "MOVED.TXT"));
  ASSERT_EQ(
      DosQueryPathInfo("\\\\SRV\\DATA\\PROGRAM\\MOVED.TXT", kLevelStandard, MutableBytesOf(status)),
      NO_ERROR);
  EXPECT_EQ(status.size, contents.size());

  FsAllocate space{};
  // Drives count from 1 here, so X: is 24.
  ASSERT_EQ(DosQueryFSInfo(24, 1, MutableBytesOf(space)), NO_ERROR);
  EXPECT_GT(space.units, 0u);
  uint32_t drive = 0;
  uint32_t map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&drive, &map), NO_ERROR);
  // The map counts from bit 0 for A:, so X: is bit 23, one less than its drive number.
  EXPECT_NE(map & (1u << ('X' - 'A')), 0u);

  ASSERT_EQ(DosDelete("X:\\PROGRAM\\BIG.TXT"), NO_ERROR);
  ASSERT_EQ(DosDelete("\\\\SRV\\DATA\\PROGRAM\\MOVED.TXT"), NO_ERROR);
  // A directory has to be empty before it can be removed, so both files go first.
  ASSERT_EQ(DosDeleteDir("X:\\PROGRAM"), NO_ERROR);
  EXPECT_FALSE(std::filesystem::exists(Data("PROGRAM")));
  EXPECT_EQ(DosQueryPathInfo("X:\\PROGRAM", kLevelStandard, MutableBytesOf(status)),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace qm::test
