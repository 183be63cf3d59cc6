#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/status.h"
#include "server/core/kernel/request_block.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"

// What the files of the administration part share: the object types it owns and the handlers of
// its requests. Each handler gets a block that the gate of DoAdminRq has let through.
namespace qm::core::admin {

extern const ObjectType kModuleType;
extern const ObjectType kConnectionType;

constexpr const char* kModulesDirectory = "\\MODULES";
constexpr const char* kConnectionsDirectory = "\\CONNECTIONS";
constexpr const char* kSourceModule = "ADMIN";

// The server state word (ServerState bits).
std::atomic<uint32_t>& ServerStateWord();

// A connection handle's body, referenced: ERROR_INVALID_HANDLE for handle 0, a bad handle or
// another type, ERROR_NETWORK_ACCESS_DENIED without the access asked for.
Status ReferenceConnection(uint32_t connection, uint32_t desired, ObjectRef* body);
// Reports the logout of the connection's user, when there is one, and takes the login away:
// the count of logins goes down once per login, whoever gets here first.
void EndLogin(ConnectionBody& connection, bool report);
// "The caller": the user name of the connection's login; ERROR_NETWORK_ACCESS_DENIED when
// nobody is logged in there.
Status CallerName(uint32_t connection, std::string* name);

// Modules and connections.
Status OpenModule(SXB& sxb);
Status CloseModule(SXB& sxb);
Status OpenConnection(SXB& sxb);
Status CloseConnection(SXB& sxb);
Status CloseProcessFiles(SXB& sxb);
Status EnumConnections(SXB& sxb);
Status TerminateUsers(SXB& sxb);

// Logins.
Status Login(SXB& sxb);
Status Logout(SXB& sxb);

// Accounts, here or on the account server.
Status ChangePassword(SXB& sxb);
Status DisableAccount(SXB& sxb);
Status EnumAccounts(SXB& sxb);
Status GetOwnAccount(SXB& sxb);
Status GetAccount(SXB& sxb);
Status StampLogin(SXB& sxb);

// The server.
Status GetTime(SXB& sxb);
Status WriteAudit(SXB& sxb);
Status ServerStats(SXB& sxb);
Status Nop(SXB& sxb);
Status ServerStateRequest(SXB& sxb);
Status Shutdown(SXB& sxb);
Status CancelShutdownRequest(SXB& sxb);
Status SetTime(SXB& sxb);
Status ReloadConfig(SXB& sxb);
Status RunProgram(SXB& sxb);

}  // namespace qm::core::admin
