#include "dos/net/frame/help.h"

#include <algorithm>

#include "dos/net/frame/file_text.h"
#include "dos/net/frame/net.h"
#include "dos/net/frame/texts.h"
#include "dos/net/screen/status_line.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

// The help file: topics "`" + id + one separator + title, each running to the next "`"; "`ZZ"
// ends the file. Inside a topic "~" + two hex digits marks a list item, "|" switches the
// highlight and 0x1E + a byte switches to that attribute.
constexpr size_t kBufferSize = 0xFFFC;
constexpr char kTopicMark = '`';
constexpr char kItemMark = '~';
constexpr char kHighlightMark = '|';
constexpr char kAttributeMark = '\x1E';
constexpr std::string_view kEndId = "ZZ";
constexpr std::string_view kHiddenId = "zz";
constexpr uint8_t kReadDenyWrite = 0x20;
constexpr size_t kLongestTitle = 80;

constexpr uint8_t kFrameSide = 0xBA, kMoreAbove = 0x1E, kMoreBelow = 0x1F;
constexpr uint8_t kBright = 0x08;

// The answers of the critical-error handler to DOS.
constexpr uint8_t kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3;
constexpr uint8_t kAnswers[] = {kRetry, kFail, kIgnore, kAbort};
constexpr size_t kLongestErrorText = 65;

const HotKeys kCriticalKeys{.by_character = {{kEsc, kReturnHandler}}};

WindowDescriptor CriticalErrorBox() {
  WindowDescriptor window;
  window.col = 3;
  window.row = 9;
  window.width = 70;
  window.rows = 4;
  window.cur_item = 1;  // Fail
  window.color_set = ColorSet::kCriticalError;
  window.program = &StringRows();
  window.own_records = true;
  window.hot_keys = &kCriticalKeys;
  window.status_line = StatusLine({{"F1", kF1Key, "-Help"}});
  window.help_id = "EC";
  return window;
}

WindowDescriptor HelpWindow(bool zoomed) {
  WindowDescriptor window;
  window.col = 0;
  window.row = zoomed ? 1 : 12;
  window.width = zoomed ? 78 : 76;
  window.rows = zoomed ? 19 : 7;
  window.draw_only = true;
  window.color_set = ColorSet::kHelp;
  // The help viewer's keys stand in groups, not in the usual list.
  window.status_line =
      KeyArea("\x18", {0, scan::kUp}) + "," + KeyArea("Home", {0, scan::kHome}) + "," +
      KeyArea("PgUp", {0, scan::kPgUp}) + "-Go Up  " + KeyArea("\x19", {0, scan::kDown}) + "," +
      KeyArea("End", {0, scan::kEnd}) + "," + KeyArea("PgDn", {0, scan::kPgDn}) + "-Go Down  " +
      KeyArea("Z", {'Z', 0x2C}) + "-Zoom for More Help  " + KeyArea("Esc", kEscKey) + "-Exit";
  window.help_id = "HH";
  return window;
}

