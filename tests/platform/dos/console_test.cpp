// The PC around a DOS program without a terminal: what the terminal's bytes become, how an
// attribute is shown, and the video memory, BIOS data, keyboard, mouse, clock and Ctrl-Break
// as the program reaches them through its interrupts.

#include "platform/dos/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/dos/keys.h"
#include "platform/dos/session.h"
#include "platform/dos/terminal.h"

namespace qm::dos {
namespace {

std::vector<InputEvent> Decode(std::string_view bytes) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  decoder.Feed(bytes, &events);
  decoder.Flush(&events);
  return events;
}

InputEvent Key(uint16_t code) { return {.kind = InputEvent::Kind::kKey, .key = code}; }
InputEvent Mouse(uint16_t column, uint16_t row, uint8_t button, bool pressed) {
  return {.kind = InputEvent::Kind::kMouse,
          .column = column,
          .row = row,
          .button = button,
          .pressed = pressed};
}

TEST(DosInput, TerminalBytesBecomeBiosKeysAndMouseReports) {
  const struct Case {
    std::string_view bytes;
    std::vector<InputEvent> events;
  } cases[] = {
      {"a", {Key(0x1E61)}},
      {"A", {Key(0x1E41)}},
      {"5", {Key(0x0635)}},
      {"\x01", {Key(0x1E01)}},  // Ctrl-A
      {"\r", {Key(0x1C0D)}},
      {"\t", {Key(0x0F09)}},
      {"\x7F", {Key(0x0E08)}},
      {"\x1B", {Key(0x011B)}},  // a lone Esc
      {"\x1B[Z", {Key(0x0F00)}},
      {"\xC3\xA9", {Key(0x0082)}},  // é, in code page 437
      {"\x1BOP", {Key(0x3B00)}},
      {"\x1B[1;2P", {Key(0x5400)}},   // Shift-F1
      {"\x1B[15;5~", {Key(0x6200)}},  // Ctrl-F5
      {"\x1B[21~", {Key(0x4400)}},    // F10
      {"\x1B[23~", {Key(0x8500)}},    // F11
      {"\x1B[24;3~", {Key(0x8C00)}},  // Alt-F12
      {"\x1B[A", {Key(0x48E0)}},
      {"\x1BOB", {Key(0x50E0)}},
      {"\x1B[1;5D", {Key(0x73E0)}},  // Ctrl-Left
      {"\x1B[1;3C", {Key(0x9D00)}},  // Alt-Right
      {"\x1B[H", {Key(0x47E0)}},
      {"\x1B[4~", {Key(0x4FE0)}},
      {"\x1B[5~", {Key(0x49E0)}},
      {"\x1B[6;5~", {Key(0x76E0)}},  // Ctrl-PgDn
      {"\x1B[2~", {Key(0x52E0)}},
      {"\x1B[3~", {Key(0x53E0)}},
      {"\x1Bx", {Key(0x2D00)}},  // Alt-X
      {"\x1B"
       "1",
       {Key(0x7800)}},  // Alt-1
      {"\x1B\x1B[B", {Key(0x011B), Key(0x50E0)}},
      {"\x1B[99~b", {Key(0x3062)}},  // a key that the PC lacks is dropped whole
      {"\x03", {{.kind = InputEvent::Kind::kBreak}}},
      {"\x1B[<0;11;6M", {Mouse(10, 5, kLeftButton, true)}},
      {"\x1B[<0;11;6m", {Mouse(10, 5, kLeftButton, false)}},
      {"\x1B[<2;1;1M", {Mouse(0, 0, kRightButton, true)}},
      {"\x1B[<32;12;7M", {Mouse(11, 6, 0, false)}},  // a drag
      {"\x1B[<64;1;1M", {}},                         // the wheel
      {"\x1B[M !!", {Mouse(0, 0, kLeftButton, true)}},
      {"\x1B[M#!!", {Mouse(0, 0, 0, false)}},  // the old form's release names no button
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.bytes), c.events) << testing::PrintToString(c.bytes);
}

