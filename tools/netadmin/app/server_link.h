#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"

// The network manager's link to the servers: the status and logins of the servers that hold
// control directories, and the local server's control pipe.
namespace qm::netadmin {

// The workstation is not started: no server can be asked.
constexpr Status kWorkstationNotStarted{90};

// The server's answer to a status query with both words 0 (the redirector's result): NO_ERROR
// while this workstation is logged in to it, ERROR_INVALID_PASSWORD (or 78) when a login is
// needed; kWorkstationNotStarted when there is no workstation.
Status QueryServerStatus(std::string_view server_path);
// Logs in to `server_path` ("\\SERVER") as `user` with `password`, on any adapter. A missing
// user or password is empty.
Status LoginServer(std::string_view server_path, std::string_view password, std::string_view user);
Status LogoutServer(std::string_view server_path);

// Whether the local server's control pipe exists (a wait on it succeeds or finds it busy).
bool IsServerRunning();
// Tells the local server that its control directory changed; it reloads its database. The
// result of the pipe transaction.
Status NotifyServerChange();

}  // namespace qm::netadmin
