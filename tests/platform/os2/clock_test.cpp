/*
 * Checks that a machine's clock can be set apart from the host's, and that processes sharing the
 * machine directory agree on it. The fixture gives each test a fresh directory, so a time set in
 * one test does not reach the next.
 */
#include "platform/os2/clock.h"

#include <fcntl.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>

#include "platform/os2/machine.h"
#include "tests/platform/os2/child_rig.h"

namespace qm::os2 {
namespace {

using testing::TempDir;

class Clock : public ::testing::Test {
 protected:
  // The call serves this process; the environment variable serves QMTCHILD, which inherits the
  // environment when it is spawned.
  void SetUp() override {
    SetMachineDirectory(machine_.path());
    ::setenv("QMESH_MACHINE", machine_.path().c_str(), 1);
  }
  TempDir machine_;
};

DateTime At(uint16_t year, uint8_t month, uint8_t day, uint8_t hours, uint8_t minutes,
            uint8_t seconds, uint8_t hundredths = 0) {
  DateTime date_time;
  date_time.year = year, date_time.month = month, date_time.day = day;
  date_time.hours = hours, date_time.minutes = minutes, date_time.seconds = seconds;
  date_time.hundredths = hundredths;
  return date_time;
}

TEST_F(Clock, SettingMovesTheMachineForEveryProcessButNotTheHost) {
  const time_t host_before = std::time(nullptr);
  ASSERT_EQ(DosSetDateTime(At(2001, 2, 3, 4, 5, 6, 50)), NO_ERROR);
  const DateTime now = DosGetDateTime();
  EXPECT_EQ(now.year, 2001);
  EXPECT_EQ(now.month, 2);
  EXPECT_EQ(now.day, 3);
  EXPECT_EQ(now.hours, 4);
  EXPECT_EQ(now.minutes, 5);
  // The clock was set to 6.50 seconds, so half a second of delay already shows 7.
  EXPECT_THAT(now.seconds, ::testing::AnyOf(6, 7));
  EXPECT_EQ(now.weekday, 6);  // a Saturday
  EXPECT_LE(std::abs(std::time(nullptr) - host_before), 5);

  // Another process of the machine reads the same clock.
  int output[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child, which gets only the copy on
  // its standard output. The write end is closed here before reading, so a child that prints
  // nothing yields end of file instead of a hang.
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const pid_t child = testing::SpawnChild({"clock-print"}, output[1]);
  ::close(output[1]);
  EXPECT_THAT(testing::ReadLine(output[0]), ::testing::StartsWith("2001-02-03 04:05"));
  ::close(output[0]);
  EXPECT_EQ(testing::WaitStatus(child), 0);

  // A host file's time reads in the machine's time, and back.
  const DateTime file = MachineDateTimeOf(std::time(nullptr));
  EXPECT_EQ(file.year, 2001);
  // A time one day back must survive the conversion to machine time and back to the exact second.
  const time_t host = std::time(nullptr) - 86400;
  EXPECT_EQ(*HostSecondsOf(MachineDateTimeOf(host)), host);
}

TEST_F(Clock, RefusesTimesThatDoNotExist) {
  EXPECT_EQ(DosSetDateTime(At(2000, 2, 29, 23, 59, 59, 99)), NO_ERROR);
  for (const DateTime& wrong :
       {At(2001, 2, 29, 0, 0, 0), At(2001, 13, 1, 0, 0, 0), At(2001, 4, 31, 0, 0, 0),
        At(2001, 1, 1, 24, 0, 0), At(2001, 1, 1, 0, 60, 0), At(2001, 1, 1, 0, 0, 0, 100),
        At(1979, 12, 31, 0, 0, 0), At(2080, 1, 1, 0, 0, 0)}) {
    // The unary plus prints the byte-sized fields as numbers rather than characters.
    EXPECT_EQ(DosSetDateTime(wrong), ERROR_INVALID_PARAMETER)
        << wrong.year << "-" << +wrong.month << "-" << +wrong.day << " " << +wrong.hours;
  }
  // The refused calls left the accepted time in force; even if it has rolled over into March, the
  // year is still 2000.
  EXPECT_EQ(DosGetDateTime().year, 2000);
}

TEST_F(Clock, WithoutAMachineItIsTheHostsClock) {
  SetMachineDirectory(machine_ / "missing");
  const time_t host = std::time(nullptr);
  tm local{};
  ::localtime_r(&host, &local);
  EXPECT_EQ(DosGetDateTime().year, local.tm_year + 1900);
  // The zone counts minutes west of UTC, so an offset of +3600 seconds gives -60.
  EXPECT_EQ(DosGetDateTime().time_zone, -local.tm_gmtoff / 60);
  EXPECT_EQ(DosSetDateTime(At(2001, 1, 1, 0, 0, 0)), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace qm::os2
