// Shutting the server down from another process of the machine, and what a killed server
// leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/control_pipe.h"
#include "platform/os2/pipes.h"
#include "server/core/daemon/daemon.h"
#include "server/core/kernel/kernel_info.h"

namespace qm::core {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A QMTDAEMON process whose standard output the test reads.
class Child {
 public:
  explicit Child(std::vector<std::string> arguments) {
    const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "QMTDAEMON");
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    output_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait(milliseconds(5000));
    }
    if (output_ >= 0) close(output_);
  }

  pid_t pid() const { return pid_; }
  void Kill() { kill(pid_, SIGKILL); }

  // The exit code, or -1 when it has not ended in time (or ended by a signal).
  int Wait(milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  // What it printed: "flags F minutes M".
  uint32_t Flags() {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(output_, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    std::istringstream in(text);
    std::string word;
    uint32_t flags = 0xFFFFFFFF;
    in >> word >> flags;
    return word == "flags" ? flags : 0xFFFFFFFF;
  }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
};

struct StatusAnswer {
  Status status = NO_ERROR;
  ServerStatus reply{};
};

StatusAnswer AskStatus() {
  StatusAnswer answer;
  const ControlPipeRequest request{.command = kControlStatus};
  uint32_t count = 0;
  answer.status = os2::DosCallNPipe(kControlPipeName, BytesOf(request),
                                    MutableBytesOf(answer.reply), &count, kControlPipeTimeoutMs);
  return answer;
}

uint32_t Ask(uint32_t command, uint32_t argument) {
  const ControlPipeRequest request{.command = command, .argument = argument};
  Le32 reply;
  uint32_t count = 0;
  EXPECT_EQ(os2::DosCallNPipe(kControlPipeName, BytesOf(request), MutableBytesOf(reply), &count,
                              kControlPipeTimeoutMs),
            NO_ERROR);
  return reply;
}

// Waits until the server answers on its control pipe.
bool Answers() {
  const Clock::time_point deadline = Clock::now() + milliseconds(10000);
  while (Clock::now() < deadline) {
    if (AskStatus().status == NO_ERROR) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

constexpr uint32_t kDown = shutdown_flag::kPending | shutdown_flag::kTerminating;
constexpr auto kPromptly = milliseconds(5000);

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetKernelInfo(); }
};

TEST_F(ProcessTest, RemoveFromAnotherProcessEndsTheRunningServerAnnounced) {
  Child server({"serve"});
  ASSERT_TRUE(Answers());
  Child remove({"remove", "0"});
  EXPECT_EQ(remove.Wait(kPromptly), 0);
  // The request went to the server: the removing process did not go down itself.
  EXPECT_EQ(remove.Flags() & shutdown_flag::kTerminating, 0u);
  EXPECT_EQ(server.Wait(kPromptly), 0);
  EXPECT_EQ(server.Flags() & (kDown | shutdown_flag::kAnnounced),
            kDown | shutdown_flag::kAnnounced);
}

TEST_F(ProcessTest, QuietRemoveFromThisProcessEndsTheServerWithoutAnnouncing) {
  Child server({"serve"});
  ASSERT_TRUE(Answers());
  RemoveServerQuietly(0);
  EXPECT_EQ(pKernInfo->dwShutdownFlags.load() & shutdown_flag::kTerminating, 0u);
  EXPECT_EQ(server.Wait(kPromptly), 0);
  const uint32_t flags = server.Flags();
  EXPECT_EQ(flags & kDown, kDown);
  EXPECT_EQ(flags & shutdown_flag::kAnnounced, 0u);
}

TEST_F(ProcessTest, ACountdownFromAnotherProcessCanBeCancelledThroughThePipe) {
  Child server({"serve"});
  ASSERT_TRUE(Answers());
  Child remove({"remove", "3"});
  EXPECT_EQ(remove.Wait(kPromptly), 0);
  // The request is taken when the loop wakes.
  StatusAnswer status;
  for (int i = 0; i < 100; ++i) {
    status = AskStatus();
    if (status.status == NO_ERROR && status.reply.shutdown_seconds != kControlNoShutdown) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(status.reply.shutdown_seconds, 180u);
  EXPECT_EQ(Ask(kControlCancelShutdown, 0), 0u);
  EXPECT_EQ(AskStatus().reply.shutdown_seconds, kControlNoShutdown);
  EXPECT_EQ(server.Wait(milliseconds(200)), -1);  // still running

  Child quiet({"quiet", "0"});
  EXPECT_EQ(quiet.Wait(kPromptly), 0);
  EXPECT_EQ(server.Wait(kPromptly), 0);
}

TEST_F(ProcessTest, AKilledServerLeavesNothingThatStopsTheNextOne) {
  {
    Child first({"serve"});
    ASSERT_TRUE(Answers());
    first.Kill();
    EXPECT_EQ(first.Wait(kPromptly), -1);
  }
  Child second({"serve"});
  ASSERT_TRUE(Answers());
  Child remove({"remove", "0"});
  EXPECT_EQ(remove.Wait(kPromptly), 0);
  EXPECT_EQ(second.Wait(kPromptly), 0);
}

TEST_F(ProcessTest, RemoveWithoutARunningServerGoesDownInItsOwnProcess) {
  Child remove({"remove", "5"});
  EXPECT_EQ(remove.Wait(kPromptly), 0);
  EXPECT_EQ(remove.Flags() & (kDown | shutdown_flag::kAnnounced),
            kDown | shutdown_flag::kAnnounced);
}

// The processor time of a process, in clock ticks.
uint64_t ProcessorTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  uint64_t user = 0;
  uint64_t system = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return user + system;
}

TEST_F(ProcessTest, AnIdleServerUsesUnderOnePercentOfAProcessor) {
  Child server({"serve"});
  ASSERT_TRUE(Answers());
  const auto window = milliseconds(6000);
  const uint64_t before = ProcessorTicks(server.pid());
  std::this_thread::sleep_for(window);
  const uint64_t used = ProcessorTicks(server.pid()) - before;
  const auto ticks_per_second = static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
  // 1% of the window.
  EXPECT_LT(used * 100 * 1000, ticks_per_second * static_cast<uint64_t>(window.count()))
      << used << " ticks";
  RemoveServerQuietly(0);
  EXPECT_EQ(server.Wait(kPromptly), 0);
}

}  // namespace
}  // namespace qm::core
