#include "platform/dos/keys.h"

#include <array>
#include <charconv>

#include "platform/os2/codepage.h"

namespace qm::dos {
namespace {

constexpr char kEsc = '\x1B';

// Scan codes of the US keyboard for the ASCII characters 0x20 to 0x7E.
constexpr std::array<uint8_t, 0x5F> kScanOfAscii = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};

// The keys that have no character, as the BIOS codes them plain and with Shift, Ctrl and Alt.
enum class Named : uint8_t {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kPageUp,
  kPageDown,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kShiftTab,
  kEnter,
};
struct NamedCodes {
  uint16_t plain, shift, ctrl, alt;
};
constexpr NamedCodes kNamedCodes[] = {
    {0x48E0, 0x48E0, 0x8DE0, 0x9800},  // Up
    {0x50E0, 0x50E0, 0x91E0, 0xA000},  // Down
    {0x4DE0, 0x4DE0, 0x74E0, 0x9D00},  // Right
    {0x4BE0, 0x4BE0, 0x73E0, 0x9B00},  // Left
    {0x47E0, 0x47E0, 0x77E0, 0x9700},  // Home
    {0x4FE0, 0x4FE0, 0x75E0, 0x9F00},  // End
    {0x52E0, 0x52E0, 0x92E0, 0xA200},  // Insert
    {0x53E0, 0x53E0, 0x93E0, 0xA300},  // Delete
    {0x49E0, 0x49E0, 0x84E0, 0x9900},  // PgUp
    {0x51E0, 0x51E0, 0x76E0, 0xA100},  // PgDn
    {0x3B00, 0x5400, 0x5E00, 0x6800}, {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00}, {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00}, {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00}, {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000}, {0x4400, 0x5D00, 0x6700, 0x7100},
    {0x8500, 0x8700, 0x8900, 0x8B00}, {0x8600, 0x8800, 0x8A00, 0x8C00},
    {0x0F00, 0x0F00, 0x9400, 0xA500},  // Shift-Tab
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // keypad Enter
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl). The BIOS has one code a key, and
// Alt is taken before Ctrl before Shift.
uint16_t CodeOf(Named key, int modifier) {
  const NamedCodes& codes = kNamedCodes[static_cast<size_t>(key)];
  const int bits = modifier > 1 ? modifier - 1 : 0;
  if ((bits & 2) != 0) return codes.alt;
  if ((bits & 4) != 0) return codes.ctrl;
  if ((bits & 1) != 0) return codes.shift;
  return codes.plain;
}

InputEvent Key(uint16_t code) { return InputEvent{.kind = InputEvent::Kind::kKey, .key = code}; }

// The key of a control byte, of DEL and of a printable ASCII character.
InputEvent KeyOfByte(uint8_t byte) {
  switch (byte) {
    case 0x03:
      return InputEvent{.kind = InputEvent::Kind::kBreak};
    case 0x08:
    case 0x7F:
      return Key(0x0E08);  // Backspace, whichever of the two the terminal sends
    case 0x09:
      return Key(0x0F09);
    case 0x0D:
      return Key(0x1C0D);
    case 0x0A:
      return Key(0x1C0A);  // Ctrl-Enter
    case 0x1B:
      return Key(0x011B);
    case 0x00:
      return Key(0x0300);  // Ctrl-@
    case 0x1C:
      return Key(0x2B1C);
    case 0x1D:
      return Key(0x1B1D);
    case 0x1E:
      return Key(0x071E);
    case 0x1F:
      return Key(0x0C1F);
    default:
      break;
  }
  if (byte < 0x20) {
    // Ctrl and a letter: the letter's scan code with the control character.
    return Key(static_cast<uint16_t>(kScanOfAscii['a' + byte - 1 - 0x20] << 8 | byte));
  }
  return Key(KeyOfCharacter(byte));
}

std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string_view::npos) end = text.size();
    int value = 0;
    std::from_chars(text.data() + at, text.data() + end, value);
    values.push_back(value);
    at = end + 1;
  }
  return values;
}

