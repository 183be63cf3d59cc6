#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "platform/os2/environment.h"
#include "platform/os2/files.h"
#include "platform/os2/sessions.h"
#include "platform/os2/threads.h"
#include "server/core/gen/gen.h"
#include "tests/platform/os2/temp_drive.h"
#include "tests/server/core/gen/test_machine.h"

namespace qm::core {
namespace {

const test::OwnMachine machine;

using ::testing::ElementsAre;

TEST(LocateCtrlDirTest, TakesLanDirAndPutsTheProgramsDriveInFrontWhenItHasNone) {
  const struct {
    const char* lan_dir;  // null: not set
    const char* expected;
  } cases[] = {
      {"D:\\SERVER\\CTRL", "D:\\SERVER\\CTRL"},
      {"\\SERVER\\CTRL", "E:\\SERVER\\CTRL"},
      {nullptr, "E:\\QUILLMES.NET"},
  };
  // The test program lies on E:.
  ASSERT_EQ(os2::MapDrive('E', os2::ProgramHostDirectory()), NO_ERROR);
  ASSERT_EQ(os2::ProgramDrive(), 'E');
  for (const auto& c : cases) {
    if (c.lan_dir) {
      ::setenv("LAN_DIR", c.lan_dir, 1);
    } else {
      ::unsetenv("LAN_DIR");
    }
    EXPECT_EQ(LocateCtrlDir(), c.expected) << (c.lan_dir ? c.lan_dir : "unset");
  }
  os2::UnmapDrive('E');
  EXPECT_EQ(LocateCtrlDir(), "C:\\QUILLMES.NET");
}

TEST(GenMutexTest, EntersExitsAndWaitsForAMutexThatIsYetToBeMade) {
  const test::LogRecorder log;
  GenMutex mutex;
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    ASSERT_EQ(GenMutexWait(mutex), NO_ERROR);
    entered = true;
    ASSERT_EQ(GenMutexExit(mutex), NO_ERROR);
  });
  GenIdle(150);
  EXPECT_FALSE(entered);
  ASSERT_EQ(GenInitMutexLock(mutex), NO_ERROR);
  EXPECT_NE(mutex.handle.load(), 0u);
  waiter.join();
  EXPECT_TRUE(entered);

  // Held by this thread, the mutex keeps another out.
  ASSERT_EQ(GenMutexEnter(mutex), NO_ERROR);
  std::atomic<bool> other_in{false};
  std::thread other([&] {
    ASSERT_EQ(GenMutexEnter(mutex), NO_ERROR);
    other_in = true;
    ASSERT_EQ(GenMutexExit(mutex), NO_ERROR);
  });
  GenIdle(100);
  EXPECT_FALSE(other_in);
  ASSERT_EQ(GenMutexExit(mutex), NO_ERROR);
  other.join();
  EXPECT_TRUE(other_in);
  EXPECT_TRUE(log.entries().empty());

  ASSERT_EQ(GenMutexClose(mutex), NO_ERROR);
  EXPECT_EQ(mutex.handle.load(), 0u);
}

TEST(GenMutexTest, FailuresAreLoggedUnderTheirLines) {
  const test::LogRecorder log;
  GenMutex mutex;
  ASSERT_EQ(GenInitMutexLock(mutex), NO_ERROR);
  EXPECT_EQ(GenMutexExit(mutex), ERROR_NOT_OWNER);
  ASSERT_EQ(GenMutexEnter(mutex), NO_ERROR);
  EXPECT_EQ(GenMutexClose(mutex), ERROR_SEM_BUSY);
  ASSERT_EQ(GenMutexExit(mutex), NO_ERROR);
  ASSERT_EQ(GenMutexClose(mutex), NO_ERROR);
  GenMutex gone;
  gone.handle = 0x7FFF1234;
  EXPECT_NE(GenMutexEnter(gone), NO_ERROR);
  EXPECT_THAT(log.entries(), ElementsAre(test::Logged{ERROR_NOT_OWNER, "GENOS", 210, 2},
                                         test::Logged{ERROR_SEM_BUSY, "GENOS", 229, 2},
                                         test::Logged{ERROR_INVALID_HANDLE, "GENOS", 174, 2}));
}

TEST(GenMutexTest, AThreadThatEndsHoldingTheMutexLeavesItToTheNext) {
  const test::LogRecorder log;
  GenMutex mutex;
  ASSERT_EQ(GenInitMutexLock(mutex), NO_ERROR);
  std::thread holder([&] { ASSERT_EQ(GenMutexEnter(mutex), NO_ERROR); });
  holder.join();
  EXPECT_EQ(GenMutexEnter(mutex), NO_ERROR);
  EXPECT_EQ(GenMutexExit(mutex), NO_ERROR);
  EXPECT_THAT(log.entries(), ElementsAre(test::Logged{ERROR_SEM_OWNER_DIED, "GENOS", 174, 2}));
  EXPECT_EQ(GenMutexClose(mutex), NO_ERROR);
}

