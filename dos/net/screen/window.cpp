/*
 * Runs a stack of text windows: it saves what lies under a window, paints frame, title and rows,
 * and turns keys and mouse actions into handlers. `Paint` does the drawing, with the display
 * program handing finished rows back through a callback. `Draw` then waits in `WaitKey`; mouse
 * events arrive during that wait and act on the top window, either by changing its current item at
 * once or by pushing a key that the waiting loop reads next. `State` holds what both routes share:
 * the stack, the status line's clickable areas, and the drag and scroll flags.
 */
#include "dos/net/screen/window.h"

#include <algorithm>

namespace qm::net {
namespace {

// Frame glyphs of code page 437: left, fill, right.
constexpr uint8_t kTop[3] = {0xC9, 0xCD, 0xBB};
constexpr uint8_t kSeparator[3] = {0xCC, 0xCD, 0xB9};
constexpr uint8_t kSide = 0xBA;
constexpr uint8_t kBottom[3] = {0xC8, 0xCD, 0xBC};
constexpr uint8_t kUpMark = 0x1E, kDownMark = 0x1F;
constexpr uint8_t kShadow = 0x08;
constexpr uint8_t kHotMarker = '|';
constexpr uint8_t kKeyCode = 0x01;
constexpr uint8_t kRefreshScan = 0xFF;
constexpr Key kUpKey = Key::Of(0x4800);
constexpr Key kDownKey = Key::Of(0x5000);

// Mouse event bits as the screens see them.
constexpr uint16_t kLeftPressed = 0x01, kLeftReleased = 0x02, kRightReleased = 0x08, kMoved = 0x30;

// A window without a list still gets one blank row between separator and bottom frame, so its box
// is as tall as that of a one-row list.
int ListRows(const WindowDescriptor& w) { return std::max<int>(w.rows, 1); }
// Top frame, title and separator stand above the list. A window at row 5 with 10 rows has its list
// on rows 8 to 17 and its bottom frame on row 18.
int FirstListRow(const WindowDescriptor& w) { return w.row + 3; }
int BottomRow(const WindowDescriptor& w) { return w.row + 3 + ListRows(w); }
int RightFrame(const WindowDescriptor& w) { return w.col + w.width + 1; }

}  // namespace

// A part of the status line that a click turns into a key.
struct HotArea {
  int left = 0, right = 0;  // columns, both included
  Key key;
};

struct Windows::State {
  // A window on the stack, with the status line that stood before it (text, key areas and
  // cells), put back when it closes.
  struct Entry {
    // Not owned. The descriptor must stay at the same address from `Open` to `Close`, since `top`
    // and the mouse code reach it through this pointer.
    WindowDescriptor* window;
    std::string status_before;
    std::vector<HotArea> areas_before;
    std::vector<uint16_t> row_before;
  };
  std::vector<Entry> stack;
  // Compared by address, so that `Paint` can leave the frame alone when the same window is painted
  // twice running.
  WindowDescriptor* last_drawn = nullptr;
  uint8_t mask = 0;
  bool hot_letters = true;
  uint8_t hot_attribute = 0x1E;
  std::string status_line;
  std::vector<HotArea> status_areas;
  std::string title_line;
  std::function<void(WindowDescriptor&)> help;
  std::function<void(WindowDescriptor&)> apply;
  DisplayState display;
  bool dragging = false;
  int scroll_mark = 0;  // -1 the up mark held, +1 the down mark
};

Windows::Windows(Screen& screen) : screen_(screen), state_(std::make_unique<State>()) {
  screen_.set_mouse_handler([this](const MouseEvent& event) { OnMouse(event); });
}

// The handler holds `this`, so it has to come off before the object goes. The screen must outlive
// this object.
Windows::~Windows() { screen_.set_mouse_handler(nullptr); }

WindowDescriptor* Windows::top() {
  return state_->stack.empty() ? nullptr : state_->stack.back().window;
}

void Windows::set_mask(uint8_t character) { state_->mask = character; }
bool Windows::hot_letters() const { return state_->hot_letters; }
void Windows::set_hot_letters(bool on) { state_->hot_letters = on; }
uint8_t Windows::hot_attribute() const { return state_->hot_attribute; }
void Windows::set_hot_attribute(uint8_t attribute) { state_->hot_attribute = attribute; }
const std::string& Windows::title_line() const { return state_->title_line; }
void Windows::set_help(std::function<void(WindowDescriptor&)> show_help) {
  state_->help = std::move(show_help);
}
void Windows::set_apply_scheme(std::function<void(WindowDescriptor&)> apply) {
  state_->apply = std::move(apply);
}

void Windows::ShowHelp(WindowDescriptor& window) {
  if (state_->help && !window.help_id.empty()) {
    state_->help(window);
  } else {
    screen_.Beep();
  }
}

// `x` counts glyphs, not bytes, so marks take up no column. It goes on counting past `width`,
// where nothing is drawn any more. With "|Esc", 0x01, 0x1B, 0x01, "|-Exit" at column 0, the first
// mark sets the area's start to 0, the key code finds `x` at 3 and records columns 0 to 2 for Esc,
// and the second mark returns to the running colour.
void Windows::Write(std::string_view text, const std::vector<bool>* own, bool all_own, int column,
                    int row, int width, uint8_t attribute, uint8_t hot, bool hot_enabled,
                    std::vector<HotArea>* areas) {
  uint8_t current = attribute;
  int x = 0;
  int area_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    const bool markup = own != nullptr ? (i < own->size() && (*own)[i]) : all_own;
    if (markup && c == kKeyCode) {
      // A key code of two bytes follows; one cut short ends the text here.
      if (i + 2 >= text.size()) break;
      // Without a glyph since the last start there is nothing to click, and the area would end
      // before it begins.
      if (areas != nullptr && x > area_start) {
        areas->push_back(
            {column + area_start, column + x - 1,
             Key{static_cast<uint8_t>(text[i + 1]), static_cast<uint8_t>(text[i + 2])}});
      }
      // The next area starts here even if no hot mark follows, so two key codes in one text do not
      // share columns.
      area_start = x;
      i += 2;
      continue;
    }
    if (markup && c == kHotMarker && hot_enabled) {
      current = current == attribute ? hot : attribute;
      if (current == hot) area_start = x;
      continue;
    }
    if (x < width) {
      const uint8_t shown = state_->mask != 0 && c > ' ' ? state_->mask : c;
      screen_.Fill(column + x, row, shown, current, 1);
    }
    ++x;
  }
  // Wipes what a longer earlier text left behind. The blanks take the running colour even when the
  // text ended in the hot one.
  if (x < width) screen_.Fill(column + x, row, ' ', attribute, width - x);
}