// A grey or keypad navigation key (not a digit typed with Num Lock).
bool IsKey(Key key, uint8_t scan_code) {
  return key.scan == scan_code && (key.character == 0 || key.character == 0xE0);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A topic's title and the lines of its text, each without its line end.
struct Topic {
  std::string title;
  std::vector<std::string_view> lines;
};

std::optional<Topic> FindTopic(std::string_view buffer, std::string_view id) {
  for (size_t at = buffer.find(kTopicMark); at != std::string_view::npos;
       at = buffer.find(kTopicMark, at + 1)) {
    const std::string_view here = buffer.substr(at + 1);
    if (here.substr(0, 2) == kEndId) return std::nullopt;
    if (here.size() < 3 || here.substr(0, 2) != id) continue;
    Topic topic;
    std::string_view rest = here.substr(3);
    const size_t title_end = std::min(rest.find_first_of("\r\n`"), rest.size());
    topic.title = std::string(rest.substr(0, std::min(title_end, kLongestTitle)));
    rest.remove_prefix(title_end);
    if (rest.substr(0, 2) == "\r\n") {
      rest.remove_prefix(2);
    } else if (!rest.empty() && (rest[0] == '\r' || rest[0] == '\n')) {
      rest.remove_prefix(1);
    }
    rest = rest.substr(0, std::min(rest.find(kTopicMark), rest.size()));
    while (!rest.empty()) {
      const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
      topic.lines.push_back(rest.substr(0, end));
      rest.remove_prefix(end);
      if (rest.substr(0, 2) == "\r\n") {
        rest.remove_prefix(2);
      } else if (!rest.empty()) {
        rest.remove_prefix(1);
      }
    }
    return topic;
  }
  return std::nullopt;
}

// The line where help for list item `item` starts: its own mark, else the highest mark below.
size_t StartLine(const Topic& topic, uint16_t item) {
  int best = -1;
  size_t line = 0;
  for (size_t i = 0; i < topic.lines.size(); ++i) {
    const std::string_view text = topic.lines[i];
    for (size_t at = text.find(kItemMark); at != std::string_view::npos && at + 2 < text.size();
         at = text.find(kItemMark, at + 1)) {
      const int high = HexDigit(text[at + 1]), low = HexDigit(text[at + 2]);
      if (high < 0 || low < 0) continue;
      const int mark = high * 16 + low;
      if (mark <= item && mark > best) {
        best = mark;
        line = i;
      }
    }
  }
  return line;
}

// The rows of the help window from line `top` of the topic, and the frame's marks for more text.
void DrawText(Screen& screen, const WindowDescriptor& window, const Topic& topic, size_t top) {
  const uint8_t normal = screen.Shown(window.col_text);
  const uint8_t highlight = screen.Shown(window.col_hot);
  const int left = window.col + 2;  // a blank between the frame and the text
  const int width = window.width - 1;
  for (int row = 0; row < window.rows; ++row) {
    const int y = window.row + 3 + row;
    const size_t index = top + static_cast<size_t>(row);
    const std::string_view line = index < topic.lines.size() ? topic.lines[index] : "";
    uint8_t attribute = normal;
    int x = 0;
    screen.Fill(left - 1, y, ' ', normal, 1);
    for (size_t i = 0; i < line.size() && x < width; ++i) {
      const char c = line[i];
      if (c == kItemMark && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 &&
          HexDigit(line[i + 2]) >= 0) {
        i += 2;
      } else if (c == kHighlightMark) {
        attribute = attribute == highlight ? normal : highlight;
      } else if (c == kAttributeMark && i + 1 < line.size()) {
        attribute = screen.Shown(static_cast<uint8_t>(line[++i]));
      } else {
        screen.PutCell(left + x++, y,
                       static_cast<uint16_t>(static_cast<uint8_t>(c) | attribute << 8));
      }
    }
    screen.Fill(left + x, y, ' ', normal, width - x);
  }
  // The marks on the right frame: more text above the first row, more below the last.
  const int side = window.col + window.width + 1;
  const uint8_t frame = screen.Shown(window.col_frame);
  const uint8_t marked = screen.Shown(static_cast<uint8_t>(window.col_frame | kBright));
  const bool above = top > 0;
  const bool below = top + window.rows < topic.lines.size();
  screen.Fill(side, window.row + 3, above ? kMoreAbove : kFrameSide, above ? marked : frame, 1);
  screen.Fill(side, window.row + 2 + window.rows, below ? kMoreBelow : kFrameSide,
              below ? marked : frame, 1);
}

}  // namespace

struct Help::State {
  // The handlers.
  std::optional<DosBlock> block;  // the handlers' code and the box's item texts
  FarPointer critical_code, break_code, items;
  bool installed = false;
  FarPointer old_break, old_critical;
  uint8_t old_break_setting = 0;
  bool break_pressed = false;
  std::string program_path, program_name;
  WindowDescriptor critical = CriticalErrorBox();

  // The help text: the first buffer, and the second for a file that the first cannot hold.
  bool available = false;
  std::string first, second;
  bool zoomed = false;
};

Help::Help(Net& net) : net_(net), state_(std::make_unique<State>()) {}

Help::~Help() {
  RemoveHandlers();
  if (state_->block) {
    net_.dos.session().RemoveCode(state_->critical_code);
    net_.dos.session().RemoveCode(state_->break_code);
  }
}

bool Help::available() const { return state_->available; }

bool Help::TakeBreak() { return std::exchange(state_->break_pressed, false); }

void Help::InstallHandlers() {
  State& state = *state_;
  Dos& dos = net_.dos;
  dos::Session& session = dos.session();
  if (!state.block) {
    state.block = dos.Allocate(512);
    if (!state.block) return;
    state.critical_code = *state.block + 0;
    state.break_code = *state.block + 16;
    state.items = *state.block + 32;
    session.InstallCode(state.critical_code,
                        [this](dos::Session&, Registers& registers) { CriticalError(registers); });
    session.InstallCode(state.break_code,
                        [this](dos::Session&, Registers&) { state_->break_pressed = true; });
  }
  if (!state.installed) {
    state.old_critical = session.Vector(0x24);
    session.SetVector(0x24, state.critical_code);
    Registers registers;
    registers.ax = 0x3300;
    dos.Int(0x21, registers);
    state.old_break_setting = registers.dl();
    registers.ax = 0x3301;
    registers.set_dl(0);
    dos.Int(0x21, registers);
    state.old_break = session.Vector(0x1B);
    session.SetVector(0x1B, state.break_code);
    state.installed = true;
  }

  // The program's own path as DOS reports it names the help file beside it.
  const std::string path = dos.ProgramPath();
  const DosResult<std::string> full = dos.TrueName(path);
  state.program_path = full.ok() ? full.value : path;
  const size_t slash = state.program_path.find_last_of("\\:");
  const std::string base = state.program_path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = base.find('.');
  state.program_name = base.substr(0, dot);
  std::string help_path = state.program_path;
  if (dot != std::string::npos) help_path.resize(help_path.size() - (base.size() - dot));
  help_path += ".HLP";
  Load(help_path);
}

