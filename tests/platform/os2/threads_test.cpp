/*
 * Checks threads, the critical section, priorities, exit codes and exit lists against real threads
 * and child processes. The thread tests share state with their threads through captured atomics,
 * and wait for each thread before those locals go out of scope. The exit-list tests run a helper
 * program over a pipe and compare both what it printed and how it ended.
 */
#include "platform/os2/threads.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cstdio>

#include "tests/platform/os2/child_rig.h"

namespace qm::os2 {
namespace {

TEST(Threads, AreWaitedForOneByOneOrAny) {
  EXPECT_EQ(CurrentThreadId(), 1u);
  std::atomic<bool> release{false};
  std::atomic<TID> seen{0};
  // This thread cannot end before `release` is set, which leaves the second thread as the only one
  // that the wait for any thread can collect.
  Result<TID> held = StartThread([&] {
    seen = CurrentThreadId();
    while (!release) DosSleep(1);
  });
  ASSERT_TRUE(held.ok());
  EXPECT_GE(*held, 2u);
  std::atomic<int> flag{0};
  Result<TID> quick =
      DosCreateThread([](void* argument) { *static_cast<std::atomic<int>*>(argument) = 1; }, &flag);
  ASSERT_TRUE(quick.ok());

  // An id of 0 asks for any thread, and the wait writes back the id of the one that ended.
  TID any = 0;
  ASSERT_EQ(DosWaitThread(&any, kWaitForIt), NO_ERROR);
  EXPECT_EQ(any, *quick);
  EXPECT_EQ(flag, 1);
  TID still = *held;
  EXPECT_EQ(DosWaitThread(&still, kNoWait), ERROR_THREAD_NOT_TERMINATED);
  release = true;
  ASSERT_EQ(DosWaitThread(&still, kWaitForIt), NO_ERROR);
  EXPECT_EQ(seen, *held);

  // Each ended thread is waited for once; the caller is never waited for.
  EXPECT_EQ(DosWaitThread(&still, kWaitForIt), ERROR_INVALID_THREADID);
  TID self = CurrentThreadId();
  EXPECT_EQ(DosWaitThread(&self, kNoWait), ERROR_INVALID_THREADID);
  // Both threads have been collected by now, so even a wait for any thread has nothing to wait
  // for.
  any = 0;
  EXPECT_EQ(DosWaitThread(&any, kNoWait), ERROR_INVALID_THREADID);
}

TEST(Threads, DosExitEndsOnlyTheThread) {
  std::atomic<bool> after{false};
  Result<TID> tid = StartThread([&] {
    DosExit(kExitThread, 0);
    // Reached only if DosExit returns to its caller.
    after = true;
  });
  ASSERT_TRUE(tid.ok());
  TID waited = *tid;
  ASSERT_EQ(DosWaitThread(&waited, kWaitForIt), NO_ERROR);
  EXPECT_FALSE(after);
}

TEST(Threads, TheCriticalSectionIsARecursiveLock) {
  EXPECT_EQ(DosExitCritSec(), ERROR_NOT_OWNER);
  ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
  ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
  std::atomic<bool> inside{false};
  Result<TID> other = StartThread([&] {
    EXPECT_EQ(DosExitCritSec(), ERROR_NOT_OWNER);
    Ignore(DosEnterCritSec());
    inside = true;
    Ignore(DosExitCritSec());
  });
  ASSERT_TRUE(other.ok());
  // Gives the other thread time to arrive at the lock. It must still be blocked there, since this
  // thread has entered twice and not yet left.
  DosSleep(50);
  EXPECT_FALSE(inside);
  ASSERT_EQ(DosExitCritSec(), NO_ERROR);
  DosSleep(20);
  EXPECT_FALSE(inside);  // still held once
  ASSERT_EQ(DosExitCritSec(), NO_ERROR);
  TID tid = *other;
  ASSERT_EQ(DosWaitThread(&tid, kWaitForIt), NO_ERROR);
  EXPECT_TRUE(inside);
}

TEST(Threads, APriorityIsAHintThatNeverFails) {
  struct Case {
    uint32_t scope, priority_class;
    int32_t delta;
    uint32_t id;
  };
  // Unknown scopes and classes, an out-of-range delta and ids that name no thread here must all be
  // accepted.
  for (const Case& c :
       {Case{kScopeProcess, kPriorityForegroundServer, 0, 0},
        Case{kScopeProcessTree, kPriorityTimeCritical, 31, 0}, Case{kScopeThread, 99, -99, 0},
        Case{7, kPriorityIdle, 0, 12345}, Case{kScopeThread, kPriorityIdle, 0, 12345}}) {
    EXPECT_EQ(DosSetPriority(c.scope, c.priority_class, c.delta, c.id), NO_ERROR);
  }
  std::atomic<int> policy{-1};
  Result<TID> idle = StartThread([&] {
    // Done in a thread of its own, so the idle policy does not slow the thread that runs the
    // tests.
    Ignore(DosSetPriority(kScopeThread, kPriorityIdle, 0, 0));
    policy = ::sched_getscheduler(0);
  });
  ASSERT_TRUE(idle.ok());
  TID tid = *idle;
  ASSERT_EQ(DosWaitThread(&tid, kWaitForIt), NO_ERROR);
  EXPECT_EQ(policy, SCHED_IDLE);
}

TEST(Threads, ProgramExitCodesNeverTurnAFailureIntoSuccess) {
  // The low byte is kept: 0xFFFE gives 0xFE and 257 (0x101) gives 1. A nonzero code whose low byte
  // is 0, such as 0x2000000, gives 255 instead, as 0 would read as success.
  EXPECT_EQ(ProgramExitCode(0), 0);
  EXPECT_EQ(ProgramExitCode(0xFFFE), 0xFE);
  EXPECT_EQ(ProgramExitCode(257), 1);
  EXPECT_EQ(ProgramExitCode(0x2000000), 255);
}

// Runs QMTCHILD exit-list HOW, sends `signal` once it is ready, and gives what it printed
// after "ready" and its wait status.
std::pair<std::string, int> RunExitList(const std::string& how, int signal = 0) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return {};
  // The parent must close its own write end after this, or the read loop would never see the end
  // of the output.
  const pid_t child = testing::SpawnChild({"exit-list", how}, output[1]);
  ::close(output[1]);
  std::string printed;
  if (testing::ReadLine(output[0]) == "ready") {
    if (signal) ::kill(child, signal);
    char piece[256];
    for (ssize_t count; (count = ::read(output[0], piece, sizeof piece)) > 0;) {
      printed.append(piece, static_cast<size_t>(count));
    }
  }
  ::close(output[0]);
  // Waiting comes after reading to the end, so a child that fills the pipe cannot block for ever.
  return {printed, testing::WaitStatus(child)};
}

TEST(ExitList, RunsInOrderHoweverTheProgramEnds) {
  auto [returned, returned_status] = RunExitList("return");
  EXPECT_EQ(returned, "early 0\nmiddle 0\nlate 0\n");
  EXPECT_TRUE(WIFEXITED(returned_status));
  EXPECT_EQ(WEXITSTATUS(returned_status), 5);

  auto [exited, exited_status] = RunExitList("exit");
  EXPECT_EQ(exited, "early 0\nmiddle 0\nlate 0\n");
  EXPECT_EQ(WEXITSTATUS(exited_status), 255);  // 0x200 failed

  // The number after each name is 3 here rather than 0, and the child must still die of the signal
  // itself, so that its parent sees the true cause.
  for (const int signal : {SIGTERM, SIGINT}) {
    auto [killed, killed_status] = RunExitList("signal", signal);
    EXPECT_EQ(killed, "early 3\nmiddle 3\nlate 3\n");
    ASSERT_TRUE(WIFSIGNALED(killed_status));
    EXPECT_EQ(WTERMSIG(killed_status), signal);
  }

  // A program that handles the signal ends itself, and its exit list runs as for a return.
  auto [handled, handled_status] = RunExitList("handled", SIGTERM);
  EXPECT_EQ(handled, "early 0\nmiddle 0\nlate 0\n");
  EXPECT_EQ(WEXITSTATUS(handled_status), 7);
}

}  // namespace
}  // namespace qm::os2