TEST(DosInput, ASequenceInPiecesWaitsForItsEnd) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  decoder.Feed("x\x1B[1", &events);
  EXPECT_EQ(events, std::vector<InputEvent>{Key(0x2D78)});
  EXPECT_TRUE(decoder.pending());
  decoder.Feed("5;2~\x1B", &events);
  EXPECT_EQ(events, (std::vector<InputEvent>{Key(0x2D78), Key(0x5800)}));
  EXPECT_TRUE(decoder.pending());
  decoder.Flush(&events);
  EXPECT_EQ(events.back(), Key(0x011B));
  EXPECT_FALSE(decoder.pending());
}

TEST(DosScreen, AttributesMapToTheTerminalsColours) {
  const struct Case {
    uint8_t attribute;
    int colours;
    bool blink;
    CellStyle style;
  } cases[] = {
      {0x07, 16, true, {7, 0, false, false}},
      {0x1F, 16, true, {15, 4, false, false}},    // bright white on blue
      {0x4E, 16, true, {11, 1, false, false}},    // yellow on red
      {0x1F, 8, true, {7, 4, true, false}},       // bright is bold with 8 colours
      {0x9E, 16, true, {11, 4, false, true}},     // bit 7 blinks
      {0x9E, 16, false, {11, 12, false, false}},  // or brightens the background
      {0xF0, 8, false, {0, 7, false, false}},
      {0x36, 16, true, {3, 6, false, false}},  // brown on cyan
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StyleOf(c.attribute, c.colours, c.blink), c.style)
        << std::hex << int{c.attribute} << " " << std::dec << c.colours;
  }
}

class DosConsole : public testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<Session>> made = Session::Create(false);
    ASSERT_TRUE(made.ok()) << made.status();
    session_ = std::move(*made);
  }

  Registers Int(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    session_->Interrupt(number, r);
    return r;
  }
  uint8_t Bios(uint16_t offset) {
    return (*session_->memory().At(FarPointer{offset, kBiosDataSegment}, 1))[0];
  }
  uint16_t BiosWord(uint16_t offset) {
    return static_cast<uint16_t>(Bios(offset) | Bios(offset + 1) << 8);
  }
  uint16_t Cell(uint16_t row, uint16_t column, uint32_t page_offset = 0) {
    const MutableBytes cell = *session_->memory().At(
        FarPointer{static_cast<uint16_t>(page_offset + (row * 80 + column) * 2),
                   kColourVideoSegment},
        2);
    return static_cast<uint16_t>(cell[0] | cell[1] << 8);
  }
  // Native code at `at` that records the registers it is called with.
  void Record(FarPointer at, std::vector<Registers>* calls) {
    session_->InstallCode(at, [calls](Session&, Registers& r) { calls->push_back(r); });
  }

  std::unique_ptr<Session> session_;
};

TEST_F(DosConsole, StartsInColourTextModeWithItsBiosData) {
  ASSERT_FALSE(session_->console().shown());  // tests have no terminal
  const Registers mode = Int(0x10, 0x0F00);
  EXPECT_EQ(mode.al(), 0x03);
  EXPECT_EQ(mode.ah(), 80);
  EXPECT_EQ(mode.bh(), 0);
  EXPECT_EQ(Bios(0x49), 0x03);
  EXPECT_EQ(BiosWord(0x4A), 80);
  EXPECT_EQ(Bios(0x84), 24);
  EXPECT_EQ(BiosWord(0x10) & 0x30, 0x20);  // 80-column colour
  EXPECT_EQ(BiosWord(0x60), 0x0607);
  EXPECT_EQ(Cell(24, 79), 0x0720);
  EXPECT_EQ(Int(0x10, 0x1A00).bx, 0x0008);
  EXPECT_EQ(Int(0x10, 0x1200, 0x0010).bx & 0xFF00, 0);  // a colour adapter
}

