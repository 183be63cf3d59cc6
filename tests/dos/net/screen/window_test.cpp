// Windows: frame, shadow, rows, the stack of saved screens, keys and the mouse.

#include "dos/net/screen/window.h"

#include <gtest/gtest.h>

#include "tests/dos/net/screen/engine_rig.h"

namespace qm::net {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using testing::Click;
using testing::EngineRig;
using testing::MouseReport;

constexpr char kDown[] = "\x1B[B";
constexpr char kUp[] = "\x1B[A";
constexpr char kEnd[] = "\x1B[F";
constexpr char kHome[] = "\x1B[H";
constexpr char kPgUp[] = "\x1B[5~";
constexpr char kPgDn[] = "\x1B[6~";
constexpr char kRight[] = "\x1B[C";
constexpr char kLeft[] = "\x1B[D";
constexpr char kF5[] = "\x1B[15~";

// A list of NUL-ended item texts behind each other, ended by 0xFF.
const DisplayProgram kItems{
    op::Label("next"), op::StopIfEqual(0xFF), op::TabTo(1),
    op::String(),      op::EndRow(),          op::Jump("next"),
};

struct List {
  WindowDescriptor window;
  explicit List(EngineRig& rig, std::initializer_list<std::string_view> items, uint8_t rows = 4) {
    std::string block;
    for (std::string_view item : items) {
      block += item;
      block.push_back('\0');
    }
    block.push_back('\xFF');
    std::optional<DosBlock> memory = rig.dos().Allocate(static_cast<uint32_t>(block.size()));
    EXPECT_TRUE(memory);
    if (memory) {
      EXPECT_TRUE(rig.dos().memory().Put(memory->at, AsBytes(block)));
    }
    window.col = 10;
    window.row = 3;
    window.width = 20;
    window.rows = rows;
    window.title = " Items";
    window.data = memory ? memory->at : FarPointer{};
    window.program = &kItems;
  }
};

TEST(Windows, FrameTitleRowsAndShadowAreDrawnAndTheScreenComesBack) {
  EngineRig rig;
  rig.FillPattern();
  const std::vector<uint16_t> before = rig.Cells();
  List list(rig, {"one", "two", "three"}, 4);
  list.window.draw_only = true;
  rig.windows().Draw(list.window);
  EXPECT_EQ(rig.Text(3, 10, 22), "\xC9" + std::string(20, '\xCD') + "\xBB");
  EXPECT_EQ(rig.Text(4, 10, 22), "\xBA Items              \xBA");
  EXPECT_EQ(rig.Text(5, 10, 22), "\xCC" + std::string(20, '\xCD') + "\xB9");
  EXPECT_EQ(rig.Text(6, 10, 22), "\xBA one                \xBA");
  EXPECT_EQ(rig.Text(8, 10, 22), "\xBA three              \xBA");
  EXPECT_EQ(rig.Text(9, 10, 22), "\xBA                    \xBA");
  EXPECT_EQ(rig.Text(10, 10, 22), "\xC8" + std::string(20, '\xCD') + "\xBC");
  EXPECT_EQ(list.window.item_count, 3);
  // The selected row in the bar's colour, the title of a draw-only window inactive.
  EXPECT_EQ(rig.Attribute(11, 6), list.window.col_select);
  EXPECT_EQ(rig.Attribute(11, 7), list.window.col_text);
  EXPECT_EQ(rig.Attribute(11, 4), list.window.col_title_inactive);
  // The shadow keeps the characters and darkens them: two columns right, one row below.
  for (int row = 4; row <= 10; ++row) {
    for (int column : {32, 33}) {
      EXPECT_EQ(rig.Attribute(column, row), 0x08) << column << "," << row;
      EXPECT_EQ(rig.screen().Cell(column, row) & 0xFF, before[row * 80 + column] & 0xFF);
    }
  }
  EXPECT_EQ(rig.Attribute(32, 3), before[3 * 80 + 32] >> 8);
  EXPECT_EQ(rig.Attribute(11, 11), before[11 * 80 + 11] >> 8);
  for (int column = 12; column <= 33; ++column) EXPECT_EQ(rig.Attribute(column, 11), 0x08);
  EXPECT_EQ(rig.Attribute(34, 11), before[11 * 80 + 34] >> 8);
  rig.windows().Close(list.window);
  EXPECT_EQ(rig.Cells(), before);
  EXPECT_FALSE(list.window.open);
}

TEST(Windows, ShadowsAndSavedAreasStopAtTheScreensEdges) {
  EngineRig rig;
  rig.FillPattern();
  const std::vector<uint16_t> before = rig.Cells();
  // A window whose shadow starts at column 78 has one shadow column; one beyond the right edge
  // (as the zoomed help window, down to the status row) is clipped, never wrapped.
  WindowDescriptor edge;
  edge.col = 56;
  edge.row = 2;
  edge.width = 20;
  edge.rows = 2;
  edge.draw_only = true;
  rig.windows().Draw(edge);
  EXPECT_EQ(rig.Attribute(78, 5), 0x08);
  EXPECT_EQ(rig.Attribute(79, 5), before[5 * 80 + 79] >> 8);
  EXPECT_EQ(rig.Attribute(58, 8), 0x08);
  EXPECT_EQ(rig.Attribute(78, 8), 0x08);
  EXPECT_EQ(rig.Attribute(79, 8), before[8 * 80 + 79] >> 8);

  WindowDescriptor zoomed;
  zoomed.col = 0;
  zoomed.row = 1;
  zoomed.width = 78;
  zoomed.rows = 19;
  zoomed.draw_only = true;
  rig.windows().Draw(zoomed);
  EXPECT_EQ(rig.Text(23, 0, 1), "\xC8");
  EXPECT_EQ(rig.Text(23, 79, 1), "\xBC");
  // Nothing of the window or its shadow landed on the status row or the next rows' starts.
  EXPECT_EQ(rig.screen().Cell(0, 24), before[24 * 80]);
  EXPECT_EQ(rig.screen().Cell(1, 24), before[24 * 80 + 1]);
  EXPECT_EQ(rig.screen().Cell(0, 2) & 0xFF, 0xBA);
  rig.windows().Close(zoomed);
  rig.windows().Close(edge);
  EXPECT_EQ(rig.Cells(), before);
}

TEST(Windows, EveryWindowOfADeepStackKeepsItsOwnScreen) {
  EngineRig rig;
  rig.FillPattern();
  std::vector<std::vector<uint16_t>> screens;
  std::vector<WindowDescriptor> windows(24);
  for (size_t i = 0; i < windows.size(); ++i) {
    screens.push_back(rig.Cells());
    windows[i].col = static_cast<uint8_t>(i * 2);
    windows[i].row = static_cast<uint8_t>(i % 12);
    windows[i].width = 30;
    windows[i].rows = 3;
    windows[i].title = "w" + std::to_string(i);
    windows[i].draw_only = true;
    rig.windows().Draw(windows[i]);
    EXPECT_EQ(rig.windows().top(), &windows[i]);
  }
  for (size_t i = windows.size(); i-- > 0;) {
    rig.windows().Close(windows[i]);
    EXPECT_EQ(rig.Cells(), screens[i]) << "after closing window " << i;
  }
  EXPECT_EQ(rig.windows().top(), nullptr);
}

TEST(Windows, ScrollMarksShowWhatLiesAboveAndBelow) {
  EngineRig rig;
  List list(rig, {"a", "b", "c", "d", "e", "f"}, 3);
  list.window.draw_only = true;
  rig.windows().Draw(list.window);
  const int right = 31;
  EXPECT_EQ(rig.Text(6, right, 1), "\xBA");
  EXPECT_EQ(rig.Text(8, right, 1), "\x1F");
  EXPECT_EQ(rig.Attribute(right, 8), list.window.col_frame | 0x08);
  list.window.cur_item = 5;
  rig.windows().Refresh(list.window);
  EXPECT_EQ(list.window.top_item, 3);
  EXPECT_EQ(rig.Text(6, right, 1), "\x1E");
  EXPECT_EQ(rig.Text(8, right, 1), "\xBA");
  EXPECT_EQ(rig.Text(6, 11, 2), " d");
  rig.windows().Close(list.window);
}

TEST(Windows, PagedListsStartAtTheirTopRecordAndSkipEmptySlots) {
  EngineRig rig;
  // Records of 16 bytes; a first byte 0 is an empty slot.
  std::string records;
  for (const char* name : {"A", "", "B", "C", "", "D", "E"}) {
    std::string record(16, '\0');
    record.replace(0, std::string_view(name).size(), name);
    records += record;
  }
  records += std::string(16, '\xFF');
  std::optional<DosBlock> block = rig.dos().Allocate(static_cast<uint32_t>(records.size()));
  ASSERT_TRUE(block);
  ASSERT_TRUE(rig.dos().memory().Put(block->at, AsBytes(records)));
  const DisplayProgram program{
      op::Label("next"),
      op::StopIfEqual(0xFF),
      op::JumpIfEqual(0, "empty"),
      op::TabTo(1),
      op::Field(16),
      op::EndRow(),
      op::Jump("next"),
      op::Label("empty"),
      // The row starts at the next record, which Selected then names.
      op::Skip(16),
      op::SaveBase(),
      op::FromBase(0),
      op::Jump("next"),
  };
  for (const PageRoutine routine : {PageRoutine::kFixedRecords, PageRoutine::kParagraphRecords}) {
    WindowDescriptor w;
    w.col = 10;
    w.row = 3;
    w.width = 10;
    w.rows = 2;
    w.draw_only = true;
    w.program = &program;
    w.data = block->at;
    w.page = routine;
    w.record_size = routine == PageRoutine::kFixedRecords ? 16 : 1;
    w.item_count = 5;
    w.top_item = 2;
    w.cur_item = 3;
    rig.windows().Draw(w);
    EXPECT_EQ(rig.Text(6, 11, 3), " C ");
    EXPECT_EQ(rig.Text(7, 11, 3), " D ");
    EXPECT_EQ(rig.Attribute(11, 7), w.col_select);
    EXPECT_EQ(w.selected.linear(), block->at.linear() + 5 * 16);
    EXPECT_EQ(w.item_count, 5) << "a paged list keeps the count that its screen set";
    EXPECT_EQ(rig.Text(6, 21, 1), "\x1E");
    EXPECT_EQ(rig.Text(7, 21, 1), "\x1F");
    rig.windows().Close(w);
  }
}

TEST(Windows, NavigationKeysMoveTheSelectionAndSkipWhatCannotBeChosen) {
  EngineRig rig;
  List list(rig, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 4);
  list.window.enter = EnterMode::kItems;
  list.window.item_handlers = {20, kNotSelectable, 22, 23, 24, 25, 26, 27, 28, 29};
  struct Step {
    std::string key;
    uint16_t item;
    uint16_t top;
  };
  const std::vector<Step> steps = {
      {kDown, 2, 0},  // item 1 is skipped
      {kUp, 0, 0},   {kUp, 0, 0},   {kPgDn, 3, 3}, {kPgDn, 6, 6},
      {kEnd, 9, 6},  {kHome, 0, 0}, {kEnd, 9, 6},  {kUp, 8, 6},
  };
  for (const Step& step : steps) {
    const uint32_t bells = rig.bells();
    rig.Type({step.key, kF5, "\r"});  // F5 means nothing here: it beeps and the window stays
    const Choice choice = rig.windows().Draw(list.window);
    EXPECT_EQ(list.window.cur_item, step.item) << step.key.substr(1);
    EXPECT_EQ(list.window.top_item, step.top) << step.key.substr(1);
    EXPECT_EQ(rig.bells(), bells + 1);
    EXPECT_EQ(choice.handler, list.window.item_handlers[step.item]);
  }
  rig.windows().Close(list.window);

  // A header and a footer row that cannot be chosen: the jumps to either end and a page onto
  // them land on the nearest row that can.
  List framed(rig, {"head", "1", "2", "3", "4", "5", "6", "7", "8", "foot"}, 4);
  framed.window.enter = EnterMode::kItems;
  framed.window.item_handlers = {kNotSelectable, 21, 22, 23, 24, 25, 26, 27, 28, kNotSelectable};
  framed.window.cur_item = 1;
  const std::vector<Step> framed_steps = {
      {kHome, 1, 0}, {kEnd, 8, 5},  {kPgDn, 8, 6}, {kPgUp, 5, 3},
      {kPgUp, 2, 0}, {kPgUp, 1, 0}, {kDown, 2, 0}, {kHome, 1, 0},
  };
  for (const Step& step : framed_steps) {
    rig.Type({step.key, "\r"});
    const Choice choice = rig.windows().Draw(framed.window);
    EXPECT_EQ(framed.window.cur_item, step.item) << step.key.substr(1);
    EXPECT_EQ(framed.window.top_item, step.top) << step.key.substr(1);
    EXPECT_EQ(choice.handler, framed.window.item_handlers[step.item]);
  }
  rig.windows().Close(framed.window);
}

TEST(Windows, EnterOnEmptyListsAndShrunkenLists) {
  EngineRig rig;
  {
    List empty(rig, {}, 3);
    rig.Type({"\r"});
    const Choice choice = rig.windows().Draw(empty.window);
    EXPECT_EQ(choice.handler, kReturnHandler);
    EXPECT_EQ(choice.key.character, '\r');
    EXPECT_EQ(empty.window.item_count, 0);
    EXPECT_EQ(rig.Text(6, 11, 5), "     ");
    rig.windows().Close(empty.window);
  }
  {
    List empty(rig, {}, 3);
    empty.window.enter = EnterMode::kItems;
    const HotKeys esc{{}, {{kEsc, kReturnHandler}}};
    empty.window.hot_keys = &esc;
    const uint32_t bells = rig.bells();
    rig.Type({"\r", "\x1B"});
    const Choice choice = rig.windows().Draw(empty.window);
    EXPECT_EQ(choice.key.character, kEsc);
    EXPECT_EQ(rig.bells(), bells + 1);
    rig.windows().Close(empty.window);
  }
  {
    List shrunk(rig, {"a", "b", "c"}, 2);
    shrunk.window.cur_item = 7;
    shrunk.window.top_item = 6;
    shrunk.window.draw_only = true;
    rig.windows().Draw(shrunk.window);
    EXPECT_EQ(shrunk.window.cur_item, 2);
    EXPECT_EQ(shrunk.window.top_item, 2);
    EXPECT_EQ(rig.Text(6, 11, 2), " c");
    EXPECT_EQ(rig.Attribute(11, 6), shrunk.window.col_select);
    rig.windows().Close(shrunk.window);
  }
}

TEST(Windows, HotKeysMatchEitherCaseAndArrowsAcrossNeverBeep) {
  EngineRig rig;
  const HotKeys keys{{{scan::kF6, 40}}, {{kEsc, kReturnHandler}, {'D', 41}, {'O', kBeepHandler}}};
  List menu(rig, {"|D|rives", "|O|nline"}, 2);
  menu.window.hot_keys = &keys;
  struct Case {
    std::string typed;
    Handler handler;
    uint32_t beeps;
  };
  const std::vector<Case> cases = {
      {"d", 41, 0},
      {"D", 41, 0},
      {"\x1B[17~", 40, 0},                         // F6 by its scan code
      {std::string(kRight) + kLeft + "d", 41, 0},  // silent
      {"x\x1B", kReturnHandler, 1},                // unknown letters beep
      {"od", 41, 1},                               // a hot letter pointed at Beep only beeps
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys_typed;
    for (size_t i = 0; i < c.typed.size();) {
      size_t length = 1;
      if (c.typed[i] == '\x1B' && i + 1 < c.typed.size() && c.typed[i + 1] == '[') {
        length = c.typed.find_first_of("~ABCDFH", i + 2) - i + 1;
      }
      keys_typed.push_back(c.typed.substr(i, length));
      i += length;
    }
    for (const std::string& key : keys_typed) rig.Type({key});
    const uint32_t bells = rig.bells();
    const Choice choice = rig.windows().Draw(menu.window);
    EXPECT_EQ(choice.handler, c.handler) << c.typed;
    EXPECT_EQ(rig.bells() - bells, c.beeps) << c.typed;
    // Returning leaves the window standing with its title inactive.
    EXPECT_TRUE(menu.window.open);
    EXPECT_EQ(rig.Attribute(11, 4), menu.window.col_title_inactive);
  }
  rig.windows().Close(menu.window);
}

TEST(Windows, OnlyTheProgramsOwnTextsCarryMarkup) {
  EngineRig rig;
  // A menu of the program's own: "|" switches to the hot colour and is not shown.
  List menu(rig, {"|D|rives"}, 1);
  menu.window.own_records = true;
  menu.window.draw_only = true;
  rig.windows().Draw(menu.window);
  EXPECT_EQ(rig.Text(6, 11, 8), " Drives ");
  EXPECT_EQ(rig.Attribute(12, 6), menu.window.col_hot);
  EXPECT_EQ(rig.Attribute(13, 6), menu.window.col_select);
  rig.windows().Close(menu.window);

  // A server's comment with the same bytes, and a key code cut off at its end: every byte is a
  // glyph, and nothing behind the text is read.
  List foreign(rig, {"|D| \x01", "x\x01"}, 2);
  foreign.window.draw_only = true;
  rig.windows().Draw(foreign.window);
  EXPECT_EQ(rig.Text(6, 11, 7), " |D| \x01 ");
  EXPECT_EQ(rig.Text(7, 11, 4), " x\x01 ");
  rig.windows().Close(foreign.window);

  // WriteText of outside text, and of the program's own with a key code.
  rig.windows().WriteText("a|b\x01", 0, 2, 6, 0x07, Markup::kNone);
  EXPECT_EQ(rig.Text(2, 0, 6), "a|b\x01  ");
  rig.windows().WriteText("|F1|\x01\x00\x3B-Help"sv, 0, 2, 8, 0x07);
  EXPECT_EQ(rig.Text(2, 0, 8), "F1-Help ");
  EXPECT_EQ(rig.Attribute(0, 2), rig.windows().hot_attribute());
  EXPECT_EQ(rig.Attribute(2, 2), 0x07);
}

TEST(Windows, TheMouseSelectsScrollsAndGivesKeys) {
  EngineRig rig;
  List list(rig, {"0", "1", "2", "3", "4", "5", "6", "7"}, 3);
  list.window.enter = EnterMode::kItems;
  list.window.item_handlers = {20, 21, 22, 23, 24, 25, 26, 27};
  list.window.mouse_options = kMouseCloseBox;
  list.window.status_line = "|F6|\x01\x00\x40-Shell |Esc|\x01\x1B\x01-Exit"s;
  const HotKeys keys{{{scan::kF6, 40}}, {{kEsc, kReturnHandler}}};
  list.window.hot_keys = &keys;

  // A click on the third row chooses its item.
  rig.Type({Click(15, 8)});
  EXPECT_EQ(rig.windows().Draw(list.window).handler, 22);
  // A right-click anywhere is Esc.
  rig.Type({MouseReport(2, 60, 20, true), MouseReport(2, 60, 20, false)});
  EXPECT_EQ(rig.windows().Draw(list.window).key.character, kEsc);
  // The status line's key areas, and the close box.
  EXPECT_EQ(rig.Text(24, 0, 17), "F6-Shell Esc-Exit");
  rig.Type({Click(1, 24)});
  EXPECT_EQ(rig.windows().Draw(list.window).handler, 40);
  rig.Type({Click(10, 24)});
  EXPECT_EQ(rig.windows().Draw(list.window).key.character, kEsc);
  rig.Type({Click(12, 3)});
  EXPECT_EQ(rig.windows().Draw(list.window).key.character, kEsc);
  // Pressed outside the window: a beep.
  const uint32_t bells = rig.bells();
  rig.Type({Click(70, 15), "\x1B"});
  rig.windows().Draw(list.window);
  EXPECT_EQ(rig.bells(), bells + 1);
  // Dragging below the last row scrolls while the button is held; releasing there chooses
  // nothing.
  list.window.cur_item = 0;
  rig.Type({MouseReport(0, 15, 6, true), MouseReport(32, 15, 9, true), testing::Pause(6),
            MouseReport(0, 15, 9, false), "\r"});
  const Choice dragged = rig.windows().Draw(list.window);
  EXPECT_GE(list.window.top_item, 2);
  EXPECT_EQ(dragged.handler, list.window.item_handlers[list.window.cur_item]);
  EXPECT_EQ(list.window.cur_item - list.window.top_item, 0);
  // Holding the down mark on the frame scrolls the list without moving the item out of view.
  list.window.cur_item = 0;
  list.window.top_item = 0;
  rig.Type({MouseReport(0, 31, 8, true), testing::Pause(14), MouseReport(0, 31, 8, false), "\x1B"});
  rig.windows().Draw(list.window);
  EXPECT_GE(list.window.top_item, 2);
  EXPECT_GE(list.window.cur_item, list.window.top_item);
  rig.windows().Close(list.window);
}

}  // namespace
}  // namespace qm::net
