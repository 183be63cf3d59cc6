// The print time estimate: each printer's jobs in the despooler's order at the printer's speed.

#include "dos/net/jobs/estimate.h"

#include <gtest/gtest.h>

#include <vector>

namespace qm::net {
namespace {

// Builds a printer line as the estimate reads it: the speed in status bytes 3 and 4 and the count
// already printed in bytes 9 to 12, both low byte first. A count of 3600 (0E10h) is stored as 10
// 0E 00 00.
PrinterLine Printer(uint8_t number, uint16_t speed, uint32_t printed = 0, bool despooling = true) {
  PrinterLine line;
  line.number = number;
  line.not_despooling = despooling ? 0 : 0xFF;
  line.status.bytes[3] = static_cast<uint8_t>(speed);
  line.status.bytes[4] = static_cast<uint8_t>(speed >> 8);
  for (int i = 0; i < 4; ++i) line.status.bytes[9 + i] = static_cast<uint8_t>(printed >> (8 * i));
  return line;
}

// The default printer 0 is the number the tests give their only printer, which ties the jobs to
// its speed.
PrintJobLine Job(uint32_t sequence, uint8_t state, uint32_t size, uint16_t copies = 1,
                 uint8_t printer = 0) {
  PrintJobLine line;
  line.sequence = sequence;
  line.state = state;
  line.size = size;
  line.copies = copies;
  line.printer = printer;
  return line;
}

// A time of day has the hour in the high byte, so 10:02 is 0A02h. Span packs the other way round,
// with the hours in the low byte: 30 hours 1 minute is 011Eh. Mixing the two gives a valid word
// with the wrong meaning.
uint16_t Clock(int hour, int minute) { return static_cast<uint16_t>(hour << 8 | minute); }
uint16_t Span(int hours, int minutes) { return static_cast<uint16_t>(minutes << 8 | hours); }

// Closes each table of printers passed to EstimateTimes.
const PrinterLine kEnd{};

TEST(EstimateTest, ThePrintingJobThenRushedThenTheOthersBySequence) {
  // 60 characters a second: 3,600 bytes are a minute.
  std::vector<PrintJobLine> jobs = {
      Job(7, kJobWaiting, 3600),      Job(9, kJobRush, 7200),       Job(3, kJobWaiting, 3600),
      Job(5, kJobPrinting, 3600 * 3), Job(4, kJobHeld, 3600 * 100), Job(8, kJobRush, 3600),
  };
  // The 3,600 bytes already printed come off the printing job only: 10,800 less 3,600 leaves
  // 7,200, or two minutes.
  const PrinterLine printers[] = {Printer(0, 60, 3600), kEnd};
  // The results are written into the jobs where they stand. The list is not reordered, so the
  // checks below use the positions of the table above, not the printing order.
  EstimateTimes(jobs, printers, TimeView::kAbsolute, 10, 0);
  // Printing: two minutes left; then rush 8 (1), rush 9 (2), then 3 (1) and 7 (1).
  EXPECT_EQ(jobs[3].start.word, kPrintingNow);
  EXPECT_EQ(jobs[3].finish.word, Clock(10, 2));
  EXPECT_EQ(jobs[5].start.word, Clock(10, 2));
  EXPECT_EQ(jobs[5].finish.word, Clock(10, 3));
  EXPECT_EQ(jobs[1].finish.word, Clock(10, 5));
  EXPECT_EQ(jobs[2].finish.word, Clock(10, 6));
  EXPECT_EQ(jobs[0].start.word, Clock(10, 6));
  EXPECT_EQ(jobs[0].finish.word, Clock(10, 7));
  // The held job has no times and delays nobody.
  EXPECT_EQ(jobs[4].start.word, kNoTime);
  EXPECT_EQ(jobs[4].finish.word, kNoTime);
}

TEST(EstimateTest, PrintersThatCannotPrintGiveNoTimes) {
  // With a speed of zero there is nothing to divide by, and a printer that is not despooling gives
  // no times even though its speed is known.
  const struct {
    const char* name;
    PrinterLine printer;
  } cases[] = {
      {"no speed", Printer(0, 0)},
      {"not despooling", Printer(0, 60, 0, false)},
  };
  for (const auto& [name, printer] : cases) {
    std::vector<PrintJobLine> jobs = {Job(1, kJobWaiting, 100), Job(2, kJobRush, 100)};
    const PrinterLine printers[] = {printer, kEnd};
    EstimateTimes(jobs, printers, TimeView::kAbsolute, 8, 0);
    for (const PrintJobLine& job : jobs) {
      EXPECT_EQ(job.start.word, kNoTime) << name;
      EXPECT_EQ(job.finish.word, kNoTime) << name;
    }
  }
}

TEST(EstimateTest, AbsoluteTimesWrapAtMidnightAndRelativeOnesKeepCounting) {
  std::vector<PrintJobLine> jobs = {Job(1, kJobWaiting, 3600 * 90)};  // 90 minutes at 60 cps
  const PrinterLine printers[] = {Printer(0, 60), kEnd};
  // 23:10 plus 90 minutes is 24:40, shown as 0:40.
  EstimateTimes(jobs, printers, TimeView::kAbsolute, 23, 10);
  EXPECT_EQ(jobs[0].finish.word, Clock(0, 40));

  // The size is 6,483,660 bytes, which at 60 a second takes 108,061 seconds. In the relative view
  // the count starts at zero, so the 23:10 passed below has no effect on it.
  jobs = {Job(1, kJobWaiting, 60 * 3600 * 30 + 60 * 61)};  // 30 hours, 1 minute, 1 second
  EstimateTimes(jobs, printers, TimeView::kRelative, 23, 10);
  EXPECT_EQ(jobs[0].start.word, Span(0, 0));
  EXPECT_EQ(jobs[0].finish.word, Span(30, 1));
  EXPECT_EQ(jobs[0].finish.seconds, 1);
}

TEST(EstimateTest, HugeOrOverReportedCountsNeverWrap) {
  // Size x copies beyond 32 bits, and a printer that says it printed more than the job holds.
  std::vector<PrintJobLine> jobs = {Job(1, kJobPrinting, 1000, 1),
                                    Job(2, kJobWaiting, 0xFFFFFFFF, 65535)};
  // The printer reports 5,000 bytes of a job that has 1,000. The remainder must stop at zero, as
  // an unsigned subtraction would wrap to a huge rest.
  const PrinterLine printers[] = {Printer(0, 65535, 5000), kEnd};
  EstimateTimes(jobs, printers, TimeView::kRelative, 0, 0);
  EXPECT_EQ(jobs[0].finish.word, Span(0, 0));
  EXPECT_EQ(jobs[0].finish.seconds, 0);
  // 2^32 x 65535 / 65535 seconds: far beyond what the hours byte holds, which stays full.
  EXPECT_EQ(jobs[1].finish.word & 0xFF, 255);
}

TEST(EstimateTest, TimeSecondsCountsFrom1980AndRefusesImpossibleDates) {
  // The second row is 31 + 29 days. The fourth is 17,166 days plus 23:59. An unsigned 32-bit count
  // of seconds from 1980 runs out during 2116, so 2200 is refused.
  const struct {
    uint16_t year;
    uint8_t month, day, hour, minute;
    std::optional<uint32_t> seconds;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0},
      {1980, 3, 1, 0, 0, 60 * 86'400},  // 1980 is a leap year
      {1981, 1, 1, 0, 1, 366 * 86'400 + 60},
      {2026, 12, 31, 23, 59, 1'483'228'740},
      {1979, 12, 31, 0, 0, std::nullopt},
      {2026, 0, 1, 0, 0, std::nullopt},
      {2026, 13, 1, 0, 0, std::nullopt},
      {2026, 5, 0, 0, 0, std::nullopt},
      {2200, 1, 1, 0, 0, std::nullopt},  // beyond 32 bits of seconds
  };
  for (const auto& c : cases) {
    TIME_BLOCK time;
    time.TB_year = c.year;
    time.TB_month = c.month;
    time.TB_day = c.day;
    time.TB_hour = c.hour;
    time.TB_minutes = c.minute;
    EXPECT_EQ(TimeSeconds(time), c.seconds) << c.year << "-" << int{c.month} << "-" << int{c.day};
  }
}

TEST(EstimateTest, ARequestedStartIsShownWithinTwelveHoursAndForgottenInThePast) {
  TIME_BLOCK now_block;
  now_block.TB_year = 2026;
  now_block.TB_month = 12;
  now_block.TB_day = 30;
  now_block.TB_hour = 9;
  const uint32_t now = *TimeSeconds(now_block);
  // Writes a start into comment characters 40 to 45 in the order year, day, month, minute, hour,
  // the year low byte first. The month is fixed at December.
  const auto entry_at = [](int day, int hour, int minute) {
    QUEUE_ENTRY entry;
    // This bit tells that the end of the comment holds a start and not text.
    entry.QE_output_control = kQueuePrintAtTime;
    auto& bytes = entry.QE_comment.chars;
    bytes[40] = static_cast<char>(2026 & 0xFF);
    bytes[41] = static_cast<char>(2026 >> 8);
    bytes[42] = static_cast<char>(day);
    bytes[43] = 12;
    bytes[44] = static_cast<char>(minute);
    bytes[45] = static_cast<char>(hour);
    return entry;
  };
  // One line serves all four calls, so the later ones also show that a start out of range clears
  // the flag an earlier call had set.
  PrintJobLine line;
  SetRequestedStart(line, entry_at(30, 11, 15), now, TimeView::kAbsolute);
  EXPECT_EQ(line.time_mode & kRequestedStart, kRequestedStart);
  EXPECT_EQ(line.start.word, Clock(11, 15));
  SetRequestedStart(line, entry_at(30, 11, 15), now, TimeView::kRelative);
  // 11:15 less the current 9:00 is 2 hours 15 minutes.
  EXPECT_EQ(line.start.word, Span(2, 15));
  // 21:00 is exactly twelve hours ahead and already counts as over twelve.
  SetRequestedStart(line, entry_at(30, 21, 0), now, TimeView::kAbsolute);
  EXPECT_EQ(line.start.word, kOverTwelveHours);
  EXPECT_EQ(line.time_mode & kRequestedStart, 0);
  SetRequestedStart(line, entry_at(29, 21, 0), now, TimeView::kAbsolute);
  EXPECT_EQ(line.start.word, kNoTime);
  EXPECT_EQ(line.time_mode & kRequestedStart, 0);

  // A waiting job with its own start keeps it, gets no finish and delays nobody.
  std::vector<PrintJobLine> jobs = {Job(1, kJobWaiting, 3600), Job(2, kJobWaiting, 3600)};
  SetRequestedStart(jobs[0], entry_at(30, 11, 15), now, TimeView::kAbsolute);
  const PrinterLine printers[] = {Printer(0, 60), kEnd};
  // EstimateTimes runs after SetRequestedStart and must leave the marked start alone. The second
  // job begins at 9:00, as if the first were not there.
  EstimateTimes(jobs, printers, TimeView::kAbsolute, 9, 0);
  EXPECT_EQ(jobs[0].start.word, Clock(11, 15));
  EXPECT_EQ(jobs[0].finish.word, kNoTime);
  EXPECT_EQ(jobs[1].start.word, Clock(9, 0));
  EXPECT_EQ(jobs[1].finish.word, Clock(9, 1));
}

}  // namespace
}  // namespace qm::net