TEST_F(DosConsole, VideoBiosWritesReadsAndScrollsVideoMemory) {
  Int(0x10, 0x0200, 0, 0, 0x0503);  // cursor to row 5, column 3
  EXPECT_EQ(BiosWord(0x50), 0x0503);
  EXPECT_EQ(Int(0x10, 0x0300).dx, 0x0503);
  Int(0x10, 0x09C9, 0x001F, 3);  // three ╔ in white on blue
  EXPECT_EQ(Cell(5, 3), 0x1FC9);
  EXPECT_EQ(Cell(5, 5), 0x1FC9);
  EXPECT_EQ(Cell(5, 6), 0x0720);
  EXPECT_EQ(BiosWord(0x50), 0x0503);  // the cursor stays
  EXPECT_EQ(Int(0x10, 0x0800).ax, 0x1FC9);
  Int(0x10, 0x0A41, 0, 1);  // a character alone keeps the attribute
  EXPECT_EQ(Cell(5, 3), 0x1F41);

  // Scroll rows 4-6 of columns 3-4 up by one, then the whole screen down by two.
  Int(0x10, 0x0601, 0x4E00, 0x0403, 0x0604);
  EXPECT_EQ(Cell(4, 3), 0x1F41);
  EXPECT_EQ(Cell(6, 3), 0x4E20);
  EXPECT_EQ(Cell(4, 5), 0x0720);  // outside the window
  Int(0x10, 0x0702, 0x0700, 0x0000, 0x184F);
  EXPECT_EQ(Cell(6, 3), 0x1F41);
  EXPECT_EQ(Cell(0, 0), 0x0720);
  // A window past the screen's edge is cut to it; AL = 0 clears.
  Int(0x10, 0x0600, 0x1700, 0x0000, 0xFFFF);
  EXPECT_EQ(Cell(24, 79), 0x1720);

  // Teletype output moves the cursor and scrolls at the bottom.
  Int(0x10, 0x0200, 0, 0, 0x184E);
  Int(0x10, 0x0E58);
  Int(0x10, 0x0E59);
  EXPECT_EQ(Cell(23, 78) & 0xFF, 'X');  // the last column wrapped and scrolled
  EXPECT_EQ(Cell(23, 79) & 0xFF, 'Y');
  EXPECT_EQ(BiosWord(0x50), 0x1800);

  Int(0x10, 0x0120, 0, 0x2000);  // hidden cursor
  EXPECT_EQ(Bios(0x61), 0x20);
  EXPECT_EQ(Int(0x10, 0x0300).cx, 0x2000);
}

TEST_F(DosConsole, PagesAndLineCounts) {
  Int(0x10, 0x0200, 0x0100, 0, 0x0102);  // page 1's cursor
  Int(0x10, 0x0942, 0x0170, 1);
  EXPECT_EQ(Cell(1, 2, 0x1000), 0x7042);
  EXPECT_EQ(Cell(1, 2), 0x0720);
  Int(0x10, 0x0501);
  EXPECT_EQ(Bios(0x62), 1);
  EXPECT_EQ(BiosWord(0x4E), 0x1000);
  EXPECT_EQ(Int(0x10, 0x0F00).bh(), 1);
  Int(0x10, 0x0509);  // there are only 8 pages
  EXPECT_EQ(Bios(0x62), 1);

  Int(0x10, 0x1112);  // 8 x 8 font at 400 lines: 50 rows
  EXPECT_EQ(Bios(0x84), 49);
  EXPECT_EQ(BiosWord(0x85), 8);
  EXPECT_EQ(Bios(0x62), 0);
  EXPECT_EQ(Int(0x10, 0x1130).dl(), 49);
  EXPECT_EQ(Int(0x10, 0x1201, 0x0030).al(), 0x12);  // 350 lines
  Int(0x10, 0x1112);
  EXPECT_EQ(Bios(0x84), 42);
  Int(0x10, 0x0003);  // a mode set is 25 rows again, and clears
  EXPECT_EQ(Bios(0x84), 24);
  EXPECT_EQ(Cell(1, 2, 0x1000), 0x0720);
}