void Windows::WriteText(std::string_view text, int column, int row, int width, uint8_t attribute,
                        Markup markup) {
  Write(text, nullptr, markup == Markup::kProgram, column, row, width, attribute,
        state_->hot_attribute, state_->hot_letters, nullptr);
}

void Windows::SetStatusLine(std::string_view text) {
  State& s = *state_;
  s.status_line = text;
  // Emptied first because `Write` appends; the old line's areas would otherwise still answer
  // clicks.
  s.status_areas.clear();
  Write(text, nullptr, true, 0, kStatusRow, kScreenColumns, screen_.background(),
        screen_.status_attribute(), s.hot_letters, &s.status_areas);
}

void Windows::SetTitleLine(std::string_view text) {
  state_->title_line = text;
  Write(text, nullptr, true, 0, kTitleRow, kScreenColumns, screen_.background(),
        screen_.status_attribute(), state_->hot_letters, nullptr);
}

void Windows::Open(WindowDescriptor& w) {
  // Opening twice would save the window's own picture as its background and push a second stack
  // entry.
  if (w.open) return;
  State& s = *state_;
  // Copied before `Paint` shows this window's own status line, so that `Close` can go back to the
  // earlier one.
  State::Entry entry{&w, s.status_line, s.status_areas, {}};
  for (int column = 0; column < kScreenColumns; ++column) {
    entry.row_before.push_back(screen_.Cell(column, kStatusRow));
  }
  s.stack.push_back(std::move(entry));
  if (screen_.monochrome()) {
    // No scheme on a monochrome screen: a plain frame and a bar in reverse, where there is one.
    if (w.col_select != w.col_text) w.col_select = 0x70;
    w.col_frame = 0x00;
  } else if (s.apply && !w.keep_colors) {
    s.apply(w);
  }
  // The cells under frame, title, rows and shadow, clipped to the screen.
  const int left = w.col, top = w.row;
  // The right frame is at `col + width + 1` and two shadow columns follow. Column 10 and width 20
  // put the frame at 31 and the shadow at 32 and 33, so 24 columns are saved.
  const int right = std::min(w.col + w.width + 3, kScreenColumns - 1);
  const int bottom = std::min(BottomRow(w) + 1, kScreenRows - 1);
  w.saved_left = left;
  w.saved_top = top;
  w.saved_columns = std::max(0, right - left + 1);
  w.saved_rows = std::max(0, bottom - top + 1);
  w.saved.assign(static_cast<size_t>(w.saved_columns) * w.saved_rows, 0);
  for (int r = 0; r < w.saved_rows; ++r) {
    for (int c = 0; c < w.saved_columns; ++c) {
      w.saved[static_cast<size_t>(r) * w.saved_columns + c] = screen_.Cell(left + c, top + r);
    }
  }
  w.open = true;
}

