// The queue requests: queue entries as each caller may see them, printers and their controls,
// job controls, streams and the spool directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "base/text.h"
#include "client/api/records.h"
#include "platform/os2/profile.h"
#include "server/core/kernel/kernel_info.h"
#include "tests/server/modules/print/print_rig.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

struct Entry {
  Le16 next;
  QUEUE_ENTRY entry;
  std::array<uint8_t, 2> pad;
};
static_assert(sizeof(Entry) == 166);

struct Printer {
  Le16 next;
  uint8_t status;
  Le16 job;
  std::array<uint8_t, 12> values;
};
static_assert(sizeof(Printer) == 17);

struct ExtendedPrinter {
  Le16 next;
  uint8_t status;
  std::array<char, 8> name;
  std::array<uint8_t, 12> values;
};
static_assert(sizeof(ExtendedPrinter) == 23);

class Queues : public ::testing::Test {
 protected:
  void SetUp() override {
    PrintServer::Start();
    ASSERT_FALSE(HasFatalFailure());
    admin = PrintServer::LoggedIn("ADMIN");
    ann = PrintServer::LoggedIn("ANN");
    bob = PrintServer::LoggedIn("BOB");
    desp = PrintServer::LoggedIn("DESP");
  }

  // A queue entry request; `sequence` asks for that job alone.
  static Status AskEntry(uint32_t caller, uint32_t function, uint32_t start, Entry* entry,
                         uint32_t sequence = 0) {
    *entry = {};
    core::SXB sxb = PrintServer::Request(function, caller);
    sxb.print.index = start;
    if (sequence != 0) {
      sxb.dwFlags |= 1;
      sxb.print.sequence = sequence;
    }
    sxb.print.reply = entry;
    return PrintServer::Send(sxb);
  }
  // The job numbers that `caller` finds, in order, from 0 on.
  static std::vector<uint32_t> Listed(uint32_t caller, uint32_t function) {
    std::vector<uint32_t> numbers;
    Entry entry;
    for (uint32_t start = 0; AskEntry(caller, function, start, &entry) == NO_ERROR;) {
      numbers.push_back(entry.entry.QE_sequence);
      start = entry.next;
    }
    return numbers;
  }
  static Status Control(uint32_t caller, uint32_t type, uint32_t number, uint32_t function = 10) {
    core::SXB sxb = PrintServer::Request(function, caller);
    sxb.print.control = type;
    sxb.print.number = number;
    return PrintServer::Send(sxb);
  }
  static Status AskPrinter(uint32_t number, Printer* printer) {
    *printer = {};
    core::SXB sxb = PrintServer::Request(13, 0);
    sxb.print.printer = number;
    sxb.print.reply = printer;
    return PrintServer::Send(sxb);
  }

  uint32_t admin = 0;
  uint32_t ann = 0;
  uint32_t bob = 0;
  uint32_t desp = 0;
};

TEST_F(Queues, EachCallerSeesTheJobsItMaySee) {
  const uint32_t a = PrintServer::Print(ann, "@LASER", "ann's");
  const uint32_t b = PrintServer::Print(bob, "@LASER", "bob's");
  const uint32_t local = SubmitLocalJob("the server's own");
  ASSERT_TRUE(a != 0 && b != 0 && local != 0);

  EXPECT_THAT(Listed(ann, 8), ElementsAre(a));
  EXPECT_THAT(Listed(admin, 8), ElementsAre(a, b, local));
  // Remote despooling lets a despooler see every job of the despoolers' request, and no more.
  EXPECT_THAT(Listed(desp, 20), ElementsAre(a, b, local));
  EXPECT_THAT(Listed(ann, 20), ElementsAre(a));
  EXPECT_THAT(Listed(desp, 8), IsEmpty());
  // All jobs, but another's without its names and comment.
  EXPECT_THAT(Listed(ann, 11), ElementsAre(a, b, local));
  Entry entry;
  ASSERT_EQ(AskEntry(ann, 11, b, &entry), NO_ERROR);
  EXPECT_EQ(entry.entry.QE_sequence, b);
  EXPECT_EQ(entry.entry.QE_user.view(), "");
  EXPECT_EQ(entry.entry.QE_machine.view(), "");
  EXPECT_EQ(entry.entry.QE_destination.view(), "@LASER");

  ASSERT_EQ(AskEntry(ann, 8, 0, &entry), NO_ERROR);
  EXPECT_EQ(entry.next, a + 1);
  EXPECT_EQ(entry.entry.QE_status, 3) << "queued";
  EXPECT_EQ(entry.entry.QE_size, 5u);
  EXPECT_EQ(entry.entry.QE_copies, 1);
  EXPECT_EQ(entry.entry.QE_user.view(), "ANN");
  EXPECT_EQ(entry.entry.QE_machine.view(), "M-ANN");
  char file[32];
  std::snprintf(file, sizeof file, "\\SPOOL.NET\\LPT2Q\\%05u.SPL", a);
  EXPECT_EQ(entry.entry.QE_spooled_file.view(), file);
  EXPECT_EQ(AskEntry(ann, 8, a + 1, &entry), ERROR_NO_MORE_FILES);

  ASSERT_EQ(AskEntry(admin, 8, 0, &entry, local), NO_ERROR);
  EXPECT_EQ(entry.entry.QE_sequence, local);
  EXPECT_EQ(entry.entry.QE_user.view(), "LOCAL") << "the default user";
  EXPECT_EQ(entry.entry.QE_destination.view(), "LOCAL") << "the default resource";
  EXPECT_EQ(AskEntry(ann, 8, 0, &entry, b), ERROR_NO_MORE_FILES);
}

