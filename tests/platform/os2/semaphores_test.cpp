/*
 * Exercises event and mutex semaphores between threads and between processes, by name and by
 * handle. Waits carry time limits wherever a failure might otherwise hang the test, and child
 * processes report by exit status. Much of it concerns ownership and lifetime: a mutex belongs to
 * a thread, a semaphore lives until its last close, and the death of a thread or process must free
 * what it held. A request that answers ERROR_SEM_OWNER_DIED has still obtained the mutex, so the
 * tests release it afterwards.
 */
#include "platform/os2/semaphores.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "tests/platform/os2/ipc_rig.h"

namespace qm::os2 {
namespace {

using SemaphoreTest = IpcTest;

TEST_F(SemaphoreTest, EventCountsPostsAndReports) {
  HEV event = 0;
  ASSERT_EQ(DosCreateEventSem("", &event, 0, false), NO_ERROR);
  uint32_t count = 99;
  EXPECT_EQ(DosWaitEventSem(event, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
  // Resetting an event that is not posted is reported as an error of its own kind, and so is the
  // second post below.
  EXPECT_EQ(DosResetEventSem(event, &count), ERROR_ALREADY_RESET);
  EXPECT_EQ(DosPostEventSem(event), NO_ERROR);
  // The post is counted in spite of the error code: the query that follows gives 2.
  EXPECT_EQ(DosPostEventSem(event), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosQueryEventSem(event, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  // A wait on a posted event returns at once and does not use up the post, so the reset still
  // reports both.
  EXPECT_EQ(DosWaitEventSem(event, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosResetEventSem(event, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  const auto start = Clock::now();
  // Times out only because the reset cleared the event; had the posts remained, it would return at
  // once.
  EXPECT_EQ(DosWaitEventSem(event, 100), ERROR_TIMEOUT);
  EXPECT_GE(MillisecondsSince(start), 100);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(event), ERROR_INVALID_HANDLE);
}

TEST_F(SemaphoreTest, PostReleasesEveryWaiterEvenWhenResetAtOnce) {
  HEV event = 0;
  ASSERT_EQ(DosCreateEventSem("", &event, 0, false), NO_ERROR);
  std::atomic<int> started = 0;
  std::atomic<int> released = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      ++started;
      // With a limit of ten seconds, a waiter that missed the post shows up as a count below 4 and
      // not as a hang.
      if (DosWaitEventSem(event, 10000) == NO_ERROR) ++released;
    });
  }
  while (started < 4) std::this_thread::yield();
  // `started` rises just before a thread waits, not once it is waiting, so the threads get a
  // little longer to go to sleep in the call.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // An event with waiters cannot be closed, which also shows that somebody is waiting by now.
  EXPECT_EQ(DosCloseEventSem(event), ERROR_SEM_BUSY);
  uint32_t count = 0;
  EXPECT_EQ(DosPostEventSem(event), NO_ERROR);
  // The event may be reset again before a waiter gets to run. Each one must still return success,
  // so it cannot merely look at the event's state on waking.
  EXPECT_EQ(DosResetEventSem(event, &count), NO_ERROR);
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released, 4);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

TEST_F(SemaphoreTest, NamesAreCheckedAndUnique) {
  HEV event = 0;
  HMTX mutex = 0;
  EXPECT_EQ(DosCreateEventSem("\\QUEUES\\X", &event, 0, false), ERROR_INVALID_NAME);
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\NONE", &event), ERROR_SEM_NOT_FOUND);
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\Ready", &event, 0, false), NO_ERROR);
  HEV again = 0;
  EXPECT_EQ(DosCreateEventSem("\\sem32\\READY", &again, 0, false), ERROR_DUPLICATE_NAME);
  // Events and mutexes draw on one set of names, and case makes no difference, so the event above
  // blocks this mutex.
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\READY", &mutex, 0, false), ERROR_DUPLICATE_NAME);
  // Opening in the same process counts, and gives the same handle.
  ASSERT_EQ(DosOpenEventSem("\\SEM32\\ready", &again), NO_ERROR);
  EXPECT_EQ(again, event);
  // Created once and opened once, the event needs two closes. After this first one the post below
  // still works.
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(event), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
  // Once closed everywhere, the name is free.
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\READY", &again), ERROR_SEM_NOT_FOUND);
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\READY", &mutex, 0, false), NO_ERROR);
  // The name is in use again, but by a mutex, and opening it as an event does not find it.
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\READY", &again), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
}

TEST_F(SemaphoreTest, EventPostedFromAnotherProcessByNameAndByHandle) {
  HEV named = 0;
  HEV unnamed = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\TIMER", &named, 0, false), NO_ERROR);
  // DC_SEM_SHARED is what allows another process to open this event by its handle.
  ASSERT_EQ(DosCreateEventSem("", &unnamed, DC_SEM_SHARED, false), NO_ERROR);
  const pid_t child = StartChild([&] {
    HEV by_name = 0;
    // The open call takes the handle to look for from this variable, so it has to be set
    // beforehand.
    HEV by_handle = unnamed;
    if (DosOpenEventSem("\\SEM32\\TIMER", &by_name) != NO_ERROR) return 1;
    if (DosOpenEventSem("", &by_handle) != NO_ERROR || by_handle != unnamed) return 2;
    usleep(50000);
    if (DosPostEventSem(by_name) != NO_ERROR) return 3;
    if (DosPostEventSem(by_handle) != NO_ERROR) return 4;
    return 0;
  });
  EXPECT_EQ(DosWaitEventSem(named, 10000), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(unnamed, 10000), NO_ERROR);
  EXPECT_EQ(WaitChild(child), 0);
  HEV private_event = 0;
  ASSERT_EQ(DosCreateEventSem("", &private_event, 0, false), NO_ERROR);
  const pid_t stranger = StartChild([&] {
    // An event made without DC_SEM_SHARED stays closed to another process, even when the handle is
    // passed with its top bit set.
    HEV h = private_event | 0x80000000;
    return DosOpenEventSem("", &h) == ERROR_INVALID_HANDLE ? 0 : 1;
  });
  EXPECT_EQ(WaitChild(stranger), 0);
  EXPECT_EQ(DosCloseEventSem(named), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(unnamed), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(private_event), NO_ERROR);
}

TEST_F(SemaphoreTest, MutexCountsRequestsOfItsOwner) {
  HMTX mutex = 0;
  // The last argument makes the creating thread the owner at once, so the request below is its
  // second and the count becomes 2.
  ASSERT_EQ(DosCreateMutexSem("", &mutex, 0, true), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), NO_ERROR);
  uint32_t pid = 0, tid = 0, count = 0;
  EXPECT_EQ(DosQueryMutexSem(mutex, &pid, &tid, &count), NO_ERROR);
  EXPECT_EQ(pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DosCloseMutexSem(mutex), ERROR_SEM_BUSY);

  std::thread other([&] {
    // Ownership goes by thread: another thread of the same process can neither release the mutex
    // nor obtain it.
    EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);
    EXPECT_EQ(DosRequestMutexSem(mutex, 50), ERROR_TIMEOUT);
  });
  other.join();
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  // Two requests were undone by two releases, so a third finds this thread no longer the owner.
  EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);
  std::thread taker([&] {
    EXPECT_EQ(DosRequestMutexSem(mutex, 1000), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  });
  taker.join();
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
}

TEST_F(SemaphoreTest, MutexExcludesContendingThreads) {
  HMTX mutex = 0;
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\COUNT", &mutex, 0, false), NO_ERROR);
  // A plain int, guarded by nothing but the mutex. If two threads got in together, increments
  // could be lost and the sum fall short of 4 times 2000.
  int total = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 2000; ++n) {
        ASSERT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), NO_ERROR);
        ++total;
        ASSERT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(total, 8000);
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
}

TEST_F(SemaphoreTest, MutexOfAnEndedThreadIsTakenOverWithOwnerDied) {
  HMTX mutex = 0;
  ASSERT_EQ(DosCreateMutexSem("", &mutex, 0, false), NO_ERROR);
  // The temporary thread ends while it owns the mutex, and join makes sure it has ended before the
  // next request.
  std::thread([&] { EXPECT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR); }).join();
  // Reports the dead owner and hands over the mutex in one step. After the release, the following
  // request gets a plain NO_ERROR, so the report is given once.
  EXPECT_EQ(DosRequestMutexSem(mutex, 1000), ERROR_SEM_OWNER_DIED);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
}

