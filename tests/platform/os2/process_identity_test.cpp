#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/os2/threads.h"

namespace qm::os2 {
namespace {

// The token lasts while the process runs and goes with it, reaped or not.
TEST(ProcessStartToken, LastsWhileTheProcessRuns) {
  const uint64_t own = ProcessStartToken(CurrentProcessId());
  EXPECT_NE(own, 0u);
  EXPECT_EQ(ProcessStartToken(CurrentProcessId()), own);
  EXPECT_EQ(ProcessStartToken(0), 0u);

  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  const uint64_t token = ProcessStartToken(static_cast<PID>(child));
  EXPECT_NE(token, 0u);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  // Killed, not yet reaped: a zombie has ended.
  for (int i = 0; i < 100 && ProcessStartToken(static_cast<PID>(child)) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ProcessStartToken(static_cast<PID>(child)), 0u);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(ProcessStartToken(static_cast<PID>(child)), 0u);
}

}  // namespace
}  // namespace qm::os2
