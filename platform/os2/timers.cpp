#include "platform/os2/timers.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace qm::os2 {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  HEV event = 0;
  Clock::duration interval{};
  bool repeating = false;
  Clock::time_point due;
};

// The process's timers and the thread that fires them. Lock order: mutex only; posts happen
// outside it.
struct Timers {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<HTIMER, Timer> timers;
  uint32_t next_slot = 0;
  bool running = false;
};

Timers& TheTimers() {
  static Timers* timers = [] {
    auto* made = new Timers;
    // A child process starts without the timers, and without a thread to fire them.
    pthread_atfork([] { TheTimers().mutex.lock(); }, [] { TheTimers().mutex.unlock(); },
                   [] {
                     Timers& t = TheTimers();
                     t.timers.clear();
                     t.running = false;
                     t.mutex.unlock();
                   });
    return made;
  }();
  return *timers;
}

// Handles carry the process id above ten bits of slot, so no two processes of the machine
// hand out the same handle.
constexpr uint32_t kSlotBits = 10;
constexpr uint32_t kSlots = 1u << kSlotBits;

void Fire() {
  Timers& timers = TheTimers();
  std::unique_lock lock(timers.mutex);
  for (;;) {
    if (timers.timers.empty()) {
      timers.changed.wait(lock);
      continue;
    }
    auto soonest = timers.timers.begin();
    for (auto it = timers.timers.begin(); it != timers.timers.end(); ++it) {
      if (it->second.due < soonest->second.due) soonest = it;
    }
    const Clock::time_point now = Clock::now();
    if (soonest->second.due > now) {
      // A copy: the timer may be stopped, and its entry gone, while this thread sleeps.
      const Clock::time_point due = soonest->second.due;
      timers.changed.wait_until(lock, due);
      continue;
    }
    const HEV event = soonest->second.event;
    if (soonest->second.repeating) {
      Timer& timer = soonest->second;
      timer.due += timer.interval;
      // After a long stall the timer starts a new rhythm rather than firing in a burst.
      if (timer.due <= now) timer.due = now + timer.interval;
    } else {
      timers.timers.erase(soonest);
    }
    lock.unlock();
    // Posting a semaphore that is posted already, or was closed meanwhile, is no fault here.
    Ignore(DosPostEventSem(event));
    lock.lock();
  }
}

Status Start(uint32_t milliseconds, HEV event, HTIMER* handle, bool repeating) {
  uint32_t posts = 0;
  if (DosQueryEventSem(event, &posts) != NO_ERROR) return ERROR_TS_SEMHANDLE;
  Timers& timers = TheTimers();
  const std::lock_guard lock(timers.mutex);
  if (timers.timers.size() >= kSlots) return ERROR_TS_NOTIMER;
  const uint32_t base = static_cast<uint32_t>(::getpid()) << kSlotBits;
  HTIMER chosen = 0;
  do {
    chosen = base | timers.next_slot;
    timers.next_slot = (timers.next_slot + 1) % kSlots;
  } while (chosen == 0 || timers.timers.contains(chosen));

  const auto interval = std::chrono::milliseconds(std::max<uint32_t>(milliseconds, 1));
  timers.timers[chosen] = Timer{event, interval, repeating, Clock::now() + interval};
  if (!timers.running) {
    std::thread(Fire).detach();
    timers.running = true;
  }
  timers.changed.notify_one();
  *handle = chosen;
  return NO_ERROR;
}

}  // namespace

Status DosAsyncTimer(uint32_t milliseconds, HEV event, HTIMER* timer) {
  return Start(milliseconds, event, timer, false);
}

Status DosStartTimer(uint32_t milliseconds, HEV event, HTIMER* timer) {
  return Start(milliseconds, event, timer, true);
}

Status DosStopTimer(HTIMER timer) {
  Timers& timers = TheTimers();
  const std::lock_guard lock(timers.mutex);
  if (timers.timers.erase(timer) == 0) return ERROR_TS_HANDLE;
  timers.changed.notify_one();
  return NO_ERROR;
}

}  // namespace qm::os2
