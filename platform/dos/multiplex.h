#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos/memory.h"
#include "platform/dos/registers.h"

// DOS's own handler at the end of the multiplex chain (INT 2Fh). Programs and drivers hook the
// vector in front of it; what none of them takes arrives here and comes back unchanged, as from
// DOS's IRET, except for DOS's message service:
//   AX = 0500h  installation check: AL = FFh, installed
//   AH = 05h    the text of the extended error in BX (or in AL when BX is 0): ES:DI at the
//               NUL-terminated text, carry clear; carry set for an error without a text
//   AX = 1213h  AL = the upper case (code page 437) of the character in the word at SS:SP
namespace qm::dos {

class Session;

constexpr FarPointer kMultiplexHandler{0x0200, 0x0070};
// The text of the last message call; read-only for the program.
constexpr FarPointer kMessageText{0x0210, 0x0070};
constexpr uint32_t kMessageTextSize = 64;

// The text that DOS gives for an extended error: those of the network, 50 to 90, that have one.
std::optional<std::string_view> NetworkErrorText(uint16_t code);

class Multiplex {
 public:
  static void Serve(Session& session, Registers& registers);
};

}  // namespace qm::dos
