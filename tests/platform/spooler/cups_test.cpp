// Printing through a real print service: a cupsd of the test's own, on loopback, whose one
// printer hands what it gets to a backend that appends it to a file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/host/fd.h"
#include "platform/spooler/despooler.h"
#include "platform/spooler/spooler.h"
#include "tests/platform/spooler/spool_rig.h"
#include "tests/support/print_service.h"

namespace qm::spooler {
namespace {

using testing::JobAt;
using testing::JobIds;
using testing::SpoolMachine;
using testing::Submit;

using test::PrintService;

// Polls every 50 milliseconds. The condition is tried before the clock is looked at, so one that
// holds already costs no wait, and false means that it failed at least once after the last sleep
// or at the start.
bool Eventually(const std::function<bool()>& condition, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class ThroughCups : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test's body from running, so a host without a
    // print service reports a skip and not a failure.
    if (const std::string why = PrintService::Unavailable(); !why.empty()) {
      GTEST_SKIP() << "the host lacks " << why << "; printing through the print service is not "
                   << "tested";
    }
    const std::string why = service_.Start();
    ASSERT_EQ(why, "") << service_.Log();
    // libcups finds its server here, in each thread that first asks.
    ::setenv("CUPS_SERVER", service_.server().c_str(), 1);
  }
  // The despooler stops first, while the machine and the print service it works with still exist.
  void TearDown() override { despooler_.reset(); }

  void StartDespooler() {
    Result<std::unique_ptr<Despooler>> started = Despooler::Start({});
    ASSERT_TRUE(started.ok()) << started.status();
    despooler_ = std::move(*started);
  }

  PrintService service_;
  // LPT1 leads to the printer that the service has, LPT2 to a name that it lacks.
  SpoolMachine machine_{{"LPT1 cups:TESTQ", "LPT2 cups:NOSUCHQ"}};
  std::unique_ptr<Despooler> despooler_;
};

TEST_F(ThroughCups, AJobArrivesByteForByteWithItsCopies) {
  std::string data = "%!PS-Adobe-3.0\r\n";
  // As 31 is odd, i * 31 runs through all 256 byte values in each 256 steps, zero and line ends
  // among them, so a text conversion on the way would show. With the 16 bytes of the header a copy
  // is 70016 bytes, and two are 140032.
  for (int i = 0; i < 70000; ++i) data += static_cast<char>(i * 31);
  const uint32_t job = Submit({.data = data, .processor_parameters = "COP=2"});
  ASSERT_NE(job, 0u);
  StartDespooler();
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q").empty(); })) << JobAt("LPT1Q", 0).status_text;
  // The job can leave the queue before the backend has written all of it, so the output is awaited
  // by itself. The comparison below then catches a byte too many or a changed one.
  ASSERT_TRUE(Eventually([&] { return service_.Printed().size() >= 2 * data.size(); }));
  EXPECT_TRUE(service_.Printed() == data + data) << service_.Printed().size();
}

TEST_F(ThroughCups, AQueueThatTheServiceLacksLeavesTheJobInError) {
  const uint32_t job = Submit({.queue = "LPT2Q", .data = "nowhere"});
  StartDespooler();
  // The failed job stays in its queue with both bits set.
  ASSERT_TRUE(Eventually([&] { return JobAt("LPT2Q", 0).status == (kJobPrinting | kJobError); }));
  EXPECT_EQ(JobAt("LPT2Q", 0).id, job);
  EXPECT_THAT(JobAt("LPT2Q", 0).status_text, ::testing::HasSubstr("NOSUCHQ"));
  EXPECT_EQ(service_.Printed(), "");
}

// A print service that takes the connection and never answers holds a job only until it is
// deleted, and the despooler stops at once.
TEST(SilentCups, HoldsAJobOnlyUntilItIsDeleted) {
  // The socket listens but nothing calls accept. The kernel completes the connection from the
  // backlog, so the client connects and then waits for an answer.
  const host::Fd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(silent.get(), 8), 0);
  // The port was bound as zero, which lets the kernel pick a free one; getsockname reads back
  // which.
  ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::setenv("CUPS_SERVER", Format("127.0.0.1:%u", ntohs(address.sin_port)).c_str(), 1);

  SpoolMachine machine({"LPT1 cups:TESTQ"});
  const uint32_t deleted = Submit({.data = "never answered"});
  Result<std::unique_ptr<Despooler>> despooler = Despooler::Start({});
  ASSERT_TRUE(despooler.ok());
  ASSERT_TRUE(Eventually([&] { return JobAt("LPT1Q", 0).status == kJobPrinting; }));
  // Half a second later the job must still be printing: silence alone does not put it in error.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobPrinting);
  ASSERT_EQ(SplDeleteJob("", "", deleted), NO_ERROR);
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q").empty(); }, 5));

  const uint32_t stopped = Submit({.data = "never answered either"});
  ASSERT_TRUE(Eventually([&] { return JobAt("LPT1Q", 0).status == kJobPrinting; }));
  const auto before = std::chrono::steady_clock::now();
  // Destroying the despooler has to end the wait for the service, and the job goes back to the
  // queue instead of being lost.
  despooler->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  EXPECT_EQ(JobAt("LPT1Q", 0).id, stopped);
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobQueued);
}

}  // namespace
}  // namespace qm::spooler