// Puts the saved cells back without checking that the window is on top. Closing a lower window
// first would write its old background over the ones above, so overlapping windows must be closed
// in reverse order of opening.
void Windows::Close(WindowDescriptor& w) {
  if (!w.open) return;
  State& s = *state_;
  for (int r = 0; r < w.saved_rows; ++r) {
    for (int c = 0; c < w.saved_columns; ++c) {
      screen_.PutCell(w.saved_left + c, w.saved_top + r,
                      w.saved[static_cast<size_t>(r) * w.saved_columns + c]);
    }
  }
  w.saved.clear();
  w.saved.shrink_to_fit();
  w.open = false;
  const auto found = std::find_if(s.stack.begin(), s.stack.end(),
                                  [&](const State::Entry& e) { return e.window == &w; });
  if (found != s.stack.end()) {
    // Skipped when the text is still the same. The saved cells bring the colours back as well,
    // without running the markup again.
    if (found->status_before != s.status_line) {
      s.status_line = found->status_before;
      s.status_areas = found->areas_before;
      for (int column = 0; column < kScreenColumns; ++column) {
        screen_.PutCell(column, kStatusRow, found->row_before[static_cast<size_t>(column)]);
      }
    }
    s.stack.erase(found);
  }
  // The caller may destroy the descriptor after this, so no pointer to it is kept.
  if (s.last_drawn == &w) s.last_drawn = nullptr;
  // The window now on top gets its own cursor back; with the stack empty, no window owns a cursor.
  if (WindowDescriptor* now = top()) {
    PlaceCursor(*now);
  } else {
    screen_.SetCursorShape(CursorShape::kHidden);
  }
}

void Windows::DrawFrame(WindowDescriptor& w) {
  const auto line = [&](int row, const uint8_t* glyphs) {
    screen_.Fill(w.col, row, glyphs[0], w.col_frame, 1);
    screen_.Fill(w.col + 1, row, glyphs[1], w.col_frame, w.width);
    screen_.Fill(RightFrame(w), row, glyphs[2], w.col_frame, 1);
  };
  line(w.row, kTop);
  screen_.Fill(w.col, w.row + 1, kSide, w.col_frame, 1);
  screen_.Fill(RightFrame(w), w.row + 1, kSide, w.col_frame, 1);
  line(w.row + 2, kSeparator);
  for (int r = 0; r < ListRows(w); ++r) {
    const int row = FirstListRow(w) + r;
    screen_.Fill(w.col, row, kSide, w.col_frame, 1);
    screen_.Fill(w.col + 1, row, ' ', w.col_text, w.width);
    screen_.Fill(RightFrame(w), row, kSide, w.col_frame, 1);
  }
  line(BottomRow(w), kBottom);
  if (screen_.monochrome()) return;
  // The shadow: two columns at the right (one at the screen's edge) and the row below.
  const int first = w.col + w.width + 2;
  const int columns = first >= kScreenColumns ? 0 : first >= kScreenColumns - 2 ? 1 : 2;
  for (int row = w.row + 1; row <= BottomRow(w) && columns > 0; ++row) {
    // Changes attributes alone: the characters under the shadow stay where they are.
    screen_.SetAttributes(first, row, kShadow, columns);
  }
  const int below = BottomRow(w) + 1;
  // The status row is left unshaded. The strip starts two columns in and ends level with the side
  // shadow: column 10 and width 20 with two side columns give 22 cells, 12 to 33.
  if (below < kStatusRow) {
    screen_.SetAttributes(w.col + 2, below, kShadow, w.width + (columns == 2 ? 2 : 1));
  }
}

