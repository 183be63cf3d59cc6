// Creating a print job on a session whose DOS answers for the server's clock, the job file on
// \\PEER\@LASER and a source file as the test says: the start time window driven by keys, and
// the sending checked at every step, so that a job that did not go out whole is never taken as
// sent.

#include "dos/net/jobs/create_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "dos/net/frame/net.h"
#include "dos/net/jobs/start_window.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

// Answer recognises the later calls by BX alone, so the two handles must differ from each other
// and from handles the session's own DOS is using.
constexpr uint16_t kJobHandle = 0x55, kSourceHandle = 0x56;
constexpr std::string_view kSourcePath = "C:\\SOURCE.TXT";
// Each key is a BIOS key word, with the scan code in the high byte and the character in the low
// one. Tab is 0F and 09, and F2 has no character, so its low byte is zero.
constexpr uint16_t kTab = 0x0F09, kShiftTab = 0x0F00, kF2 = 0x3C00, kDown = 0x5000,
                   kEnterKey = 0x1C0D;

// Puts a handler in front of interrupt 21h. Each call goes to Answer first and, when that returns
// false, on to the DOS vector saved in SetUp. Tests choose the failing step in fail_ and the file
// contents in source_, run NET through Send, and then compare calls_, written_ and entry_ with
// what they expect.
class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.ok()) << rig_.error();
    dos::Session& session = rig_.session();
    // The old vector has to be read before SetVector replaces it. Read afterwards, it would point
    // at the breakpoint, and the handler would call itself.
    dos_vector_ = session.Vector(0x21);
    Result<FarPointer> site = session.AddBreakpoint([this](dos::Session& s, Registers& r) {
      if (!Answer(r)) static_cast<void>(s.Call(dos_vector_, r));
    });
    ASSERT_TRUE(site.ok());
    session.SetVector(0x21, *site);
  }
  // NET still calls DOS as the rig ends it, after the answers are gone.
  void TearDown() override {
    // A rig that never started has no session to restore, hence the check.
    if (rig_.ok()) rig_.session().SetVector(0x21, dos_vector_);
  }

  // Takes the segment first, as in DS:DX, while the far pointer is built with the offset first.
  // Memory that cannot be read as a string gives an empty one, which matches neither path tested
  // in Answer.
  std::string StringAt(uint16_t segment, uint16_t offset) {
    return std::string(rig_.session().memory().String({offset, segment}).value_or(""));
  }

  // The calls on the job file and the source, as they came.
  bool Answer(Registers& r) {
    // True means the call was answered here, whether with success or with an error. False leaves
    // it to the real DOS.
    dos::Memory& memory = rig_.session().memory();
    const uint8_t function = r.ah();
    // The clock request is matched on the whole of AX and must come before the handle check, which
    // would pass it on to DOS.
    if (r.ax == 0x5FC0) {
      if (!memory.Write({r.si, r.ds}, now_)) return false;
      r.Succeed();
      return true;
    }
    if (function == 0x5B && StringAt(r.ds, r.dx).starts_with("\\\\PEER\\")) {
      calls_.push_back("create " + StringAt(r.ds, r.dx));
      if (fail_ == "create") return Fail(r, 5);
      r.ax = kJobHandle;
      r.Succeed();
      return true;
    }
    if (function == 0x3D && StringAt(r.ds, r.dx) == kSourcePath) {
      // The number logged is the access mode in AL. The 16 the tests expect is 10h: read access,
      // with all sharing denied.
      calls_.push_back(Concat("open ", std::to_string(r.al())));
      if (fail_ == "open") return Fail(r, 2);
      r.ax = kSourceHandle;
      r.Succeed();
      return true;
    }
    // From here on the functions work on an open handle, so anything that is not about the two
    // handles goes to DOS.
    if (r.bx != kJobHandle && r.bx != kSourceHandle) return false;
    const std::string which = r.bx == kJobHandle ? "job" : "source";
    if (r.ax == 0x5FA1) {
      calls_.push_back("entry");
      // The entry is copied out before the step may fail, so entry_ holds what NET sent even when
      // the answer is an error.
      EXPECT_TRUE(memory.Read({r.si, r.ds}, &entry_));
      if (fail_ == "entry") return Fail(r, 5);
    } else if (r.ax == 0x4400) {
      r.dx = 0x0080;  // a device: it goes to raw mode
    } else if (r.ax == 0x4401) {
      // DX holds the device bits NET sets. The expected 160 is the 80h reported above plus 20h,
      // the raw mode bit.
      calls_.push_back(Concat("raw ", std::to_string(r.dx)));
    } else if (function == 0x3F) {
      if (fail_ == "read") return Fail(r, 30);
      // Hands out the source from where the last read stopped. Once read_ reaches the size the
      // count is 0, which is how DOS reports the end of a file. Reads are not logged, so the
      // expected lists do not show them.
      const size_t count = std::min<size_t>(r.cx, source_.size() - read_);
      std::optional<MutableBytes> to = memory.At({r.dx, r.ds}, static_cast<uint32_t>(count));
      if (!to) return Fail(r, 5);
      std::memcpy(to->data(), source_.data() + read_, count);
      read_ += count;
      r.ax = static_cast<uint16_t>(count);
    } else if (function == 0x40) {
      calls_.push_back(Concat("write ", std::to_string(r.cx)));
      if (fail_ == "write") return Fail(r, 5);
      std::optional<MutableBytes> from = memory.At({r.dx, r.ds}, r.cx);
      if (!from) return Fail(r, 5);
      // A short write succeeds with a smaller count in AX: of 100 bytes, 50 are taken. Only
      // comparing AX with the requested count reveals it, since no error is returned.
      const uint16_t taken = fail_ == "short" ? static_cast<uint16_t>(r.cx / 2) : r.cx;
      written_.append(reinterpret_cast<const char*>(from->data()), taken);
      r.ax = taken;
    } else if (function == 0x3E) {
      calls_.push_back("close " + which);
      // Only the job's close can fail. The source's close succeeds in each case, so the two remain
      // distinguishable in the log.
      if (fail_ == "close" && which == "job") return Fail(r, 59);
    } else {
      // A function not listed above goes to DOS even when BX happens to hold one of the two
      // numbers.
      return false;
    }
    r.Succeed();
    return true;
  }
  // Returns true because an error is an answer too. Returning false would run the call again in
  // the real DOS.
  static bool Fail(Registers& r, uint16_t error) {
    r.Fail(error);
    return true;
  }

  // Sends the job as the menu does after its prompts; the screen once it returned.
  bool Send(const JobData& data, test::NetRig::Outcome* outcome) {
    // Stays false if the run ends before SendPrintJob returns, so an interrupted run counts as not
    // sent.
    bool sent = false;
    *outcome = rig_.Run(
        [&](Net& net) {
          sent =
              SendPrintJob(net, "\\\\PEER\\@LASER", PreparedEntry(2, "Report", std::nullopt), data);
        },
        {});
    return sent;
  }

  test::NetRig rig_;
  FarPointer dos_vector_;
  TIME_BLOCK now_{.TB_year = 2026, .TB_day = 30, .TB_month = 12, .TB_minutes = 0, .TB_hour = 9};
  // Names the one step that fails: create, open, entry, read, write, short or close. Left empty,
  // each step succeeds.
  std::string fail_;
  std::string source_;
  // Offset of the next byte to read from source_. It is carried over from one Send to the next, so
  // a test that sends files repeatedly has to reset it.
  size_t read_ = 0;
  std::string written_;
  QUEUE_ENTRY entry_{};
  std::vector<std::string> calls_;
};

