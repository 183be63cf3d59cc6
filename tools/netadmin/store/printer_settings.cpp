/*
 * Translates between the choices of the printer dialogs and the bytes of a resource's path area.
 * Serial choices are stored twice, as single fields and packed into one BIOS word, so the two must
 * change together. The setup area is read by the value of setup_kind: zero for none, kSetupFiles
 * for two names, otherwise a code count.
 */
#include "tools/netadmin/store/printer_settings.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace qm::netadmin {

namespace {

constexpr uint16_t kSerialReservedDefault = 3;

std::string NameAt(const ResourcePathArea& path, size_t offset) {
  const std::string_view field(reinterpret_cast<const char*>(path.setup.data()) + offset,
                               kSetupFileMax + 1);
  // A field whose 32 bytes hold no NUL still gives at most 31 characters.
  return std::string(UpToNul(field).substr(0, kSetupFileMax));
}

void PutName(ResourcePathArea& path, size_t offset, std::string_view name) {
  // No NUL is written here, so the area must be zeroed first, as WritePrinterSetup does.
  const std::string_view stored = name.substr(0, kSetupFileMax);
  std::ranges::copy(stored, path.setup.begin() + static_cast<ptrdiff_t>(offset));
}

}  // namespace

void SetPrinterSerialDefaults(ResourcePathArea& path) {
  path.rate_index = kDefaultRateIndex;
  path.rate_divisor = kSerialRateTable[kDefaultRateIndex].divisor;
  path.word_length = kWordLength8;
  path.stop_bits = 0;
  path.parity = 0;
  path.serial_reserved = kSerialReservedDefault;
  path.flow_control = static_cast<uint8_t>(FlowControl::kHardware);
  // Equals what StoreSerialSettings makes for these settings: rate bits 0xE0 with word length
  // 0x03, and a zero high byte for direct hardware access.
  path.bios_serial = uint16_t{0x00E3};
}

void StoreSerialSettings(const SerialChoices& choices, ResourcePathArea& path) {
  // The word is gathered by OR from fields that do not overlap. INT 14h, 7 bits, two stop bits,
  // 1200 baud and even parity give 0xFF00 | 0x02 | 0x04 | 0x80 | 0x18 = 0xFF9E.
  uint16_t word = choices.int14 ? kBiosInt14 : 0;
  path.flow_control = static_cast<uint8_t>(choices.flow);
  path.word_length = choices.seven_bits ? kWordLength7 : kWordLength8;
  word |= path.word_length;
  path.stop_bits = choices.two_stop_bits ? 1 : 0;
  if (choices.two_stop_bits) word |= kBiosTwoStopBits;

  if (choices.rate_row && *choices.rate_row < std::size(kSerialRateTable)) {
    const SerialRate& rate = kSerialRateTable[*choices.rate_row];
    path.rate_index = static_cast<uint8_t>(*choices.rate_row);
    path.rate_divisor = rate.divisor;
    // 1800 baud has no INT 14h bits, so the word gets 0x80 as for 1200, while the divisor 64 keeps
    // the chosen rate.
    word |= rate.int14_bits.value_or(rate.fallback_bits);
  } else {
    path.rate_index = kDefaultRateIndex;
    path.rate_divisor = kSerialRateTable[kDefaultRateIndex].divisor;
    word |= kBiosRateBits;
  }

  if (choices.parity_row && *choices.parity_row < std::size(kSerialParityTable)) {
    const SerialParity& parity = kSerialParityTable[*choices.parity_row];
    path.parity = parity.code;
    word |= parity.int14_bits.value_or(parity.fallback_bits);
  } else {
    // The word needs no change, as no parity is zero bits there.
    path.parity = 0;
  }
  path.bios_serial = word;
}

PrinterSetup ReadPrinterSetup(const ResourcePathArea& path) {
  PrinterSetup setup;
  const uint16_t kind = path.setup_kind;
  if (kind == 0) return setup;
  if (kind == kSetupFiles) {
    setup.kind = SetupKind::kFiles;
    setup.setup_file = NameAt(path, 0);
    setup.cleanup_file = NameAt(path, kCleanupFileOffset);
    return setup;
  }
  setup.kind = SetupKind::kCodes;
  // Limits the count to the area whatever the record says: a kind of 100 gives 64 codes.
  const size_t count = std::min<size_t>(kind & 0x7FFF, kSetupCodesMax);
  setup.codes.assign(path.setup.begin(), path.setup.begin() + static_cast<ptrdiff_t>(count));
  return setup;
}

void WritePrinterSetup(const PrinterSetup& setup, ResourcePathArea& path) {
  path.setup.fill(0);
  path.setup_kind = uint16_t{0};
  switch (setup.kind) {
    case SetupKind::kNone:
      break;
    case SetupKind::kCodes: {
      const size_t count = std::min(setup.codes.size(), kSetupCodesMax);
      std::copy_n(setup.codes.begin(), count, path.setup.begin());
      // An empty code list stores 0, which ReadPrinterSetup gives back as kNone.
      path.setup_kind = static_cast<uint16_t>(count);
      break;
    }
    case SetupKind::kFiles:
      PutName(path, 0, setup.setup_file);
      PutName(path, kCleanupFileOffset, setup.cleanup_file);
      path.setup_kind = kSetupFiles;
      break;
  }
}

bool IsPrintableCode(uint8_t code) { return code >= 0x20 && code < 0x7F; }

std::string SetupCodeLine(uint8_t code) {
  char line[32];
  if (IsPrintableCode(code)) {
    // Code 65 gives " 65  41  'A'".
    std::snprintf(line, sizeof line, "%3d  %02X  '%c'", code, code, code);
  } else {
    std::snprintf(line, sizeof line, "%3d  %02X  ", code, code);
  }
  return line;
}

bool IsPrinterPathText(std::string_view name) {
  return std::ranges::none_of(name, [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    return static_cast<unsigned char>(c) < 0x20 ||
           kPrinterPathRefused.find(c) != std::string_view::npos;
  });
}

}  // namespace qm::netadmin