void Windows::DrawTitle(WindowDescriptor& w, bool inactive) {
  Write(w.title, nullptr, w.title_markup == Markup::kProgram, w.col + 1, w.row + 1, w.width,
        inactive ? w.col_title_inactive : w.col_title, w.col_hot, state_->hot_letters, nullptr);
}

// Handlers count in `kItems` mode alone; in the other modes an item below the count can be chosen.
// An item past the end of `item_handlers` is selectable too, so a header row needs an explicit
// `kNotSelectable` entry.
bool Windows::Selectable(const WindowDescriptor& w, uint16_t item) const {
  if (item >= w.item_count) return false;
  if (w.enter != EnterMode::kItems) return true;
  return item >= w.item_handlers.size() || w.item_handlers[item] != kNotSelectable;
}

// Counts filled slots from `data` until it reaches number `top_item`. With the slots A, empty, B,
// C and `top_item` 2 it passes A and B and returns C. If the limit or the memory ends first, the
// start of the data is returned.
FarPointer Windows::PageStart(WindowDescriptor& w) {
  const dos::Memory& memory = screen_.dos().memory();
  FarPointer at = w.data;
  const uint32_t step = w.page == PageRoutine::kParagraphRecords ? uint32_t{w.record_size} * 16
                                                                 : uint32_t{w.record_size};
  // A record size of 0 would make the limit below divide by zero.
  if (step == 0) return at;
  // Records lie `step` bytes apart; a record whose first byte is 0 is an empty slot.
  const uint32_t limit =
      w.page == PageRoutine::kParagraphRecords ? dos::kMemorySize / step : 0x10000u / step;
  uint32_t linear = w.data.linear();
  uint16_t found = 0;
  for (uint32_t i = 0; i < limit; ++i, linear += step) {
    // Paragraph records can run across segments, so the linear address is split anew: 0x12345
    // becomes 1234:0005. Fixed records stay in the segment of `data` and their offset wraps at
    // 64K, hence the limit of 0x10000 / step.
    const FarPointer record =
        w.page == PageRoutine::kParagraphRecords
            ? FarPointer{static_cast<uint16_t>(linear & 0x0F), static_cast<uint16_t>(linear >> 4)}
            : FarPointer{static_cast<uint16_t>(w.data.offset + i * step), w.data.segment};
    const std::optional<Bytes> first = memory.At(record, 1);
    if (!first) break;
    if ((*first)[0] == 0) continue;
    if (found == w.top_item) return record;
    ++found;
  }
  return at;
}

