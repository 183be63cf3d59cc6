#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "base/status.h"

// The user's saved logins and connections: the records of "CONNECTIONS" in the user profile,
// what the workstation has now, and the redirector settings a restore works with. No windows.
namespace qm::connections {

// One saved login (flType 0) or connection (its type bits), as the profile keeps it. While a
// restore runs, the first record of each computer carries the outcome of its login in flType:
// kLoginDeferred set when it was made deferred, kLoginFailed when it failed or was skipped.
struct SCONNECT {
  FixedText<64> achComputerName;  // "Quillmesh:\\SRV"
  FixedText<64> achResourceName;  // "DATA"
  FixedText<64> achConnectName;   // "X:", "LPT1"
  Le16 flType;
  Le16 usAdapt;  // logins: the adapter, 255 when not found; connections: 0
};
static_assert(sizeof(SCONNECT) == 196);

constexpr uint16_t kLoginRecord = 0;
constexpr uint16_t kDiskConnection = 0x10;
constexpr uint16_t kPrinterConnection = 0x20;
constexpr uint16_t kLoginDeferred = 0x8000;
constexpr uint16_t kLoginFailed = 0xFFFF;
constexpr uint16_t kNoAdapter = 255;

// The deferred-login bit of the redirector's control word.
constexpr uint16_t kDeferredLoginBit = 0x40;

// Sets or clears the redirector's deferred-login bit (0x40), keeping its other bits; the error
// of the read (nothing written then) or of the write.
Status SetDeferred(bool defer);

// The adapter of the login to "\\SERVER", or 255.
uint16_t FindAdapter(const char* server_path);

// The logins to this network's servers, then the connections of every network; the result of
// the enumeration that failed.
Result<std::vector<SCONNECT>> CurrentConnections();

// The saved records: no more than "CONNECTIONS" holds, whatever "CONNECTCNT" says. Empty when
// either is missing or the count is 0.
std::vector<SCONNECT> ReadSavedConnections();
// Writes "CONNECTCNT" and "CONNECTIONS".
Status WriteSavedConnections(std::span<const SCONNECT> records);

}  // namespace qm::connections
