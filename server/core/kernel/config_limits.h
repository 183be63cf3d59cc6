#pragma once

#include <cstdint>

#include "formats/server_config.h"

// The limits of the configuration words that the server sizes its tables by. A control directory
// may hold any 16-bit value in them (a damaged file, another kind of server, an editor that
// checks nothing), and the tables behind them have fixed shapes: six adapter slots, a decoder
// with fixed offsets into the session buffer, and handles that stay below 0x4000 (the bit that
// marks a print job). A word outside its limit is brought within it, and said so.
namespace qm::core {

constexpr uint32_t kAdapterSlots = 6;
constexpr uint32_t kMinSessionBuffer = 2048;
constexpr uint32_t kMaxSessionBuffer = 57344;
constexpr uint32_t kMaxLogins = 500;
// Handles that the server keeps for its resources, its modules and its own objects beside the
// open files and the logins.
constexpr uint32_t kHandlesKeptAside = 1024 + 20;

// Brings the adapter count and the session buffer size of `record` within their limits; with
// `report`, prints a message (component "SRV") for each word that it changed. True when it
// changed one.
bool LimitNetworkWords(ServerConfigRecord& record, bool report);

// The open files and logins that fit below the handle limit: logins at most kMaxLogins; files
// at most what leaves kHandlesKeptAside handles beside the logins. With `report`, prints a
// message for each limit that it lowered.
void LimitHandleWords(uint32_t* files, uint32_t* logins, bool report);

}  // namespace qm::core
