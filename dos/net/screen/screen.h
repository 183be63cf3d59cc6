#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dos/net/system/dos.h"

// The lowest layer of NET's screens: the 80 x 25 text screen written straight into video
// memory (B800:0000, or B000:0000 on a monochrome adapter), the user's DOS screen kept to put
// back at the end, the keyboard and mouse turned into keys, the BIOS clock, and the screen
// blanker. `WaitKey` is the one place where the program waits.
namespace qm::net {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kTitleRow = 0;
constexpr int kStatusRow = 24;

// A key as the BIOS gives it: the character and the scan code.
struct Key {
  uint8_t character = 0;
  uint8_t scan = 0;
  constexpr uint16_t code() const { return static_cast<uint16_t>(scan << 8 | character); }
  static constexpr Key Of(uint16_t code) {
    return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
  }
  friend constexpr bool operator==(Key, Key) = default;
};
// What `WaitKey` returns when the refresh interval passed without input.
constexpr uint16_t kRefreshCode = 0xFFFF;
constexpr Key kRefreshKey = Key::Of(kRefreshCode);

// Scan codes of the keys that screens name.
namespace scan {
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF6 = 0x40,
                  kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F,
                  kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr uint8_t kAltF1 = 0x68;
constexpr uint8_t kCtrlHome = 0x77, kCtrlEnd = 0x75;
constexpr uint8_t kShiftTab = 0x0F;
}  // namespace scan
constexpr uint8_t kEnter = 0x0D, kEsc = 0x1B, kBackspace = 0x08, kTab = 0x09;
// Keys as the keyboard gives them.
constexpr Key kEnterKey{kEnter, 0x1C}, kEscKey{kEsc, 0x01}, kSpaceKey{' ', 0x39},
    kF1Key{0, scan::kF1};

enum class CursorShape : uint8_t { kHidden, kBlock, kHalf, kUnderline };

// The mouse as the screens see it, in text cells.
struct MouseEvent {
  uint16_t events = 0;  // 0x01 left pressed, 0x02 left released, 0x04 right pressed,
                        // 0x08 right released, 0x10/0x20 moved
  int column = 0, row = 0;
  bool left_held = false;
};

class Screen {
 public:
  explicit Screen(Dos& dos);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // `InitScreen` and `RestoreScreen`: the display kind and mode, cursor shapes, mouse, the saved
  // DOS screen and cursor, the country's separators. `monochrome` is NET's "M" option. (The
  // error handlers, help, colour scheme and swap file that start-up brings up as well are the
  // frame's; it calls them around these.)
  void Init(bool monochrome);
  void Restore();
  // Around a launched program: the mouse handler taken off and put back, and the program's
  // screen traded for a clear one and back (the launcher's blanker-buffer exchange).
  void Release();
  void Retake();

  // The display kind.
  bool monochrome() const;
  // Every attribute written goes through this: the monochrome mapping on a monochrome screen.
  uint8_t Shown(uint8_t attribute) const;
  uint8_t background() const;  // the screen background attribute
  void set_background(uint8_t attribute);
  uint8_t status_attribute() const;  // row 24, and the starting hot-letter colour
  void set_status_attribute(uint8_t attribute);

  // Cells, clipped to the screen: whatever falls outside is not written.
  void Fill(int column, int row, uint8_t character, uint8_t attribute, int count);
  void SetAttributes(int column, int row, uint8_t attribute, int count);
  uint16_t Cell(int column, int row) const;  // character | attribute << 8
  void PutCell(int column, int row, uint16_t cell);
  // Clears the whole screen with the background attribute (INT 10h AH=06h).
  void Clear();

  void SetCursor(int column, int row);  // INT 10h AH=02h, page 0
  void SetCursorShape(CursorShape shape);
  // A shape by its start and end scan lines (high and low byte, as INT 10h AH=01h takes them),
  // such as a remote screen's cursor record gives.
  void SetCursorLines(uint16_t lines);
  CursorShape cursor_shape() const;

  // Waits for a key (see the interface above); `kRefreshKey` when the refresh interval passed.
  // Mouse actions on the window on top become keys through `mouse_handler`.
  Key WaitKey();
  void PushKey(Key key);  // at most 8 wait; more are dropped
  bool KeyWaiting();
  // Empties the BIOS key buffer and the pushed keys.
  void FlushKeys();

  // WaitKey's settings.
  uint16_t refresh_ticks() const;
  void set_refresh_ticks(uint16_t ticks);  // 0 = none
  void set_upper_case(bool on);
  void set_forbidden(std::string_view characters);  // typing one beeps
  void set_blanker_ticks(uint16_t ticks);           // 0 = off
  // Called for every mouse event while WaitKey waits; the window engine sets it.
  void set_mouse_handler(std::function<void(const MouseEvent&)> handler);
  bool mouse_present() const;
  // The mouse's auto-scroll while the left button is held (0 none, 1 a scroll mark held, 2 up,
  // 3 down): WaitKey then calls the mouse handler with an event of no bits, after 9 ticks and
  // every tick in mode 1, every tick in modes 2 and 3. A release ends it.
  void set_auto_scroll(uint8_t mode);
  uint8_t auto_scroll() const;
  // True while the blanker's picture stands in place of the screen.
  bool blanked() const;

  // The BIOS tick count (0040:006C), and a stopwatch on it.
  uint32_t Ticks() const;

  // The speaker: about 1193 Hz for two ticks, then the key buffer emptied.
  void Beep();

  // The country's separators (INT 21h AH=65h, else 38h) and DOS's upper-case conversion
  // (INT 2Fh AX=1213h).
  char date_separator() const;
  char time_separator() const;
  uint8_t UpperCase(uint8_t character);
  // The country's collating table, when DOS gave one.
  const std::array<uint8_t, 256>* collating() const;

  // The check boxes: "[", 0xFB, "]" and "[ ]".
  static constexpr std::string_view kChecked = "[\xFB]";
  static constexpr std::string_view kUnchecked = "[ ]";

  Dos& dos() { return dos_; }

 private:
  struct State;
  std::optional<Key> ReadKey();
  bool ReadyKey();
  void Blank();
  void MoveBlanker();
  void Unblank();
  void Pointer(bool shown);
  // The mouse reset and our handler installed; the user's cursor and mouse handler back.
  void TakeMouse();
  void GiveBack();
  // Trades video memory for the blanker's buffer, cell by cell.
  void ExchangeWithBuffer();

  Dos& dos_;
  std::unique_ptr<State> state_;
};

}  // namespace qm::net
