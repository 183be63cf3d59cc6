#include "dos/net/screen/dialogs.h"

#include <algorithm>

namespace qm::net {
namespace {

using namespace std::string_view_literals;

constexpr int kMessageRow = 9;
constexpr int kNoticeMinimum = 10;
constexpr int kConfirmMinimum = 20;
constexpr int kPromptMinimum = 35;
constexpr int kFieldLimit = 75;
constexpr uint8_t kPasswordGlyph = 0x04;
constexpr std::string_view kErrorTitle = "An error has occurred, press ESC to continue";
constexpr std::string_view kNoErrorText = "An error has occurred";
constexpr std::string_view kPromptStatus =
    "Type the requested data then press |Enter|\x01\x0D\x00, |Esc|\x01\x1B\x01-Exit, "
    "|F1|\x01\x00\x3B-Help"sv;
constexpr int kErrorColumn = 4, kErrorRow = 10, kErrorWidth = 68;
// Error boxes stand from row 10: at most this many rows fit above the status line.
constexpr int kErrorRowsLimit = 10;
constexpr uint32_t kLinesSize = 2048;

const HotKeys kEscOnly{{}, {{kEsc, kReturnHandler}}};

// The lines of an error box: NUL-ended texts, then 0xFF.
const DisplayProgram kErrorLines{
    op::Label("next"), op::StopIfEqual(0xFF), op::TabTo(1),
    op::String(),      op::EndRow(),          op::Jump("next"),
};

// The width that a text takes on the screen.
int ShownLength(std::string_view text, Markup markup = Markup::kProgram) {
  if (markup == Markup::kNone) return static_cast<int>(text.size());
  int length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|') continue;
    if (text[i] == '\x01') {
      i += 2;
      continue;
    }
    ++length;
  }
  return length;
}

void Colours(WindowDescriptor& w, const uint8_t (&set)[6], ColorSet kind) {
  w.col_select = set[0];
  w.col_frame = set[1];
  w.col_text = set[2];
  w.col_title_inactive = set[3];
  w.col_title = set[4];
  w.col_hot = set[5];
  w.color_set = kind;
}

// The built-in colours of each kind, until a scheme gives its own.
constexpr uint8_t kPromptColours[6] = {0x4F, 0x76, 0x4F, 0x70, 0x70, 0x4E};
constexpr uint8_t kMessageColours[6] = {0x30, 0x30, 0x30, 0x30, 0x30, 0x30};
constexpr uint8_t kErrorColours[6] = {0x2F, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E};

// Holds the refresh time-out back while a dialog waits for its answer.
class RefreshSuspended {
 public:
  explicit RefreshSuspended(Screen& screen) : screen_(screen), ticks_(screen.refresh_ticks()) {
    screen_.set_refresh_ticks(0);
  }
  ~RefreshSuspended() { screen_.set_refresh_ticks(ticks_); }
  RefreshSuspended(const RefreshSuspended&) = delete;
  RefreshSuspended& operator=(const RefreshSuspended&) = delete;

 private:
  Screen& screen_;
  uint16_t ticks_;
};

// A message box's text is its title; the box is as wide as the text, at least `minimum`.
void SetMessage(WindowDescriptor& w, std::string_view text, Markup markup, int minimum) {
  const int width = std::min(std::max(ShownLength(text, markup), minimum), kScreenColumns - 4);
  w.width = static_cast<uint8_t>(width);
  w.col = CentredColumn(width);
  w.title = text;
  w.title_markup = markup;
}

std::vector<std::string> SplitLines(std::string_view lines) {
  std::vector<std::string> result;
  if (!lines.empty() && static_cast<uint8_t>(lines[0]) == 0xFF) return result;
  size_t start = 0;
  while (start <= lines.size()) {
    size_t end = lines.find('\0', start);
    const size_t stop = lines.find('\xFF', start);
    const bool last =
        stop != std::string_view::npos && (end == std::string_view::npos || stop < end);
    if (last) end = stop;
    if (end == std::string_view::npos) end = lines.size();
    if (end > start || !last) result.emplace_back(lines.substr(start, end - start));
    if (last || end >= lines.size()) break;
    start = end + 1;
  }
  return result;
}

}  // namespace

struct Dialogs::State {
  WindowDescriptor notice, confirm, error, prompt;
  std::optional<DosBlock> lines;
  std::function<std::string(DosError)> error_text;
};

