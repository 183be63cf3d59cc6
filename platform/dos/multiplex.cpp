/*
 * Answers the multiplex calls that DOS itself handles, by changing the caller's registers in
 * place. Serve picks the service from AX. For a message it takes the text from a fixed table
 * through NetworkErrorText, copies it into the session's memory and points ES:DI at the copy,
 * because the program can read only DOS memory. Each message call that succeeds overwrites the
 * text of the one before.
 */
#include "platform/dos/multiplex.h"

#include <array>
#include <string>

#include "platform/dos/kernel_calls.h"
#include "platform/dos/session.h"

namespace qm::dos {
namespace {

constexpr uint16_t kFirstNetworkError = 50;
// The network's extended errors, from 50; an empty text is one that DOS reserves and has no
// text for.
constexpr std::array<std::string_view, 41> kNetworkErrors = {
    "Network request not supported",          // 50
    "Remote computer not listening",          // 51
    "Duplicate name on network",              // 52
    "Network name not found",                 // 53
    "Network busy",                           // 54
    "Network device no longer exists",        // 55
    "Network BIOS command limit exceeded",    // 56
    "Network adapter hardware error",         // 57
    "Incorrect response from network",        // 58
    "Unexpected network error",               // 59
    "Incompatible remote adapter",            // 60
    "Print queue full",                       // 61
    "Queue not full",                         // 62
    "Not enough space for print file",        // 63
    "Network name was deleted",               // 64
    "Network: Access denied",                 // 65
    "Network device type incorrect",          // 66
    "Network name not found",                 // 67
    "Network name limit exceeded",            // 68
    "Network BIOS session limit exceeded",    // 69
    "Temporarily paused",                     // 70
    "Network request not accepted",           // 71
    "Network print/disk redirection paused",  // 72
    "",                                       // 73 to 79 are reserved
    "",
    "",
    "",
    "",
    "",
    "",
    "File exists",                              // 80
    "",                                         // 81 is reserved
    "Cannot make directory entry",              // 82
    "Fail on INT 24",                           // 83
    "Too many redirections",                    // 84
    "Duplicate redirection",                    // 85
    "Invalid password",                         // 86
    "Invalid parameter",                        // 87
    "Network data fault",                       // 88
    "Function not supported by network",        // 89
    "Required system component not installed",  // 90
};
// Texts are found by position, so the reserved codes need their empty entries: without them each
// later text would answer for the wrong code.
static_assert(kNetworkErrors.size() == 90 - kFirstNetworkError + 1);
static_assert([] {
  for (std::string_view text : kNetworkErrors) {
    // Strictly shorter, because Serve appends a NUL: 63 characters and the NUL just fill the 64
    // bytes.
    if (text.size() >= kMessageTextSize) return false;
  }
  return true;
}());

constexpr uint8_t kMessageService = 0x05;
constexpr uint16_t kUpperCase = 0x1213;
constexpr uint8_t kInstalled = 0xFF;

}  // namespace

std::optional<std::string_view> NetworkErrorText(uint16_t code) {
  if (code < kFirstNetworkError || code >= kFirstNetworkError + kNetworkErrors.size()) {
    return std::nullopt;
  }
  // Code 65 reads index 15; the last code, 90, reads index 40.
  const std::string_view text = kNetworkErrors[code - kFirstNetworkError];
  // A reserved code such as 73 ends like one out of range, so Serve reports both with carry set.
  if (text.empty()) return std::nullopt;
  return text;
}

void Multiplex::Serve(Session& session, Registers& r) {
  if (r.ax == kUpperCase) {
    // The character is the word that the program pushed: at SS:SP.
    const std::optional<Bytes> pushed = session.memory().At({r.sp, r.ss}, 2);
    // The word is little-endian, so its first byte is the character; 0 stands in when the word
    // does not fit in memory.
    r.set_al(UpperCase437(pushed ? (*pushed)[0] : uint8_t{0}));
    return;
  }
  if (r.ah() != kMessageService) return;
  if (r.al() == 0) {
    r.set_al(kInstalled);
    return;
  }
  // BX takes precedence: AX = 0541h gives error 65 only when BX is 0. AL cannot be 0 here, as the
  // installation check has already returned.
  const uint16_t code = r.bx != 0 ? r.bx : r.al();
  const std::optional<std::string_view> text = NetworkErrorText(code);
  if (!text) return r.set_carry(true);
  std::string stored(*text);
  stored.push_back('\0');
  // ES and DI change only after the copy succeeds, so a failed call leaves them as the program set
  // them.
  if (!session.memory().Put(kMessageText, AsBytes(stored))) return r.set_carry(true);
  r.es = kMessageText.segment;
  r.di = kMessageText.offset;
  r.set_carry(false);
}

}  // namespace qm::dos
