#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/core/kernel/kernel_info.h"

// The request entry that the core calls (`pfnRmtSvrRequest`) for an account that the account
// servers keep: it asks each listed server in turn, over a NetBIOS session of its own, as a
// client would. Any thread may call it; each call has its own session and buffers.
namespace qm::peer {

uint32_t RemoteRequest(core::RmtSvrRequest* request);

// The transport address that `peers` ("NAME@ADDRESS,...", as LAN_PEERS) gives for `name`;
// empty when it gives none.
std::string ListedAddress(std::string_view peers, std::string_view name);

// Calls of the entry that have not returned yet; the module is not freed while there are any.
uint32_t CallsUnderWay();

}  // namespace qm::peer
