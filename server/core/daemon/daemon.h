#pragma once

#include <cstdint>

#include "base/status.h"
#include "server/core/kernel/request_block.h"
#include "server/core/objects/bodies.h"

// The server's own work over time: the timer loop on the server program's main thread (load,
// disks, logon-hours countdowns, the shutdown countdown and the protocol module's minute tick),
// pausing and restarting request processing, shutting down, the control pipe, and taking over a
// changed control directory.
//
// Thread safety: every call may be made from any thread; RemoveServer and RemoveServerQuietly
// also from another process of the machine (they reach the loop through its shared event
// semaphore and the shared shutdown state).
namespace qm::core {

// Runs the loop until the server terminates (0), or fails at once when its semaphore or timer
// cannot be made. `skip_idle`: no idle measurement, the busy share stays 0.
Status DaemonProcessing(bool skip_idle);

// Sets the paused bit, then waits up to 5 s for the other busy threads to finish; nothing is
// freed because of the pause, so a thread still working past it is safe.
void PauseServer();
void RestartServer();

// Starts an announced (RemoveServer) or quiet shutdown in `minutes`, waking the loop at once.
void RemoveServer(uint32_t minutes);
void RemoveServerQuietly(uint32_t minutes);
// Cancels a pending shutdown: false when none was pending.
bool CancelShutdown();

// Warns a connection's user of a disconnection in `minutes`, and at 0 turns `sxb` into the
// service request that makes the protocol module drop the session, and sends it.
void DoTerminateProcessing(uint32_t minutes, ConnectionBody& connection, SXB& sxb);
// Sends a service-class request to the protocol module, when it is registered.
void SendSXBToModules(SXB& sxb);

// Takes over a changed control directory: the configuration and the resources, with the
// server paused. Returns `value`.
int DbaseProcessChange(int value);

// Creates the kernel mutex's companions, stores the process id and the priority class.
Status OSDepInit();

}  // namespace qm::core