TEST_F(SemaphoreTest, NamedMutexHeldByAKilledProcessIsRecovered) {
  HMTX mutex = 0;
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\REGISTRY", &mutex, 0, false), NO_ERROR);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = StartChild([&] {
    HMTX own = 0;
    if (DosOpenMutexSem("\\SEM32\\REGISTRY", &own) != NO_ERROR) return 1;
    if (DosRequestMutexSem(own, SEM_INDEFINITE_WAIT) != NO_ERROR) return 2;
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) return 3;
    pause();
    return 0;
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // The child wrote its byte after obtaining the mutex, so this request must run into its limit.
  EXPECT_EQ(DosRequestMutexSem(mutex, 50), ERROR_TIMEOUT);
  uint32_t pid = 0;
  EXPECT_EQ(DosQueryMutexSem(mutex, &pid, nullptr, nullptr), NO_ERROR);
  EXPECT_EQ(pid, static_cast<uint32_t>(child));
  // Dead but not yet reaped, the owner still counts as gone.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  // The signal takes effect at some later moment, so the state is polled for about a second. The
  // check after the loop catches the case where the attempts ran out.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (DosQueryMutexSem(mutex, &pid, nullptr, nullptr) == ERROR_SEM_OWNER_DIED) break;
    usleep(1000);
  }
  EXPECT_EQ(DosQueryMutexSem(mutex, &pid, nullptr, nullptr), ERROR_SEM_OWNER_DIED);
  // Comes before WaitChild on purpose of the order: recovery must not depend on the parent having
  // collected the dead child.
  EXPECT_EQ(DosRequestMutexSem(mutex, 5000), ERROR_SEM_OWNER_DIED);
  // A child ended by a signal is reported as the negative signal number, apart from the exit
  // codes.
  EXPECT_EQ(WaitChild(child), -SIGKILL);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(SemaphoreTest, NameOfAKilledCreatorIsTakenByTheNext) {
  const pid_t child = StartChild([&] {
    HEV event = 0;
    if (DosCreateEventSem("\\SEM32\\MSGPOP", &event, 0, false) != NO_ERROR) return 1;
    // SIGKILL cannot be caught, so the child gets no chance to close the event or give up its
    // name.
    raise(SIGKILL);
    return 0;
  });
  EXPECT_EQ(WaitChild(child), -SIGKILL);
  HEV event = 0;
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\MSGPOP", &event), ERROR_SEM_NOT_FOUND);
  // Created already posted, so the wait below succeeds with no time to wait. It also shows that
  // nothing of the dead creator's unposted event remains.
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\MSGPOP", &event, 0, true), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(event, 0), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

}  // namespace
}  // namespace qm::os2
