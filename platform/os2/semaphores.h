#pragma once

#include <cstdint>
#include <string_view>

#include "base/owned.h"
#include "base/status.h"

// Event and mutex semaphores.
//
// A semaphore is private to its process, or shared: named ("\SEM32\..."), or created with
// DC_SEM_SHARED and opened elsewhere by its handle. Shared ones are per machine and reach
// every process of it; the handle of a shared semaphore is the same number in every process,
// so it may be stored in shared memory for another process to open. A shared semaphore lives
// while any process has it open; one left by a killed process is taken over by the next that
// creates its name.
//
// Handles are opened and closed per process: each open counts, and the semaphore goes away
// from the process with its last close. Every call is thread-safe.
namespace qm::os2 {

using HEV = uint32_t;
using HMTX = uint32_t;

constexpr uint32_t DC_SEM_SHARED = 0x01;
constexpr uint32_t SEM_INDEFINITE_WAIT = 0xFFFFFFFF;
constexpr uint32_t SEM_IMMEDIATE_RETURN = 0;

// `name` is empty for an unnamed semaphore. ERROR_DUPLICATE_NAME when a process of the machine
// has the name open, ERROR_INVALID_NAME for a name not under "\SEM32\".
Status DosCreateEventSem(std::string_view name, HEV* event, uint32_t attributes, bool posted);
// By name, or (with an empty name) by the shared handle in `*event`. ERROR_SEM_NOT_FOUND when
// no process has it open; ERROR_INVALID_HANDLE for a handle that is not a shared semaphore's.
Status DosOpenEventSem(std::string_view name, HEV* event);
// ERROR_SEM_BUSY while a thread of the process waits on it.
Status DosCloseEventSem(HEV event);
// Wakes every waiter. ERROR_ALREADY_POSTED when it was posted already (the post still counts),
// ERROR_TOO_MANY_POSTS past 65535 posts.
Status DosPostEventSem(HEV event);
// `post_count` receives the number of posts since the last reset. ERROR_ALREADY_RESET when
// there were none.
Status DosResetEventSem(HEV event, uint32_t* post_count);
// Returns once the semaphore is posted; ERROR_TIMEOUT after `timeout_ms`
// (SEM_INDEFINITE_WAIT: never). A post that comes while a thread waits releases it even when a
// reset follows at once.
Status DosWaitEventSem(HEV event, uint32_t timeout_ms);
Status DosQueryEventSem(HEV event, uint32_t* post_count);

// `owned`: the calling thread owns the new mutex.
Status DosCreateMutexSem(std::string_view name, HMTX* mutex, uint32_t attributes, bool owned);
Status DosOpenMutexSem(std::string_view name, HMTX* mutex);
// ERROR_SEM_BUSY while a thread of the process owns it or waits for it.
Status DosCloseMutexSem(HMTX mutex);
// Ownership counts requests: the owner may request again and releases as often. ERROR_TIMEOUT
// after `timeout_ms`. ERROR_SEM_OWNER_DIED when the owner (a thread, or a process of the
// machine) ended while it held the mutex: the caller then owns it, with one request, and
// decides whether what the mutex guards can be trusted.
Status DosRequestMutexSem(HMTX mutex, uint32_t timeout_ms);
// ERROR_NOT_OWNER when the calling thread does not own it.
Status DosReleaseMutexSem(HMTX mutex);
// The owner's process and thread ids and its request count, all 0 when it is free;
// ERROR_SEM_OWNER_DIED when the owning process has ended.
Status DosQueryMutexSem(HMTX mutex, uint32_t* pid, uint32_t* tid, uint32_t* count);

using OwnedEventSem = Owned<HEV, DosCloseEventSem>;
using OwnedMutexSem = Owned<HMTX, DosCloseMutexSem>;

}  // namespace qm::os2