void Windows::DrawRows(WindowDescriptor& w) {
  if (w.rows == 0) return;
  // Keep the current item in view.
  if (w.cur_item < w.top_item) w.top_item = w.cur_item;
  // Scrolls just far enough: with 10 rows and item 12 current, the top becomes 3 and the bar
  // stands on the last visible row.
  if (w.cur_item >= w.top_item + w.rows)
    w.top_item = static_cast<uint16_t>(w.cur_item - w.rows + 1);
  // The length of an unpaged list is known once the display program has run. If it finds 5 items
  // while item 9 is current, the first pass sets the current item to 4 and the second draws again
  // with the bar there.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<bool> drawn(w.rows, false);
    // Stays null when no row drawn is the current item, so a record from an earlier drawing is not
    // taken for the selected one.
    w.selected = {};
    if (w.program != nullptr) {
      DisplayRun run;
      run.data = w.data;
      const bool paged = w.page != PageRoutine::kNone;
      run.start = paged ? PageStart(w) : w.data;
      // A paged run starts at the first visible record, so its numbering starts at `top_item` and
      // the caller's `item_count` stands. An unpaged run starts at item 0 and its count becomes
      // `item_count`.
      run.first_index = paged ? w.top_item : 0;
      run.cur_item = w.cur_item;
      run.top = w.top_item;
      run.rows = w.rows;
      run.paged = paged;
      run.own_records = w.own_records;
      run.date_separator = screen_.date_separator();
      run.time_separator = screen_.time_separator();
      run.draw = [&](uint16_t index, const DisplayRow& row) {
        // Must be between 0 and `rows` - 1, as it indexes `drawn` directly: the display program is
        // to hand over visible rows alone.
        const int line = index - w.top_item;
        const bool selected = index == w.cur_item;
        const int screen_row = FirstListRow(w) + line;
        // Sets the row in the high byte and keeps the column in the low one: column 5 on screen
        // row 7 gives 0x0705.
        if (selected) w.cursor = static_cast<uint16_t>((w.cursor & 0x00FF) | screen_row << 8);
        Write(row.text, &row.own, false, w.col + 1, screen_row, w.width,
              selected ? w.col_select : w.col_text, w.col_hot,
              state_->hot_letters && row.hot_letters, nullptr);
        drawn[static_cast<size_t>(line)] = true;
      };
      // `display` outlives the run, so the flag is set afresh before the program starts.
      state_->display.hot_letters = true;
      RunDisplayProgram(*w.program, screen_.dos().memory(), state_->display, run);
      if (run.found_selected) w.selected = run.selected;
      if (!paged) w.item_count = run.count;
    }
    for (int line = 0; line < w.rows; ++line) {
      // Blanks the rows the program did not fill, such as those below the end of a short list.
      if (!drawn[static_cast<size_t>(line)]) {
        screen_.Fill(w.col + 1, FirstListRow(w) + line, ' ', w.col_text, w.width);
      }
    }
    // A list that shrank under its current item: the last item becomes current.
    if (w.item_count == 0 || w.cur_item < w.item_count) break;
    w.cur_item = static_cast<uint16_t>(w.item_count - 1);
    if (w.top_item > w.cur_item) w.top_item = w.cur_item;
  }
  // Scroll marks on the right frame.
  const uint8_t bright = static_cast<uint8_t>(w.col_frame | 0x08);
  const int right = RightFrame(w);
  if (w.top_item > 0) {
    screen_.Fill(right, FirstListRow(w), kUpMark, bright, 1);
  } else {
    screen_.Fill(right, FirstListRow(w), kSide, w.col_frame, 1);
  }
  // With a single row both marks share one cell. The down mark wins while more items follow; at
  // the end of a scrolled list the last test keeps the plain side from overwriting the up mark.
  const int last = FirstListRow(w) + w.rows - 1;
  if (w.top_item + w.rows < w.item_count) {
    screen_.Fill(right, last, kDownMark, bright, 1);
  } else if (w.rows > 1 || w.top_item == 0) {
    screen_.Fill(right, last, kSide, w.col_frame, 1);
  }
}

void Windows::PlaceCursor(WindowDescriptor& w) {
  screen_.SetCursorShape(w.cursor_shape);
  if (w.cursor_shape != CursorShape::kHidden) screen_.SetCursor(w.cursor & 0xFF, w.cursor >> 8);
}

// `Open` has to come before `SetStatusLine`, because it saves the line to go back to. The frame is
// drawn again if another window was painted in between; otherwise a repaint touches just title,
// status line, rows and cursor.
void Windows::Paint(WindowDescriptor& w) {
  State& s = *state_;
  w.selected = {};
  const bool fresh = !w.open;
  if (fresh) Open(w);
  if (fresh || s.last_drawn != &w) DrawFrame(w);
  s.last_drawn = &w;
  DrawTitle(w, w.draw_only);
  if (!w.status_line.empty()) SetStatusLine(w.status_line);
  DrawRows(w);
  PlaceCursor(w);
}

