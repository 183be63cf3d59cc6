#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/net/screen/display_program.h"
#include "dos/net/screen/screen.h"

// Every screen of NET (menus, lists, message boxes, prompts, the help window) is a
// `WindowDescriptor`: where the window stands, its colours, where its items come from, the
// display program that formats its rows, the keys it answers and what each item runs. One
// operation, `Windows::Draw`, opens it (saving the screen under it), draws frame, title, rows
// and status line, and dispatches keys until one selects something; it returns the key and
// the handler, and the caller acts on them and closes the window when done.
//
// Texts of the program's own (titles, items, status lines) use two marks: "|" switches between
// the running colour and the hot-letter colour, and the byte 0x01 followed by a character and
// a scan code makes the text before it a clickable area for that key. Text from outside
// (names, comments, file contents) is written with `Markup::kNone`: every byte is a glyph.
namespace qm::net {

// Whether "|" and 0x01 are markup in a text (the program's own) or shown as glyphs (outside).
enum class Markup : uint8_t { kProgram, kNone };

// What an item, a hot key or a navigation key runs. The screens number their own handlers
// from kFirstHandler; the engine gives the first few a meaning.
using Handler = uint16_t;
constexpr Handler kReturnHandler = 0;  // Draw returns with the key
constexpr Handler kNotSelectable = 1;  // an item that cannot be chosen
constexpr Handler kBeepHandler = 2;    // an item or hot letter that only beeps
constexpr Handler kFirstHandler = 16;

// A hot-key table: keys compared with the scan code, then keys compared with the upper-case
// character.
struct HotKey {
  uint8_t key = 0;
  Handler handler = kReturnHandler;
};
struct HotKeys {
  std::vector<HotKey> by_scan;
  std::vector<HotKey> by_character;
};

// How Enter is answered.
enum class EnterMode : uint8_t {
  kReturn,   // Draw returns with handler 0
  kHotKeys,  // Enter is looked up in the hot keys
  kItems,    // each item has its handler in `item_handlers`
};

// Paged lists: the engine positions the data pointer at record `top_item`, skipping empty
// records (first byte 0), records being `record_size` bytes (or that many 16-byte
// paragraphs) apart.
enum class PageRoutine : uint8_t { kNone, kFixedRecords, kParagraphRecords };

// The colour set of the current scheme that a window takes when it opens.
enum class ColorSet : uint8_t {
  kOrdinary = 0,
  kPrompt = 1,
  kMessage = 2,
  kHelp = 3,
  kCriticalError = 4,
  kError = 5,
};

// An area of the screen (in screen cells, corners included) that answers mouse events itself.
struct MouseRegion {
  int left = 0, top = 0, right = 0, bottom = 0;
  uint16_t events = 0;
  // True: the default actions are skipped.
  std::function<bool(const MouseEvent&)> handler;
};

constexpr uint8_t kMouseNoSelect = 0x01;  // clicks on rows do not select
constexpr uint8_t kMouseDrag = 0x40;      // the title row can be dragged
constexpr uint8_t kMouseCloseBox = 0x80;  // the top-left corner is a close box

struct WindowDescriptor {
  uint8_t col = 0, row = 0, width = 0;
  uint8_t rows = 0;  // visible list rows; 0 = a window without a list
  uint16_t top_item = 0, cur_item = 0;
  bool draw_only = false;  // return after drawing, title in the inactive colour
  bool open = false;
  uint8_t col_select = 0x30, col_frame = 0x74, col_text = 0x4F, col_title_inactive = 0x76,
          col_title = 0x70, col_hot = 0x4E;
  ColorSet color_set = ColorSet::kOrdinary;
  bool keep_colors = false;  // the scheme is held back (the chat panes)
  uint16_t item_count = 0;
  FarPointer data;      // the first record the display program reads
  FarPointer selected;  // the record of the selected item, set while drawing
  const DisplayProgram* program = nullptr;
  // The records hold the program's own texts (menu items), so that "|" and 0x01 are markup in
  // what the display program reads from them; else every byte read is shown as a glyph.
  bool own_records = false;
  const HotKeys* hot_keys = nullptr;
  std::string title;                       // empty = untitled
  Markup title_markup = Markup::kProgram;  // kNone for a title that holds outside text
  std::string status_line;                 // empty = keep the current one
  std::string_view help_id;                // two characters; empty = no help
  EnterMode enter = EnterMode::kReturn;
  std::vector<Handler> item_handlers;  // with EnterMode::kItems
  PageRoutine page = PageRoutine::kNone;
  uint16_t record_size = 0;
  uint16_t cursor = 0;  // column (low byte), row (high byte) after drawing
  CursorShape cursor_shape = CursorShape::kHidden;
  std::vector<MouseRegion> mouse_regions;
  uint8_t mouse_options = 0;