using JobSending = JobFixture;

TEST_F(JobSending, AFileGoesOutInPiecesBehindItsEntryAndTheTextInOneWrite) {
  source_ = std::string(50'000, 'x');
  // The last byte differs from the rest, so a lost or misplaced second piece shows up in the
  // comparison with written_.
  source_[49'999] = 'y';
  test::NetRig::Outcome outcome;
  ASSERT_TRUE(Send({.file = std::string(kSourcePath)}, &outcome)) << outcome.screen;
  // 50,000 bytes go out as 40,960 and the remaining 9,040. The entry is set before the first
  // write, and the source is closed before the job, whose close is the last step that can still
  // fail.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"open 16", "create \\\\PEER\\@LASER", "raw 160", "entry",
                                      "write 40960", "write 9040", "close source", "close job"}));
  EXPECT_EQ(written_, source_);
  EXPECT_EQ(uint16_t{entry_.QE_copies}, 2);
  EXPECT_EQ(entry_.QE_comment.view(), "Report");
  EXPECT_EQ(entry_.QE_output_control, 0);

  calls_.clear();
  written_.clear();
  // The text is 5 + 2 + 7 + 2 = 16 bytes with its line ends, and no source file is opened.
  ASSERT_TRUE(Send({.text = "Hello\r\nprinter\r\n"}, &outcome)) << outcome.screen;
  EXPECT_EQ(calls_, (std::vector<std::string>{"create \\\\PEER\\@LASER", "raw 160", "entry",
                                              "write 16", "close job"}));
  EXPECT_EQ(written_, "Hello\r\nprinter\r\n");
}

