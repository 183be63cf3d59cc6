/*
 * Checks the texts and rules behind the print queue windows on entries built in memory, with no
 * server or window. Job() makes a print job that the tests change field by field; the line, the
 * listing filter and the times are computed from it, while status texts and buttons depend on the
 * status alone. The date and time format is tried first with styles given directly and then with
 * styles taken from the CONFIG.SYS of a temporary machine directory.
 */
#include "tools/connections/printers/queue_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os2/machine.h"

namespace qm::connections {
namespace {

// All fields not set here are zero, and a zero type counts as a print job for JobListed. Status 3
// is a waiting job, one that may be held or rushed.
QUEUE_ENTRY Job(uint32_t sequence, std::string_view destination, std::string_view machine) {
  QUEUE_ENTRY entry{};
  entry.QE_sequence = sequence;
  entry.QE_destination.AssignBlankPadded(destination);
  entry.QE_machine.AssignBlankPadded(machine);
  entry.QE_user.Assign("ADMIN");
  entry.QE_comment.Assign("monthly report");
  entry.QE_status = 3;
  return entry;
}

TEST(QueueLine, HasFiveTabbedColumnsWithTheSequenceInFiveDigits) {
  const QUEUE_ENTRY job = Job(42, "@LASER", "WS1");
  EXPECT_EQ(QueueLine(job, "Waiting"), "00042\t@LASER\tWaiting\tADMIN\tmonthly report");
  // Numbers beyond 32767 (and beyond five digits) are shown as they are.
  EXPECT_EQ(QueueLine(Job(65535, "@LASER", "WS1"), "Held").substr(0, 6), "65535\t");
  EXPECT_EQ(QueueLine(Job(123456, "@LASER", "WS1"), "Held").substr(0, 7), "123456\t");
  // The status column takes eight characters.
  EXPECT_EQ(QueueLine(job, "Cancelled").find("\tCancelle\t") != std::string::npos, true);
}

TEST(QueueLine, ReadsFullFieldsWithinTheirWidths) {
  QUEUE_ENTRY job = Job(7, "", "WS1");
  // The fields are filled to the last byte with no terminator, so reading must stop at the width
  // of the field and not run into the next one.
  std::memset(job.QE_user.chars.data(), 'U', job.QE_user.capacity());
  std::memset(job.QE_comment.chars.data(), 'C', job.QE_comment.capacity());
  std::memset(job.QE_destination.chars.data(), 'D', job.QE_destination.capacity());
  const std::string line = QueueLine(job, "Waiting");
  EXPECT_EQ(line, "00007\t" + std::string(16, 'D') + "\tWaiting\t" + std::string(16, 'U') + "\t" +
                      std::string(48, 'C'));
  EXPECT_EQ(JobComment(job).size(), 48u);
  // With a print time stored from byte 40 on, the comment ends there.
  job.QE_output_control = kQueuePrintAtTime;
  EXPECT_EQ(JobComment(job), std::string(40, 'C'));
}

TEST(JobStatus, EveryStatusHasItsTextAndOthersReadAsError) {
  struct Case {
    uint8_t status;
    uint16_t id;
  };
  // 6, 7, 10 and 255 share the text 8032, so gaps in the numbering and numbers past its end are
  // treated alike.
  for (const Case& c : {Case{0, 8037}, Case{1, 8036}, Case{2, 8029}, Case{3, 8030}, Case{4, 8031},
                        Case{5, 8034}, Case{6, 8032}, Case{7, 8032}, Case{8, 8033}, Case{9, 8035},
                        Case{10, 8032}, Case{255, 8032}}) {
    // The cast prints the status as a number; a uint8_t would be written as a character.
    EXPECT_EQ(JobStatusStringId(c.status), c.id) << int(c.status);
  }
}

TEST(JobButtons, FollowTheJobsStatus) {
  struct Case {
    std::optional<uint8_t> status;
    bool rush_allowed;
    JobButtons buttons;
  };
  const JobButtons none{};
  // Rush needs both a waiting job (3) and the permission. Status 8 can be held but not rushed, 4
  // and 9 offer only the details, and 0 offers nothing, the same as a job that is gone.
  for (const Case& c : {
           Case{std::nullopt, true, none},  // a job no longer found
           Case{0, true, none},
           Case{2, true, {.details = true, .del = true, .release = true}},
           Case{3, false, {.details = true, .del = true, .hold = true}},
           Case{3, true, {.details = true, .rush = true, .del = true, .hold = true}},
           Case{8, true, {.details = true, .del = true, .hold = true}},
           Case{4, true, {.details = true}},
           Case{9, true, {.details = true}},
       }) {
    EXPECT_EQ(ButtonsFor(c.status, c.rush_allowed), c.buttons)
        << (c.status ? int(*c.status) : -1) << " " << c.rush_allowed;
  }
}

TEST(JobListed, KeepsPrintJobsOfThisQueueAndOfThisMachineWhenAsked) {
  const QUEUE_ENTRY mine = Job(1, "@LASER", "WS1");
  const QUEUE_ENTRY other_machine = Job(2, "@laser", "WS2");
  const QUEUE_ENTRY other_queue = Job(3, "@PLOTTER", "WS1");
  const QUEUE_ENTRY plain = Job(4, "LPT1", "WS1");
  QUEUE_ENTRY mail = Job(5, "@LASER", "WS1");
  mail.QE_type = kQueueMail;
  EXPECT_TRUE(JobListed(mine, "@LASER", std::nullopt));
  EXPECT_TRUE(JobListed(other_machine, "@LASER", std::nullopt));  // case ignored
  EXPECT_FALSE(JobListed(other_queue, "@LASER", std::nullopt));
  // A destination without the @ is listed for this queue too, while the job for another @ name is
  // left out.
  EXPECT_TRUE(JobListed(plain, "@LASER", std::nullopt));
  EXPECT_FALSE(JobListed(mail, "@LASER", std::nullopt));
  // Without a machine name the jobs of all machines are listed. The entry's machine field is
  // padded with blanks, which must not spoil the comparison.
  EXPECT_TRUE(JobListed(mine, "@LASER", std::string_view("WS1")));
  EXPECT_FALSE(JobListed(other_machine, "@LASER", std::string_view("WS1")));
}

TEST(JobTimes, ComeFromThePackedFieldsAndTheComment) {
  QUEUE_ENTRY job = Job(1, "@LASER", "WS1");
  job.QE_date = os2::PackedDate::From(2026, 12, 31);
  job.QE_time = os2::PackedTime::From(23, 5, 0);
  const JobTime sent = SentTime(job);
  EXPECT_EQ(sent.year, 2026u);
  EXPECT_EQ(sent.month, 12u);
  EXPECT_EQ(sent.day, 31u);
  EXPECT_EQ(sent.hour, 23u);
  EXPECT_EQ(sent.minute, 5u);

  // The end of the comment is read as a print time only when the output control says so; otherwise
  // there is none.
  EXPECT_FALSE(PrintTime(job));
  job.QE_output_control = kQueuePrintAtTime;
  const uint8_t at[6] = {0xEB, 0x07, 2, 1, 30, 6};  // 2027, day 2, month 1, 06:30
  std::memcpy(job.QE_comment.chars.data() + kQueueCommentTimeOffset, at, sizeof(at));
  const std::optional<JobTime> print = PrintTime(job);
  ASSERT_TRUE(print);
  EXPECT_EQ(print->year, 2027u);
  EXPECT_EQ(print->month, 1u);
  EXPECT_EQ(print->day, 2u);
  EXPECT_EQ(print->hour, 6u);
  EXPECT_EQ(print->minute, 30u);
}

TEST(FmtDateTime, WritesTheCountrysOrderSeparatorsAndClock) {
  struct Case {
    DateTimeStyle style;
    JobTime time;
    std::string text;
  };
  const JobTime evening{2026, 12, 31, 23, 5};
  // Hours 0 and 12 are the edge cases of the 12-hour clock: both are written as 12, the first with
  // AM and the second with PM.
  const JobTime midnight{2027, 1, 2, 0, 7};
  const JobTime noon{2027, 1, 2, 12, 0};
  // The first member sets the order: 0 is month, day, year; 1 is day, month, year; 2 is year,
  // month, day. The separators for date and time follow, and the last member chooses the 24-hour
  // clock.
  const DateTimeStyle us{0, "-", ":", false};
  const DateTimeStyle de{1, ".", ":", true};
  const DateTimeStyle iso{2, "-", ".", true};
  // Days and months have no leading zero except in the year-first order shown. The hour takes two
  // places, so a single digit has one more blank before it.
  for (const Case& c : {
           Case{us, evening, "12-31-2026  11:05 PM"},
           Case{us, midnight, "1-2-2027  12:07 AM"},
           Case{us, noon, "1-2-2027  12:00 PM"},
           Case{de, evening, "31.12.2026  23:05"},
           Case{de, midnight, "2.1.2027   0:07"},
           Case{iso, evening, "2026-12-31  23.05"},
           Case{DateTimeStyle{}, JobTime{2027, 3, 4, 9, 9}, "3/4/2027   9:09 AM"},
       }) {
    EXPECT_EQ(FmtDateTime(c.style, c.time, "AM", "PM"), c.text);
  }
}

TEST(FmtDateTime, TakesTheMachinesCountry) {
  struct Case {
    const char* config;
    std::string text;
  };
  for (const Case& c : {Case{"COUNTRY=049\r\nCODEPAGE=850,437\r\n", "31.12.2026  23:05"},
                        Case{"COUNTRY=001\r\n", "12-31-2026  11:05 PM"},
                        Case{"COUNTRY=044\r\n", "31/12/2026  23:05"}}) {
    // mkdtemp writes the final name over the X's in this string, so root must be a writable copy.
    std::string root = (std::filesystem::temp_directory_path() / "cty-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    std::ofstream(root + "/CONFIG.SYS") << c.config;
    // The style must follow the new directory in each round; one kept from the round before would
    // fail the next case.
    os2::SetMachineDirectory(root);
    EXPECT_EQ(FmtDateTime(CountryDateTimeStyle(), {2026, 12, 31, 23, 5}, "AM", "PM"), c.text)
        << c.config;
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace qm::connections
