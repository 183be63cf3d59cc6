#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "platform/dos/keys.h"
#include "platform/dos/memory.h"
#include "platform/dos/registers.h"

// The PC that a DOS session's program sees around its text screen: colour video memory at
// B800:0000 with the BIOS data area at 0040:0000, the video BIOS (INT 10h), the keyboard BIOS
// (INT 16h), the clock (INT 1Ah, the tick count at 0040:006C), Ctrl-Break (INT 1Bh, and DOS's
// INT 23h), DOS's idle call (INT 28h) and a mouse driver (INT 33h). The screen is shown on the
// process's terminal (terminal.h) when it has one, and keys and the mouse come from it; without
// one, video memory works all the same and input comes only from Feed().
//
// With QMESH_DOS_DISPLAY=MONO in the process's environment the PC has a monochrome adapter
// instead: video mode 7 with its memory at B000:0000, bits 4-5 of the equipment word both set,
// and the terminal shows its attributes as such a screen does (normal, bright, reverse and
// invisible).
//
// Everything runs on the session's thread: the terminal is read, and the mouse's event handler
// called, only while the program is inside one of these interrupts.
namespace qm::dos {

class Session;
class Terminal;

// Where the handlers stand in the session's memory: the BIOS's at its usual places in the ROM
// segment, DOS's and the mouse driver's in the kernel's segment.
constexpr FarPointer kVideoBios{0xF065, 0xF000};
constexpr FarPointer kKeyboardBios{0xE82E, 0xF000};
constexpr FarPointer kClockBios{0xFE6E, 0xF000};
constexpr FarPointer kBreakHandler{0x0070, 0x0070};  // DOS's INT 1Bh
constexpr FarPointer kBreakExit{0x0080, 0x0070};     // DOS's INT 23h
constexpr FarPointer kIdleHandler{0x0090, 0x0070};   // INT 28h
constexpr FarPointer kMouseDriver{0x00A0, 0x0070};   // INT 33h

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kColourVideoSegment = 0xB800;
constexpr uint16_t kMonochromeVideoSegment = 0xB000;
constexpr uint32_t kVideoMemorySize = 0x8000;

// The exit code of a program that Ctrl-Break ended through DOS's own INT 23h.
constexpr int kBreakExitCode = 130;

class Console {
 public:
  // Sets up the BIOS data area and video mode 3 (80 x 25 colour), installs the handlers and
  // takes the process's terminal when it has one that no other session holds.
  explicit Console(Session& session);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // True when the screen is shown on a terminal.
  bool shown() const { return terminal_ != nullptr; }

  // Input as a terminal sends it (keys, escape sequences, mouse reports), for a session
  // without one; it also makes the mouse present. What it leaves unfinished is taken as it
  // stands (a lone Esc is the Esc key).
  void Feed(std::string_view bytes);

  // Brings the tick count at 0040:006C up to date; the session does this at every interrupt.
  void Tick();
  // True once after Ctrl-Break reached DOS's INT 1Bh handler: DOS then raises INT 23h.
  bool TakeBreak();
  // True when DOS raises INT 23h for a pending Ctrl-Break in the INT 21h call `function`: in
  // the console calls always, in the others with BREAK on (INT 21h AH=33h).
  bool BreakDue(uint8_t function);
  bool break_checking() const { return break_checking_; }
  void set_break_checking(bool on) { break_checking_ = on; }
  // Shows video memory on the terminal now (a no-op without one).
  void Render();
  // The adapter: a monochrome one (video mode 7 at B000:0000), or the colour one.
  bool monochrome_adapter() const { return monochrome_; }
  void UseMonochromeAdapter(bool on);
  // How often the bell rang (INT 10h AH=0Eh with 07h, the BIOS's beep).
  uint32_t bells() const { return bells_; }
  // Gives the terminal to a program that the session starts (the screen leaves it as at the
  // end of the session), and takes it back after that program, showing the screen again.
  void LeaveTerminal();
  void TakeTerminal();

  // The handlers.
  void Video(Registers& registers);
  void Keyboard(Registers& registers);
  void Clock(Registers& registers);
  void Idle(Registers& registers);
  void Mouse(Registers& registers);

 private:
  struct MouseEvent {
    uint16_t mask;  // the INT 33h event bits: 1 moved, 2/4 left, 8/16 right, 32/64 middle
    uint8_t buttons;
    uint16_t column, row;
  };

  uint8_t Byte(uint16_t offset) const;
  uint16_t Word(uint16_t offset) const;
  void SetByte(uint16_t offset, uint8_t value);
  void SetWord(uint16_t offset, uint16_t value);

  uint16_t VideoSegment() const;
  void Bell();
  // A cell as the adapter shows it.
  uint16_t Shown(uint16_t cell) const;

  // The screen's geometry, from the BIOS data area.
  uint16_t Columns() const;
  uint16_t Rows() const;
  uint8_t Page() const;
  uint32_t PageSize() const;
  uint32_t PageCount() const;
  // The video memory of `page`, or nothing.
  std::optional<MutableBytes> PageMemory(uint8_t page);

  void SetMode(uint8_t mode);
  void SetRows(uint16_t rows);
  // Moves the cells of a window of `page` by `count` rows (0: clears it), blanking with
  // `attribute` what comes in.
  void ScrollArea(uint8_t page, uint16_t top, uint16_t left, uint16_t bottom, uint16_t right,
                  uint16_t count, uint8_t attribute, bool up);
  void Teletype(uint8_t character, uint8_t page);
  void SetCursor(uint8_t page, uint16_t column, uint16_t row);

  // Reads what the terminal has (waiting up to `milliseconds`, -1 for ever) into the keyboard
  // buffer and the mouse's state; then calls the mouse's event handler for what happened.
  void Pump(int milliseconds);
  void Take(const InputEvent& event);
  void CallMouseHandler();
  // Renders when the last rendering is older than a moment.
  void RenderSoon();
  // The key at the head of the buffer for the BIOS call `function` (the old calls 00h and
  // 01h skip the keys that only the enhanced keyboard has and see 0xE0 as 0), or nothing.
  std::optional<uint16_t> NextKey(uint8_t function, bool remove);

  Session& session_;
  Terminal* terminal_ = nullptr;
  bool left_terminal_ = false;  // LeaveTerminal() let it go
  InputDecoder decoder_;
  std::deque<uint16_t> keys_;
  bool break_pending_ = false;
  bool break_checking_ = false;

  std::chrono::steady_clock::time_point started_;
  uint32_t ticks_at_start_ = 0;
  uint32_t days_ = 0;  // midnights passed since the start
  std::chrono::steady_clock::time_point rendered_;

  bool monochrome_ = false;
  uint32_t bells_ = 0;
  uint8_t scan_lines_ = 2;  // 0 200, 1 350, 2 400 (INT 10h AH=12h BL=30h)
  bool blink_ = true;

  bool mouse_present_ = false;
  int pointer_level_ = -1;  // shown at 0 and above
  uint16_t mouse_column_ = 40, mouse_row_ = 12;
  uint8_t buttons_ = 0;
  uint16_t handler_mask_ = 0;
  FarPointer handler_{};
  std::deque<MouseEvent> mouse_events_;
  bool in_handler_ = false;
};

}  // namespace qm::dos