// The critical section keeps out only the regions that take it: a thread that holds a lock which
// the section's holder then needs goes on running and lets it go.
TEST(GenCriticalTest, KeepsOutOtherRegionsButStopsNoThread) {
  GenMutex mutex;
  ASSERT_EQ(GenInitMutexLock(mutex), NO_ERROR);
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    ASSERT_EQ(GenMutexEnter(mutex), NO_ERROR);
    holding = true;
    GenIdle(50);
    ASSERT_EQ(GenMutexExit(mutex), NO_ERROR);
  });
  while (!holding) GenIdle(1);
  GenEnterCritical();
  EXPECT_EQ(GenMutexEnter(mutex), NO_ERROR);
  EXPECT_EQ(GenMutexExit(mutex), NO_ERROR);
  holder.join();

  std::atomic<bool> other_inside{false};
  std::thread other([&] {
    GenEnterCritical();
    other_inside = true;
    GenExitCritical();
  });
  GenIdle(50);
  EXPECT_FALSE(other_inside);
  GenExitCritical();
  other.join();
  EXPECT_TRUE(other_inside);
  EXPECT_EQ(GenMutexClose(mutex), NO_ERROR);
}

TEST(GenEnvironmentTest, ScansAndHandsOverTheEnvironment) {
  ::setenv("QM_GEN_PROBE", "value 1", 1);
  std::string value;
  EXPECT_EQ(GenScanEnv("QM_GEN_PROBE", &value), NO_ERROR);
  EXPECT_EQ(value, "value 1");
  ::unsetenv("QM_GEN_PROBE");
  EXPECT_EQ(GenScanEnv("QM_GEN_PROBE", &value), ERROR_ENVVAR_NOT_FOUND);

  ::setenv("QM_GEN_PROBE", "2", 1);
  std::string environment;
  std::string command_line;
  GenGetEnv(&environment, &command_line);
  EXPECT_NE(environment.find(std::string("QM_GEN_PROBE=2\0", 15)), std::string::npos);
  EXPECT_TRUE(environment.ends_with(std::string("\0\0", 2)));
  EXPECT_EQ(command_line, os2::CommandLine());
  ::unsetenv("QM_GEN_PROBE");
}

TEST(GenClockTest, SetsTheMachinesClockAndKeepsTheZone) {
  os2::DateTime wanted = GetDateTime();
  const int16_t zone = wanted.time_zone;
  wanted.year = 2041;  // past 2038
  wanted.month = 3;
  wanted.day = 9;
  wanted.time_zone = 12;
  ASSERT_EQ(SetDateTime(wanted), NO_ERROR);
  const os2::DateTime now = GetDateTime();
  EXPECT_EQ(now.year, 2041);
  EXPECT_EQ(now.month, 3);
  EXPECT_EQ(now.day, 9);
  EXPECT_EQ(now.time_zone, zone);
  os2::DateTime impossible = now;
  impossible.month = 13;
  EXPECT_EQ(SetDateTime(impossible), ERROR_INVALID_PARAMETER);
  std::filesystem::remove(machine.directory() + "/CLOCK");
}

// Waits up to 10 s for a file that a started program makes.
std::string AwaitFile(const std::string& path) {
  for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i) GenIdle(50);
  GenIdle(50);
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

TEST(GenProgramsTest, ExecuteProgramRunsACommandProcessor) {
  const os2::TempDrive drive('T');
  for (const uint32_t mode : {0u, 1u}) {
    SXB sxb{};
    const std::string file = drive.HostPath(Format("out%u", mode));
    EXPECT_EQ(ExecuteProgram(sxb, Format("echo ran %u > '%s'", mode, file.c_str()), mode),
              NO_ERROR);
    EXPECT_EQ(AwaitFile(file), Format("ran %u", mode));
  }
}

TEST(GenProgramsTest, StartSessionTitlesABackgroundSessionOfTheKindAskedFor) {
  const os2::TempDrive drive('T');
  const struct {
    uint32_t type;
    uint32_t session_type;
  } cases[] = {{0, 2}, {2, 2}, {3, 1}, {4, 3}};
  for (const auto& c : cases) {
    SXB sxb{};
    const std::string file = drive.HostPath(Format("session%u", c.type));
    ASSERT_EQ(StartSession(sxb, Format("echo %u > '%s'; sleep 1", c.type, file.c_str()),
                           Format("JOB%u", c.type), c.type),
              NO_ERROR);
    bool found = false;
    for (const os2::SessionEntry& session : os2::ListSessions()) {
      if (session.title != Format("Quillmesh - JOB%u", c.type)) continue;
      found = true;
      EXPECT_EQ(session.session_type, c.session_type) << c.type;
      EXPECT_FALSE(session.related);
    }
    EXPECT_TRUE(found) << c.type;
    EXPECT_EQ(AwaitFile(file), Format("%u", c.type));
  }
}

