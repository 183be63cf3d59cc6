#pragma once

#include <cstdint>
#include <functional>

#include "base/status.h"

// Threads, the process's critical section, priorities, and the exit list that runs when a
// program ends.
//
// Threads run on the host's stacks: a stack size is not used. All calls are thread-safe.
namespace qm::os2 {

using TID = uint32_t;
using PID = uint32_t;

using ThreadFunction = void (*)(void* argument);

// Starts `function(argument)` on a new thread. Thread ids count up from 2 (the process's first
// thread is 1) and are not reused. `flags` and `stack_size` are not used.
Result<TID> DosCreateThread(ThreadFunction function, void* argument, uint32_t flags = 0,
                            uint32_t stack_size = 0);
// The same for the machine's own code, with any callable.
Result<TID> StartThread(std::function<void()> body);

enum WaitOption : uint32_t { kWaitForIt = 0, kNoWait = 1 };
// Waits until thread `*tid` has ended; with `*tid` 0, until any thread started here has ended,
// whose id `*tid` then receives. An ended thread is waited for once (of the ended threads that
// nobody waits for, the newest 1024 are remembered). ERROR_INVALID_THREADID for
// a thread that was not started here, is waited for already, or is the caller;
// ERROR_THREAD_NOT_TERMINATED for kNoWait while it runs.
Status DosWaitThread(TID* tid, uint32_t option);

// Sleeps; 0 gives the processor to another thread.
void DosSleep(uint32_t milliseconds);

// The calling thread's id: 1 for the process's first thread, the id from DosCreateThread for
// the threads started here, and an id of its own, given on first asking, for any other thread.
TID CurrentThreadId();
PID CurrentProcessId();
// Tells one run of a process from a later one that has been given the same id: a nonzero token
// while process `pid` runs, the same for as long as it runs, and 0 once no process has the id
// or its process has ended (also while it waits to be reaped). Any process of the host may be
// asked about.
uint64_t ProcessStartToken(PID pid);

// The process's critical section is an ordinary lock, recursive, that code regions take: other
// threads go on running and are kept out only of the regions that take it too. (Stopping every
// other thread of the process has no safe counterpart on the host; the regions that need the
// section, such as a reload of the configuration or a write of the error log, need only one
// another kept out.) ERROR_NOT_OWNER when the calling thread does not hold it.
Status DosEnterCritSec();
Status DosExitCritSec();

enum PriorityScope : uint32_t { kScopeProcess = 0, kScopeProcessTree = 1, kScopeThread = 2 };
enum PriorityClass : uint32_t {
  kPriorityNoChange = 0,
  kPriorityIdle = 1,
  kPriorityRegular = 2,
  kPriorityTimeCritical = 3,
  kPriorityForegroundServer = 4,
};
// A hint that never fails. The idle class puts a thread (scope thread; `id` 0 is the caller)
// into the host's idle scheduling, so that it runs only when nothing else would; the regular
// class takes it out again where the host allows that (an unprivileged process may not leave
// idle scheduling: the thread then stays idle). All else is ignored.
Status DosSetPriority(uint32_t scope, uint32_t priority_class, int32_t delta, uint32_t id);

// The exit list: routines that run, lowest order code first, once, when the program ends: by
// DosExit, by a return from main (as std::exit does), or by SIGTERM or SIGINT once the program
// has called HandleTerminationSignals. A routine receives why the program ends; its return
// stands for DosExitList(kExitListDone).
enum TerminationCode : uint32_t {
  kTerminationExit = 0,
  kTerminationHardError = 1,
  kTerminationTrap = 2,
  kTerminationKill = 3,
  kTerminationException = 4,
};
using ExitRoutine = void (*)(uint32_t termination);
enum ExitListAction : uint32_t { kExitListAdd = 1, kExitListRemove = 2, kExitListDone = 3 };
// `order_and_action`: the action in the low byte, and for kExitListAdd the order code (0 to
// 255) in the next one. Adding a routine twice moves it to its new order. ERROR_INVALID_PARAMETER
// for another action, no routine, or removing a routine that is not on the list.
Status DosExitList(uint32_t order_and_action, ExitRoutine routine);

enum ExitAction : uint32_t { kExitThread = 0, kExitProcess = 1 };
// kExitProcess (and kExitThread on thread 1) runs the exit list, flushes the C streams and ends
// the process with ProgramExitCode(result) at once: other threads stop where they are and
// static objects are not destroyed. kExitThread on another thread ends that thread.
[[noreturn]] void DosExit(uint32_t action, uint32_t result);

// The host's exit status for a program's result: its low byte, except that a failure whose low
// byte is 0 gives 255, so that a failure never reads as success. A main returns this.
int ProgramExitCode(uint32_t result);

// Makes SIGTERM and SIGINT end the program in order. Call it first in main, before any thread
// starts: the two signals are then blocked in every thread and taken by one thread of this
// layer. On the first signal `on_signal`, when given, runs on that thread and the program is
// expected to end itself (a main that returns runs the exit list). Without it, or on a second
// signal, the exit list runs with kTerminationKill and the process ends by the signal, as the
// host reports a killed process. Children started through this layer get the signals back.
void HandleTerminationSignals(std::function<void(int signal)> on_signal = {});

}  // namespace qm::os2
