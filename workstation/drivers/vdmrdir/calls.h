#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The DOS network calls that the bridge serves, as one table: for each AX the request code it
// sends, the registers and buffers it packs into the request and unpacks from the reply
// (RegisterPackFlags), and the fixed lengths of its first request block and first reply copy.
namespace qm::vdmrdir {

// RegisterPackFlags, by bit number. Request items are laid out from offset 0 in the order of
// kRequestOrder, reply items taken from offset 0 in the order of kReplyOrder.
enum PackBit : uint32_t {
  kMachineNameByte = 1u << 0,  // reply: CH := 1, CL := byte 15, then byte 15 := 0
  kBlAsWord = 1u << 1,
  kBx = 1u << 2,
  kCx = 1u << 3,
  kDlAsWord = 1u << 4,
  kDx = 1u << 5,
  kEs = 1u << 6,
  kDxThenCx = 1u << 7,
  kFromDsDx = 1u << 8,  // a string, or the fixed-length block
  kFromDsSi = 1u << 9,
  kFromEsDi = 1u << 10,
  kToEsDi = 1u << 11,
  kToDsDx = 1u << 12,
  kToDsSi = 1u << 13,
  kBxOut = 1u << 14,
  kCxOut = 1u << 15,
  kDlOut = 1u << 16,  // a byte; the byte behind it is skipped over
  kEsOut = 1u << 17,
  kZeroByte = 1u << 18,
  kDaemon = 1u << 19,  // the daemon serves it: take the machine-wide mutex, set the daemon bit
  kDi = 1u << 20,
  kSi = 1u << 21,
  kAxOut = 1u << 22,
  kDxOut = 1u << 23,
};

// What a call packs beyond its flags.
enum class Special : uint8_t {
  kNone,
  kMachineName,     // CH := 0 before the request
  kLogin,           // the login string and password at ES:DI, rewritten for the default login
  kChangePassword,  // the two strings at ES:DI, rewritten into the programming interface's form
  kPrintJob,        // a zero word first; BX, the DOS handle of an open print job, goes as the
                    // machine's number of its file (the high half of NOSSetQueue's value)
  kDxFirst,         // DX as a word before everything
  kLengthInBx,      // BX is the length of the reply's block, at most kMaxReplyBlock
  kSecondString,    // the string behind the ES:DI string's NUL follows it (a password)
  kCopyFiles,       // SI and DI are the session's DOS handles of a copy
};

struct BridgeCall {
  uint16_t ax;
  uint16_t code;  // the request's NosFunctionCode
  uint32_t flags;
  uint16_t request_length = 0;  // the first request block's fixed length; 0: a string
  uint16_t reply_length = 0;    // the first reply copy's fixed length; 0: a string
  Special special = Special::kNone;
};

// A reply block of BX bytes must leave room for the word in front of it.
constexpr uint16_t kMaxReplyBlock = 298;

// The call of an AX, or none (carry and AX = 1).
const BridgeCall* FindCall(uint16_t ax);
std::span<const BridgeCall> AllCalls();

}  // namespace qm::vdmrdir
