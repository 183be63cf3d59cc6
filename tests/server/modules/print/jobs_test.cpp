// Print jobs: opened on a print resource, written and closed by a client, and found in the
// spooler as a job with the client's names, its copies and the resource's header and trailer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/text.h"
#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "server/host/config/config.h"
#include "tests/server/modules/print/print_rig.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class PrintJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    PrintServer::Start();
    ASSERT_FALSE(HasFatalFailure());
    ann = PrintServer::LoggedIn("ANN");
    bob = PrintServer::LoggedIn("BOB");
    PrintServer::ClearNotices();
  }
  static std::string Sent(uint32_t connection, uint32_t bytes, std::string_view resource) {
    return Concat(" connection ", std::to_string(connection), " bytes ", std::to_string(bytes),
                  " text ", resource);
  }

  uint32_t ann = 0;
  uint32_t bob = 0;
};

TEST_F(PrintJobs, AClosedJobIsASpoolerJobWithTheClientsNamesAndIsReported) {
  const uint32_t job = PrintServer::Open(ann, "@LASER", 3);
  ASSERT_NE(job, 0u);
  EXPECT_LT(job, 0x4000u);
  EXPECT_EQ(PrintServer::Write(ann, job, "hello, "), NO_ERROR);
  EXPECT_EQ(PrintServer::Write(ann, job, "world\n"), NO_ERROR);
  ASSERT_THAT(SpooledJobs(), SizeIs(1));
  EXPECT_EQ(SpooledJobs()[0].status & 0x3, 2) << "spooling until the close";
  EXPECT_EQ(PrintServer::Close(ann, job), NO_ERROR);

  const std::vector<SpooledJob> jobs = SpooledJobs();
  ASSERT_THAT(jobs, SizeIs(1));
  EXPECT_EQ(jobs[0].data, "hello, world\n");
  EXPECT_EQ(jobs[0].comment, "MACH=M-ANN RES=@LASER");
  EXPECT_EQ(jobs[0].user, "ANN");
  EXPECT_EQ(jobs[0].networkParameters, "USER=ANN");
  EXPECT_EQ(jobs[0].processorParameters, "COP=3");
  EXPECT_EQ(jobs[0].dataType, "PM_Q_RAW");
  EXPECT_EQ(jobs[0].status & 0x3, 0) << "queued";
  // Remote despooling is on, so the despoolers hear of the job too.
  EXPECT_THAT(
      PrintServer::Notices({"NSAUDIT", "NSNOTIFY"}),
      ElementsAre("NSAUDIT 5" + Sent(ann, 13, "@LASER"), "NSNOTIFY 3" + Sent(ann, 13, "@LASER"),
                  "NSNOTIFY 10" + Sent(ann, 0, "@LASER")));
  // The handle is gone with the close.
  EXPECT_EQ(PrintServer::Close(ann, job), ERROR_INVALID_HANDLE);
}

TEST_F(PrintJobs, OneCopyLeavesTheCopiesOutAndAQueueResourcePrintsToItsQueue) {
  PrintServer::Print(ann, "@QUEUE", "to the queue");
  const std::vector<SpooledJob> jobs = SpooledJobs("COM1Q");
  ASSERT_THAT(jobs, SizeIs(1));
  EXPECT_EQ(jobs[0].processorParameters, "");
  EXPECT_EQ(jobs[0].data, "to the queue");
  EXPECT_EQ(jobs[0].comment, "MACH=M-ANN RES=@QUEUE");
}

TEST_F(PrintJobs, AJobNeverWrittenMakesNoSpoolerJobAndIsNotReported) {
  const uint32_t job = PrintServer::Open(ann, "@LASER");
  ASSERT_NE(job, 0u);
  EXPECT_EQ(PrintServer::Write(ann, job, ""), NO_ERROR);
  EXPECT_EQ(PrintServer::Close(ann, job), NO_ERROR);
  EXPECT_THAT(SpooledJobs(), IsEmpty());
  EXPECT_THAT(PrintServer::Notices({"NSAUDIT", "NSNOTIFY"}), IsEmpty());
}

TEST_F(PrintJobs, TheResourcesHeaderAndTrailerFrameTheData) {
  struct Case {
    const char* resource;
    std::string expected;
  };
  const Case cases[] = {
      {"@CODES", "\033E\nbody"},
      // The count reaches past the header data's 64 bytes: no more than those are sent.
      {"@LONG", "0123456789012345678901234567890123456789012345678901234567890123body"},
      // The trailer file cannot be opened: the job goes without it.
      {"@HDR", "HEADER\nbody"},
      {"@TAIL", "bodyTRAILER\n"},
  };
  for (const Case& c : cases) {
    const uint32_t number = PrintServer::Print(ann, c.resource, "body");
    bool found = false;
    for (const SpooledJob& job : SpooledJobs()) {
      if (job.id != number) continue;
      found = true;
      EXPECT_EQ(job.data, c.expected) << c.resource;
    }
    EXPECT_TRUE(found) << c.resource;
  }
}