// A mouse report as xterm sends it; `code` holds the button in its low two bits (3: none,
// released), 32 for a move and 64 for the wheel.
void AddMouse(int code, int column, int row, bool released, std::vector<InputEvent>* events) {
  if ((code & 64) != 0) return;  // the wheel: the PC mouse has none
  InputEvent event{.kind = InputEvent::Kind::kMouse,
                   .column = static_cast<uint16_t>(column > 0 ? column - 1 : 0),
                   .row = static_cast<uint16_t>(row > 0 ? row - 1 : 0)};
  if ((code & 32) == 0) {
    static constexpr uint8_t kButtons[] = {kLeftButton, kMiddleButton, kRightButton, 0};
    event.button = kButtons[code & 3];
    event.pressed = !released && event.button != 0;
  }
  events->push_back(event);
}

// A CSI sequence: its parameters and final byte.
bool DecodeCsi(std::string_view parameters, char final, std::vector<InputEvent>* events) {
  if (!parameters.empty() && parameters[0] == '<') {
    const std::vector<int> values = Parameters(parameters.substr(1));
    if (values.size() != 3 || (final != 'M' && final != 'm')) return false;
    AddMouse(values[0], values[1], values[2], final == 'm', events);
    return true;
  }
  const std::vector<int> values = Parameters(parameters);
  const int modifier = values.size() > 1 ? values[1] : 1;
  const auto add = [&](Named key) {
    events->push_back(Key(CodeOf(key, modifier)));
    return true;
  };
  switch (final) {
    case 'A':
      return add(Named::kUp);
    case 'B':
      return add(Named::kDown);
    case 'C':
      return add(Named::kRight);
    case 'D':
      return add(Named::kLeft);
    case 'H':
      return add(Named::kHome);
    case 'F':
      return add(Named::kEnd);
    case 'P':
      return add(Named::kF1);
    case 'Q':
      return add(Named::kF2);
    case 'R':
      return add(Named::kF3);
    case 'S':
      return add(Named::kF4);
    case 'Z':
      return add(Named::kShiftTab);
    case '~':
      break;
    default:
      return false;
  }
  switch (values[0]) {
    case 1:
    case 7:
      return add(Named::kHome);
    case 2:
      return add(Named::kInsert);
    case 3:
      return add(Named::kDelete);
    case 4:
    case 8:
      return add(Named::kEnd);
    case 5:
      return add(Named::kPageUp);
    case 6:
      return add(Named::kPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return add(static_cast<Named>(static_cast<int>(Named::kF1) + values[0] - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return add(static_cast<Named>(static_cast<int>(Named::kF6) + values[0] - 17));
    case 23:
      return add(Named::kF11);
    case 24:
      return add(Named::kF12);
    default:
      return false;
  }
}

// SS3 sequences: F1-F4, the cursor keys in application mode and the keypad's Enter.
bool DecodeSs3(char final, std::vector<InputEvent>* events) {
  static constexpr std::string_view kFinals = "ABCDHFPQRSM";
  static constexpr Named kKeys[] = {Named::kUp,   Named::kDown, Named::kRight, Named::kLeft,
                                    Named::kHome, Named::kEnd,  Named::kF1,    Named::kF2,
                                    Named::kF3,   Named::kF4,   Named::kEnter};
  const size_t at = kFinals.find(final);
  if (at == std::string_view::npos) return false;
  events->push_back(Key(CodeOf(kKeys[at], 1)));
  return true;
}

// The length of the UTF-8 sequence that `lead` starts, 1 for a byte that starts none.
size_t Utf8Length(uint8_t lead) {
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

}  // namespace

uint16_t KeyOfCharacter(uint8_t character) {
  if (character >= 0x20 && character < 0x7F) {
    return static_cast<uint16_t>(kScanOfAscii[character - 0x20] << 8 | character);
  }
  return character;
}

uint16_t AltKeyOf(uint8_t character) {
  if (character >= 'A' && character <= 'Z') character = static_cast<uint8_t>(character + 0x20);
  if (character >= 'a' && character <= 'z') {
    return static_cast<uint16_t>(kScanOfAscii[character - 0x20] << 8);
  }
  if (character >= '1' && character <= '9')
    return static_cast<uint16_t>((0x78 + character - '1') << 8);
  switch (character) {
    case '0':
      return 0x8100;
    case '-':
      return 0x8200;
    case '=':
      return 0x8300;
    case 0x1B:
      return 0x0100;
    case 0x7F:
    case 0x08:
      return 0x0E00;
    case 0x0D:
      return 0x1C00;
    case 0x09:
      return 0xA500;
    default:
      break;
  }
  if (character >= 0x20 && character < 0x7F) {
    return static_cast<uint16_t>(kScanOfAscii[character - 0x20] << 8);
  }
  return 0;
}

void InputDecoder::Feed(std::string_view bytes, std::vector<InputEvent>* events) {
  buffer_.append(bytes);
  size_t taken = 0;
  while (!buffer_.empty() && (taken = DecodeOne(false, events)) != 0) buffer_.erase(0, taken);
}

void InputDecoder::Flush(std::vector<InputEvent>* events) {
  while (!buffer_.empty()) buffer_.erase(0, DecodeOne(true, events));
}

size_t InputDecoder::DecodeOne(bool final, std::vector<InputEvent>* events) {
  const std::string_view b = buffer_;
  const auto lead = static_cast<uint8_t>(b[0]);
  if (lead >= 0x80) {
    const size_t length = Utf8Length(lead);
    if (b.size() < length && !final) return 0;
    const size_t take = std::min(length, b.size());
    const std::string code = os2::CodePageFromUtf8(os2::kCodePage437, b.substr(0, take));
    if (code.size() == 1) events->push_back(Key(static_cast<uint8_t>(code[0])));
    return take;
  }
  if (lead != kEsc) {
    events->push_back(KeyOfByte(lead));
    return 1;
  }
  if (b.size() == 1) {
    if (!final) return 0;
    events->push_back(Key(0x011B));
    return 1;
  }
  if (b[1] == '[') {
    if (b.size() >= 3 && b[2] == 'M') {
      // An old-style mouse report: three bytes of 32 + value.
      if (b.size() < 6) {
        if (!final) return 0;
        return b.size();
      }
      const int code = static_cast<uint8_t>(b[3]) - 32;
      AddMouse(code, static_cast<uint8_t>(b[4]) - 32, static_cast<uint8_t>(b[5]) - 32,
               (code & 3) == 3, events);
      return 6;
    }
    size_t at = 2;
    while (at < b.size() && static_cast<uint8_t>(b[at]) >= 0x20 &&
           static_cast<uint8_t>(b[at]) <= 0x3F) {
      ++at;
    }
    if (at == b.size()) {
      if (!final) return 0;
      // Cut off: Alt-[ and the rest as typed.
      events->push_back(Key(AltKeyOf('[')));
      return 2;
    }
    const char last = b[at];
    if (last < 0x40 || last > 0x7E || !DecodeCsi(b.substr(2, at - 2), last, events)) {
      // A sequence that no key of the PC has: dropped whole.
      return last >= 0x40 && last <= 0x7E ? at + 1 : at;
    }
    return at + 1;
  }
  if (b[1] == 'O') {
    if (b.size() == 2) {
      if (!final) return 0;
      events->push_back(Key(AltKeyOf('O')));
      return 2;
    }
    DecodeSs3(b[2], events);
    return 3;
  }
  // Esc before a key is that key with Alt held; Esc Esc is Esc, then what follows.
  const auto next = static_cast<uint8_t>(b[1]);
  if (next == 0x1B) {
    events->push_back(Key(0x011B));
    return 1;
  }
  const uint16_t alt = AltKeyOf(next);
  events->push_back(alt != 0 ? Key(alt) : KeyOfByte(next));
  return 2;
}

}  // namespace qm::dos