void Windows::Refresh(WindowDescriptor& w) { Paint(w); }

// Scan codes are tried first and so win over a character entry for the same key. A zero scan code
// or character matches nothing. Character entries must be in upper case: a typed "x" is looked up
// as "X".
std::optional<Handler> Windows::HotKeyOf(const WindowDescriptor& w, Key key) {
  if (w.hot_keys == nullptr) return std::nullopt;
  for (const HotKey& entry : w.hot_keys->by_scan) {
    if (key.scan != 0 && entry.key == key.scan) return entry.handler;
  }
  const uint8_t upper = screen_.UpperCase(key.character);
  for (const HotKey& entry : w.hot_keys->by_character) {
    if (key.character != 0 && entry.key == upper) return entry.handler;
  }
  return std::nullopt;
}

bool Windows::Navigate(WindowDescriptor& w, uint8_t scan) {
  const uint16_t count = w.item_count;
  if (count == 0) return true;
  // One row less than the window shows, so that a row of the old page stays in view: 10 rows move
  // by 9.
  const int page = std::max(1, w.rows - 1);
  int item = w.cur_item;
  const auto step = [&](int from, int direction) {
    for (int at = from + direction; at >= 0 && at < count; at += direction) {
      if (Selectable(w, static_cast<uint16_t>(at))) return at;
    }
    return from;
  };
  // Where a jump lands on a row that cannot be selected (a list's header), the nearest one that
  // can, looked for in the jump's direction first; the bar stays where none can.
  const auto settle = [&](int at, int direction) {
    if (Selectable(w, static_cast<uint16_t>(at))) return at;
    // If page up lands on a header at item 0, nothing lies above it, so the search turns round and
    // settles on item 1.
    int found = step(at, direction);
    if (found == at) found = step(at, -direction);
    return found == at ? int{w.cur_item} : found;
  };
  switch (scan) {
    case scan::kUp:
      item = step(item, -1);
      break;
    case scan::kDown:
      item = step(item, +1);
      break;
    case scan::kPgUp:
      item = settle(std::max(0, item - page), -1);
      w.top_item = static_cast<uint16_t>(std::max(0, w.top_item - page));
      break;
    case scan::kPgDn:
      // Bar and view move by the same page, but the view stops where the last item reaches the
      // bottom row. With 30 items in 10 rows, item 18 and top 18 become item 27 and top 20.
      item = settle(std::min<int>(count - 1, item + page), +1);
      w.top_item =
          static_cast<uint16_t>(std::max(0, std::min<int>(w.top_item + page, count - w.rows)));
      break;
    case scan::kHome:
      item = settle(0, +1);
      break;
    case scan::kEnd:
      item = settle(count - 1, -1);
      break;
    default:
      return false;
  }
  w.cur_item = static_cast<uint16_t>(item);
  DrawRows(w);
  PlaceCursor(w);
  return true;
}

