#pragma once

#include <cstddef>
#include <cstdint>

// The chat's wire between two chat programs over one NetBIOS session: a two-byte greeting each
// way right after the session opens (the caller first), then one packet a SEND.
namespace qm {

// The greeting.
struct ChatHandshake {
  uint8_t role = 0;   // 0 from the caller, 1 from the callee
  uint8_t voice = 0;  // 0xFF when the sender can do voice chat, else 0
};
static_assert(sizeof(ChatHandshake) == 2);

constexpr uint8_t kChatFromCaller = 0;
constexpr uint8_t kChatFromCallee = 1;
constexpr uint8_t kChatVoiceCapable = 0xFF;

// A packet: its type byte, then the payload.
enum ChatPacketType : uint8_t {
  kChatCharacters = 2,    // each byte a character for the peer's pane
  kChatVoiceData = 3,     // u16 for the voice driver, then sound bytes
  kChatVoiceControl = 4,  // one byte: 0xFF voice on, 0 off
};

// Characters of a type-2 packet that are not shown but act on the pane.
constexpr char kChatBackspace = 8;
constexpr char kChatClear = 12;
constexpr char kChatNewLine = 13;

// What the desktop chat sends at most in one packet (type byte and 511 characters), and what its
// receive buffer takes.
constexpr size_t kChatPacketMax = 512;
constexpr size_t kChatCharactersMax = kChatPacketMax - 1;
constexpr size_t kChatReceiveBuffer = 520;

}  // namespace qm
