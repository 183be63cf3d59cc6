#include <array>

#include "dos/net/frame/help.h"

namespace qm::net {
namespace {

constexpr std::string_view kNoText = "An error has occurred";

// DOS's extended errors 1 to 38; 14 and 37 have no text of their own.
constexpr std::array<std::string_view, 39> kErrorTexts = {
    "",
    "Invalid function number",
    "File not found",
    "Path not found",
    "File open limit exceeded or no handles left",
    "Access denied",
    "Invalid handle",
    "Memory control blocks destroyed",
    "The memory limit has been exceeded",
    "Invalid memory block address",
    "Invalid environment",
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    "",
    "Invalid drive was specified",
    "Attempt to remove current directory",
    "Not same device",
    "No more files",
    "Attempt to write on write protected disk",
    "Unknown unit",
    "Drive not ready",
    "Unknown command",
    "Data CRC error",
    "Bad request structure length",
    "Seek error",
    "Unknown media",
    "Sector not found",
    "No paper",
    "Write fault",
    "Read fault",
    "General failure",
    "Sharing violation",
    "Lock violation",
    "Invalid disk change",
    "FCB unavailable",
    "Sharing buffer overflow",
    "",
    "Cannot complete file operation",
};

// Beyond the table DOS's message service (INT 2Fh AH=05h) is asked; it leaves ES:DI at the
// text, or carry set when it has none.
std::string ServiceText(Dos& dos, DosError error) {
  if (error > 0xFF) return {};
  Registers registers;
  registers.ax = static_cast<uint16_t>(0x0500 | error);
  registers.bx = error;
  registers.set_carry(true);  // an unhooked vector returns it as it stands: no text
  dos.Int(0x2F, registers);
  if (registers.carry()) return {};
  return dos.String({registers.di, registers.es}, 80);
}

}  // namespace

std::string DosErrorText(Dos& dos, DosError error) {
  if (error < kErrorTexts.size()) {
    const std::string_view text = kErrorTexts[error];
    return std::string(text.empty() ? kNoText : text);
  }
  std::string text = ServiceText(dos, error);
  return text.empty() ? std::string(kNoText) : text;
}

}  // namespace qm::net
