/*
 * Checks the error log through LogError: what is printed, what is appended to SrvError.Log, what
 * is returned, and whether the log library is in the process. The file is read from the test
 * machine's directory on the host, while the messages name it by its drive path. The clock is set
 * before each test so that the dated headers can be matched. The severity passed last decides
 * between logging, unloading and taking the server down.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/os2/files.h"
#include "platform/os2/semaphores.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/host/config/config.h"
#include "tests/server/core/gen/test_machine.h"

namespace qm::errlog {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const core::test::OwnMachine machine;

// A missing file gives an empty string, which the tests take as no entry written.
std::string LogText() {
  std::ifstream in(machine.directory() + "/c/SrvError.Log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the error log library is in the process now.
bool ErrorLogLoaded() {
  // The kernel lists the mapped libraries here, so the name disappears once the library is really
  // unmapped.
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/libNSERRLOG.so") != std::string::npos;
}

class ErrorLogTest : public ::testing::Test {
 protected:
  ErrorLogTest() {
    core::ResetKernelInfo();
    std::filesystem::remove(machine.directory() + "/c/SrvError.Log");
    // A known day and hour; the minutes and seconds run on.
    os2::DateTime day = core::GetDateTime();
    day.year = 2041;
    day.month = 3;
    day.day = 9;
    day.hours = 14;
    day.minutes = 5;
    // Starting at 14:05:00 leaves 55 minutes before the hour in the expected headers would change.
    day.seconds = 0;
    EXPECT_EQ(core::SetDateTime(day), NO_ERROR);
  }
  ~ErrorLogTest() override {
    // Unloading here lets the next test start without the library, as the first one asserts.
    static_cast<void>(config::LogError(0, nullptr, 0, core::kLogUnload));
    core::ResetKernelInfo();
  }

  // Runs `call` with standard output and error captured.
  template <typename Call>
  uint32_t Capturing(Call call) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const uint32_t result = call();
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    return result;
  }

  std::string out;
  std::string err;
};

// The dated header of one entry, at any minute and second of the hour.
::testing::Matcher<std::string> Entry(const std::string& line) {
  // The whole text must match, so anything before or after the one entry fails. The line passed in
  // is itself a pattern, hence the escaped brackets in the callers.
  return ::testing::MatchesRegex("------------------------ 3/9/2041 14:[0-9]+:[0-9]+ ---->>\n" +
                                 line + "\n");
}

TEST_F(ErrorLogTest, AFailureIsPrintedAndAppendedBehindItsDate) {
  EXPECT_FALSE(ErrorLogLoaded());
  EXPECT_EQ(Capturing([] { return config::LogError(5, "PRINT", 589, core::kLogGoOn); }), 5u);
  EXPECT_TRUE(ErrorLogLoaded());
  EXPECT_EQ(out, "\nError 5 (0x00000005), in PRINT, Line 589\n");
  EXPECT_EQ(err, "");
  EXPECT_THAT(LogText(), Entry("Error in PRINT - Line# 589, error:5 \\(0x00000005\\)"));

  // The core's LogError goes the same way, and a second entry follows the first.
  const std::string first = LogText();
  EXPECT_EQ(Capturing([] { return core::LogError(0x2000001, "ADMIN", 77); }), 0x2000001u);
  EXPECT_EQ(out, "\nError 33554433 (0x02000001), in ADMIN, Line 77\n");
  ASSERT_TRUE(LogText().starts_with(first));
  EXPECT_THAT(LogText().substr(first.size()),
              Entry("Error in ADMIN - Line# 77, error:33554433 \\(0x02000001\\)"));
}

TEST_F(ErrorLogTest, SeverityOneFreesTheLibraryAndAnUnknownOneAnswersOne) {
  EXPECT_EQ(config::LogError(0, nullptr, 0, core::kLogUnload), 0u);
  // Severity 4 is unknown: the answer is 1 and not the error 9, and nothing is printed or logged,
  // yet the library has been loaded by the call.
  EXPECT_EQ(Capturing([] { return config::LogError(9, "X", 1, 4); }), 1u);
  EXPECT_TRUE(ErrorLogLoaded());
  EXPECT_EQ(out, "");
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(config::LogError(0, nullptr, 0, core::kLogUnload), 0u);
  EXPECT_FALSE(ErrorLogLoaded());
  EXPECT_EQ(Capturing([] { return config::LogError(6, "FILEMOD", 3, core::kLogGoOn); }), 6u);
  EXPECT_TRUE(ErrorLogLoaded());
}

// The server goes down with an announced shutdown in three minutes, which wakes its timer loop.
TEST_F(ErrorLogTest, AFatalFailureIsLoggedAndRemovesTheServer) {
  os2::HEV timer_loop = 0;
  ASSERT_EQ(os2::DosCreateEventSem({}, &timer_loop, 0, false), NO_ERROR);
  core::pKernInfo->hevTimer = timer_loop;
  EXPECT_EQ(Capturing([] { return config::LogError(8, "DBASE", 840, core::kLogFatal); }), 8u);
  EXPECT_EQ(out, "!! FATAL ERROR !!\n\nError 8 (0x00000008), in DBASE, Line 840\n");
  EXPECT_THAT(LogText(), Entry("Error in DBASE - Line# 840, error:8 \\(0x00000008\\)"));
  const uint32_t flags = core::pKernInfo->dwShutdownFlags.load();
  EXPECT_NE(flags & core::shutdown_flag::kPending, 0u);
  EXPECT_NE(flags & core::shutdown_flag::kAnnounced, 0u);
  EXPECT_EQ(core::pKernInfo->dwShutdownMinutes.load(), 3u);
  // A wait of 0 ms returns at once, so NO_ERROR means the event was already posted by the
  // shutdown.
  EXPECT_EQ(os2::DosWaitEventSem(timer_loop, 0), NO_ERROR);
  // The kernel information lets go of the handle before it is closed, so that no later post
  // through it goes to a closed semaphore.
  core::pKernInfo->hevTimer = 0;
  EXPECT_EQ(os2::DosCloseEventSem(timer_loop), NO_ERROR);
}

TEST_F(ErrorLogTest, AReadOnlyLogIsReportedAndLeftAlone) {
  // The log must exist before it can be made read-only; its one entry is also the text that has to
  // survive.
  EXPECT_EQ(Capturing([] { return config::LogError(1, "GENOS", 2, core::kLogGoOn); }), 1u);
  const std::string before = LogText();
  ASSERT_EQ(os2::SetPathAttributes("C:\\SrvError.Log", os2::kAttrReadOnly), NO_ERROR);
  EXPECT_EQ(Capturing([] { return config::LogError(5, "PRINT", 589, core::kLogGoOn); }), 5u);
  EXPECT_EQ(out,
            "\nError 5 (0x00000005), in PRINT, Line 589\n"
            "The error log C:\\SrvError.Log cannot be written.\n");
  EXPECT_EQ(err, "Open file error: Permission denied\n");
  EXPECT_EQ(LogText(), before);
  ASSERT_EQ(os2::SetPathAttributes("C:\\SrvError.Log", os2::kAttrNormal), NO_ERROR);
}

// Threads log while the library is freed and loaded again, as a reload of the control directory
// does: every entry arrives whole, and none is lost.
TEST_F(ErrorLogTest, EntriesOfManyThreadsArriveWholeWhileTheLibraryIsFreed) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int n = 0; n < kEach; ++n) {
        EXPECT_EQ(config::LogError(1000 + t, "THREAD", n, core::kLogGoOn), 1000u + t);
      }
    });
  }
  // These unloads run while the threads log, and each must answer 0 even when a call is under way.
  for (int n = 0; n < 20; ++n) {
    EXPECT_EQ(config::LogError(0, nullptr, 0, core::kLogUnload), 0u);
    core::GenIdle(1);
  }
  for (std::thread& thread : threads) thread.join();
  static_cast<void>(::testing::internal::GetCapturedStdout());

  std::istringstream log(LogText());
  int entries = 0;
  // Lines are read in pairs, header then entry. A torn or lost line would shift the pairing and
  // fail a pattern, or change the final count of 8 x 25 = 200.
  for (std::string header, entry; std::getline(log, header) && std::getline(log, entry);) {
    EXPECT_THAT(header, ::testing::MatchesRegex("-+ 3/9/2041 14:[0-9]+:[0-9]+ ---->>"));
    // Codes 1000 to 1007 are 0x3E8 to 0x3EF, hence the two ranges for the last digit.
    EXPECT_THAT(entry, ::testing::MatchesRegex(
                           "Error in THREAD - Line# [0-9]+, error:100[0-7] \\(0x000003E[8-F]\\)"));
    ++entries;
  }
  EXPECT_EQ(entries, kThreads * kEach);
}

}  // namespace
}  // namespace qm::errlog
