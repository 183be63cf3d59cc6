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

// Records the start time, sets up the account database and the object manager and makes
// "\MODULES" (hModuleDir) and "\CONNECTIONS".
Status InitAdminModule();

Status DoAdminRq(SXB& sxb);

// Per-connection counters; the handle needs write access.
Status AdminUpdateRequests(uint32_t connection);
Status AdminUpdateIOBytes(uint32_t connection, uint32_t bytes);
Status AdminGetMachineName(std::string* name, uint32_t connection);
Status AdminGetUserName(std::string* name, uint32_t connection);

// Executes a chain of request blocks, handing each back to the protocol module as it completes;
// -1 once the server is terminating, else 0.
int Dispatch(SXB* first);

}  // namespace qm::core
