/*
 * Gives a DOS program its screen, keyboard, clock and mouse by serving the BIOS and mouse
 * interrupts on a Unix terminal. Much of the state lives in the BIOS data area and video memory,
 * where the program can change it directly, so it is read afresh and bounded at each use. Input
 * passes from the terminal through Pump and the decoder to Take, which fills the key and mouse
 * queues that NextKey and CallMouseHandler empty. Output goes the other way: Render turns the
 * active page into a Frame when the program waits, or at intervals while it polls.
 */
#include "platform/dos/console.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>

#include "platform/dos/session.h"
#include "platform/dos/terminal.h"

namespace qm::dos {
namespace {

using Clock = std::chrono::steady_clock;

// Places in the BIOS data area.
constexpr uint16_t kEquipment = 0x10;
constexpr uint16_t kShiftFlags = 0x17;
constexpr uint16_t kVideoMode = 0x49;
constexpr uint16_t kColumns = 0x4A;
constexpr uint16_t kPageSize = 0x4C;
constexpr uint16_t kPageStart = 0x4E;
constexpr uint16_t kCursorPositions = 0x50;  // a word a page: column, row
constexpr uint16_t kCursorEnd = 0x60;
constexpr uint16_t kCursorStart = 0x61;
constexpr uint16_t kActivePage = 0x62;
constexpr uint16_t kCrtcPort = 0x63;
constexpr uint16_t kModeControl = 0x65;
constexpr uint16_t kPalette = 0x66;
constexpr uint16_t kTicks = 0x6C;
constexpr uint16_t kMidnight = 0x70;
constexpr uint16_t kBreakFlag = 0x71;
constexpr uint16_t kLastRow = 0x84;
constexpr uint16_t kCharacterHeight = 0x85;

constexpr uint8_t kInsertActive = 0x80;
// This is 1,573,040 ticks, one day at about 18.2065 a second; the count starts again from zero
// there.
constexpr uint32_t kTicksPerDay = 0x1800B0;
// The PC's timer: 1,193,182 Hz divided by 65,536, about 18.2 ticks a second.
constexpr double kTicksPerNanosecond = 1193182.0 / 65536.0 / 1e9;
constexpr auto kTick = std::chrono::microseconds(54925);
// How long the rest of an escape sequence may take to arrive; an Esc alone after that is the
// Esc key.
constexpr int kEscapeWaitMilliseconds = 25;
// A screen that the program changes without waiting is shown this often.
constexpr auto kRenderInterval = std::chrono::milliseconds(40);
// Limits only the keys that a program stores itself through function 05h; typed keys may queue up
// to kTypeAheadKeys.
constexpr size_t kBiosBufferKeys = 15;
constexpr size_t kTypeAheadKeys = 128;
constexpr size_t kMouseEventLimit = 64;
// A cell is a character in the low byte and its attribute in the high one: a space, grey on black.
constexpr uint16_t kBlank = 0x0720;

// A key word has the scan code in its high byte and the character in its low byte.
bool OnlyEnhanced(uint16_t key) {
  // F11, F12 and the combinations that the old keyboard lacks.
  return (key >> 8) >= 0x85 || key == 0x1C00 || key == 0x0E00 || key == 0x0100;
}

}  // namespace

Console::Console(Session& session) : session_(session), started_(Clock::now()) {
  // The tick count starts at the local time of day, as the BIOS clock does.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const uint32_t seconds =
      static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  // Noon is 43,200 seconds and gives 786,521 ticks. The remainder matters only in a leap second,
  // when 86,400 seconds give 1,573,042 and wrap to 2.
  ticks_at_start_ = static_cast<uint32_t>(seconds * 1193182.0 / 65536.0) % kTicksPerDay;

  const char* display = std::getenv("QMESH_DOS_DISPLAY");
  // Only the exact value MONO selects the monochrome adapter; anything else, or no value, gives
  // colour.
  UseMonochromeAdapter(display != nullptr && std::string_view(display) == "MONO");
  Tick();

  // Each handler is tied to a fixed address in the program's memory and the vector points there,
  // so a program can read the vector, replace it and chain to the old one as usual.
  const auto install = [&](uint8_t vector, FarPointer at, void (Console::*call)(Registers&)) {
    session_.InstallCode(
        at, [this, call](Session&, Registers& registers) { (this->*call)(registers); });
    session_.SetVector(vector, at);
  };
  install(0x10, kVideoBios, &Console::Video);
  install(0x16, kKeyboardBios, &Console::Keyboard);
  install(0x1A, kClockBios, &Console::Clock);
  install(0x28, kIdleHandler, &Console::Idle);
  install(0x33, kMouseDriver, &Console::Mouse);
  // The default break handler only sets a flag, because a break is noticed in the middle of
  // reading input. BreakDue decides later when it takes effect.
  session_.InstallCode(kBreakHandler, [this](Session&, Registers&) { break_pending_ = true; });
  session_.SetVector(0x1B, kBreakHandler);
  session_.InstallCode(kBreakExit, [](Session&, Registers&) {
    // DOS ends the program; the terminal is put back on the way out.
    std::exit(kBreakExitCode);
  });
  session_.SetVector(0x23, kBreakExit);

  terminal_ = Terminal::Claim();
  mouse_present_ = terminal_ != nullptr;
}

Console::~Console() {
  if (terminal_ != nullptr) terminal_->Release();
}

void Console::LeaveTerminal() {
  if (terminal_ == nullptr) return;
  terminal_->Release();
  terminal_ = nullptr;
  // Set only when there was a terminal to give up, so TakeTerminal does not claim one for a
  // console that had none.
  left_terminal_ = true;
}

void Console::TakeTerminal() {
  if (!left_terminal_) return;
  left_terminal_ = false;
  terminal_ = Terminal::Claim();
  // The whole screen is drawn again, since others may have written on the terminal meanwhile.
  Render();
}

// The offset counts from the start of the BIOS data area; a failed read gives 0.
uint8_t Console::Byte(uint16_t offset) const {
  uint8_t value = 0;
  static_cast<void>(session_.memory().Read(FarPointer{offset, kBiosDataSegment}, &value));
  return value;
}

uint16_t Console::Word(uint16_t offset) const {
  Le16 value;
  static_cast<void>(session_.memory().Read(FarPointer{offset, kBiosDataSegment}, &value));
  return value;
}

void Console::SetByte(uint16_t offset, uint8_t value) {
  static_cast<void>(session_.memory().Write(FarPointer{offset, kBiosDataSegment}, value));
}

void Console::SetWord(uint16_t offset, uint16_t value) {
  static_cast<void>(session_.memory().Write(FarPointer{offset, kBiosDataSegment}, Le16(value)));
}

void Console::UseMonochromeAdapter(bool on) {
  // Must be set before SetMode, which would refuse mode 7 on a colour adapter and mode 3 on a
  // monochrome one.
  monochrome_ = on;
  // Bits 4-5 of the equipment word: 10b an 80-column colour adapter, 11b a monochrome one.
  SetWord(kEquipment, static_cast<uint16_t>((Word(kEquipment) & ~0x30u) | (on ? 0x30u : 0x20u)));
  SetMode(on ? 0x07 : 0x03);
}

uint16_t Console::VideoSegment() const {
  return monochrome_ ? kMonochromeVideoSegment : kColourVideoSegment;
}

// The program can store any width; at least 1 and at most 80 keeps the cell arithmetic from
// underflowing.
uint16_t Console::Columns() const { return std::clamp<uint16_t>(Word(kColumns), 1, 80); }
uint16_t Console::Rows() const {
  // The BIOS keeps the number of the last row, so 24 means 25 rows. The bound of 49 limits the
  // screen to 50.
  return static_cast<uint16_t>(std::min(Byte(kLastRow), uint8_t{49}) + 1);
}
uint8_t Console::Page() const { return Byte(kActivePage); }
// At 80 by 25 a page needs 80 * 25 * 2 = 4,000 bytes. The result is never 0, so PageCount can
// divide by it.
uint32_t Console::PageSize() const {
  // What the program may have put there is bounded by what a page needs.
  return std::max<uint32_t>(Word(kPageSize), uint32_t{Columns()} * Rows() * 2);
}
uint32_t Console::PageCount() const {
  // In the colour adapter's 32 KiB there is room for eight pages of 4,096 bytes at 25 rows, but
  // for only four of 8,192 at 50.
  return std::min<uint32_t>(monochrome_ ? 1 : 8, kVideoMemorySize / PageSize());
}

// The span covers just the visible cells of the page, without the padding up to PageSize. A page
// that does not fit the video memory gives nothing, and callers then leave the screen alone.
std::optional<MutableBytes> Console::PageMemory(uint8_t page) {
  if (page >= PageCount()) return std::nullopt;
  const uint32_t start = page * PageSize();
  return session_.memory().At(FarPointer{static_cast<uint16_t>(start), VideoSegment()},
                              uint32_t{Columns()} * Rows() * 2);
}

void Console::SetCursor(uint8_t page, uint16_t column, uint16_t row) {
  // There are eight position words, from 0x50 up to 0x5F; a ninth would overwrite the cursor shape
  // at 0x60.
  if (page >= 8) return;
  // Row 5, column 10 is stored as 0x050A.
  SetWord(static_cast<uint16_t>(kCursorPositions + page * 2),
          static_cast<uint16_t>((row & 0xFF) << 8 | (column & 0xFF)));
}

void Console::SetMode(uint8_t mode) {
  // Bit 7 asks to keep the screen's contents: 0x83 is mode 3 without the clearing below.
  const uint8_t number = mode & 0x7F;
  // The text modes of 80 columns that the adapter has: 2 and 3 in colour, 7 on a monochrome
  // one; the others are not there.
  if (monochrome_ ? number != 0x07 : number != 0x02 && number != 0x03) return;
  SetByte(kVideoMode, number);
  // Stored before SetRows, which works out the page size from the width.
  SetWord(kColumns, 80);
  SetByte(kModeControl, 0x29);
  SetByte(kPalette, 0x30);
  SetWord(kCrtcPort, monochrome_ ? 0x03B4 : 0x03D4);
  // Value 2 stands for 400 scan lines, from which the font function derives 28 or 50 rows.
  scan_lines_ = 2;
  blink_ = true;
  SetRows(25);
  SetByte(kCursorEnd, monochrome_ ? 0x0C : 0x07);
  SetByte(kCursorStart, monochrome_ ? 0x0B : 0x06);
  if ((mode & 0x80) == 0) {
    // A monochrome adapter has 4 KiB, the colour one 32 KiB.
    const uint32_t size = monochrome_ ? 0x1000 : kVideoMemorySize;
    if (std::optional<MutableBytes> video =
            session_.memory().At(FarPointer{0, VideoSegment()}, size)) {
      for (size_t at = 0; at + 1 < video->size(); at += 2) {
        (*video)[at] = static_cast<uint8_t>(kBlank);
        (*video)[at + 1] = static_cast<uint8_t>(kBlank >> 8);
      }
    }
  }
}

void Console::SetRows(uint16_t rows) {
  SetByte(kLastRow, static_cast<uint8_t>(rows - 1));
  SetWord(kCharacterHeight, rows >= 43 ? 8 : rows == 28 ? 14 : 16);
  // Rounded up to a multiple of 256: 25 rows give 4,000 and then 4,096 bytes, 43 rows give 6,880
  // and then 6,912.
  SetWord(kPageSize, static_cast<uint16_t>((uint32_t{Columns()} * rows * 2 + 0xFF) & ~0xFFu));
  SetWord(kPageStart, 0);
  SetByte(kActivePage, 0);
  // Each page's cursor goes home, as its old row may lie below the new last one.
  for (uint8_t page = 0; page < 8; ++page) SetCursor(page, 0, 0);
}

// The edges are inclusive. A count of 0, or one larger than the area, clears the whole area with
// the attribute.
void Console::ScrollArea(uint8_t page, uint16_t top, uint16_t left, uint16_t bottom, uint16_t right,
                         uint16_t count, uint8_t attribute, bool up) {
  std::optional<MutableBytes> video = PageMemory(page);
  if (!video) return;
  const uint16_t columns = Columns();
  bottom = std::min<uint16_t>(bottom, Rows() - 1);
  right = std::min<uint16_t>(right, columns - 1);
  // Also keeps the unsigned height and width below from wrapping round.
  if (top > bottom || left > right) return;
  const uint16_t height = bottom - top + 1;
  if (count == 0 || count > height) count = height;
  const auto cell = [&](uint16_t row, uint16_t column) {
    return video->data() + (size_t{row} * columns + column) * 2;
  };
  const size_t width = (size_t{right} - left + 1) * 2;
  // Rows are handled in the direction of the move, so each source row is read before it is
  // overwritten. Scrolling rows 0 to 24 up by one copies row 1 to row 0 and so on; row 24 would
  // need row 25, which is outside, and becomes blank.
  for (uint16_t i = 0; i < height; ++i) {
    const uint16_t row = up ? top + i : bottom - i;
    // Signed, because a downward scroll can ask for a row above 0.
    const int source = up ? row + count : row - count;
    uint8_t* target = cell(row, left);
    if (source >= top && source <= bottom) {
      std::copy_n(cell(static_cast<uint16_t>(source), left), width, target);
    } else {
      for (size_t at = 0; at < width; at += 2) {
        target[at] = ' ';
        target[at + 1] = attribute;
      }
    }
  }
}

void Console::Teletype(uint8_t character, uint8_t page) {
  std::optional<MutableBytes> video = PageMemory(page);
  if (!video) return;
  const uint16_t position = Word(static_cast<uint16_t>(kCursorPositions + page * 2));
  // The program may have stored a position off the screen, so it is brought back to the last
  // column and row.
  uint16_t column = std::min<uint16_t>(position & 0xFF, Columns() - 1);
  uint16_t row = std::min<uint16_t>(position >> 8, Rows() - 1);
  switch (character) {
    case 0x07:
      Bell();
      break;
    case 0x08:
      // Backspace moves the cursor and erases nothing.
      if (column > 0) --column;
      break;
    case 0x0A:
      ++row;
      break;
    case 0x0D:
      column = 0;
      break;
    // Only the character byte is written; the cell keeps the colours it had.
    default:
      (*video)[(size_t{row} * Columns() + column) * 2] = character;
      if (++column >= Columns()) {
        column = 0;
        ++row;
      }
  }
  if (row >= Rows()) {
    row = Rows() - 1;
    // Read before the scroll, so the new bottom line takes over the attribute at the cursor's
    // column in the old one.
    const uint8_t attribute = (*video)[(size_t{row} * Columns() + column) * 2 + 1];
    ScrollArea(page, 0, 0, Rows() - 1, Columns() - 1, 1, attribute, true);
  }
  SetCursor(page, column, row);
}

void Console::Video(Registers& r) {
  const uint8_t page = r.bh();
  // The mask keeps the read within the eight position words, whatever BH holds; some functions use
  // BH for something else.
  const uint16_t position = Word(static_cast<uint16_t>(kCursorPositions + (page & 7) * 2));
  switch (r.ah()) {
    case 0x00:
      SetMode(r.al());
      return;
    case 0x01:
      SetByte(kCursorStart, r.ch());
      SetByte(kCursorEnd, r.cl());
      return;
    case 0x02:
      SetCursor(page, r.dl(), r.dh());
      return;
    case 0x03:
      r.dx = position;
      r.cx = static_cast<uint16_t>(Byte(kCursorStart) << 8 | Byte(kCursorEnd));
      return;
    case 0x05:
      // A page that does not fit the video memory is ignored and the active page stays.
      if (r.al() < PageCount()) {
        SetByte(kActivePage, r.al());
        SetWord(kPageStart, static_cast<uint16_t>(r.al() * PageSize()));
      }
      return;
    case 0x06:
    case 0x07:
      // Here BH is the attribute for the blank lines, so the scroll works on the active page.
      ScrollArea(Page(), r.ch(), r.cl(), r.dh(), r.dl(), r.al(), r.bh(), r.ah() == 0x06);
      return;
    case 0x08: {
      std::optional<MutableBytes> video = PageMemory(page);
      const size_t at =
          (size_t{static_cast<uint16_t>(position >> 8)} * Columns() + (position & 0xFF)) * 2;
      // The stored cursor may lie outside the page; AX is then left unchanged.
      if (video && at + 1 < video->size())
        r.ax = static_cast<uint16_t>((*video)[at + 1] << 8 | (*video)[at]);
      return;
    }
    case 0x09:
    case 0x0A: {
      std::optional<MutableBytes> video = PageMemory(page);
      if (!video) return;
      size_t at =
          (size_t{static_cast<uint16_t>(position >> 8)} * Columns() + (position & 0xFF)) * 2;
      // Function 09h writes character and attribute, 0Ah the character alone. The run goes on
      // across row ends, stops at the end of the page and leaves the cursor where it was; a CX of
      // 0 writes nothing.
      for (uint16_t n = 0; n < r.cx && at + 1 < video->size(); ++n, at += 2) {
        (*video)[at] = r.al();
        if (r.ah() == 0x09) (*video)[at + 1] = r.bl();
      }
      return;
    }
    case 0x0E:
      Teletype(r.al(), Page());
      return;
    case 0x0F:
      r.set_al(Byte(kVideoMode));
      r.set_ah(static_cast<uint8_t>(Columns()));
      r.set_bh(Page());
      return;
    case 0x10:
      if (r.al() == 0x03) blink_ = (r.bl() & 1) != 0;
      return;
    case 0x11: {
      // The low digit names the font, so 0x02 and 0x12 both load the 8 x 8 one.
      const uint8_t font = r.al() & 0x0F;
      if (r.al() == 0x30) {
        r.cx = Word(kCharacterHeight);
        r.set_dl(static_cast<uint8_t>(Rows() - 1));
        return;
      }
      uint16_t rows = 0;
      if (monochrome_) return;                              // one font of 25 rows
      if (font == 0x01) rows = scan_lines_ == 2 ? 28 : 25;  // 8 x 14
      // Rows are the whole characters that fit the scan lines: 350 / 8 gives 43 and 400 / 8 gives
      // 50, as 400 / 14 gives 28 above.
      if (font == 0x02) rows = scan_lines_ == 1 ? 43 : scan_lines_ == 2 ? 50 : 25;  // 8 x 8
      if (font == 0x04) rows = 25;                                                  // 8 x 16
      // The rows must fit the terminal, or the screen stays as it is.
      if (rows == 0 || (terminal_ != nullptr && terminal_->rows() < rows)) return;
      SetRows(rows);
      return;
    }
    case 0x12:
      if (r.bl() == 0x10) {  // the adapter: colour or monochrome, 256 KiB
        r.set_bh(monochrome_ ? 1 : 0);
        r.set_bl(3);
        r.cx = 0x0009;
      } else if (r.bl() == 0x30 && r.al() <= 2) {
        // Nothing changes on the screen yet; the value is used when a font is loaded.
        scan_lines_ = r.al();
        r.set_al(0x12);
      }
      return;
    case 0x1A:
      if (r.al() == 0x00) {  // a VGA with a colour or a monochrome display
        r.set_al(0x1A);
        r.bx = monochrome_ ? 0x0007 : 0x0008;
      } else if (r.al() == 0x01) {
        r.set_al(0x1A);
      }
      return;
    default:
      return;
  }
}

// Gives the next key that the function may see, and takes it from the queue only when remove is
// set.
std::optional<uint16_t> Console::NextKey(uint8_t function, bool remove) {
  const bool enhanced = function >= 0x10;
  while (!keys_.empty()) {
    uint16_t key = keys_.front();
    if (!enhanced) {
      if (OnlyEnhanced(key)) {
        keys_.pop_front();  // the old BIOS call drops what it cannot give
        continue;
      }
      // The grey keys carry 0xE0 as their character, and the old calls expect 0 there: 0x48E0
      // becomes 0x4800. Only the local copy changes, so after a peek an enhanced call still sees
      // the full code.
      if ((key & 0xFF) == 0xE0 && (key >> 8) != 0) key &= 0xFF00;
    }
    if (remove) keys_.pop_front();
    return key;
  }
  return std::nullopt;
}

void Console::Keyboard(Registers& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      // Mouse input also ends a wait, so the loop goes round until a key is there. A break ends it
      // too, because Take then queues a zero key.
      for (;;) {
        Pump(0);
        if (std::optional<uint16_t> key = NextKey(r.ah(), true)) {
          r.ax = *key;
          return;
        }
        if (terminal_ == nullptr) {
          // Nothing can come: the wait ends with no key.
          r.ax = 0;
          return;
        }
        // Drawn before the endless wait, so the user sees what the program is asking.
        Render();
        Pump(-1);
      }
    case 0x01:
    case 0x11: {
      Pump(0);
      // A program that polls for keys never blocks, so this is where its changes reach the
      // terminal.
      RenderSoon();
      const std::optional<uint16_t> key = NextKey(r.ah(), false);
      // The zero flag means that no key is waiting; AX is then left as it was.
      r.set_zero(!key);
      if (key) r.ax = *key;
      return;
    }
    case 0x02:
      r.set_al(Byte(kShiftFlags));
      return;
    case 0x12:
      r.ax = Byte(kShiftFlags);
      return;
    case 0x05:
      // Counts typed keys as well: with 20 typed ahead the call reports a full buffer.
      if (keys_.size() >= kBiosBufferKeys) {
        r.set_al(1);
      } else {
        keys_.push_back(r.cx);
        r.set_al(0);
      }
      return;
    default:
      return;
  }
}