  // Owned by the engine while the window is open: the cells under it (clipped to the screen).
  std::vector<uint16_t> saved;
  int saved_left = 0, saved_top = 0, saved_columns = 0, saved_rows = 0;
};

// What `Draw` returns.
struct Choice {
  Key key;
  Handler handler = kReturnHandler;
};

struct HotArea;

class Windows {
 public:
  explicit Windows(Screen& screen);
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  Screen& screen() { return screen_; }

  // When the refresh interval of WaitKey passes, Draw returns kRefreshKey with the handler of a
  // hot key of scan code 0xFF, or kReturnHandler. A handler kBeepHandler only beeps, and
  // kNotSelectable counts as no handler.
  Choice Draw(WindowDescriptor& window);
  void Open(WindowDescriptor& window);
  void Close(WindowDescriptor& window);
  // Opens the window when needed and redraws it without waiting for keys.
  void Refresh(WindowDescriptor& window);
  // The window on top of the stack, or nullptr.
  WindowDescriptor* top();

  // Writes `text` at a cell and pads it with blanks to `width`; with a mask character set
  // (password entry) every character above blank is shown as the mask.
  void WriteText(std::string_view text, int column, int row, int width, uint8_t attribute,
                 Markup markup = Markup::kProgram);
  void set_mask(uint8_t character);  // 0 = none
  bool hot_letters() const;
  void set_hot_letters(bool on);
  uint8_t hot_attribute() const;
  void set_hot_attribute(uint8_t attribute);
  // The status line of row 24 (kept for the mouse's hot-key areas).
  void SetStatusLine(std::string_view text);
  // The title line of row 0.
  void SetTitleLine(std::string_view text);
  const std::string& title_line() const;

  // What opens help for a window (F1, "?"): set by the help viewer. ShowHelp beeps while none
  // is set.
  void set_help(std::function<void(WindowDescriptor&)> show_help);
  void ShowHelp(WindowDescriptor& window);
  // What gives a window its colours as it opens: set by the colour schemes.
  void set_apply_scheme(std::function<void(WindowDescriptor&)> apply);

 private:
  struct State;
  // Writes `text`: where `own` (or, without it, `all_own`) says a character is the program's
  // own, "|" and 0x01 are markup; the status line's key areas go to `areas`.
  void Write(std::string_view text, const std::vector<bool>* own, bool all_own, int column, int row,
             int width, uint8_t attribute, uint8_t hot, bool hot_enabled,
             std::vector<HotArea>* areas);
  void Paint(WindowDescriptor& window);
  void DrawFrame(WindowDescriptor& window);
  void DrawTitle(WindowDescriptor& window, bool inactive);
  void DrawRows(WindowDescriptor& window);
  void PlaceCursor(WindowDescriptor& window);
  FarPointer PageStart(WindowDescriptor& window);
  bool Selectable(const WindowDescriptor& window, uint16_t item) const;
  std::optional<Handler> HotKeyOf(const WindowDescriptor& window, Key key);
  bool Navigate(WindowDescriptor& window, uint8_t scan);
  void ScrollBy(WindowDescriptor& window, int direction, bool move_current);
  void OnMouse(const MouseEvent& event);

  Screen& screen_;
  std::unique_ptr<State> state_;
};

// Centres a window of inner width `width` as the message boxes and prompts are: the left
// frame at column 38 - width / 2.
constexpr uint8_t CentredColumn(int width) { return static_cast<uint8_t>(38 - width / 2); }

}  // namespace qm::net
