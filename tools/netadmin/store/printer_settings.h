#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/resource_record.h"

// The settings with which the server drives a printer, kept in the printer resource's path area
// behind its port or queue name: options, the serial line of a COM port, and the setup and
// cleanup sent around each job. What the printer dialogs read from and write to the header.
namespace qm::netadmin {

// ---------------------------------------------------------------------------------------------
// Options.

enum PrinterOptionFlags : uint8_t {
  kPrintImmediately = 0x10,
  kFormFeedAfterJob = 0x20,
  kBannerPage = 0x80,
};

// The notification timeout is kept in ticks of 1/18 second; the dialog shows seconds.
constexpr uint16_t kTicksPerSecond = 18;
// Byte 87 holds characters per second divided by this.
constexpr uint16_t kCpsDivisor = 146;

constexpr int kMaxTimeoutSeconds = 3600;
constexpr int kMaxCharsPerSecond = 32767;

// ---------------------------------------------------------------------------------------------
// Serial settings.

// The BIOS word's high byte when the port is reached through INT 14h.
constexpr uint16_t kBiosInt14 = 0xFF00;
constexpr uint8_t kWordLength7 = 2;
constexpr uint8_t kWordLength8 = 3;
constexpr uint8_t kBiosTwoStopBits = 0x04;
constexpr uint8_t kBiosRateBits = 0xE0;
constexpr uint8_t kBiosParityBits = 0x18;
constexpr uint8_t kBiosWordLengthBits = 0x03;

enum class FlowControl : uint8_t { kNone = 0, kHardware = 1, kXonXoff = 2 };

struct SerialRate {
  const char* text;
  uint16_t divisor;  // 115200 / rate
  std::optional<uint8_t> int14_bits;
  uint8_t fallback_bits;  // what the BIOS word gets when INT 14h has no such rate
};
inline constexpr SerialRate kSerialRateTable[] = {
    {"110", 1047, 0x00, 0x00}, {"134.5", 856, {}, 0x00}, {"150", 768, 0x20, 0x20},
    {"300", 384, 0x40, 0x40},  {"600", 192, 0x60, 0x60}, {"1200", 96, 0x80, 0x80},
    {"1800", 64, {}, 0x80},    {"2400", 48, 0xA0, 0xA0}, {"3600", 32, {}, 0xA0},
    {"4800", 24, 0xC0, 0xC0},  {"7200", 16, {}, 0xC0},   {"9600", 12, 0xE0, 0xE0},
    {"19200", 6, {}, 0xE0},    {"38400", 3, {}, 0xE0},   {"56000", 2, {}, 0xE0},
    {"115200", 1, {}, 0xE0},
};
constexpr uint8_t kDefaultRateIndex = 11;  // 9600

struct SerialParity {
  uint16_t text_id;  // in the string table
  uint8_t code;
  std::optional<uint8_t> int14_bits;
  uint8_t fallback_bits;
};
inline constexpr SerialParity kSerialParityTable[] = {
    {9830, 0, 0x00, 0x00},  // None
    {9832, 1, 0x08, 0x08},  // Odd
    {9831, 3, 0x18, 0x18},  // Even
    {9833, 5, {}, 0x00},    // Mark
};

// 9600 baud, 8 bits, 1 stop bit, no parity, hardware flow control, direct hardware access.
void SetPrinterSerialDefaults(ResourcePathArea& path);

// What the serial dialog's controls say. A row is one of the tables above; none when the list
// has no selection.
struct SerialChoices {
  bool int14 = false;
  FlowControl flow = FlowControl::kNone;
  bool seven_bits = false;
  bool two_stop_bits = false;
  std::optional<size_t> rate_row;
  std::optional<size_t> parity_row;
};
// Stores the choices and the BIOS word that they make; serial_reserved is left as it is.
void StoreSerialSettings(const SerialChoices& choices, ResourcePathArea& path);
// The serial dialog edits a work copy of the path area up to and including the byte behind the
// BIOS word, and gives back that much on OK.
constexpr size_t kSerialCopySize = offsetof(ResourcePathArea, reserved_179) + 1;
static_assert(kSerialCopySize == 114);

// ---------------------------------------------------------------------------------------------
// Setup and cleanup.

constexpr uint16_t kSetupFiles = 0x8000;
constexpr size_t kSetupCodesMax = 64;
constexpr size_t kSetupFileMax = 31;
constexpr size_t kCleanupFileOffset = 32;  // within the 64-byte area

enum class SetupKind { kNone, kCodes, kFiles };

struct PrinterSetup {
  SetupKind kind = SetupKind::kNone;
  std::vector<uint8_t> codes;  // at most 64
  std::string setup_file;      // at most 31 characters
  std::string cleanup_file;
};
PrinterSetup ReadPrinterSetup(const ResourcePathArea& path);
// Clears the 64-byte area and stores the setup. Codes beyond 64 and names beyond 31 characters
// are cut; a setup string without codes is stored as none.
void WritePrinterSetup(const PrinterSetup& setup, ResourcePathArea& path);

// A code as the setup dialog lists it: decimal, hexadecimal and, when printable, the character.
std::string SetupCodeLine(uint8_t code);
bool IsPrintableCode(uint8_t code);

// The characters that a setup or cleanup file name may not hold (besides control characters).
constexpr std::string_view kPrinterPathRefused = "+=[]|?<>,/ \";*";
bool IsPrinterPathText(std::string_view name);

}  // namespace qm::netadmin
