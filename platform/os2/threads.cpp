/*
 * Keeps a table of started threads under one mutex and a list of exit routines under another.
 * StartThread adds a record, RunThread fills in the host id and marks the record ended when the
 * body finishes, and DosWaitThread sleeps on the shared condition until it can take such a record
 * out. DosExit, std::atexit and the signal thread all reach RunExitList, where only the first
 * caller runs the routines. HandleTerminationSignals has to come before other threads are created,
 * since they inherit its signal mask.
 */
#include "platform/os2/threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os2/remote.h"

namespace qm::os2 {
namespace {

pid_t HostThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The threads started here. An ended thread stays until it is waited for; of those that nobody
// waits for, the newest kKeptEnded are kept.
constexpr size_t kKeptEnded = 1024;
struct ThreadRecord {
  bool ended = false;
  // Stays 0 until the thread itself has stored its id in RunThread, so a reader must take 0 as not
  // known yet.
  pid_t host_id = 0;
};
// Guards the records and next_thread. Detached threads may still run, or end, while the process
// exits, so this is never destroyed: none of them can meet it gone.
struct ThreadSync {
  std::mutex mutex;
  std::condition_variable ended;
};
ThreadSync& Sync() {
  static auto* sync = new ThreadSync;
  return *sync;
}
TID next_thread = 2;
std::map<TID, ThreadRecord>& Threads() {
  static auto* threads = new std::map<TID, ThreadRecord>;
  return *threads;
}
std::deque<TID>& EndedUnwaited() {
  static auto* ended = new std::deque<TID>;
  return *ended;
}

// 0 means not assigned yet: RunThread sets it for threads started here, CurrentThreadId on first
// use for others.
thread_local TID current_thread = 0;

void MarkEnded(TID tid) {
  const std::lock_guard lock(Sync().mutex);
  auto found = Threads().find(tid);
  if (found == Threads().end()) return;
  found->second.ended = true;
  EndedUnwaited().push_back(tid);
  // With 1024 ended ids kept, the next one drops the oldest record, and a later wait for that id
  // gives ERROR_INVALID_THREADID.
  while (EndedUnwaited().size() > kKeptEnded) {
    Threads().erase(EndedUnwaited().front());
    EndedUnwaited().pop_front();
  }
  // Wakes all waiters, since they may be waiting for different threads.
  Sync().ended.notify_all();
}

struct Start {
  TID tid;
  std::function<void()> body;
};

void* RunThread(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  current_thread = start->tid;
  {
    const std::lock_guard lock(Sync().mutex);
    if (auto found = Threads().find(start->tid); found != Threads().end()) {
      found->second.host_id = HostThreadId();
    }
  }
  // Runs also when DosExit ends the thread early, as the host unwinds its stack.
  struct EndMark {
    TID tid;
    ~EndMark() { MarkEnded(tid); }
  } end_mark{start->tid};
  start->body();
  return nullptr;
}

// The process's critical section.
std::recursive_mutex critical_section;
thread_local uint32_t critical_depth = 0;

// The exit list, in the order of running.
struct ExitEntry {
  uint32_t order;
  ExitRoutine routine;
};
std::mutex exit_list_mutex;  // guards the list; not held while routines run
std::vector<ExitEntry>& ExitEntries() {
  static auto* entries = new std::vector<ExitEntry>;
  return *entries;
}
std::atomic<bool> exit_list_started{false};
bool at_exit_registered = false;

void RunExitList(uint32_t termination) {
  // Later calls return at once, so a routine that itself calls DosExit does not start the list
  // again.
  if (exit_list_started.exchange(true)) return;
  std::vector<ExitEntry> entries;
  {
    const std::lock_guard lock(exit_list_mutex);
    // Works on a copy, so that a routine may call DosExitList without deadlock; such a change no
    // longer affects this run.
    entries = ExitEntries();
  }
  for (const ExitEntry& entry : entries) entry.routine(termination);
}

void RunExitListAtExit() { RunExitList(kTerminationExit); }

[[noreturn]] void EndProcess(uint32_t result) {
  RunExitList(kTerminationExit);
  // _exit does not flush the C streams, so buffered output would be lost without this.
  std::fflush(nullptr);
  ::_exit(ProgramExitCode(result));
}

// The signals that end a program in order, and the thread that takes them.
std::function<void(int)>* signal_handler = nullptr;

sigset_t TerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

[[noreturn]] void EndBySignal(int signal) {
  RunExitList(kTerminationKill);
  std::fflush(nullptr);
  // Ended by the signal itself, so that the parent learns how the program ended.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
  // While blocked, the raised signal would only stay pending. Should it still not end the process,
  // the exit status is 128 plus its number, such as 143 for SIGTERM.
  const sigset_t signals = TerminationSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void TakeSignals() {
  const sigset_t signals = TerminationSignals();
  bool first = true;
  for (;;) {
    int signal = 0;
    if (::sigwait(&signals, &signal) != 0) continue;
    // A call that waits on another computer (a lock, a silent server) ends at once, so that
    // the program can end itself.
    CancelRemoteWaits();
    // Only the first signal goes to the handler; a second one, or the first when there is no
    // handler, ends the process below.
    if (first && signal_handler && *signal_handler) {
      first = false;
      (*signal_handler)(signal);
      continue;
    }
    EndBySignal(signal);
  }
}

}  // namespace

Result<TID> StartThread(std::function<void()> body) {
  if (!body) return ERROR_INVALID_PARAMETER;
  TID tid = 0;
  {
    const std::lock_guard lock(Sync().mutex);
    tid = next_thread++;
    // The record goes in before the thread exists, so that even a thread that ends immediately
    // finds it to mark. If creation fails the record is removed, but the id is not handed out
    // again.
    Threads().emplace(tid, ThreadRecord{});
  }
  auto start = std::make_unique<Start>(Start{tid, std::move(body)});
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int failed = ::pthread_create(&thread, &attributes, RunThread, start.get());
  ::pthread_attr_destroy(&attributes);
  if (failed != 0) {
    const std::lock_guard lock(Sync().mutex);
    Threads().erase(tid);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  static_cast<void>(start.release());  // the thread owns it now
  return tid;
}

Result<TID> DosCreateThread(ThreadFunction function, void* argument, uint32_t flags,
                            uint32_t stack_size) {
  static_cast<void>(flags), static_cast<void>(stack_size);
  if (!function) return ERROR_INVALID_PARAMETER;
  return StartThread([function, argument] { function(argument); });
}

Status DosWaitThread(TID* tid, uint32_t option) {
  if (!tid || option > kNoWait) return ERROR_INVALID_PARAMETER;
  // Asked before locking, because CurrentThreadId may take the same mutex, which is not recursive.
  const TID self = CurrentThreadId();
  std::unique_lock lock(Sync().mutex);
  if (*tid != 0) {
    if (*tid == self || !Threads().contains(*tid)) return ERROR_INVALID_THREADID;
  }
  // Searches anew after each wake-up, as another waiter may have taken the record meanwhile; with
  // no candidate left the answer is ERROR_INVALID_THREADID. With *tid 0 the lowest ended id is
  // taken, because the map is sorted.
  for (;;) {
    auto ended = Threads().end();
    bool any = false;
    for (auto it = Threads().begin(); it != Threads().end(); ++it) {
      if (*tid != 0 && it->first != *tid) continue;
      if (it->first == self) continue;
      any = true;
      if (it->second.ended) {
        ended = it;
        break;
      }
    }
    if (!any) return ERROR_INVALID_THREADID;
    if (ended != Threads().end()) {
      *tid = ended->first;
      auto& unwaited = EndedUnwaited();
      unwaited.erase(std::remove(unwaited.begin(), unwaited.end(), ended->first), unwaited.end());
      Threads().erase(ended);
      return NO_ERROR;
    }
    if (option == kNoWait) return ERROR_THREAD_NOT_TERMINATED;
    Sync().ended.wait(lock);
  }
}

void DosSleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TID CurrentThreadId() {
  if (current_thread == 0) {
    // On Linux the first thread's id equals the process id. Other threads draw from the same
    // counter as StartThread, so the ids differ, but they get no record and cannot be waited for.
    if (HostThreadId() == ::getpid()) {
      current_thread = 1;
    } else {
      const std::lock_guard lock(Sync().mutex);
      current_thread = next_thread++;
    }
  }
  return current_thread;
}

PID CurrentProcessId() { return static_cast<PID>(::getpid()); }

Status DosEnterCritSec() {
  critical_section.lock();
  ++critical_depth;
  return NO_ERROR;
}

Status DosExitCritSec() {
  // The depth is per thread and guards the unlock, which is undefined for a thread that does not
  // hold the mutex. Two enters need two exits.
  if (critical_depth == 0) return ERROR_NOT_OWNER;
  --critical_depth;
  critical_section.unlock();
  return NO_ERROR;
}

Status DosSetPriority(uint32_t scope, uint32_t priority_class, int32_t delta, uint32_t id) {
  static_cast<void>(delta);
  if (scope != kScopeThread) return NO_ERROR;
  if (priority_class != kPriorityIdle && priority_class != kPriorityRegular) return NO_ERROR;
  pid_t host_id = 0;  // the caller
  if (id != 0 && id != CurrentThreadId()) {
    const std::lock_guard lock(Sync().mutex);
    auto found = Threads().find(id);
    // A host id of 0 must not go further: sched_setscheduler would take it as the calling thread.
    if (found == Threads().end() || found->second.ended || found->second.host_id == 0) {
      return NO_ERROR;
    }
    host_id = found->second.host_id;
  }
  const sched_param parameters{};
  // Refused or not, it was a hint.
  static_cast<void>(::sched_setscheduler(
      host_id, priority_class == kPriorityIdle ? SCHED_IDLE : SCHED_OTHER, &parameters));
  return NO_ERROR;
}

Status DosExitList(uint32_t order_and_action, ExitRoutine routine) {
  const uint32_t action = order_and_action & 0xFF;
  if (action == kExitListDone) return NO_ERROR;
  if (!routine || (action != kExitListAdd && action != kExitListRemove)) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::lock_guard lock(exit_list_mutex);
  std::vector<ExitEntry>& entries = ExitEntries();
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const ExitEntry& entry) { return entry.routine == routine; });
  if (action == kExitListRemove) {
    if (found == entries.end()) return ERROR_INVALID_PARAMETER;
    entries.erase(found);
    return NO_ERROR;
  }
  if (found != entries.end()) entries.erase(found);
  // For 0x0501 the action is 1 and the order 5. In a list with orders 2, 5 and 9 the routine goes
  // in just before the 9.
  const uint32_t order = (order_and_action >> 8) & 0xFF;
  // After the routines of the same order that came before.
  auto place = std::find_if(entries.begin(), entries.end(),
                            [&](const ExitEntry& entry) { return entry.order > order; });
  entries.insert(place, {order, routine});
  if (!at_exit_registered) at_exit_registered = std::atexit(RunExitListAtExit) == 0;
  return NO_ERROR;
}

void DosExit(uint32_t action, uint32_t result) {
  // pthread_exit unwinds the stack, so EndMark in RunThread still marks a thread started here as
  // ended.
  if (action == kExitThread && CurrentThreadId() != 1) ::pthread_exit(nullptr);
  EndProcess(result);
}

int ProgramExitCode(uint32_t result) {
  if (result == 0) return 0;
  // A result of 256 has a low byte of 0 and gives 255; 258 gives 2.
  return (result & 0xFF) != 0 ? static_cast<int>(result & 0xFF) : 255;
}

void HandleTerminationSignals(std::function<void(int signal)> on_signal) {
  static std::once_flag once;
  std::call_once(once, [&] {
    signal_handler = new std::function<void(int)>(std::move(on_signal));
    // Blocked before the thread starts, so that it inherits the mask; sigwait needs the signals
    // blocked.
    const sigset_t signals = TerminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(TakeSignals).detach();
  });
}

}  // namespace qm::os2
