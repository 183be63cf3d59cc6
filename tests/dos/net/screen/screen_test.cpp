// The screen: video memory, the key wait with its refresh and blanker, monochrome screens.

#include "dos/net/screen/screen.h"

#include <gtest/gtest.h>

#include "tests/dos/net/screen/engine_rig.h"

namespace qm::net {
namespace {

using testing::EngineRig;

// The user's page is written straight to video memory before a Screen exists, so that Init finds
// it there to save. Every cell gets attribute 0x17 and a letter that changes from cell to cell.
TEST(Screen, TheUsersScreenComesBackAtTheEnd) {
  auto made = dos::Session::Create(false);
  ASSERT_TRUE(made.ok());
  dos::Session& session = **made;
  Dos dos(session);
  for (uint16_t cell = 0; cell < 2000; ++cell) {
    ASSERT_TRUE(session.memory().Write(FarPointer{static_cast<uint16_t>(cell * 2), 0xB800},
                                       Le16(static_cast<uint16_t>(0x1700 | ('a' + cell % 26)))));
  }
  Registers cursor;
  // BIOS function 02h sets the cursor from DX, here row 10, column 5. Function 03h reads the
  // position back in DX and the shape in CX at the end.
  cursor.ax = 0x0200;
  cursor.dx = 0x0A05;
  session.Interrupt(0x10, cursor);
  std::vector<uint8_t> before(4000);
  ASSERT_TRUE(session.memory().At(FarPointer{0, 0xB800}, 4000));
  {
    auto bytes = session.memory().At(FarPointer{0, 0xB800}, 4000);
    // The bytes are copied out before Screen draws, so the last comparison is with the user's
    // cells.
    std::copy(bytes->begin(), bytes->end(), before.begin());
  }
  Screen screen(dos);
  screen.Init(false);
  screen.Clear();
  // A blank in 0x1F shows that the page really was overwritten; without that, an equal page at the
  // end would prove nothing.
  EXPECT_EQ(screen.Cell(40, 12), 0x1F20);
  screen.SetCursor(0, 0);
  screen.SetCursorShape(CursorShape::kHidden);
  screen.Restore();
  auto after = session.memory().At(FarPointer{0, 0xB800}, 4000);
  EXPECT_TRUE(std::equal(after->begin(), after->end(), before.begin()));
  cursor = {};
  cursor.ax = 0x0300;
  session.Interrupt(0x10, cursor);
  EXPECT_EQ(cursor.dx, 0x0A05);
  EXPECT_EQ(cursor.cx, 0x0607);
}

// Three countries: one answers the extended call 6501h, one only the older call 38h, one neither.
// They show the order in which Screen falls back, down to '/' and ':'.
TEST(Screen, TheCountryGivesTheSeparatorsAndDosTheUpperCase) {
  struct Case {
    bool extended, old;
    char date, time;
  };
  for (const Case c :
       {Case{true, true, '.', '.'}, Case{false, true, '-', ';'}, Case{false, false, '/', ':'}}) {
    auto made = dos::Session::Create(false);
    ASSERT_TRUE(made.ok());
    dos::Session& session = **made;
    Dos dos(session);
    // DOS's country calls as this country answers them, in front of the kernel.
    const FarPointer kernel = session.Vector(0x21);
    // One 16-byte block gives two entry points: offset 0 for the DOS hook and offset 8 for the
    // upper-case routine.
    const FarPointer hook{0, static_cast<uint16_t>(dos.Allocate(16)->at.segment)};
    session.InstallCode(hook, [&](dos::Session& s, Registers& r) {
      if (r.ax == 0x6501 || r.ah() == 0x38) {
        const bool extended = r.ax == 0x6501;
        if (!(extended ? c.extended : c.old)) {
          r.Fail(1);
          return;
        }
        // The extended call takes its buffer in ES:DI, the old one in DS:DX. The extended answer
        // has 7 bytes in front of the same information, so the date separator is at byte 7 + 11 =
        // 18 instead of 11, and the time separator at 20 instead of 13.
        const FarPointer at = extended ? FarPointer{r.di, r.es} : FarPointer{r.dx, r.ds};
        const uint16_t info = extended ? 7 : 0;
        std::string block(extended ? 41 : 34, '\0');
        block[info + 11] = extended ? '.' : '-';
        block[info + 13] = extended ? '.' : ';';
        static_cast<void>(s.memory().Put(at, AsBytes(block)));
        r.Succeed();
        return;
      }
      if (r.ax == 0x6506) {
        r.Fail(1);
        return;
      }
      // Everything else must reach the kernel, since Dos and Screen need its other services too.
      Ignore(s.Call(kernel, r));
    });
    session.SetVector(0x21, hook);
    // Upper case: the character on the stack, the answer in AL.
    session.InstallCode(hook + 8, [](dos::Session& s, Registers& r) {
      Le16 character;
      static_cast<void>(s.memory().Read(FarPointer{r.sp, r.ss}, &character));
      r.set_al(character == 0x82 ? 0x90 : static_cast<uint8_t>(character));
    });
    // Both hooks are in place before Init, so Screen meets this country from its first call on.
    session.SetVector(0x2F, hook + 8);
    Screen screen(dos);
    screen.Init(false);
    EXPECT_EQ(screen.date_separator(), c.date);
    EXPECT_EQ(screen.time_separator(), c.time);
    EXPECT_EQ(screen.UpperCase(0x82), 0x90);
    // The hook hands 'q' back unchanged, so this capital does not come from it; 0x82 above does.
    EXPECT_EQ(screen.UpperCase('q'), 'Q');
    EXPECT_EQ(screen.UpperCase('1'), '1');
    screen.Restore();
  }
}

// Release and Retake bracket a launched program. The pattern has a different cell beside each
// cell, so a shifted or partly restored screen would not compare equal.
TEST(Screen, ALaunchedProgramGetsAClearScreenAndOursComesBackAfter) {
  EngineRig rig;
  rig.FillPattern();
  const auto ours = rig.Cells();
  rig.screen().SetCursorShape(CursorShape::kHidden);
  rig.screen().Release();
  EXPECT_EQ(rig.Cells(), std::vector<uint16_t>(2000, 0x0720));
  Registers cursor;
  cursor.ax = 0x0300;
  rig.session().Interrupt(0x10, cursor);
  EXPECT_EQ(cursor.cx, 0x0607) << "the user's cursor shape for the program";
  rig.screen().Fill(0, 0, 'C', 0x07, 80);  // what the program left
  rig.screen().Retake();
  EXPECT_EQ(rig.Cells(), ours);
  // AX is loaded again because the first call may have changed it.
  cursor.ax = 0x0300;
  rig.session().Interrupt(0x10, cursor);
  EXPECT_EQ(cursor.cx, 0x2020) << "hidden again";
  // The mouse works as before.
  WindowDescriptor w;
  w.col = 10;
  w.row = 3;
  w.width = 10;
  w.rows = 1;
  const HotKeys esc{{}, {{kEsc, kReturnHandler}}};
  w.hot_keys = &esc;
  // The right-click lies outside the window and still counts as Esc, which shows that mouse
  // reports arrive again after Retake.
  rig.Type({testing::MouseReport(2, 5, 5, true), testing::MouseReport(2, 5, 5, false)});
  EXPECT_EQ(rig.windows().Draw(w).key.character, kEsc);
  rig.windows().Close(w);
}

TEST(Screen, CellWritesStayOnTheScreen) {
  EngineRig rig;
  rig.FillPattern();
  const auto before = rig.Cells();
  // Five cells from column 78 would reach column 82; only 78 and 79 may change. Below, four cells
  // from column -2 leave columns 0 and 1, and rows 25 and -1 leave nothing.
  rig.screen().Fill(78, 3, 'x', 0x07, 5);
  rig.screen().SetAttributes(-2, 5, 0x70, 4);
  rig.screen().Fill(0, 25, 'x', 0x07, 80);
  rig.screen().Fill(0, -1, 'x', 0x07, 80);
  auto expected = before;
  expected[3 * 80 + 78] = 0x0778;
  expected[3 * 80 + 79] = 0x0778;
  expected[5 * 80 + 0] = static_cast<uint16_t>(0x7000 | (before[5 * 80] & 0xFF));
  expected[5 * 80 + 1] = static_cast<uint16_t>(0x7000 | (before[5 * 80 + 1] & 0xFF));
  EXPECT_EQ(rig.Cells(), expected);
  // And nothing behind the screen's 4000 bytes was touched.
  const auto tail = std::as_const(rig.session().memory()).At(FarPointer{4000, 0xB800}, 96);
  EXPECT_TRUE(
      std::all_of(tail->begin(), tail->end(), [](uint8_t b) { return b == 0x20 || b == 0x07; }));
}

// The upper limit leaves three ticks of slack for the wait loop. A key typed at the first idle
// moment comes well before the next interval ends, so it is returned instead of kRefreshKey.
TEST(Screen, TheRefreshIntervalEndsTheWaitWhenNothingIsTyped) {
  EngineRig rig;
  rig.screen().set_refresh_ticks(6);
  const uint32_t start = rig.screen().Ticks();
  EXPECT_EQ(rig.screen().WaitKey(), kRefreshKey);
  const uint32_t waited = rig.screen().Ticks() - start;
  EXPECT_GE(waited, 6u);
  EXPECT_LE(waited, 9u);
  rig.Type({"a"});
  EXPECT_EQ(rig.screen().WaitKey().character, 'a');
}

TEST(Screen, PushedKeysComeFirstLastInFirstOutAndAtMostEight) {
  EngineRig rig;
  rig.session().console().Feed("z");
  // Nine keys are pushed and the ninth is dropped, so '8' comes out first. The 'z' was there
  // before them and still comes last.
  for (uint8_t c = '1'; c <= '9'; ++c) rig.screen().PushKey(Key{c, 0});
  std::string order;
  for (int i = 0; i < 9; ++i) order.push_back(static_cast<char>(rig.screen().WaitKey().character));
  EXPECT_EQ(order, "87654321z");
}

TEST(Screen, UpperCaseModeAndForbiddenCharacters) {
  EngineRig rig;
  rig.screen().set_upper_case(true);
  rig.screen().set_forbidden("*");
  const uint32_t bells = rig.bells();
  // The '*' only beeps and the same wait goes on; the typist sits out the bell and then types 'q',
  // which comes back as a capital.
  rig.Type({"*", "q"});
  EXPECT_EQ(rig.screen().WaitKey().character, 'Q');
  EXPECT_EQ(rig.bells(), bells + 1);
}

TEST(Screen, TheBlankerSwallowsTheKeyThatWakesItAndGivesTheScreenBack) {
  EngineRig rig;
  rig.FillPattern();
  const auto before = rig.Cells();
  rig.screen().set_blanker_ticks(3);
  // Thirty ticks are far beyond the blanker's three, so the picture is running when Look takes the
  // screen. The 'x' only wakes it, and 'y' is the first key that WaitKey returns.
  rig.Type({testing::Pause(30), testing::Look(), "x", "y"});
  EXPECT_EQ(rig.screen().WaitKey().character, 'y');
  EXPECT_EQ(rig.Cells(), before);
  ASSERT_EQ(rig.looks().size(), 1u);
  // The picture: the name and the version in a box, somewhere on the moving screen.
  bool found = false;
  for (const std::string& row : rig.looks()[0]) {
    // The picture may be split at the screen's edge; putting the row behind itself joins a name
    // that starts at the right and goes on at the left.
    found = found || (row + row).find("Quillmesh v6.10") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

TEST(Screen, RefreshWaitsWhileTheBlankerRuns) {
  EngineRig rig;
  // A list that refreshes every 4 ticks: the blanker counts the time without input across its
  // refreshes, and while its picture runs the refreshes stop.
  rig.screen().set_blanker_ticks(10);
  rig.screen().set_refresh_ticks(4);
  rig.Type({testing::Pause(40), "x", "y"});
  int refreshes = 0;
  Key key;
  while ((key = rig.screen().WaitKey()) == kRefreshKey) ++refreshes;
  EXPECT_EQ(key.character, 'y');
  EXPECT_GE(refreshes, 1);
  EXPECT_LE(refreshes, 3);
}

TEST(Screen, MonochromeScreensMapEveryAttribute) {
  struct Case {
    uint8_t attribute, shown;
  };
  for (const bool adapter : {false, true}) {
    // Monochrome is reached in two ways: by the option on a colour adapter, or by the adapter
    // without the option.
    EngineRig rig(!adapter, adapter);
    EXPECT_TRUE(rig.screen().monochrome());
    for (const Case c :
         {Case{0x4F, 0x07}, Case{0x1E, 0x0F}, Case{0x30, 0x07}, Case{0x70, 0x70}, Case{0x2F, 0x07},
          Case{0x27, 0x07}, Case{0x44, 0x09}, Case{0x00, 0x07}, Case{0xF0, 0xF0}}) {
      EXPECT_EQ(rig.screen().Shown(c.attribute), c.shown) << std::hex << int{c.attribute};
    }
    rig.screen().Fill(0, 0, 'x', 0x1E, 1);
    const uint16_t segment = adapter ? 0xB000 : 0xB800;
    Le16 cell;
    // The cell is read from memory, not through Screen, to show that the mapped attribute is what
    // gets stored: 0x1E becomes 0x0F, and with 'x' that makes 0x0F78.
    ASSERT_TRUE(rig.session().memory().Read(FarPointer{0, segment}, &cell));
    EXPECT_EQ(cell, 0x0F78);
    // A window: plain frame, a bar in reverse, no shadow.
    WindowDescriptor w;
    w.col = 5;
    w.row = 5;
    w.width = 10;
    w.rows = 1;
    w.draw_only = true;
    rig.windows().Draw(w);
    EXPECT_EQ(rig.Attribute(5, 5), 0x07);
    EXPECT_EQ(w.col_select, 0x70);
    // The frame covers columns 5 to 16, so column 17 is where a colour screen would have the
    // shadow's 0x08.
    EXPECT_EQ(rig.Attribute(17, 7), 0x07) << "no shadow";
    rig.windows().Close(w);
  }
  // A colour screen shows attributes as they are.
  EngineRig colour;
  EXPECT_FALSE(colour.screen().monochrome());
  EXPECT_EQ(colour.screen().Shown(0x4F), 0x4F);
}

// No Screen takes part here: the BIOS calls are made directly, to check the adapter that the other
// tests build on.
TEST(Screen, TheMonochromeAdapterHasModeSevenAtB000) {
  auto made = dos::Session::Create(false);
  ASSERT_TRUE(made.ok());
  dos::Session& session = **made;
  session.console().UseMonochromeAdapter(true);
  Registers mode;
  mode.ax = 0x0F00;
  session.Interrupt(0x10, mode);
  EXPECT_EQ(mode.al(), 7);
  Le16 equipment;
  ASSERT_TRUE(session.memory().Read(FarPointer{0x10, 0x40}, &equipment));
  // Both bits set in the BIOS equipment word stand for a monochrome display.
  EXPECT_EQ(equipment & 0x30, 0x30);
  // The BIOS writes where the adapter's memory is; a colour mode is not there.
  Registers teletype;
  teletype.ax = 0x0E41;
  session.Interrupt(0x10, teletype);
  // Nothing has moved the cursor yet, so the letter lands in the first cell, at offset 0 of
  // segment B000h.
  uint8_t character = 0;
  ASSERT_TRUE(session.memory().Read(FarPointer{0, 0xB000}, &character));
  EXPECT_EQ(character, 'A');
  Registers colour;
  // Mode 3 is a colour text mode; asking for it must leave mode 7 in force.
  colour.ax = 0x0003;
  session.Interrupt(0x10, colour);
  mode.ax = 0x0F00;
  session.Interrupt(0x10, mode);
  EXPECT_EQ(mode.al(), 7);
  // The bell of the BIOS's teletype.
  const uint32_t bells = session.console().bells();
  teletype.ax = 0x0E07;
  session.Interrupt(0x10, teletype);
  EXPECT_EQ(session.console().bells(), bells + 1);
}

}  // namespace
}  // namespace qm::net
