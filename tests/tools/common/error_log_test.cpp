/*
 * Checks the tools' error log: first the layout of a single line, then the file that erLog appends
 * to in a temporary machine's directory. The file tests compare the tail of a line only, because
 * its head is the time of the call. A log past 100,000 bytes becomes the backup before the new
 * line is written, and a line that finds no log to go to appears on standard error.
 */
#include "tools/common/error_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/pm/temp_machine.h"

namespace qm::tools {
namespace {

// std::tm counts years from 1900 and months from 0, so 1995 and March are held as 95 and 2.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

// The source loses its directory and is cut to 16 characters, numbers are padded to five digits
// and the text is cut to 99. The year is printed as tm_year holds it, so 2000 gives 100.
TEST(ErrorLogLine, HasItsFieldsCutAndPadded) {
  struct Case {
    std::tm when;
    std::string source;
    uint16_t line;
    uint16_t code;
    std::string text;
    std::string expected;
  };
  const std::string long_text(150, 'e');
  for (const Case& c : {
           Case{At(1995, 3, 7, 9, 5, 2), "C:\\SRC\\PMADMIN\\CDIRPM.C", 7, 65535, "Open failed",
                "03\\07\\95 09:05:02 CDIRPM.C 00007, 65535 Open failed\r\n"},
           Case{At(2000, 12, 31, 23, 59, 59), "ABCDEFGHIJKLMNOPQRST", 2544, 0, "",
                "12\\31\\100 23:59:59 ABCDEFGHIJKLMNOP 02544, 00000 \r\n"},
           Case{At(2026, 1, 2, 0, 0, 0), "PMADMIN.C", 10, 2, long_text,
                "01\\02\\126 00:00:00 PMADMIN.C 00010, 00002 " + std::string(99, 'e') + "\r\n"},
       }) {
    EXPECT_EQ(FormatErrorLogLine(c.when, c.source, c.line, c.code, c.text), c.expected);
  }
}

class ErrorLog : public pm::testing::TempMachine {};

TEST_F(ErrorLog, AppendsWholeLinesInTheCurrentDirectory) {
  erLog("X:\\TOOLS\\ACCTPM.C", 12, 5, "first");
  erLog("GRPPM.C", 13, 6, "second");
  const std::string log = ReadHost("pmadmin.log");
  EXPECT_NE(log.find(" ACCTPM.C 00012, 00005 first\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" GRPPM.C 00013, 00006 second\r\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_F(ErrorLog, TurnsALogPastTheLimitIntoTheBackup) {
  const std::string big(100'500, 'x');
  WriteHost("pmadmin.log", big);
  // An older backup is there beforehand, so the turn has to replace it.
  WriteHost("pmadmin.bak", "an older backup");
  erLog("PMADMIN.C", 1, 2, "after the turn");
  EXPECT_EQ(ReadHost("pmadmin.bak"), big);
  const std::string log = ReadHost("pmadmin.log");
  const std::string ending = " PMADMIN.C 00001, 00002 after the turn\r\n";
  ASSERT_GT(log.size(), ending.size());
  EXPECT_EQ(log.substr(log.size() - ending.size()), ending);
  // The big log had no line end, so a count of one shows that the new log holds just the new line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  // A log at the limit itself is not turned yet.
  WriteHost("pmadmin.log", std::string(100'000, 'y'));
  erLog("PMADMIN.C", 1, 2, "one more");
  // The backup still holds the x's; a turn would have put the y's there.
  EXPECT_EQ(ReadHost("pmadmin.bak"), big);
  EXPECT_GT(ReadHost("pmadmin.log").size(), 100'000U);
}

TEST_F(ErrorLog, SaysOnStandardErrorWhatItCouldNotWrite) {
  // A directory where the log should be: the log cannot be opened.
  MakeDir("pmadmin.log");
  ::testing::internal::CaptureStderr();
  erLog("PMADMIN.C", 3, 4, "lost");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(" PMADMIN.C 00003, 00004 lost\r\n"), std::string::npos);
  EXPECT_NE(said.find("ERRORLOG.C file open failure.\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qm::tools
