/*
 * Checks that timers post event semaphores on time, stop when told to and belong to the process
 * that started them. Elapsed time is only checked from below, because a busy machine may deliver a
 * post late but must never deliver it early.
 */
#include "platform/os2/timers.h"

#include <gmock/gmock.h>

#include "tests/platform/os2/ipc_rig.h"

namespace qm::os2 {
namespace {

using TimerTest = IpcTest;

TEST_F(TimerTest, RepeatingTimerKeepsPostingUntilStopped) {
  HEV event = 0;
  ASSERT_EQ(DosCreateEventSem("", &event, DC_SEM_SHARED, false), NO_ERROR);
  HTIMER timer = 0;
  const auto start = Clock::now();
  ASSERT_EQ(DosStartTimer(20, event, &timer), NO_ERROR);
  // The bound grows with the tick: the third post may come no sooner than 60 ms after the start.
  for (int tick = 1; tick <= 5; ++tick) {
    ASSERT_EQ(DosWaitEventSem(event, 5000), NO_ERROR);
    uint32_t posts = 0;
    ASSERT_EQ(DosResetEventSem(event, &posts), NO_ERROR);
    EXPECT_GE(MillisecondsSince(start), 20 * tick);
  }
  EXPECT_EQ(DosStopTimer(timer), NO_ERROR);
  EXPECT_EQ(DosStopTimer(timer), ERROR_TS_HANDLE);
  uint32_t posts = 0;
  // A last post may have landed between the final reset and the stop. It is cleared here, or the
  // wait below would succeed on it.
  Ignore(DosResetEventSem(event, &posts));
  // Stopped: no more posts.
  EXPECT_EQ(DosWaitEventSem(event, 100), ERROR_TIMEOUT);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

TEST_F(TimerTest, OneShotTimerPostsOnceAndIsGone) {
  HEV event = 0;
  ASSERT_EQ(DosCreateEventSem("", &event, 0, false), NO_ERROR);
  HTIMER timer = 0;
  EXPECT_EQ(DosAsyncTimer(10, 12345, &timer), ERROR_TS_SEMHANDLE);
  const auto start = Clock::now();
  ASSERT_EQ(DosAsyncTimer(50, event, &timer), NO_ERROR);
  ASSERT_EQ(DosWaitEventSem(event, 5000), NO_ERROR);
  EXPECT_GE(MillisecondsSince(start), 50);
  uint32_t posts = 0;
  EXPECT_EQ(DosResetEventSem(event, &posts), NO_ERROR);
  EXPECT_EQ(posts, 1u);
  EXPECT_EQ(DosWaitEventSem(event, 150), ERROR_TIMEOUT);
  // Once it has fired, a one-shot timer's handle is no longer valid.
  EXPECT_EQ(DosStopTimer(timer), ERROR_TS_HANDLE);

  // Stopped before it fires, it never posts.
  ASSERT_EQ(DosAsyncTimer(50, event, &timer), NO_ERROR);
  EXPECT_EQ(DosStopTimer(timer), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(event, 150), ERROR_TIMEOUT);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

TEST_F(TimerTest, AnotherProcessCanWakeTheTimerLoopButNotStopItsTimer) {
  HEV event = 0;
  ASSERT_EQ(DosCreateEventSem("", &event, DC_SEM_SHARED, false), NO_ERROR);
  HTIMER timer = 0;
  // With a minute to run, the timer cannot be what ends the five-second wait below; only the
  // child's post can.
  ASSERT_EQ(DosAsyncTimer(60000, event, &timer), NO_ERROR);
  // The child's exit code tells which step failed: 1 for the stop, 2 for the open, 3 for the post.
  const pid_t child = StartChild([&] {
    if (DosStopTimer(timer) != ERROR_TS_HANDLE) return 1;
    HEV shared = event;
    if (DosOpenEventSem("", &shared) != NO_ERROR) return 2;
    return DosPostEventSem(shared) == NO_ERROR ? 0 : 3;
  });
  EXPECT_EQ(DosWaitEventSem(event, 5000), NO_ERROR);
  EXPECT_EQ(WaitChild(child), 0);
  // Success here shows that the child's attempt left the timer in place.
  EXPECT_EQ(DosStopTimer(timer), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

}  // namespace
}  // namespace qm::os2