// Loops until a key yields a handler or the refresh interval passes. The title turns inactive on
// the way out but the window stays open; calling again paints the title active and goes on from
// the same item.
Choice Windows::Draw(WindowDescriptor& w) {
  Paint(w);
  if (w.draw_only) return {};
  for (;;) {
    const Key key = screen_.WaitKey();
    std::optional<Handler> handler;
    if (key == kRefreshKey) {
      Choice choice{key, kReturnHandler};
      if (w.hot_keys != nullptr) {
        for (const HotKey& entry : w.hot_keys->by_scan) {
          // The search runs on after a match, so the last entry with this code counts.
          if (entry.key == kRefreshScan) choice.handler = entry.handler;
        }
      }
      DrawTitle(w, true);
      return choice;
    }
    if (key.character == kEnter) {
      switch (w.enter) {
        case EnterMode::kReturn:
          handler = kReturnHandler;
          break;
        case EnterMode::kHotKeys:
          handler = HotKeyOf(w, key);
          break;
        case EnterMode::kItems:
          // An item without an entry, or with handler 0 or 1, leaves `handler` empty, and Enter
          // then beeps at the end of the loop.
          if (w.cur_item < w.item_count && w.cur_item < w.item_handlers.size() &&
              w.item_handlers[w.cur_item] > kNotSelectable) {
            handler = w.item_handlers[w.cur_item];
          }
          break;
      }
    } else if (key.scan == scan::kF1 && key.character == 0) {
      ShowHelp(w);
      continue;
    } else if (key.character == 0 || key.character == 0xE0) {
      const uint8_t s = key.scan;
      // These keys end here even in a window without a list, so hot keys on them do not fire.
      // Digits of the numeric pad share the scan codes but bring a character, and so go on to the
      // hot keys.
      if (s == scan::kUp || s == scan::kDown || s == scan::kPgUp || s == scan::kPgDn ||
          s == scan::kHome || s == scan::kEnd) {
        if (w.rows != 0) Navigate(w, s);
        continue;
      }
    }
    // Enter was settled by the enter mode above; looking it up here would let a hot key answer it
    // in the other modes too.
    if (!handler && key.character != kEnter) handler = HotKeyOf(w, key);
    if (handler && *handler == kNotSelectable) handler.reset();
    if (handler && *handler == kBeepHandler) {
      screen_.Beep();
      continue;
    }
    if (handler) {
      DrawTitle(w, true);
      return {key, *handler};
    }
    // Tested after the hot keys, so a window can give "?" a handler of its own.
    if (key.character == '?') {
      ShowHelp(w);
    } else if (key.character == 0 && (key.scan == scan::kRight || key.scan == scan::kLeft)) {
      // Arrows across never beep in lists and menus.
    } else {
      screen_.Beep();
    }
  }
}

// Moves the view by one row and does nothing once the end is reached. With `move_current` the bar
// keeps its screen row: top 3 and item 5 become 2 and 4. Without it the item stays until it would
// leave the view: top 3 and item 3, scrolled down, give top 4 and item 4.
void Windows::ScrollBy(WindowDescriptor& w, int direction, bool move_current) {
  if (direction < 0 && w.top_item > 0) {
    --w.top_item;
    if (move_current && w.cur_item > 0) --w.cur_item;
  } else if (direction > 0 && w.top_item + w.rows < w.item_count) {
    ++w.top_item;
    if (move_current && w.cur_item + 1 < w.item_count) ++w.cur_item;
  } else {
    return;
  }
  if (!move_current) {
    if (w.cur_item < w.top_item) w.cur_item = w.top_item;
    if (w.cur_item >= w.top_item + w.rows)
      w.cur_item = static_cast<uint16_t>(w.top_item + w.rows - 1);
  }
  DrawRows(w);
}