Dialogs::Dialogs(Windows& windows) : windows_(windows), state_(std::make_unique<State>()) {
  State& s = *state_;
  Colours(s.notice, kMessageColours, ColorSet::kMessage);
  s.notice.row = kMessageRow;
  s.notice.draw_only = true;
  Colours(s.confirm, kMessageColours, ColorSet::kMessage);
  s.confirm.row = kMessageRow;
  s.confirm.hot_keys = &kEscOnly;
  Colours(s.error, kErrorColours, ColorSet::kError);
  s.error.col = kErrorColumn;
  s.error.row = kErrorRow;
  s.error.width = kErrorWidth;
  s.error.title = kErrorTitle;
  s.error.hot_keys = &kEscOnly;
  s.error.enter = EnterMode::kHotKeys;
  s.error.program = &kErrorLines;
  Colours(s.prompt, kPromptColours, ColorSet::kPrompt);
  s.prompt.row = kMessageRow;
  s.prompt.rows = 1;
  s.prompt.status_line = kPromptStatus;
}

Dialogs::~Dialogs() {
  State& s = *state_;
  for (WindowDescriptor* w : {&s.prompt, &s.error, &s.confirm, &s.notice}) windows_.Close(*w);
}

void Dialogs::set_error_text(std::function<std::string(DosError)> text) {
  state_->error_text = std::move(text);
}

WindowDescriptor& Dialogs::ShowNotice(std::string_view text, Markup markup) {
  WindowDescriptor& w = state_->notice;
  windows_.Close(w);
  SetMessage(w, text, markup, kNoticeMinimum);
  windows_.Draw(w);
  return w;
}

void Dialogs::CloseNotice() { windows_.Close(state_->notice); }

bool Dialogs::Confirm(std::string_view text, Markup markup) {
  WindowDescriptor& w = state_->confirm;
  RefreshSuspended suspended(windows_.screen());
  SetMessage(w, text, markup, kConfirmMinimum);
  const Choice choice = windows_.Draw(w);
  windows_.Close(w);
  return choice.key.character == kEnter;
}

void Dialogs::ShowLines(const std::vector<std::string>& lines) {
  State& s = *state_;
  if (!s.lines) s.lines = windows_.screen().dos().Allocate(kLinesSize);
  if (!s.lines) {
    // Without DOS memory for the lines the box still says that something failed.
    s.error.rows = 1;
    s.error.program = nullptr;
  } else {
    std::string block;
    for (const std::string& line : lines) {
      if (block.size() + line.size() + 2 > kLinesSize) break;
      block += line;
      block.push_back('\0');
    }
    block.push_back('\xFF');
    static_cast<void>(windows_.screen().dos().memory().Put(s.lines->at, AsBytes(block)));
    s.error.data = s.lines->at;
    s.error.program = &kErrorLines;
    s.error.rows =
        static_cast<uint8_t>(std::clamp(static_cast<int>(lines.size()), 1, kErrorRowsLimit));
  }
  s.error.cur_item = 0;
  s.error.top_item = 0;
  RefreshSuspended suspended(windows_.screen());
  windows_.Draw(s.error);
  windows_.Close(s.error);
}

void Dialogs::ShowError(std::string_view lines, int rows) {
  std::vector<std::string> shown = SplitLines(lines);
  shown.resize(static_cast<size_t>(std::clamp(rows, 1, kErrorRowsLimit)));
  ShowLines(shown);
}

void Dialogs::ShowDosError(DosError error, std::string_view lines, int rows) {
  std::vector<std::string> shown = SplitLines(lines);
  const size_t keep = static_cast<size_t>(std::max(rows - 1, 1));
  if (shown.size() > keep) shown.resize(keep);
  shown.push_back(state_->error_text ? state_->error_text(error) : std::string(kNoErrorText));
  ShowLines(shown);
}

Key Dialogs::Prompt(std::string_view prompt, std::string& buffer, int maximum,
                    const EditOptions& options) {
  WindowDescriptor& w = state_->prompt;
  RefreshSuspended suspended(windows_.screen());
  maximum = std::clamp(maximum, 1, kFieldLimit);
  const int width =
      std::min(std::max({ShownLength(prompt), kPromptMinimum, maximum + 1}), kScreenColumns - 4);
  w.width = static_cast<uint8_t>(width);
  w.col = CentredColumn(width);
  w.title = prompt;
  w.help_id = options.help_id;
  windows_.Refresh(w);
  const bool hot_letters = windows_.hot_letters();
  windows_.set_hot_letters(false);
  const Key key = EditLine(buffer, maximum, w.col + 1, w.row + 3, options);
  windows_.set_hot_letters(hot_letters);
  windows_.Close(w);
  return key;
}