void Console::Tick() {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started_);
  // Worked out from the starting point each time and not added up call by call, so rounding errors
  // do not build up.
  const uint64_t total =
      ticks_at_start_ +
      static_cast<uint64_t>(static_cast<double>(elapsed.count()) * kTicksPerNanosecond);
  // From a start of 1,573,000 a further 100 ticks give 1,573,100: day 1, a count of 60, and the
  // midnight flag is set.
  const auto days = static_cast<uint32_t>(total / kTicksPerDay);
  if (days != days_) {
    days_ = days;
    SetByte(kMidnight, 1);
  }
  Le32 value(static_cast<uint32_t>(total % kTicksPerDay));
  static_cast<void>(session_.memory().Write(FarPointer{kTicks, kBiosDataSegment}, value));
}

void Console::Clock(Registers& r) {
  switch (r.ah()) {
    case 0x00: {
      Tick();
      Le32 ticks;
      static_cast<void>(session_.memory().Read(FarPointer{kTicks, kBiosDataSegment}, &ticks));
      r.cx = static_cast<uint16_t>(ticks >> 16);
      r.dx = static_cast<uint16_t>(ticks);
      r.set_al(Byte(kMidnight));
      // Reading the clock clears the flag, so each midnight is reported to one caller only.
      SetByte(kMidnight, 0);
      return;
    }
    case 0x01:
      ticks_at_start_ = (uint32_t{r.cx} << 16 | r.dx) % kTicksPerDay;
      started_ = Clock::now();
      // With a start below one day the day number is 0 again, so Tick does not mistake the new
      // time for a midnight.
      days_ = 0;
      Tick();
      return;
    default:
      r.set_carry(true);
      return;
  }
}

