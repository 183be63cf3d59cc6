#pragma once

#include <cstdint>

#include "base/status.h"
#include "platform/os2/semaphores.h"

// Timers that post an event semaphore: once (DosAsyncTimer) or every interval until stopped
// (DosStartTimer). One thread of the process runs them all, so a post comes a little after
// its time, never before; a repeating timer keeps its rhythm and does not drift.
//
// A timer belongs to the process that started it. Its handle is not reused by another
// process of the machine, so a handle that reaches another process (through shared memory)
// stops nothing there: DosStopTimer answers ERROR_TS_HANDLE. Every call is thread-safe.
namespace qm::os2 {

using HTIMER = uint32_t;

// `event` is an event semaphore open in this process (ERROR_TS_SEMHANDLE otherwise); the
// timer posts it and does not reset it. An interval of 0 is taken as 1 ms.
Status DosAsyncTimer(uint32_t milliseconds, HEV event, HTIMER* timer);
Status DosStartTimer(uint32_t milliseconds, HEV event, HTIMER* timer);
// Stops a repeating timer, or a one-shot timer that has not fired. ERROR_TS_HANDLE for a
// timer that has fired, was stopped, or is not this process's.
Status DosStopTimer(HTIMER timer);

}  // namespace qm::os2