TEST_F(PrintJobs, AnOpenThatCannotPrintHereIsRefused) {
  struct Case {
    const char* resource;
    Status expected;
  };
  const Case cases[] = {
      {"DATA", ERROR_INVALID_PARAMETER},  // not a printer
      {"@NOPORT", ERROR_PATH_NOT_FOUND},  // no queue prints to its port
      {"@NOSUCH", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    core::SXB sxb = PrintServer::Request(4, ann);
    sxb.print.resourceName = c.resource;
    sxb.print.copies = 1;
    EXPECT_EQ(PrintServer::Send(sxb), c.expected) << c.resource;
    EXPECT_EQ(sxb.print.hJob, 0u) << c.resource;
  }
  EXPECT_THAT(SpooledJobs(), IsEmpty());
}

TEST_F(PrintJobs, AnAliasOfAnotherServersPrinterSendsTheClientThere) {
  core::SXB sxb = PrintServer::Request(4, ann);
  sxb.print.resourceName = "@FAR";
  sxb.print.copies = 1;
  EXPECT_EQ(PrintServer::Send(sxb), ERROR_NO_MORE_FILES);
  EXPECT_NE(sxb.dwFlags & core::sxb_flag::kOtherServer, 0u);
  EXPECT_STREQ(static_cast<const char*>(sxb.pScratch), "\\\\OTHER\\@LASER");
  EXPECT_EQ(sxb.print.hJob, 0u);
  EXPECT_THAT(SpooledJobs(), IsEmpty()) << "never the local printer";
}

TEST_F(PrintJobs, AJobHandleServesOnlyTheConnectionThatOpenedIt) {
  const uint32_t job = PrintServer::Open(ann, "@LASER");
  ASSERT_NE(job, 0u);
  EXPECT_EQ(PrintServer::Write(bob, job, "not mine"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(PrintServer::Close(bob, job), ERROR_INVALID_HANDLE);
  // A handle of another kind is no job either.
  EXPECT_EQ(PrintServer::Write(ann, ann, "x"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(PrintServer::Write(ann, job, "mine"), NO_ERROR);
  EXPECT_EQ(PrintServer::Close(ann, job), NO_ERROR);
  const std::vector<SpooledJob> jobs = SpooledJobs();
  ASSERT_THAT(jobs, SizeIs(1));
  EXPECT_EQ(jobs[0].data, "mine");
  EXPECT_EQ(jobs[0].user, "ANN");
}

TEST_F(PrintJobs, AHangUpEndsTheJobWhileTheConnectionStillStands) {
  const uint32_t job = PrintServer::Open(ann, "@TAIL");
  ASSERT_NE(job, 0u);
  EXPECT_EQ(PrintServer::Write(ann, job, "cut off"), NO_ERROR);
  EXPECT_EQ(PrintServer::Disconnect(ann), NO_ERROR);
  const std::vector<SpooledJob> jobs = SpooledJobs();
  ASSERT_THAT(jobs, SizeIs(1));
  // The trailer is read with the connection's rights, so the connection was still there.
  EXPECT_EQ(jobs[0].data, "cut offTRAILER\n");
  EXPECT_THAT(PrintServer::Notices({"NSAUDIT 5"}),
              ElementsAre("NSAUDIT 5" + Sent(ann, 7, "@TAIL")));
}

TEST_F(PrintJobs, AFailedEndOfTheJobIsTheCloseResult) {
  const uint32_t job = PrintServer::Open(ann, "@LASER");
  ASSERT_NE(job, 0u);
  EXPECT_EQ(PrintServer::Write(ann, job, "lost"), NO_ERROR);
  // The queue's directory goes while the job spools: the spooler cannot record its end.
  std::filesystem::remove_all(PrintServer::HostPath("machine/spool/LPT2Q"));
  EXPECT_NE(PrintServer::Close(ann, job), NO_ERROR);
  EXPECT_THAT(PrintServer::Notices({"NSAUDIT", "NSNOTIFY"}), IsEmpty()) << "nothing was sent";
  EXPECT_EQ(PrintServer::Close(ann, job), ERROR_INVALID_HANDLE)
      << "the handle is closed all the same";
}

TEST_F(PrintJobs, SwitchingPrintingOffEndsTheOpenJobsFirst) {
  const uint32_t job = PrintServer::Open(ann, "@LASER");
  ASSERT_NE(job, 0u);
  EXPECT_EQ(PrintServer::Write(ann, job, "half"), NO_ERROR);
  EXPECT_EQ(core::DoPrintRequest(nullptr, config::kPrintStop), NO_ERROR);
  const std::vector<SpooledJob> jobs = SpooledJobs();
  ASSERT_THAT(jobs, SizeIs(1));
  EXPECT_EQ(jobs[0].data, "half");
  EXPECT_THAT(PrintServer::Notices({"NSAUDIT 5"}),
              ElementsAre("NSAUDIT 5" + Sent(ann, 4, "@LASER")));
  // Nothing of the freed module is left for the connection to call at its close.
  EXPECT_EQ(PrintServer::Disconnect(ann), NO_ERROR);
  // The next request loads the module afresh.
  EXPECT_EQ(PrintServer::Print(bob, "@LASER", "again") != 0, true);
  EXPECT_THAT(SpooledJobs(), SizeIs(2));
}

TEST_F(PrintJobs, SetQueueEntryChangesTheJobBeforeItIsSpooled) {
  const uint32_t job = PrintServer::Open(ann, "@LASER");
  ASSERT_NE(job, 0u);
  core::SXB set = PrintServer::Request(9, ann);
  set.print.hJob = job;
  set.print.comment = "Quarterly report";
  set.print.copies = 2;
  EXPECT_EQ(PrintServer::Send(set), NO_ERROR);
  core::SXB other = PrintServer::Request(9, bob);
  other.print.hJob = job;
  other.print.comment = "not yours";
  EXPECT_EQ(PrintServer::Send(other), ERROR_INVALID_HANDLE);
  core::SXB extended = PrintServer::Request(12, ann);
  extended.print.hJob = job;
  std::memcpy(extended.print.spooledFile.data(), "X.SPL", 5);
  EXPECT_EQ(PrintServer::Send(extended), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(PrintServer::Write(ann, job, "data"), NO_ERROR);
  EXPECT_EQ(PrintServer::Close(ann, job), NO_ERROR);
  const std::vector<SpooledJob> jobs = SpooledJobs();
  ASSERT_THAT(jobs, SizeIs(1));
  EXPECT_EQ(jobs[0].document, "Quarterly report");
  EXPECT_EQ(jobs[0].processorParameters, "COP=2");
}

TEST_F(PrintJobs, ClientsPrintAtOnceWhileOthersAskTheQueue) {
  constexpr int kClients = 6;
  constexpr int kPieces = 40;
  std::atomic<bool> done{false};
  std::thread asker([&] {
    while (!done) {
      std::array<uint8_t, 166> reply{};
      core::SXB sxb = PrintServer::Request(11, bob);
      sxb.print.reply = reply.data();
      const Status status = PrintServer::Send(sxb);
      EXPECT_TRUE(status == NO_ERROR || status == ERROR_NO_MORE_FILES) << status;
    }
  });
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([i] {
      const uint32_t connection = PrintServer::LoggedIn("ANN");
      const uint32_t job = PrintServer::Open(connection, "@LASER");
      for (int piece = 0; piece < kPieces; ++piece) {
        EXPECT_EQ(PrintServer::Write(connection, job, Concat(std::to_string(i), ";")), NO_ERROR);
      }
      // Half of them hang up instead of closing.
      EXPECT_EQ(
          i % 2 == 0 ? PrintServer::Close(connection, job) : PrintServer::Disconnect(connection),
          NO_ERROR);
    });
  }
  for (std::thread& client : clients) client.join();
  done = true;
  asker.join();
  const std::vector<SpooledJob> jobs = SpooledJobs();
  ASSERT_THAT(jobs, SizeIs(kClients));
  std::vector<std::string> data;
  data.reserve(jobs.size());
  for (const SpooledJob& job : jobs) data.push_back(job.data);
  std::vector<std::string> expected;
  expected.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    std::string one;
    for (int piece = 0; piece < kPieces; ++piece) one += Concat(std::to_string(i), ";");
    expected.push_back(one);
  }
  EXPECT_THAT(data, ::testing::UnorderedElementsAreArray(expected));
  EXPECT_THAT(PrintServer::Notices({"NSAUDIT 5"}), SizeIs(kClients));
}

TEST_F(PrintJobs, FunctionsBeforeTheStartAndUnknownFunctionsAreLogged) {
  Result<os2::HMODULE> module = os2::DosLoadModule("NSPRINT");
  ASSERT_TRUE(module.ok());
  Result<config::DoPrintRqFn> entry = os2::QueryProc<config::DoPrintRqFn>(*module, 2);
  ASSERT_TRUE(entry.ok());
  core::SXB sxb{};
  sxb.dwClass = core::kSxbPrint;
  // The core's resources asked the module already, which loaded and started it.
  sxb.dwFunction = 2;
  EXPECT_EQ((*entry)(&sxb), 0u);
  sxb.dwFunction = 8;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ((*entry)(&sxb), 0x4000001u);
  sxb.dwFunction = 1;
  EXPECT_EQ((*entry)(&sxb), 0u);
  sxb.dwFunction = 24;
  EXPECT_EQ((*entry)(&sxb), 0x4000001u);
  sxb.dwFunction = 0;
  EXPECT_EQ((*entry)(&sxb), 0x4000001u);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(printed, ::testing::HasSubstr("PRINT, Line 589"));
  EXPECT_THAT(printed, ::testing::HasSubstr("PRINT, Line 595"));
  EXPECT_EQ(os2::DosFreeModule(*module), NO_ERROR);
}

}  // namespace
}  // namespace qm::test
