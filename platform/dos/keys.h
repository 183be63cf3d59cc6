#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a terminal sends, turned into what a PC keyboard and mouse would give a DOS program:
// BIOS key codes (scan code in the high byte, character in the low byte; 0xE0 as the character
// of the grey keys of the enhanced keyboard) and mouse reports in text cells. Pure code, no
// terminal: the console feeds it the bytes that it reads.
namespace qm::dos {

// Buttons as INT 33h reports them.
constexpr uint8_t kLeftButton = 0x01;
constexpr uint8_t kRightButton = 0x02;
constexpr uint8_t kMiddleButton = 0x04;

struct InputEvent {
  enum class Kind : uint8_t {
    kKey,    // `key` is a BIOS key code
    kBreak,  // Ctrl-C, which a terminal gives for the PC's Ctrl-Break
    kMouse,  // the pointer moved or a button changed: `column`, `row`, `button`, `pressed`
  };
  Kind kind = Kind::kKey;
  uint16_t key = 0;
  uint16_t column = 0;  // from 0
  uint16_t row = 0;
  uint8_t button = 0;  // the button that changed (kLeftButton ...), or 0 for a move
  bool pressed = false;

  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

class InputDecoder {
 public:
  // Decodes `bytes` behind what came before; what they complete is appended to `events`. An
  // escape sequence may arrive in pieces: its start waits for the rest.
  void Feed(std::string_view bytes, std::vector<InputEvent>* events);
  // True when bytes wait that may still grow into a longer sequence (an Esc so far).
  bool pending() const { return !buffer_.empty(); }
  // Takes what waits as it stands: an Esc that no sequence followed in time is the Esc key.
  void Flush(std::vector<InputEvent>* events);

 private:
  // Decodes one event at the start of the buffer; the number of bytes taken, or 0 when the
  // buffer holds only the start of one (with `final`, it is decoded as far as it goes).
  size_t DecodeOne(bool final, std::vector<InputEvent>* events);

  std::string buffer_;
};

// The BIOS code of a character typed on a US keyboard (its scan code and the character), of
// the character with Alt held, and of a code page 437 character that no key gives (scan 0).
uint16_t KeyOfCharacter(uint8_t character);
uint16_t AltKeyOf(uint8_t character);

}  // namespace qm::dos
