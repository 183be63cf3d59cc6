/*
 * Checks that profiles, files of named values grouped by application, keep, find, delete and
 * refuse what they should, within one process and across several. Each test points the machine
 * directory at its own temporary one, so the user profile starts out absent there, while the later
 * tests open private files by path and use the handle returned. The last two start child programs
 * that write the same file, one to see that simultaneous writers lose no key, the other to see
 * that a writer killed at an arbitrary moment leaves a complete file.
 */
#include "platform/os2/profile.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "platform/host/fd.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/platform/os2/child_rig.h"

namespace qm::os2 {
namespace {

using testing::ChildPath;
using ::testing::ElementsAre;
using testing::TempDir;

class Profile : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so machine_ is a different directory every
  // time. It has to be set before the first profile call, because kUserProfile is looked up inside
  // it.
  void SetUp() override { SetMachineDirectory(machine_.path()); }
  TempDir machine_;
};

TEST_F(Profile, KeepsValuesWithTheCaseOfTheirFirstWriting) {
  EXPECT_EQ(PrfQueryProfileString(kUserProfile, "Quillmesh", "Config").status(),
            ERROR_FILE_NOT_FOUND);
  const uint8_t config[] = {2, 0, 10, 0};
  ASSERT_EQ(PrfWriteProfileData(kUserProfile, "Quillmesh", "Config", config), NO_ERROR);
  // Application and key names compare without regard to case. This write joins the application
  // made above as "Quillmesh" and does not start a second one.
  ASSERT_EQ(PrfWriteProfileString(kUserProfile, "QUILLMESH", "ComputerName", "ALPHA"), NO_ERROR);
  ASSERT_EQ(PrfWriteProfileString(kUserProfile, "PM_National", "sDate", "."), NO_ERROR);
  // Replaces ALPHA by BETA but leaves the names as they were first spelled, which the name lists
  // below confirm.
  ASSERT_EQ(PrfWriteProfileString(kUserProfile, "quillmesh", "computername", "BETA"), NO_ERROR);

  EXPECT_THAT(*PrfQueryProfileData(kUserProfile, "quillmesh", "CONFIG"), ElementsAre(2, 0, 10, 0));
  // A string is stored with its terminating zero: as data BETA has five bytes, and the string
  // query drops the last of them.
  EXPECT_THAT(*PrfQueryProfileData(kUserProfile, "Quillmesh", "ComputerName"),
              ElementsAre('B', 'E', 'T', 'A', 0));
  EXPECT_EQ(*PrfQueryProfileString(kUserProfile, "Quillmesh", "ComputerName"), "BETA");
  // Names come back in the order of their first writing, and ElementsAre checks that order too.
  EXPECT_THAT(*PrfQueryProfileNames(kUserProfile), ElementsAre("Quillmesh", "PM_National"));
  EXPECT_THAT(*PrfQueryProfileNames(kUserProfile, "QUILLMESH"),
              ElementsAre("Config", "ComputerName"));
  // Asking for the keys of an unknown application is an error, whereas a profile with no
  // applications left gives an empty list.
  EXPECT_EQ(PrfQueryProfileNames(kUserProfile, "PMCONN").status(), ERROR_FILE_NOT_FOUND);

  // The user profile is the machine's OS2.INI, in our own form.
  Result<std::string> file = host::ReadFile(machine_ / "OS2.INI");
  ASSERT_TRUE(file.ok());
  EXPECT_THAT(*file, ::testing::StartsWith("QMPROF01"));
}

TEST_F(Profile, DeletesKeysAndApplications) {
  ASSERT_EQ(PrfWriteProfileString(kUserProfile, "A", "one", "1"), NO_ERROR);
  ASSERT_EQ(PrfWriteProfileString(kUserProfile, "A", "two", "2"), NO_ERROR);
  ASSERT_EQ(PrfWriteProfileString(kUserProfile, "B", "one", "1"), NO_ERROR);

  EXPECT_EQ(PrfDeleteProfile(kUserProfile, "a", "ONE"), NO_ERROR);
  // The key went with the previous call although that spelled it differently, so a second delete
  // has nothing to find.
  EXPECT_EQ(PrfDeleteProfile(kUserProfile, "A", "one"), ERROR_FILE_NOT_FOUND);
  EXPECT_THAT(*PrfQueryProfileNames(kUserProfile, "A"), ElementsAre("two"));
  // The last key takes its application with it.
  EXPECT_EQ(PrfDeleteProfile(kUserProfile, "A", "two"), NO_ERROR);
  EXPECT_THAT(*PrfQueryProfileNames(kUserProfile), ElementsAre("B"));
  // Without a key, the call removes the whole application along with the keys it still has.
  EXPECT_EQ(PrfDeleteProfile(kUserProfile, "B"), NO_ERROR);
  EXPECT_EQ(PrfDeleteProfile(kUserProfile, "B"), ERROR_FILE_NOT_FOUND);
  EXPECT_THAT(*PrfQueryProfileNames(kUserProfile), ElementsAre());
}

TEST_F(Profile, RefusesBadNamesHandlesAndFiles) {
  EXPECT_EQ(PrfWriteProfileString(kUserProfile, "", "key", "x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PrfWriteProfileString(kUserProfile, "App", "", "x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PrfWriteProfileString(kUserProfile, std::string(70000, 'A'), "key", "x"),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PrfQueryProfileData(12345, "App", "key").status(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(PrfCloseProfile(12345), ERROR_INVALID_HANDLE);
  // Opening succeeds although the directory "none" does not exist; the missing path is reported
  // only by the write.
  EXPECT_EQ(PrfWriteProfileString(*PrfOpenProfile(machine_ / "none/X.INI"), "A", "k", "v"),
            ERROR_PATH_NOT_FOUND);

  // A file that is not a profile is neither read nor overwritten.
  const std::string path = machine_ / "OTHER.INI";
  // Begins with the same eight characters as a real profile, so the refusal has to come from what
  // follows them.
  const std::string other = "QMPROF01\x01\x00\x00\x00\x03\x00";
  ASSERT_EQ(host::ReplaceFile(path, other), NO_ERROR);
  Result<HINI> profile = PrfOpenProfile(path);
  ASSERT_TRUE(profile.ok());
  EXPECT_EQ(PrfQueryProfileNames(*profile).status(), ERROR_BAD_FORMAT);
  EXPECT_EQ(PrfWriteProfileString(*profile, "A", "k", "v"), ERROR_BAD_FORMAT);
  // Compares the bytes after the failed write, since an error code alone would not show that the
  // file was left as it was.
  EXPECT_EQ(*host::ReadFile(path), other);
  EXPECT_EQ(PrfCloseProfile(*profile), NO_ERROR);
  EXPECT_EQ(PrfQueryProfileNames(*profile).status(), ERROR_INVALID_HANDLE);
}

TEST_F(Profile, APrivateProfileLiesWhereItsMachinePathSays) {
  std::filesystem::create_directory(machine_ / "c");
  // Drive C must be mapped before the profile is opened, as the path below names it.
  // C:\QUILLMES.INI then lies at c/QUILLMES.INI in the machine directory.
  ASSERT_EQ(MapDrive('C', machine_ / "c"), NO_ERROR);
  Result<HINI> profile = PrfOpenProfile("C:\\QUILLMES.INI");
  ASSERT_TRUE(profile.ok()) << profile.status();
  ASSERT_EQ(PrfWriteProfileString(*profile, "Quillmesh", "ComputerName", "ALPHA"), NO_ERROR);
  EXPECT_TRUE(std::filesystem::exists(machine_ / "c/QUILLMES.INI"));
  EXPECT_EQ(PrfCloseProfile(*profile), NO_ERROR);
}

TEST_F(Profile, TwoProcessesWritingAtOnceLoseNothing) {
  const std::string path = machine_ / "SHARED.INI";
  constexpr int kKeys = 1500;
  // A third writer, in this process, holds a cached copy all along.
  Result<HINI> profile = PrfOpenProfile(path);
  ASSERT_TRUE(profile.ok());
  // Creates the application before the children start, which fixes its spelling as "Shared" and
  // gives this process a copy that the children's writes make stale.
  ASSERT_EQ(PrfWriteProfileString(*profile, "Shared", "here", "first"), NO_ERROR);

  const pid_t first = testing::SpawnChild({"profile-write", path, "Shared", "a", "1500"});
  // The lower-case name is deliberate in effect: both children add to one application, and their
  // prefixes a and b keep the keys apart.
  const pid_t second = testing::SpawnChild({"profile-write", path, "shared", "b", "1500"});
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  for (int i = 0; i < 200; ++i) {
    // Each of these writes must keep what the children have added since this process last read the
    // file; writing back a stale copy would drop their keys.
    ASSERT_EQ(PrfWriteProfileString(*profile, "Shared", "c" + std::to_string(i), "mine"), NO_ERROR);
  }
  // Both children must have ended before the keys are counted, or the total would depend on
  // timing.
  EXPECT_EQ(testing::WaitStatus(first), 0);
  EXPECT_EQ(testing::WaitStatus(second), 0);

  Result<std::vector<std::string>> keys = PrfQueryProfileNames(*profile, "Shared");
  ASSERT_TRUE(keys.ok());
  // One key "here", 1500 from each child and 200 from the loop above: 3201.
  EXPECT_EQ(keys->size(), 1u + 2 * kKeys + 200);
  for (const char* prefix : {"a", "b"}) {
    // Samples every 97th key, from 0 to 1455, which is 16 for each prefix. The count above already
    // covers the rest.
    for (int i = 0; i < kKeys; i += 97) {
      EXPECT_EQ(*PrfQueryProfileString(*profile, "Shared", prefix + std::to_string(i)),
                "v" + std::to_string(i));
    }
  }
  EXPECT_EQ(*PrfQueryProfileString(*profile, "Shared", "here"), "first");
}

TEST_F(Profile, AWriterKilledMidWriteLeavesAWholeFile) {
  const std::string path = machine_ / "CRASH.INI";
  constexpr int kSize = 4 << 20;  // long enough to be killed inside a write
  for (int round = 0; round < 6; ++round) {
    int output[2];
    // Close-on-exec keeps the pipe's own descriptors from staying open in a program started later.
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const pid_t writer =
        testing::SpawnChild({"profile-churn", path, std::to_string(kSize)}, output[1]);
    ::close(output[1]);
    ASSERT_GT(writer, 0);
    // The writer reports "ready" before the clock starts, so the delay below runs against its
    // writing and not against its start-up.
    EXPECT_EQ(testing::ReadLine(output[0]), "ready");
    ::close(output[0]);
    // The delay grows from 3 to 38 milliseconds in steps of 7, so that the kills fall at different
    // points of a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * round + 3));
    ::kill(writer, SIGKILL);
    // Makes sure the writer died by the signal; one that had exited by itself would prove nothing
    // about interrupted writes.
    ASSERT_TRUE(WIFSIGNALED(testing::WaitStatus(writer)));

    Result<HINI> profile = PrfOpenProfile(path);
    ASSERT_TRUE(profile.ok());
    Result<std::string> big = PrfQueryProfileString(*profile, "Churn", "Big");
    ASSERT_TRUE(big.ok()) << big.status();
    ASSERT_EQ(big->size(), static_cast<size_t>(kSize));
    // The value must consist of one repeated character. A second character would mean that parts
    // of two different writes were mixed.
    EXPECT_EQ(big->find_first_not_of(big->front()), std::string::npos);
    EXPECT_TRUE(PrfQueryProfileString(*profile, "Churn", "Round").ok());
    EXPECT_EQ(PrfCloseProfile(*profile), NO_ERROR);
  }
  // What the killed writers left behind goes with the next writer's first write.
  const pid_t last = testing::SpawnChild({"profile-write", path, "After", "k", "1"});
  EXPECT_EQ(testing::WaitStatus(last), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(machine_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Listing order is unspecified, which does not matter with a single name expected. Any leftover
  // file in the directory fails the test.
  EXPECT_THAT(names, ElementsAre("CRASH.INI"));
}

}  // namespace
}  // namespace qm::os2
