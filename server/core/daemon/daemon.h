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
// semaphore and the shared shutdown request).
namespace qm::core {

// Runs the loop until the server terminates (0), or fails at once when its semaphore or timer
// cannot be made. `skip_idle`: no idle measurement, the busy share stays 0.
Status DaemonProcessing(bool skip_idle);

// Sets the paused bit, then waits up to 5 s for the other busy threads to finish; nothing is
// freed because of the pause, so a thread still working past it is safe. Pauses nest: the
// server runs again once each pause has had its RestartServer.
void PauseServer();
void RestartServer();

// Starts an announced (RemoveServer) or quiet shutdown in `minutes`, waking the loop at once.
// Without a timer loop on the machine the server is shut down at once, announced.
void RemoveServer(uint32_t minutes);
void RemoveServerQuietly(uint32_t minutes);
// Cancels a pending shutdown: false when none was pending, or it is too late (terminating).
bool CancelShutdown();

// One step of the shutdown countdown: the warning when announced, and at 0 minutes the server
// goes down (everything closed, the protocol and print modules told) and terminates. `sxb` is
// the caller's, which carries the going-down request to the protocol module.
void DoShutdownProcessing(SXB& sxb);
// Warns a connection's user of a disconnection in `minutes`, and at 0 turns `sxb` into the
// service request that makes the protocol module drop the session, and sends it.
void DoTerminateProcessing(uint32_t minutes, ConnectionBody& connection, SXB& sxb);
// The minute's logon-hours countdown of one connection: warns at 15, 5, 3, 2 and 1 minutes
// left and disconnects at 0. A connection without a countdown is left alone.
void TODCheck(ConnectionBody& connection, SXB& sxb);
// Sends a service-class request to the protocol module, when it is registered.
void SendSXBToModules(SXB& sxb);

// Takes over a changed control directory: the configuration and the resources, with the
// server paused. Returns `value`.
int DbaseProcessChange(int value);

// Stores the process id and the request threads' priority class, and raises the process.
Status OSDepInit();
// Nothing to do: the server's threads start with the loop.
Status CreateThreads();

}  // namespace qm::core