TEST(PreparedEntry, AStartIsWrittenBehindTheShorterComment) {
  const std::string comment(50, 'c');
  const QUEUE_ENTRY plain = PreparedEntry(1, comment, std::nullopt);
  EXPECT_EQ(plain.QE_output_control, 0);
  // Without a start, 46 characters of the comment are kept. With one, only 38 remain, because the
  // start is stored in the tail of the same field.
  EXPECT_EQ(plain.QE_comment.view(), std::string(46, 'c'));
  const QUEUE_ENTRY timed = PreparedEntry(7, comment, StartTime{2027, 1, 2, 22, 15});
  EXPECT_EQ(timed.QE_output_control, kQueuePrintAtTime);
  EXPECT_EQ(uint16_t{timed.QE_copies}, 7);
  EXPECT_EQ(timed.QE_comment.view(), std::string(38, 'c'));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&timed);
  // The start takes six bytes: the year low byte first (2027 is 07EBh, so EB 07), then day 2,
  // month 1, minute 15 and hour 22.
  EXPECT_EQ((std::vector<uint8_t>(bytes + 154, bytes + 160)),
            (std::vector<uint8_t>{0xEB, 0x07, 2, 1, 15, 22}));
}

TEST_F(JobSending, EveryFailedStepIsShownAndTheJobCountsAsNotSent) {
  // Each row gives the complete call list, so a missing close or an extra write fails the row.
  // After an error in the middle the job is closed before the source, the reverse of the order
  // after a full copy.
  const struct {
    std::string fail;
    std::vector<std::string> calls;
    std::string shown;
  } cases[] = {
      {"entry",
       {"open 16", "create \\\\PEER\\@LASER", "raw 160", "entry", "close job", "close source"},
       "The print job was not sent"},
      {"write",
       {"open 16", "create \\\\PEER\\@LASER", "raw 160", "entry", "write 100", "close job",
        "close source"},
       "The print job was not sent"},
      {"short",
       {"open 16", "create \\\\PEER\\@LASER", "raw 160", "entry", "write 100", "close job",
        "close source"},
       "The print job was not sent"},
      {"read",
       {"open 16", "create \\\\PEER\\@LASER", "raw 160", "entry", "close job", "close source"},
       "The print job was not sent"},
      {"close",
       {"open 16", "create \\\\PEER\\@LASER", "raw 160", "entry", "write 100", "close source",
        "close job"},
       "The print job was not sent"},
      // Nothing is created for a source that cannot be opened.
      {"open", {"open 16"}, ""},
      {"create", {"open 16", "create \\\\PEER\\@LASER", "close source"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    fail_ = c.fail;
    source_ = std::string(100, 'z');
    // The fixture lives through all the rows. Without the reset, a source read to its end in one
    // row would look empty in the next.
    read_ = 0;
    calls_.clear();
    test::NetRig::Outcome outcome;
    EXPECT_FALSE(Send({.file = std::string(kSourcePath)}, &outcome));
    EXPECT_EQ(calls_, c.calls);
    // The error box stood until Esc.
    EXPECT_NE(outcome.screen.find(c.shown), std::string::npos) << outcome.screen;
  }
}

// The start time window against a server clock of 30 December 2026, 9:00.
class StartWindow : public JobFixture {
 protected:
  // Runs the window under a script and returns the start it gave. Each step names a text to wait
  // for on the screen, then the characters to type and the key words to press. A script that does
  // not run to its end fails the test here.
  std::optional<StartTime> Edit(std::vector<test::NetRig::Step> steps,
                                test::NetRig::Outcome* outcome = nullptr) {
    std::optional<StartTime> start;
    const test::NetRig::Outcome ran =
        rig_.Run([&](Net& net) { start = EditStartTime(net, "\\PEER"); }, std::move(steps));
    EXPECT_TRUE(ran.done) << ran.failed << "\n" << ran.screen;
    if (outcome != nullptr) *outcome = ran;
    return start;
  }
  // Takes the parts that vary most first and reorders them for StartTime. The defaults are the
  // month and year of the fixture's clock.
  static StartTime At(uint8_t day, uint8_t hour, uint8_t minute, uint8_t month = 12,
                      uint16_t year = 2026) {
    return {year, month, day, hour, minute};
  }
};

TEST_F(StartWindow, ConfirmedAtOnceOrLeftWithEscItGivesNoStart) {
  test::NetRig::Outcome outcome;
  EXPECT_EQ(Edit({{" Start Time for Printing", ""}}, &outcome), std::nullopt);
  EXPECT_NE(outcome.screen.find("Time:  9:00 AM"), std::string::npos) << outcome.screen;
  EXPECT_NE(outcome.screen.find("Date: 30"), std::string::npos) << outcome.screen;
  EXPECT_NE(outcome.screen.find("F2-Rel Time"), std::string::npos) << outcome.screen;
  EXPECT_EQ(Edit({{" Start Time for Printing", "", {kEnterKey}}}), std::nullopt);
  // Two Tabs have already moved the time to 9:02 when Esc is pressed, and the change is still
  // dropped.
  EXPECT_EQ(Edit({{"Time:  9:00 AM", "", {kTab, kTab}}, {"Time:  9:02 AM", "", {0x011B}}}),
            std::nullopt);
}

TEST_F(StartWindow, TabStepsByOneThenByTwentyAndNeverBeforeNow) {
  // Fifteen presses move one minute each. The next two in the same direction move twenty each,
  // from 9:15 to 9:55. Shift-Tab breaks the run and goes back a single minute, to 9:54.
  const std::vector<uint16_t> fifteen(15, kTab);
  EXPECT_EQ(Edit({{"Time:  9:00 AM", "", fifteen},
                  {"Time:  9:15 AM", "", {kTab, kTab}},
                  {"Time:  9:55 AM", "", {kShiftTab}},
                  {"Time:  9:54 AM", "", {kEnterKey}}}),
            At(30, 9, 54));
  // Another key between starts the count again; down stops at now; the date line steps days.
  EXPECT_EQ(Edit({{"Time:  9:00 AM", "", {kShiftTab, kShiftTab, kDown, kTab}},
                  {"Date: 31", "", {kEnterKey}}}),
            At(31, 9, 0));
}

TEST_F(StartWindow, TypedValuesAreTakenAndImpossibleOnesKeepTheOldValue) {
  // 10:15 pm becomes hour 22. The date is typed with the day first and the month name in any case,
  // and entering it leaves the typed time alone.
  EXPECT_EQ(Edit({{"Time:  9:00 AM", "e"},
                  {"Enter the Time You Want the Job Printed:", "10:15 pm\r"},
                  {"Time: 10:15 PM", "", {kDown}},
                  {"Time: 10:15 PM", "e"},
                  {"Enter the Date You Want the Job Printed:", "2-jan-2027\r"},
                  {"Date:  2-Jan-2027", "", {kEnterKey}}}),
            At(2, 22, 15, 1, 2027));

  // Hour 13 does not go with pm, February has no day 31, no month has a day 0, and 5-13 is day 5
  // of month 13.
  const struct {
    bool date;
    const char* typed;
  } refused[] = {
      {false, "13:00 pm"}, {true, "31-feb-2027"}, {true, "0-1-2027"}, {true, "5-13-2027"}};
  for (const auto& value : refused) {
    SCOPED_TRACE(value.typed);
    test::NetRig::Outcome outcome;
    // The window opens on the time line, so only the date cases need a Down before "e" opens their
    // prompt.
    const std::vector<uint16_t> to_line =
        value.date ? std::vector<uint16_t>{kDown} : std::vector<uint16_t>{};
    const std::string prompt = value.date ? "Enter the Date You Want the Job Printed:"
                                          : "Enter the Time You Want the Job Printed:";
    // The refusal beeps and drops what was typed meanwhile, so the check ends the script.
    Edit({{"Time:  9:00 AM", "", to_line},
          {"Time:  9:00 AM", "e"},
          {prompt, std::string(value.typed) + "\r"},
          {"Date: 30-Dec-2026", ""}},
         &outcome);
    EXPECT_NE(outcome.screen.find("Time:  9:00 AM"), std::string::npos) << outcome.screen;
    // The prompt must be gone as well: a refused value closes it instead of asking again.
    EXPECT_EQ(outcome.screen.find(prompt), std::string::npos) << outcome.screen;
  }
}

TEST_F(StartWindow, TheDelayIsSteppedOrTypedAndCountsFromNow) {
  // The typed 100:30 runs past the 96 hours a delay can span and comes out as 100:30 less 96:00,
  // which is 4:30. Counted from 9:00, that is 13:30.
  EXPECT_EQ(Edit({{"Time:  9:00 AM", "", {kF2}},
                  {"Delay: None", "", {kTab}},
                  {"Delay: 1 minute", "e"},
                  {"Enter the Time You Want to Wait Before the Job is Printed:", "100:30\r"},
                  {"Delay: 4 hours 30 minutes", "", {kEnterKey}}}),
            At(30, 13, 30));
  test::NetRig::Outcome outcome;
  // A delay of None gives no start, just like an absolute time left at now.
  EXPECT_EQ(Edit({{"Time:  9:00 AM", "", {kF2}}, {"Delay: None", ""}}, &outcome), std::nullopt);
  EXPECT_NE(outcome.screen.find("F2-Abs Time"), std::string::npos) << outcome.screen;
  // Five days ahead is beyond the delay's 96 hours: F2 is not offered and only beeps.
  Edit({{"Time:  9:00 AM", "", {kDown, kTab, kTab, kTab, kTab, kTab, kF2}}, {"Date:  4", ""}},
       &outcome);
  EXPECT_NE(outcome.screen.find("Time:  9:00 AM"), std::string::npos) << outcome.screen;
  // The search for "F2-" covers both hints, Rel Time and Abs Time, so neither may be on the
  // screen.
  EXPECT_EQ(outcome.screen.find("F2-"), std::string::npos) << outcome.screen;
}

}  // namespace
}  // namespace qm::net