Key Dialogs::PromptWithDefault(std::string_view prompt, std::string_view initial,
                               std::string& buffer, int maximum, const EditOptions& options) {
  std::string edited(initial.substr(0, static_cast<size_t>(std::clamp(maximum, 0, kFieldLimit))));
  const Key key = Prompt(prompt, edited, maximum, options);
  if (key.character == kEnter) buffer = edited;
  return key;
}

std::optional<uint16_t> Dialogs::PromptNumber(std::string_view prompt, uint16_t current,
                                              uint16_t minimum, uint16_t maximum, int digits,
                                              std::string_view help_id) {
  EditOptions options;
  options.digits_only = true;
  options.help_id = help_id;
  std::string text;
  if (PromptWithDefault(prompt, std::to_string(current), text, digits, options).character !=
      kEnter) {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), 0x10000);
  }
  // Beyond 16 bits the number counts as the largest, then the range holds.
  value = std::min<uint32_t>(value, 0xFFFF);
  return static_cast<uint16_t>(std::clamp<uint32_t>(value, minimum, maximum));
}

Key Dialogs::EditLine(std::string& buffer, int maximum, int column, int row,
                      const EditOptions& options) {
  Screen& screen = windows_.screen();
  RefreshSuspended suspended(screen);
  maximum = std::max(maximum, 0);
  if (static_cast<int>(buffer.size()) > maximum) buffer.resize(static_cast<size_t>(maximum));
  // The field keeps the colour it finds on the screen.
  const auto attribute = static_cast<uint16_t>(screen.Cell(column, row) & 0xFF00);
  bool insert = true;
  bool fresh = !buffer.empty();  // a default, cleared by the first character typed
  size_t position = 0;
  const auto draw = [&] {
    for (int i = 0; i < maximum; ++i) {
      uint8_t c = ' ';
      if (static_cast<size_t>(i) < buffer.size()) {
        c = options.password ? kPasswordGlyph
                             : static_cast<uint8_t>(buffer[static_cast<size_t>(i)]);
      }
      screen.PutCell(column + i, row, static_cast<uint16_t>(attribute | c));
    }
    screen.SetCursorShape(insert ? CursorShape::kUnderline : CursorShape::kHalf);
    screen.SetCursor(column + static_cast<int>(position), row);
  };
  draw();
  for (;;) {
    const Key key = screen.WaitKey();
    const bool extended = key.character == 0 || key.character == 0xE0;
    if (key.character == kEnter || key.character == kEsc ||
        (options.end_scan != 0 && extended && key.scan == options.end_scan)) {
      screen.SetCursorShape(CursorShape::kHidden);
      return key;
    }
    if (extended && key.scan == scan::kF1) {
      if (WindowDescriptor* top = windows_.top()) {
        // The help viewer's own texts keep their hot letters, whatever the prompt turned off.
        const bool hot_letters = windows_.hot_letters();
        windows_.set_hot_letters(true);
        windows_.ShowHelp(*top);
        windows_.set_hot_letters(hot_letters);
      } else {
        screen.Beep();
      }
      draw();
      continue;
    }
    if (key.character == kBackspace && key.scan != 0) {
      fresh = false;
      if (position > 0) buffer.erase(--position, 1);
      draw();
      continue;
    }
    if (extended) {
      fresh = false;
      switch (key.scan) {
        case scan::kLeft:
          if (position > 0) --position;
          break;
        case scan::kRight:
          if (position < buffer.size()) ++position;
          break;
        case scan::kHome:
          position = 0;
          break;
        case scan::kEnd:
          position = buffer.size();
          break;
        case scan::kIns:
          insert = !insert;
          break;
        case scan::kDel:
          if (position < buffer.size()) buffer.erase(position, 1);
          break;
        default:
          screen.Beep();
          continue;
      }
      draw();
      continue;
    }
    uint8_t c = key.character;
    const bool control = c < 0x20;
    if ((control && !(key.scan == 0 && options.control_characters)) ||
        (options.digits_only && (c < '0' || c > '9')) ||
        (!control && options.forbidden.find(static_cast<char>(c)) != std::string_view::npos) ||
        static_cast<int>(position) >= maximum) {
      screen.Beep();
      continue;
    }
    if (options.upper_case) c = screen.UpperCase(c);
    if (fresh) {
      buffer.clear();
      position = 0;
      fresh = false;
    }
    if (insert || position >= buffer.size()) {
      buffer.insert(position, 1, static_cast<char>(c));
      // At full length the last character falls off.
      if (static_cast<int>(buffer.size()) > maximum) buffer.resize(static_cast<size_t>(maximum));
    } else {
      buffer[position] = static_cast<char>(c);
    }
    ++position;
    draw();
  }
}

}  // namespace qm::net
