#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The terminal that shows a DOS session's text screen (ncursesw underneath). It exists once in
// a process and is held by one session at a time; a process without a terminal (its standard
// input or output is no terminal) has none, and its sessions keep their video memory without
// showing it. The terminal is put back as it was on every way out of the process: a normal
// end, exit(), a signal that ends it and a crash.
namespace qm::dos {

// What a screen shows: `rows` x `columns` cells of {character, attribute} as video memory
// holds them (character in the low byte).
struct Frame {
  uint16_t columns = 80;
  uint16_t rows = 25;
  std::vector<uint16_t> cells;
  uint16_t cursor_column = 0;
  uint16_t cursor_row = 0;
  bool cursor_visible = true;
  bool cursor_block = false;  // a cursor taller than half a cell
  bool blink = true;          // attribute bit 7 blinks (else it brightens the background)
};

// How an attribute byte is shown: colours as the terminal numbers them (the ANSI order, 8 to
// 15 bright). A terminal of 8 colours shows a bright foreground bold, and a bright background
// as its dark colour.
struct CellStyle {
  int16_t foreground = 7;
  int16_t background = 0;
  bool bold = false;
  bool blink = false;
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};
CellStyle StyleOf(uint8_t attribute, int colours, bool blink_enabled);

// The text that stands instead of the screen while the terminal is too small for it.
std::string TooSmallText(int need_columns, int need_rows, int columns, int rows);
// `text` in lines of at most `width` characters, broken at blanks; a word longer than a line is
// cut.
std::vector<std::string> WrapText(std::string_view text, size_t width);

class Terminal {
 public:
  // The process's terminal for the caller to hold, or nullptr: there is none, or another
  // session holds it.
  static Terminal* Claim();
  // Lets the terminal go and puts it back as it was.
  void Release();

  // Waits up to `milliseconds` (-1: for ever) until input waits or the terminal changed size;
  // false after the time ran out.
  bool WaitInput(int milliseconds);
  // True when the terminal changed size and no frame was drawn since.
  bool resized() const;
  // What waits of input, without waiting.
  std::string ReadInput();
  // Shows `frame`, writing only the cells that changed since the last frame.
  void Draw(const Frame& frame);
  // Rings the terminal's bell.
  void Bell();
  // The size of the terminal.
  int rows() const;
  int columns() const;

 private:
  Terminal() = default;
  bool Open();
  void Close();
  short PairOf(uint8_t attribute, bool blink, uint32_t* attributes);

  bool open_ = false;
  bool held_ = false;
  int colours_ = 8;
  std::vector<short> pairs_;  // by background x 16 + foreground; 0 not made yet
  short next_pair_ = 1;
  Frame last_;
  bool drawn_ = false;  // `last_` stands on the terminal
};

}  // namespace qm::dos