TEST_F(Queues, AMachineNameCannotPassForTheResource) {
  const uint32_t client = PrintServer::LoggedInOn("X RES=@FAKE", "ANN");
  const uint32_t job = PrintServer::Print(client, "@LASER", "data");
  Entry entry;
  ASSERT_EQ(AskEntry(admin, 8, 0, &entry, job), NO_ERROR);
  EXPECT_EQ(entry.entry.QE_machine.view(), "X RES=@FAKE");
  EXPECT_EQ(entry.entry.QE_destination.view(), "@LASER");
}

TEST_F(Queues, JobControlsAreTheOwnersAndTheQueueManagers) {
  const uint32_t job = PrintServer::Print(ann, "@LASER", "data");
  ASSERT_NE(job, 0u);
  PrintServer::ClearNotices();
  struct Case {
    uint32_t caller;
    uint32_t type;
    Status expected;
    uint16_t status;  // of the job in the spooler afterwards
  };
  const Case cases[] = {
      {bob, 7, ERROR_NETWORK_ACCESS_DENIED, 0},  // another's job
      {ann, 7, NO_ERROR, 1},                     // hold
      {ann, 7, NO_ERROR, 1},
      {ann, 8, NO_ERROR, 0},  // release
      {ann, 10, NO_ERROR, 0},
      {ann, 12, ERROR_INVALID_PARAMETER, 0},
      {admin, 7, NO_ERROR, 1},
      {admin, 9, NO_ERROR, 0},  // to the top, released
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Control(c.caller, c.type, job), c.expected) << c.type;
    const std::vector<SpooledJob> jobs = SpooledJobs();
    ASSERT_THAT(jobs, SizeIs(1));
    EXPECT_EQ(jobs[0].status & 0x3, c.status) << c.type;
  }
  EXPECT_EQ(SpooledJobs()[0].priority, 99);
  Entry entry;
  ASSERT_EQ(AskEntry(ann, 8, 0, &entry), NO_ERROR);
  EXPECT_EQ(entry.entry.QE_status, 8) << "at the top";
  // Each change is told to the despoolers.
  EXPECT_THAT(PrintServer::Notices({"NSNOTIFY 10"}), SizeIs(6));
  EXPECT_EQ(Control(ann, 6, 9999), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Control(bob, 6, job), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_THAT(SpooledJobs(), SizeIs(1));
  EXPECT_EQ(Control(ann, 6, job), NO_ERROR);
  EXPECT_THAT(SpooledJobs(), IsEmpty());
}

