#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos/net/servers/list.h"
#include "dos/net/servers/servers.h"

// The logins behind the server list's keys, and the account steps that follow a login. Shared
// by the server list, the main menu's logins and the account management.
namespace qm::net {

// Logs into the server of `server.path` on `adapter`: with the default login, then (when the
// server asks for a name) with the typed user name and password. Then it names the user, asks
// about the clock, reads the account into `server.account` and warns of an expiring password.
// False after Esc or a failure, which it has shown.
bool LoginToServer(Net& net, SelectedServer& server, uint8_t adapter);
// The same server under another name: the prompts, the login and the steps after it.
bool SwitchUser(Net& net, SelectedServer& server);

// Ins: a typed name, or a pattern with "*" that logs into every matching available server.
// The server to select, when exactly one login succeeded.
std::optional<SelectedServer> LoginByName(Net& net, ServerList& list);
// Del: logs out of the server typed (or of every logged-in one that a pattern matches).
void LogoutByName(Net& net, const ServerList& list, std::string_view highlighted);
// F2: the default user name and password.
void SetDefaultLoginByPrompt(Net& net);

// The password change of the account management, also offered when a password expires.
void ChangePasswordByPrompt(Net& net, std::string_view server_path);

}  // namespace qm::net
