#pragma once

#include <cstdint>

#include "base/status.h"

// The network manager's link to the servers: the local server's control pipe.
namespace qm::netadmin {

// Whether the local server's control pipe exists (a wait on it succeeds or finds it busy).
bool IsServerRunning();
// Tells the local server that its control directory changed; it reloads its database. The
// result of the pipe transaction.
Status NotifyServerChange();

}  // namespace qm::netadmin