TEST_F(Queues, PrintersAreTheLocalPortsWithADevice) {
  Printer printer;
  // LPT1 has no printer, but answers; LPT3 has none either and does not.
  ASSERT_EQ(AskPrinter(0, &printer), NO_ERROR);
  EXPECT_EQ(printer.next, 1);
  EXPECT_EQ(printer.job, 0xFFFF);
  ASSERT_EQ(AskPrinter(1, &printer), NO_ERROR);
  EXPECT_EQ(printer.next, 3) << "COM1";
  EXPECT_EQ(printer.status, 2);
  ASSERT_EQ(AskPrinter(3, &printer), NO_ERROR);
  EXPECT_EQ(printer.next, 0xFFFF);
  EXPECT_EQ(AskPrinter(2, &printer), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(AskPrinter(7, &printer), ERROR_INVALID_PARAMETER) << "no despooler";

  ExtendedPrinter extended{};
  core::SXB sxb = PrintServer::Request(14, ann);
  sxb.print.printer = 3;
  sxb.print.reply = &extended;
  ASSERT_EQ(PrintServer::Send(sxb), NO_ERROR);
  EXPECT_EQ(std::string(extended.name.data(), 8), std::string("COM1\0\0\0\0", 8));
  EXPECT_EQ(extended.status, 2);
}

TEST_F(Queues, PrinterControlsNeedTheQueueManager) {
  struct Case {
    uint32_t caller;
    uint32_t type;
    uint32_t number;
    Status expected;
    uint8_t status;  // of LPT2 afterwards
  };
  const Case cases[] = {
      {ann, 1, 1, ERROR_NETWORK_ACCESS_DENIED, 2},
      {admin, 1, 1, NO_ERROR, 130},  // paused
      {admin, 0, 1, NO_ERROR, 2},    // continued
      {admin, 4, 1, ERROR_NOT_SUPPORTED, 2},
      {admin, 5, 1, NO_ERROR, 2},  // a restart of a device that prints nothing
      {admin, 6 + 7, 1, ERROR_INVALID_PARAMETER, 2},
      {admin, 1, 2, ERROR_BAD_DEV_TYPE, 2},    // LPT3 has no printer
      {admin, 1, 9, ERROR_INVALID_HANDLE, 2},  // no despooler
      {admin, 2, 0xFFFF, NO_ERROR, 130},       // all of them
      {admin, 0, 0xFFFF, NO_ERROR, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Control(c.caller, c.type, c.number), c.expected) << c.type << " " << c.number;
    Printer printer;
    ASSERT_EQ(AskPrinter(1, &printer), NO_ERROR);
    EXPECT_EQ(printer.status, c.status) << c.type << " " << c.number;
  }
}

TEST_F(Queues, TheOneStreamIsShownAndCannotBeSet) {
  struct Stream {
    Le16 next;
    uint8_t enabled;
    std::array<char, 12> pattern;
  } stream{};
  static_assert(sizeof(Stream) == 15);
  core::SXB get = PrintServer::Request(15, ann);
  get.print.reply = &stream;
  ASSERT_EQ(PrintServer::Send(get), NO_ERROR);
  EXPECT_EQ(stream.next, 1);
  EXPECT_EQ(stream.enabled, 1);
  EXPECT_EQ(std::string(stream.pattern.data(), 12), "@???????.???");
  get = PrintServer::Request(15, ann);
  get.print.index = 1;
  get.print.reply = &stream;
  EXPECT_EQ(PrintServer::Send(get), ERROR_INVALID_PARAMETER);
  core::SXB set = PrintServer::Request(16, admin);
  EXPECT_EQ(PrintServer::Send(set), ERROR_NETWORK_ACCESS_DENIED);
  // Without printer streams neither request is served.
  core::pKernInfo->dwOptions.fetch_and(~uint32_t{core::option::kPrinterStreams});
  core::SXB reconfigure = PrintServer::Request(3, 0);
  EXPECT_EQ(PrintServer::Send(reconfigure), NO_ERROR);
  get = PrintServer::Request(15, ann);
  get.print.reply = &stream;
  EXPECT_EQ(PrintServer::Send(get), ERROR_FEATURE_OFF);
  set = PrintServer::Request(16, admin);
  EXPECT_EQ(PrintServer::Send(set), ERROR_FEATURE_OFF);
}

TEST_F(Queues, TheSpoolDirectoryIsTheProfilesUpToItsSemicolon) {
  std::array<char, 64> path{};
  core::SXB sxb = PrintServer::Request(23, 0);
  sxb.print.reply = path.data();
  sxb.print.length = path.size();
  ASSERT_EQ(PrintServer::Send(sxb), NO_ERROR);
  EXPECT_EQ(sxb.print.directoryKnown, 0u);
  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "PM_SPOOLER", "DIR", "S:\\SPOOL;"),
            NO_ERROR);
  sxb = PrintServer::Request(23, 0);
  sxb.print.reply = path.data();
  sxb.print.length = 4;
  ASSERT_EQ(PrintServer::Send(sxb), NO_ERROR);
  EXPECT_EQ(sxb.print.directoryKnown, 1u);
  EXPECT_STREQ(path.data(), "S:\\") << "cut to the room given";
}

}  // namespace
}  // namespace qm::test
