#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"
#include "server/core/kernel/request_block.h"

// Administration: the requests of the administration class, the MODULE and CONNECTION objects
// and their counters, and the request chain's dispatch.
//
// Thread safety: every call may be made from any thread.
namespace qm::core {

// Functions of the administration class.
enum AdminFunction : uint32_t {
  kAdminOpenModule = 1,
  kAdminCloseModule = 2,
  kAdminOpenConnection = 3,
  kAdminCloseConnection = 4,
  kAdminLogin = 5,
  kAdminLogout = 6,
  kAdminCloseProcessFiles = 7,
  kAdminGetTime = 8,
  kAdminWriteAudit = 9,
  kAdminChangePassword = 10,
  kAdminDisableAccount = 11,
  kAdminEnumAccounts = 12,
  kAdminGetOwnAccount = 13,
  kAdminChangeUserName = 14,  // a login under another name
  kAdminServerStats = 15,
  kAdminGetAccount = 16,
  kAdminStampLogin = 17,
  kAdminEnumConnections = 18,
  kAdminNop = 19,
  kAdminServerState = 20,
  kAdminShutdown = 21,
  kAdminCancelShutdown = 22,
  kAdminSetTime = 23,
  kAdminTerminateUsers = 24,
  kAdminReloadConfig = 25,
  kAdminRunProgram = 26,
};

// Bits of the server state word (function 20).
enum ServerState : uint32_t {
  kStateLoginsDisabled = 0x01,
};

// Records the start time, sets up the account database and the object manager and makes
// "\MODULES" (hModuleDir) and "\CONNECTIONS". Called once at start, after the kernel block is
// filled and before any request runs.
Status InitAdminModule();

// Carries out one request of the administration class and gives its result.
Status DoAdminRq(SXB& sxb);

// The server state word.
uint32_t AdminServerState();

// Per-connection counters; the handle needs write access.
Status AdminUpdateRequests(uint32_t connection);
Status AdminUpdateIOBytes(uint32_t connection, uint32_t bytes);
// The connection's machine name (the handle needs read access); empty and the error otherwise.
Status AdminGetMachineName(std::string* name, uint32_t connection);
// The name that the connection's user logged in with, from the login itself: never the
// machine name. ERROR_NETWORK_ACCESS_DENIED and empty when nobody is logged in there.
Status AdminGetUserName(std::string* name, uint32_t connection);

// Executes a chain of request blocks, handing each back to the protocol module as it completes;
// -1 once the server is terminating, else 0.
int Dispatch(SXB* first);
// The chain walk: a block flagged sxb_flag::kChained that follows a failure is not executed and
// completes with that failure. Every block, executed or not, goes back to the protocol module
// right after its own completion, so none is touched after it went.
void DispatchChain(SXB* first);
// Runs one block by its class and gives its result.
Status RouteRequest(SXB& sxb);

}  // namespace qm::core