void Console::Idle(Registers&) {
  // The program has nothing to do: show what it drew, then sleep until input or the next
  // tick, so that a wait loop costs no processor.
  Render();
  const auto since = Clock::now() - started_;
  // After 100,000 microseconds, 45,075 of the current tick are gone and 9,850 remain, which is
  // rounded up to 10 milliseconds. Rounding down would wake the program just before the tick.
  const auto to_next = kTick - since % kTick;
  const int milliseconds = std::max<int>(
      1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(to_next).count()));
  if (terminal_ != nullptr) {
    Pump(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    // Without a terminal, mouse events can still come from Feed and are delivered here.
    CallMouseHandler();
  }
}

bool Console::TakeBreak() {
  const bool pending = break_pending_;
  break_pending_ = false;
  return pending;
}

// Functions 01h to 0Ch always take a waiting break, others only while break_checking_ is on. A
// break that is not due stays pending for a later call.
bool Console::BreakDue(uint8_t function) {
  if (!break_pending_) return false;
  if ((function >= 0x01 && function <= 0x0C) || break_checking_) return TakeBreak();
  return false;
}

void Console::Feed(std::string_view bytes) {
  mouse_present_ = true;
  std::vector<InputEvent> events;
  decoder_.Feed(bytes, &events);
  // No more bytes are expected, so a trailing Esc counts as the Esc key at once. Handlers are not
  // called here; mouse events wait for the next Pump or Idle.
  decoder_.Flush(&events);
  for (const InputEvent& event : events) Take(event);
}

