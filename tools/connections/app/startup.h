#pragma once

#include <QWidget>
#include <cstdint>

#include "base/status.h"
#include "tools/connections/app/connections.h"
#include "tools/connections/app/saved_connections.h"

// The work around the connections tool's window: starting the workstation and the message
// pop-up program, and saving and restoring the user's logins and connections (SetDeferred and
// FindAdapter are in saved_connections.h).
namespace qm::connections {

// StartWorkstation with the tool's messages.
bool StartConnectionsWorkstation(QWidget* owner);
// Starts MSGPOP of the program directory unless it runs ("\SEM32\MSGPOP" exists).
void StartMsgPop(QWidget* owner);

// The logins to this network's servers and all connections, into "CONNECTCNT" and
// "CONNECTIONS"; nothing is written on any failure.
void SaveConnections(Connections& state, QWidget* owner);
// Logs in again and connects again what was saved, with password prompts, Abort/Retry/Ignore
// and, at system start (`system_init`), a deferred login to the machine's own server.
void RestoreConnections(Connections& state, QWidget* owner, bool system_init);

}  // namespace qm::connections