TEST_F(DosConsole, KeyboardBiosGivesFedKeysAsEachCallDoes) {
  Console& console = session_->console();
  Registers peek = Int(0x16, 0x0100);
  EXPECT_TRUE(peek.zero());
  EXPECT_EQ(Int(0x16, 0x0000).ax, 0);  // nothing can come without a terminal

  console.Feed("\x1B[21~\x1B[A\x1B[23~q");
  peek = Int(0x16, 0x1100);
  EXPECT_FALSE(peek.zero());
  EXPECT_EQ(peek.ax, 0x4400);
  EXPECT_EQ(Int(0x16, 0x0000).ax, 0x4400);
  EXPECT_EQ(Int(0x16, 0x0000).ax, 0x4800);  // the old call sees the grey Up as 0
  EXPECT_EQ(Int(0x16, 0x0000).ax, 0x1071);  // and drops F11, which it cannot give
  console.Feed("\x1B[A\x1B[23~");
  EXPECT_EQ(Int(0x16, 0x1000).ax, 0x48E0);
  EXPECT_EQ(Int(0x16, 0x1000).ax, 0x8500);

  // Stuffed keys, up to the 15 of the BIOS buffer; Ins toggles the insert state.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Int(0x16, 0x0500, 0, 0x1E61).al(), 0);
  EXPECT_EQ(Int(0x16, 0x0500, 0, 0x1E61).al(), 1);
  for (int i = 0; i < 15; ++i) Int(0x16, 0x1000);
  EXPECT_EQ(Int(0x16, 0x0200).al() & 0x80, 0);
  console.Feed("\x1B[2~");
  EXPECT_EQ(Int(0x16, 0x0200).al() & 0x80, 0x80);
}

TEST_F(DosConsole, MouseDriverReportsAndCallsItsHandlerOnlyInsideACall) {
  EXPECT_EQ(Int(0x33, 0x0000).ax, 0);  // no terminal, no mouse
  Console& console = session_->console();
  console.Feed("");
  const Registers reset = Int(0x33, 0x0000);
  EXPECT_EQ(reset.ax, 0xFFFF);
  EXPECT_EQ(reset.bx, 2);

  std::vector<Registers> calls;
  const FarPointer handler{0x0200, 0x9000};
  Record(handler, &calls);
  Registers exchange;
  exchange.ax = 0x0014;
  exchange.cx = 0x001F;
  exchange.es = handler.segment;
  exchange.dx = handler.offset;
  session_->Interrupt(0x33, exchange);
  EXPECT_EQ(exchange.cx, 0);
  EXPECT_EQ((FarPointer{exchange.dx, exchange.es}), FarPointer{});

  console.Feed("\x1B[<0;11;6M");
  EXPECT_TRUE(calls.empty());  // not at a random moment: at the program's next call
  const Registers state = Int(0x33, 0x0003);
  EXPECT_EQ(state.bx, kLeftButton);
  EXPECT_EQ(state.cx, 80);
  EXPECT_EQ(state.dx, 40);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ax, 0x03);  // moved, left pressed
  EXPECT_EQ(calls[0].bx, kLeftButton);
  EXPECT_EQ(calls[0].cx, 80);
  EXPECT_EQ(calls[0].dx, 40);

  // A drag, a release and a right click; the keyboard's calls deliver them too.
  console.Feed("\x1B[<32;13;6M\x1B[<0;13;6m\x1B[<2;13;6M\x1B[<2;13;6m");
  Int(0x16, 0x0100);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1].ax, 0x01);
  EXPECT_EQ(calls[1].bx, kLeftButton);
  EXPECT_EQ(calls[1].cx, 96);
  EXPECT_EQ(calls[2].ax, 0x04);
  EXPECT_EQ(calls[3].ax, 0x08);
  EXPECT_EQ(calls[4].ax, 0x10);
  EXPECT_EQ(calls[4].bx, 0);

  // Only the events of the mask reach it; the exchange gives the old handler back.
  exchange.ax = 0x0014;
  exchange.cx = 0x0002;
  exchange.es = handler.segment;
  exchange.dx = handler.offset;
  session_->Interrupt(0x33, exchange);
  EXPECT_EQ(exchange.cx, 0x001F);
  EXPECT_EQ((FarPointer{exchange.dx, exchange.es}), handler);
  console.Feed("\x1B[<32;20;6M\x1B[<0;20;6M");
  Int(0x28, 0);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[5].ax, 0x02);
}