// Zero takes only what has already arrived; Keyboard passes -1 to wait for input without a limit.
void Console::Pump(int milliseconds) {
  if (terminal_ != nullptr) {
    if (milliseconds != 0) terminal_->WaitInput(milliseconds);
    std::vector<InputEvent> events;
    decoder_.Feed(terminal_->ReadInput(), &events);
    while (decoder_.pending()) {
      // The start of an escape sequence: the rest follows at once, or it was the Esc key.
      if (!terminal_->WaitInput(kEscapeWaitMilliseconds)) {
        decoder_.Flush(&events);
        break;
      }
      const std::string more = terminal_->ReadInput();
      if (more.empty()) continue;
      decoder_.Feed(more, &events);
    }
    // Events are handled after the reading is done, because a break runs the program's own
    // interrupt code.
    for (const InputEvent& event : events) Take(event);
    if (terminal_->resized()) Render();
  }
  CallMouseHandler();
}

void Console::Take(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::kKey:
      // Keys beyond the limit are dropped without a sign.
      if (keys_.size() < kTypeAheadKeys) keys_.push_back(event.key);
      // The Insert key also flips the insert state in the shift flags, even if the queue had no
      // room for it.
      if (event.key == 0x52E0) SetByte(kShiftFlags, Byte(kShiftFlags) ^ kInsertActive);
      return;
    case InputEvent::Kind::kBreak: {
      // As the BIOS does: the buffer is emptied, a zero key stands for the break, and INT 1Bh
      // is called.
      keys_.clear();
      keys_.push_back(0x0000);
      SetByte(kBreakFlag, Byte(kBreakFlag) | 0x80);
      Registers registers;
      // Called through the vector, so a program that has hooked INT 1Bh gets the break itself.
      session_.Interrupt(0x1B, registers);
      return;
    }
    case InputEvent::Kind::kMouse: {
      const uint16_t column = std::min<uint16_t>(event.column, Columns() - 1);
      const uint16_t row = std::min<uint16_t>(event.row, Rows() - 1);
      uint16_t mask = column != mouse_column_ || row != mouse_row_ ? 0x01 : 0x00;
      if (event.button != 0) {
        // Bit 0 of the mask means movement, and each button has a bit for press and one for
        // release: left 1 and 2, right 3 and 4, the third 5 and 6. Releasing the right button
        // gives 2 << 3 = 0x10.
        const int shift = event.button == kLeftButton ? 1 : event.button == kRightButton ? 3 : 5;
        mask = static_cast<uint16_t>(mask | (event.pressed ? 1 : 2) << shift);
        buttons_ = event.pressed ? buttons_ | event.button : buttons_ & ~event.button;
      }
      mouse_column_ = column;
      mouse_row_ = row;
      // Position and buttons are updated above even when the queue is full, so function 0003h
      // still tells the current state.
      if (mask != 0 && mouse_events_.size() < kMouseEventLimit) {
        mouse_events_.push_back({mask, buttons_, column, row});
      }
      return;
    }
  }
}