// The shutdown program is started as a session of the shutdown kind.
TEST(GenProgramsTest, ShutDownStartsTheShutdownProgram) {
  const std::string bin = machine.directory() + "/bin";
  const std::string mark = machine.directory() + "/shut";
  std::filesystem::create_directories(bin);
  {
    std::ofstream program(bin + "/NSDOWN");
    program << "#!/bin/sh\necho down > '" << mark << "'\nsleep 1\n";
  }
  std::filesystem::permissions(bin + "/NSDOWN", std::filesystem::perms::owner_all);
  ASSERT_EQ(GenShutDown(), NO_ERROR);
  bool found = false;
  for (const os2::SessionEntry& session : os2::ListSessions()) {
    if (session.title != "Quillmesh - NSDOWN") continue;
    found = true;
    EXPECT_EQ(session.session_type, 3u);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(AwaitFile(mark), "down");
}

class DiskSurveyTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetKernelInfo(); }
  void TearDown() override { ResetKernelInfo(); }
};

TEST_F(DiskSurveyTest, RecordsStandForCDAndEInOrderAndTheTotalsFollowThem) {
  const os2::TempDrive d('D');
  const os2::TempDrive e('E');
  ASSERT_EQ(GetDiskSpaceInfo(), NO_ERROR);
  const KernelInfo& kernel = *pKernInfo;
  ASSERT_EQ(kernel.dwNumDrives.load(), 3u);
  const DriveSpace* drives = kernel.pDriveInfo.load();
  uint64_t total = 0;
  uint32_t least = UINT32_MAX;
  uint32_t least_drive = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(drives[i].index, i);
    EXPECT_EQ(drives[i].driveNumber, i + 3);
    EXPECT_EQ(std::string(drives[i].text.data()), (std::string{static_cast<char>('C' + i), ':'}));
    EXPECT_GT(drives[i].freeKB.load(), 0u);
    total += drives[i].freeKB.load();
    if (drives[i].freeKB.load() < least) {
      least = drives[i].freeKB.load();
      least_drive = drives[i].driveNumber;
    }
  }
  EXPECT_EQ(kernel.dwFreeKBTotal.load(), total);
  EXPECT_EQ(kernel.dwFreeOnDriveWithMin.load(), least);
  EXPECT_EQ(kernel.dwDriveWithMin.load(), least_drive);
}

TEST_F(DiskSurveyTest, ASkippedOrLostDriveDoesNotCountAndAGapIsARecordThatNeverReports) {
  const os2::TempDrive e('E');  // no D:
  ASSERT_EQ(GetDiskSpaceInfo(), NO_ERROR);
  KernelInfo& kernel = *pKernInfo;
  ASSERT_EQ(kernel.dwNumDrives.load(), 3u);
  DriveSpace* drives = kernel.pDriveInfo.load();
  EXPECT_EQ(drives[1].freeKB.load(), 0u);
  EXPECT_EQ(drives[1].flags.load(), kDriveSkip);
  EXPECT_EQ(drives[2].flags.load(), kDriveReports);
  EXPECT_EQ(kernel.dwFreeKBTotal.load(), uint64_t{drives[0].freeKB} + drives[2].freeKB);

  // A skipped drive keeps its marks and is left out; a drive that fails loses its marks.
  drives[0].flags = kDriveSkip | kDriveAudited;
  drives[2].flags = kDriveAudited | kDriveNotified;
  os2::UnmapDrive('E');
  EXPECT_EQ(GenGetDriveInfo(drives[0]), ERROR_BAD_UNIT);
  EXPECT_NE(GenGetDriveInfo(drives[2]), NO_ERROR);
  EXPECT_EQ(drives[0].flags.load(), kDriveSkip | kDriveAudited);
  EXPECT_EQ(drives[2].flags.load(), 0u);

  // With no drive reporting, the totals stay as they were.
  kernel.dwFreeKBTotal = 77;
  kernel.dwDriveWithMin = 9;
  kernel.dwFreeOnDriveWithMin = 5;
  GetDiskFree();
  EXPECT_EQ(kernel.dwFreeKBTotal.load(), 77u);
  EXPECT_EQ(kernel.dwDriveWithMin.load(), 9u);
  EXPECT_EQ(kernel.dwFreeOnDriveWithMin.load(), 5u);
}

TEST_F(DiskSurveyTest, TheDriveCountIsTheMachinesDrivesFromC) {
  const os2::TempDrive e('E');
  const os2::TempDrive g('G');
  uint32_t count = 0;
  ASSERT_EQ(GenGetNumDrives(&count), NO_ERROR);
  EXPECT_EQ(count, 3u);
}

}  // namespace
}  // namespace qm::core