// The order of the tests decides: the window's own regions, then timed events, releases, presses
// and movement. An event with several bits is handled by the first test that returns.
void Windows::OnMouse(const MouseEvent& event) {
  State& s = *state_;
  WindowDescriptor* top_window = top();
  if (top_window == nullptr) return;
  WindowDescriptor& w = *top_window;
  for (const MouseRegion& region : w.mouse_regions) {
    if (event.column >= region.left && event.column <= region.right && event.row >= region.top &&
        event.row <= region.bottom && (region.events & event.events) != 0 && region.handler &&
        region.handler(event)) {
      return;
    }
  }
  const bool help = w.color_set == ColorSet::kHelp;
  const int first = FirstListRow(w), last = first + w.rows - 1;
  if (event.events == 0) {
    // The button is still held: auto-scroll goes on.
    switch (screen_.auto_scroll()) {
      case 1:
        // The help window gets arrow keys; its `top_item` is not touched here.
        if (help) {
          screen_.PushKey(s.scroll_mark < 0 ? kUpKey : kDownKey);
        } else {
          ScrollBy(w, s.scroll_mark, false);
        }
        break;
      case 2:
        ScrollBy(w, -1, true);
        break;
      case 3:
        ScrollBy(w, +1, true);
        break;
      default:
        break;
    }
    return;
  }
  const bool inside = event.column >= w.col && event.column <= RightFrame(w) &&
                      event.row >= w.row && event.row <= BottomRow(w);
  const bool on_rows = w.rows != 0 && event.column > w.col && event.column < RightFrame(w) &&
                       event.row >= first && event.row <= last;
  // Meant for list rows: with the list starting at row 8 and `top_item` 20, row 10 is item 22.
  // Blank rows under a short list give numbers past the count, which `Selectable` refuses.
  const auto item_at = [&](int row) { return static_cast<uint16_t>(w.top_item + (row - first)); };

  if ((event.events & kRightReleased) != 0) {
    screen_.set_auto_scroll(0);
    s.dragging = false;
    screen_.PushKey(kEscKey);
    return;
  }
  if ((event.events & kLeftReleased) != 0) {
    // Read before the flag is cleared, since the release that ends a drag must not count as a
    // click as well.
    const bool was_dragging = s.dragging;
    screen_.set_auto_scroll(0);
    s.dragging = false;
    if (was_dragging) return;
    if (event.row == kStatusRow) {
      for (const HotArea& area : s.status_areas) {
        if (event.column >= area.left && event.column <= area.right) {
          screen_.PushKey(area.key);
          return;
        }
      }
      return;
    }
    if ((w.mouse_options & kMouseCloseBox) != 0 && event.row == w.row &&
        event.column >= w.col + 1 && event.column <= w.col + 3) {
      screen_.PushKey(kEscKey);
      return;
    }
    // The press has already moved the bar to a selectable item under the pointer, so a release
    // there completes the click. A release over an item that is not current chooses nothing.
    if (on_rows && (w.mouse_options & kMouseNoSelect) == 0 && Selectable(w, item_at(event.row)) &&
        w.cur_item == item_at(event.row)) {
      screen_.PushKey(kEnterKey);
    }
    return;
  }
  if (s.dragging) return;
  if ((event.events & kLeftPressed) != 0) {
    // Status keys act on release. Without this test the press would usually count as outside the
    // window and beep.
    if (event.row == kStatusRow) return;
    if (!inside) {
      screen_.Beep();
      return;
    }
    if ((w.mouse_options & kMouseDrag) != 0 && event.row == w.row + 1) {
      s.dragging = true;
      return;
    }
    if (on_rows) {
      const uint16_t item = item_at(event.row);
      if (Selectable(w, item) && item != w.cur_item) {
        w.cur_item = item;
        DrawRows(w);
        PlaceCursor(w);
      }
      return;
    }
    // Both frame sides answer, whether or not a mark is shown there. In a list of one row the
    // press counts as the up mark.
    if (w.rows != 0 && (event.column == RightFrame(w) || event.column == w.col) &&
        (event.row == first || event.row == last)) {
      s.scroll_mark = event.row == first ? -1 : +1;
      if (help) {
        screen_.PushKey(s.scroll_mark < 0 ? kUpKey : kDownKey);
      } else {
        ScrollBy(w, s.scroll_mark, false);
      }
      // The first step was made just above; mode 1 repeats it while the button is held.
      screen_.set_auto_scroll(1);
    }
    return;
  }
  // In mode 1 the hold began on a scroll mark, and moving the pointer must not change that.
  // Otherwise a pointer above or below the list starts scrolling, and between its first and last
  // rows the bar follows the pointer's row, whatever the column.
  if ((event.events & kMoved) != 0 && event.left_held && w.rows != 0 &&
      screen_.auto_scroll() != 1) {
    if (event.row < first) {
      screen_.set_auto_scroll(2);
    } else if (event.row > last) {
      screen_.set_auto_scroll(3);
    } else {
      screen_.set_auto_scroll(0);
      const uint16_t item = item_at(event.row);
      if (Selectable(w, item) && item != w.cur_item) {
        w.cur_item = item;
        DrawRows(w);
        PlaceCursor(w);
      }
    }
  }
}

}  // namespace qm::net