void Console::CallMouseHandler() {
  // The handler may call the mouse driver itself; it is never entered twice.
  if (in_handler_) return;
  while (!mouse_events_.empty()) {
    const MouseEvent event = mouse_events_.front();
    mouse_events_.pop_front();
    // Events that the handler did not ask for are removed, not kept for a later one.
    if (handler_.null() || (event.mask & handler_mask_) == 0) continue;
    Registers registers;
    registers.ax = event.mask & handler_mask_;
    registers.bx = event.buttons;
    // The mouse driver counts in pixels of 8 by 8 cells, so column 10 is reported as 80.
    registers.cx = static_cast<uint16_t>(event.column * 8);
    registers.dx = static_cast<uint16_t>(event.row * 8);
    in_handler_ = true;
    Ignore(session_.Call(handler_, registers));
    in_handler_ = false;
  }
}

void Console::Mouse(Registers& r) {
  // Collects waiting input first, so that the position and buttons below are current.
  Pump(0);
  switch (r.ax) {
    case 0x0000:
    case 0x0021:
      if (!mouse_present_) {
        r.ax = r.ax == 0 ? 0 : 0x0021;
        r.bx = 0;
        return;
      }
      // The pointer shows at level 0 and is hidden below it. Showing never goes above 0 while each
      // hide counts, so two hides need two shows.
      pointer_level_ = -1;
      handler_ = {};
      handler_mask_ = 0;
      mouse_events_.clear();
      r.ax = 0xFFFF;
      r.bx = 2;
      return;
    case 0x0001:
      if (pointer_level_ < 0) ++pointer_level_;
      RenderSoon();
      return;
    case 0x0002:
      --pointer_level_;
      RenderSoon();
      return;
    case 0x0003:
      r.bx = buttons_;
      r.cx = static_cast<uint16_t>(mouse_column_ * 8);
      r.dx = static_cast<uint16_t>(mouse_row_ * 8);
      return;
    case 0x0004:
      mouse_column_ = std::min<uint16_t>(r.cx / 8, Columns() - 1);
      mouse_row_ = std::min<uint16_t>(r.dx / 8, Rows() - 1);
      return;
    case 0x000C:
      handler_mask_ = r.cx;
      handler_ = {r.dx, r.es};
      return;
    case 0x0014: {
      // The old handler is saved before the registers that bring the new one are overwritten with
      // it.
      const FarPointer old = handler_;
      const uint16_t old_mask = handler_mask_;
      handler_mask_ = r.cx;
      handler_ = {r.dx, r.es};
      r.cx = old_mask;
      r.dx = old.offset;
      r.es = old.segment;
      return;
    }
    default:
      return;
  }
}

