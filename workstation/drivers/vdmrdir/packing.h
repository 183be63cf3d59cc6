#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "platform/dos/registers.h"
#include "workstation/drivers/vdmrdir/calls.h"

namespace qm::dos {
class Session;
class Memory;
}  // namespace qm::dos

// The one packer and the one unpacker of the bridge, driven by a call's row of the table.
// Every DOS address is checked against the end of the session's memory, and every string is
// copied whole with its NUL; what does not fit the request fails the call.
namespace qm::vdmrdir {

// The DOS errors of packing.
constexpr uint16_t kTooLong = 11;    // a string or block that does not fit the request
constexpr uint16_t kBadAddress = 9;  // an address that leaves the session's memory
constexpr uint16_t kBadHandle = 6;   // a handle that the session has not open
constexpr uint16_t kBadLength = 24;  // 5FA8h: a reply block longer than the reply holds

// Packs the request of `call` into `request` (300 bytes, zeroed by the caller), reading the
// registers and the session's memory. Returns 0 or a DOS error.
uint16_t PackRequest(const BridgeCall& call, const dos::Registers& registers,
                     const dos::Session& session, MutableBytes request);

// Unpacks the reply (the same 300 bytes) into the registers and the session's memory.
// Returns 0 or a DOS error; on an error neither the registers nor the memory have changed.
uint16_t UnpackReply(const BridgeCall& call, MutableBytes reply, dos::Registers& registers,
                     dos::Memory& memory);

}  // namespace qm::vdmrdir