TEST_F(DosConsole, TheTickCountRunsAtEighteenAndAFifthASecond) {
  const Registers first = Int(0x1A, 0x0000);
  const uint32_t start = uint32_t{first.cx} << 16 | first.dx;
  EXPECT_LT(start, 0x1800B0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(550));
  const Registers second = Int(0x1A, 0x0000);
  const uint32_t later = uint32_t{second.cx} << 16 | second.dx;
  if (later > start) {  // not across midnight
    EXPECT_GE(later - start, 9u);
    EXPECT_LE(later - start, 12u);
  }
  Int(0x1A, 0x0100, 0, 0x0001, 0x0000);  // set to 65,536
  const uint32_t stored = BiosWord(0x6C) | uint32_t{BiosWord(0x6E)} << 16;
  EXPECT_GE(stored, 0x10000u);
  EXPECT_LE(stored, 0x10002u);
}

TEST_F(DosConsole, IdleCallSleepsUntilTheNextTick) {
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu = std::clock();
  for (int i = 0; i < 10; ++i) Int(0x28, 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(400));
  EXPECT_LE(took, std::chrono::milliseconds(800));
  EXPECT_LT(std::clock() - cpu, CLOCKS_PER_SEC / 20);
}

TEST_F(DosConsole, CtrlBreakRaisesInt1BhAndThenInt23hAsDosDoes) {
  std::vector<Registers> breaks;
  session_->console().Feed("ab\x03");
  EXPECT_EQ(Bios(0x71) & 0x80, 0x80);
  EXPECT_EQ(Int(0x16, 0x1000).ax, 0x0000);  // the buffer holds only the break
  EXPECT_TRUE(Int(0x16, 0x1100).zero());

  // DOS's own INT 1Bh handler noted it: INT 23h comes with the next console call, or with
  // any call once BREAK is on.
  Record(FarPointer{0x0300, 0x9000}, &breaks);
  session_->SetVector(0x23, FarPointer{0x0300, 0x9000});
  Int(0x21, 0x3000);
  EXPECT_TRUE(breaks.empty());
  Int(0x21, 0x3301, 0, 0, 0x0001);
  Int(0x21, 0x3000);
  ASSERT_EQ(breaks.size(), 1u);
  EXPECT_EQ(breaks[0].ah(), 0x30);
  EXPECT_EQ(Int(0x21, 0x3300).dl(), 1);
  EXPECT_EQ(breaks.size(), 1u);  // once

  // A program's own INT 1Bh handler that does not chain keeps DOS out of it.
  std::vector<Registers> own;
  Record(FarPointer{0x0400, 0x9000}, &own);
  session_->SetVector(0x1B, FarPointer{0x0400, 0x9000});
  session_->console().Feed("\x03");
  Int(0x21, 0x3000);
  EXPECT_EQ(own.size(), 1u);
  EXPECT_EQ(breaks.size(), 1u);
}

TEST(DosConsoleDeathTest, DosEndsTheProgramOnCtrlBreakByDefault) {
  EXPECT_EXIT(
      {
        Result<std::unique_ptr<Session>> session = Session::Create(false);
        if (!session.ok()) std::exit(1);
        (*session)->console().Feed("\x03");
        Registers r;
        r.ax = 0x0100;  // a console call
        (*session)->Interrupt(0x21, r);
        std::exit(2);
      },
      testing::ExitedWithCode(kBreakExitCode), "");
}

}  // namespace
}  // namespace qm::dos