void Console::Bell() {
  ++bells_;
  if (terminal_ != nullptr) terminal_->Bell();
}

uint16_t Console::Shown(uint16_t cell) const {
  if (!monochrome_) return cell;
  // A monochrome screen knows black on grey (reverse), nothing on black (invisible), and grey
  // or bright on black; blinking stays as it is.
  const auto attribute = static_cast<uint8_t>(cell >> 8);
  const uint8_t foreground = attribute & 0x07, background = (attribute >> 4) & 0x07;
  uint8_t shown = 0x07;
  if (foreground == 0 && background == 7) {
    shown = 0x70;
  } else if (foreground == 0) {
    shown = 0x00;
  } else {
    // Bright white on blue, 0x1F, becomes 0x0F: bright on black, with the blue dropped.
    shown = static_cast<uint8_t>(0x07 | (attribute & 0x08));
  }
  shown = static_cast<uint8_t>(shown | (attribute & 0x80));
  return static_cast<uint16_t>(shown << 8 | (cell & 0xFF));
}

void Console::RenderSoon() {
  if (terminal_ != nullptr && Clock::now() - rendered_ >= kRenderInterval) Render();
}

void Console::Render() {
  if (terminal_ == nullptr) return;
  rendered_ = Clock::now();
  Frame frame;
  frame.columns = Columns();
  frame.rows = Rows();
  frame.blink = blink_;
  // Blanks remain if the active page has no memory behind it.
  frame.cells.assign(size_t{frame.columns} * frame.rows, kBlank);
  if (std::optional<MutableBytes> video = PageMemory(Page())) {
    for (size_t at = 0; at < frame.cells.size(); ++at) {
      frame.cells[at] = Shown(static_cast<uint16_t>((*video)[at * 2 + 1] << 8 | (*video)[at * 2]));
    }
  }
  const uint16_t position = Word(static_cast<uint16_t>(kCursorPositions + Page() * 2));
  frame.cursor_column = position & 0xFF;
  frame.cursor_row = position >> 8;
  const uint8_t start = Byte(kCursorStart);
  const uint8_t end = Byte(kCursorEnd);
  frame.cursor_visible = (start & 0x20) == 0 && (start & 0x1F) <= (end & 0x1F);
  frame.cursor_block = (end & 0x1F) - (start & 0x1F) >= 4;
  if (mouse_present_ && pointer_level_ >= 0 && mouse_row_ < frame.rows &&
      mouse_column_ < frame.columns) {
    // The mouse driver's text pointer: the cell under it in inverted colours.
    uint16_t& cell = frame.cells[size_t{mouse_row_} * frame.columns + mouse_column_];
    // Grey on black, 0x07, turns into 0x70; brightness and blinking are dropped. Only the frame is
    // changed, so the program never finds the pointer in its video memory and nothing has to be
    // restored.
    const auto attribute = static_cast<uint8_t>(((cell >> 8) & 0x77) ^ 0x77);
    cell = static_cast<uint16_t>(attribute << 8 | (cell & 0xFF));
  }
  terminal_->Draw(frame);
}

}  // namespace qm::dos