void Help::RemoveHandlers() {
  State& state = *state_;
  if (!state.installed) return;
  dos::Session& session = net_.dos.session();
  session.SetVector(0x1B, state.old_break);
  Registers registers;
  registers.ax = 0x3301;
  registers.set_dl(state.old_break_setting);
  net_.dos.Int(0x21, registers);
  // DOS would put INT 24h back when the program ends; our handler lives no longer than we do.
  session.SetVector(0x24, state.old_critical);
  state.installed = false;
}

void Help::Load(const std::string& path) {
  State& state = *state_;
  Dos& dos = net_.dos;
  state.available = false;
  state.first.clear();
  state.second.clear();
  const DosResult<uint16_t> opened = dos.Open(path, kReadDenyWrite);
  if (!opened.ok()) return;
  OpenFile file(dos, opened.value);
  DosResult<std::string> first = ReadText(dos, file.handle(), kBufferSize, false);
  if (!first.ok()) return;
  state.first = std::move(first.value);
  if (state.first.size() == kBufferSize) {
    // The file goes on: its last topic that began in the first buffer is read again whole
    // into the second, and hidden in the first.
    const size_t last = state.first.rfind(kTopicMark);
    if (last != std::string::npos && last + 2 < state.first.size()) {
      state.first.replace(last + 1, 2, kHiddenId);
      if (dos.Seek(file.handle(), static_cast<int32_t>(last), 0).ok()) {
        DosResult<std::string> second = ReadText(dos, file.handle(), kBufferSize, false);
        if (second.ok()) state.second = std::move(second.value);
      }
    }
  }
  state.available = true;
}

void Help::CriticalError(Registers& registers) {
  State& state = *state_;
  const Registers saved = registers;
  Registers extended;
  extended.set_ah(0x59);
  extended.bx = 0;
  net_.dos.Int(0x21, extended);
  const std::string text = DosErrorText(net_.dos, extended.ax);

  // The four choices, as the box's display program reads them.
  const std::string items[] = {
      " Retry the operation (Network, Disk or Device)",
      " Fail the operation (Network, Disk or Device)",
      " Ignore the error, continue with " + state.program_name,
      " Abort " + state.program_name + " and return to DOS immediately",
  };
  std::string strings;
  for (const std::string& item : items) strings += item + '\0';
  strings += '\xFF';
  uint8_t answer = kFail;
  std::optional<MutableBytes> area =
      net_.dos.At(state.items, static_cast<uint32_t>(strings.size()));
  if (area && strings.size() <= state.block->size - 32) {
    CopyBytes(AsBytes(strings), *area);
    WindowDescriptor& box = state.critical;
    box.data = state.items;
    box.cur_item = 1;
    box.title = "ERROR: " + text.substr(0, kLongestErrorText);
    const Choice choice = net_.windows.Draw(box);
    net_.windows.Close(box);
    if (choice.key.character != kEsc && box.cur_item < std::size(kAnswers)) {
      answer = kAnswers[box.cur_item];
    }
  }
  if (answer == kAbort) {
    // DOS ends the program now: the user gets the DOS screen back.
    net_.screen.Restore();
    RemoveHandlers();
  }
  registers = saved;
  registers.set_al(answer);
}

void Help::Show(WindowDescriptor& caller) {
  State& state = *state_;
  Screen& screen = net_.screen;
  if (!state.available || caller.help_id.size() != 2) return screen.Beep();
  std::optional<Topic> topic = FindTopic(state.first, caller.help_id);
  if (!topic) topic = FindTopic(state.second, caller.help_id);
  if (!topic) return;

  const uint16_t refresh = screen.refresh_ticks();
  screen.set_refresh_ticks(0);
  const size_t count = topic->lines.size();
  size_t top = caller.cur_item <= 0xFF ? StartLine(*topic, caller.cur_item) : 0;
  for (bool open = true; open;) {
    WindowDescriptor window = HelpWindow(state.zoomed);
    window.title = topic->title;
    const size_t rows = window.rows;
    const size_t last_page = count > rows ? count - rows : 0;
    top = std::min(top, last_page);
    (void)net_.windows.Draw(window);
    for (bool same_size = true; same_size;) {
      DrawText(screen, window, *topic, top);
      const Key key = screen.WaitKey();
      if (key.character == kEsc || key == kRefreshKey) {
        open = same_size = false;
      } else if (key.character == 'Z' || key.character == 'z') {
        state.zoomed = !state.zoomed;
        same_size = false;
      } else if (IsKey(key, scan::kUp)) {
        if (top > 0) --top;
      } else if (IsKey(key, scan::kDown)) {
        if (top < last_page) ++top;
      } else if (IsKey(key, scan::kPgUp)) {
        top = top > rows ? top - rows : 0;
      } else if (IsKey(key, scan::kPgDn)) {
        top = std::max(top, std::min(top + rows, last_page));
      } else if (IsKey(key, scan::kHome)) {
        top = 0;
      } else if (IsKey(key, scan::kEnd)) {
        top = std::max(top, last_page);
      } else {
        screen.Beep();
      }
    }
    net_.windows.Close(window);
  }
  screen.set_refresh_ticks(refresh);
}

}  // namespace qm::net
