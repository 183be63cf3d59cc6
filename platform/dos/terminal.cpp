/*
 * Draws a text screen of character and attribute cells through ncurses, and reads keyboard and
 * mouse bytes straight from standard input instead of through curses. Claim opens the terminal and
 * hands out the process's single object; Draw does nothing once Release has closed it. The resize
 * handler just sets a flag, which ends WaitInput early and which Draw clears when it takes over
 * the new size. For signals that end the process, Open prepares the terminal modes and escape
 * sequences in advance, so that the handler can write them without calling curses.
 */
#include "platform/dos/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

// Must stand before curses.h, which declares cchar_t, setcchar and mvadd_wch under this macro.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/os2/codepage.h"

namespace qm::dos {
std::vector<std::string> WrapText(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  while (!text.empty()) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) break;
    // The search starts at index width, not width - 1, so a line that fills the width exactly may
    // end at the blank behind it: "ab cd ef" at width 5 gives "ab cd" and "ef". With no blank in
    // reach the word is cut, "abcdefgh" at width 3 giving "abc", "def", "gh".
    size_t cut = text.size() <= width ? text.size() : text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = std::min(width, text.size());
    std::string_view line = text.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(cut);
  }
  return lines;
}

namespace {

// The PC's colour order (blue first) in the terminal's (red first).
constexpr int16_t kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Button presses, releases and moves with a button held, reported in the extended form that
// has no limit of 223 columns.
constexpr char kMouseOn[] = "\x1B[?1000h\x1B[?1002h\x1B[?1006h";
constexpr char kMouseOff[] = "\x1B[?1006l\x1B[?1002l\x1B[?1000l";

// What a signal handler needs to put the terminal back: only async-signal-safe calls and
// what was prepared before.
struct Restore {
  volatile sig_atomic_t active = 0;
  termios saved{};
  char sequence[256] = {};
  size_t length = 0;
};
Restore restore;
volatile sig_atomic_t resized_flag = 0;

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV,
                                  SIGBUS,  SIGFPE, SIGILL, SIGABRT};
// The dispositions found at installation, index for index with kEndingSignals.
struct sigaction previous[std::size(kEndingSignals)];

// Clearing the flag first keeps a second ending signal from restoring twice.
void RestoreFromSignal() {
  if (restore.active == 0) return;
  restore.active = 0;
  ssize_t written = write(STDOUT_FILENO, restore.sequence, restore.length);
  static_cast<void>(written);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &restore.saved);
}

void OnEndingSignal(int signal_number) {
  const int saved_errno = errno;
  RestoreFromSignal();
  // The signal then does what it did before: the old handler, or its default action.
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signal_number) sigaction(signal_number, &previous[i], nullptr);
  }
  errno = saved_errno;
  // The signal is blocked while its own handler runs, so this one stays pending until the return
  // and then meets the disposition put back above.
  raise(signal_number);
}

void OnResize(int) { resized_flag = 1; }

// tigetstr gives null for a capability that the terminal lacks and -1 for a name that is no string
// capability; both add nothing. A sequence that does not fit is dropped whole, since half an
// escape sequence would garble the terminal.
void AppendSequence(const char* text) {
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
  const size_t length = std::strlen(text);
  if (restore.length + length >= sizeof(restore.sequence)) return;
  std::memcpy(restore.sequence + restore.length, text, length);
  restore.length += length;
}

// A second installation would store OnEndingSignal itself in `previous`, and the raised signal
// would then come back to it without end.
void InstallHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = &OnEndingSignal;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &action, &previous[i]);
  }
  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_handler = &OnResize;
  sigaction(SIGWINCH, &winch, nullptr);
}

Terminal& TheTerminal();

void CloseAtExit() { TheTerminal().Release(); }

// Wide characters need a UTF-8 locale; without one from the environment, the C one in UTF-8.
void UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

// For example 0x9F without blinking has foreground 15 and background 1 + 8 = 9. With 16 colours
// that gives 15 and 12, as blue is 4 in the terminal's order; with 8 colours it gives a bold 7 on
// 4.
CellStyle StyleOf(uint8_t attribute, int colours, bool blink_enabled) {
  const int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  const bool high_bit = (attribute & 0x80) != 0;
  if (high_bit && !blink_enabled) background |= 8;
  CellStyle style;
  style.blink = high_bit && blink_enabled;
  if (colours >= 16) {
    style.foreground = static_cast<int16_t>(kAnsiOf[foreground & 7] + (foreground & 8));
    style.background = static_cast<int16_t>(kAnsiOf[background & 7] + (background & 8));
  } else {
    style.foreground = kAnsiOf[foreground & 7];
    style.background = kAnsiOf[background & 7];
    style.bold = (foreground & 8) != 0;
  }
  return style;
}

std::string TooSmallText(int need_columns, int need_rows, int columns, int rows) {
  return "This program needs a screen of " + std::to_string(need_columns) + " columns and " +
         std::to_string(need_rows) + " rows; this one has " + std::to_string(columns) + " x " +
         std::to_string(rows) + ". Make it larger to go on.";
}

namespace {
SCREEN* screen = nullptr;
Terminal* the_terminal = nullptr;
Terminal& TheTerminal() { return *the_terminal; }
}  // namespace

Terminal* Terminal::Claim() {
  if (the_terminal == nullptr) the_terminal = new Terminal;  // lives to the end of the process
  Terminal& terminal = *the_terminal;
  if (terminal.held_) return nullptr;
  // A failed Open leaves held_ false, so a later call tries again.
  if (!terminal.open_ && !terminal.Open()) return nullptr;
  terminal.held_ = true;
  return &terminal;
}

void Terminal::Release() {
  held_ = false;
  Close();
}

bool Terminal::Open() {
  const char* type = std::getenv("TERM");
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0 || type == nullptr || *type == '\0' ||
      std::strcmp(type, "dumb") == 0) {
    return false;
  }
  // The modes must be saved before newterm and raw change them.
  if (tcgetattr(STDIN_FILENO, &restore.saved) != 0) return false;
  UseUtf8Locale();
  static bool at_exit = false;
  if (!at_exit) {
    at_exit = true;
    std::atexit(&CloseAtExit);
  }
  InstallHandlersOnce();
  // Unlike initscr, newterm returns null on failure instead of ending the process.
  screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return false;
  set_term(screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    // 16 colours need a pair for each of the 16 x 16 combinations; with fewer pairs the 8 colour
    // styles are used.
    colours_ = COLORS >= 16 && COLOR_PAIRS >= 256 ? 16 : 8;
  }
  pairs_.assign(256, 0);
  next_pair_ = 1;
  drawn_ = false;

  restore.length = 0;
  AppendSequence(kMouseOff);
  AppendSequence(tigetstr("sgr0"));
  AppendSequence(tigetstr("cnorm"));
  AppendSequence(tigetstr("rmcup"));
  std::fflush(stdout);
  ssize_t written = write(STDOUT_FILENO, kMouseOn, sizeof(kMouseOn) - 1);
  static_cast<void>(written);
  // Set last, when the saved modes and the sequences are complete, because the signal handler
  // relies on both.
  restore.active = 1;
  open_ = true;
  return true;
}

// Does nothing when already closed, so the call at exit may follow a session's own Release.
void Terminal::Close() {
  if (!open_) return;
  open_ = false;
  restore.active = 0;
  std::fflush(stdout);
  ssize_t written = write(STDOUT_FILENO, kMouseOff, sizeof(kMouseOff) - 1);
  static_cast<void>(written);
  endwin();
  delscreen(screen);
  screen = nullptr;
  std::fflush(stdout);
}

void Terminal::Bell() {
  if (open_) beep();
}

int Terminal::rows() const { return LINES; }
bool Terminal::resized() const { return resized_flag != 0; }
int Terminal::columns() const { return COLS; }

bool Terminal::WaitInput(int milliseconds) {
  if (resized_flag != 0) return true;
  pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  const int ready = poll(&input, 1, milliseconds);
  // A resize signal interrupts poll, which then returns -1; the flag tells that case from a
  // timeout.
  return ready > 0 || resized_flag != 0;
}

std::string Terminal::ReadInput() {
  std::string input;
  char buffer[512];
  pollfd ready{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
    // At end of input poll keeps reporting the descriptor readable, so a read of 0 bytes must end
    // the loop.
    if (count <= 0) break;
    input.append(buffer, static_cast<size_t>(count));
  }
  return input;
}

// Makes colour pairs on first use. Pair 0 is white on black, as set by assume_default_colors, and
// also marks an entry not made yet; a colour that gets no pair is therefore shown white on black.
short Terminal::PairOf(uint8_t attribute, bool blink, uint32_t* attributes) {
  const CellStyle style = StyleOf(attribute, colours_, blink);
  *attributes = (style.bold ? A_BOLD : 0) | (style.blink ? A_BLINK : 0);
  if (style.foreground == COLOR_WHITE && style.background == COLOR_BLACK) return 0;
  const size_t index = static_cast<size_t>(style.background * 16 + style.foreground);
  if (pairs_[index] == 0 && next_pair_ < COLOR_PAIRS && has_colors()) {
    init_pair(next_pair_, style.foreground, style.background);
    pairs_[index] = next_pair_++;
  }
  return pairs_[index];
}

void Terminal::Draw(const Frame& frame) {
  if (!open_) return;
  if (resized_flag != 0) {
    // Cleared before the size is read, so that a resize arriving meanwhile is seen by the next
    // Draw.
    resized_flag = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resizeterm(size.ws_row, size.ws_col);
    }
    drawn_ = false;
  }
  if (LINES < frame.rows || COLS < frame.columns) {
    // No cell of the screen is shown until it fits again: a clipped screen would mislead.
    erase();
    attrset(A_NORMAL);
    const std::string text = TooSmallText(frame.columns, frame.rows, COLS, LINES);
    int row = 0;
    // The floor of 10 keeps a very narrow terminal from giving a zero or negative width.
    for (const std::string& line : WrapText(text, static_cast<size_t>(std::max(COLS - 2, 10)))) {
      if (row >= LINES) break;
      mvaddnstr(row++, 1, line.c_str(), static_cast<int>(line.size()));
    }
    curs_set(0);
    refresh();
    drawn_ = false;
    return;
  }
  // A changed blink mode redraws everything, because equal cell values with attribute bit 7 set
  // then look different. The size checks also keep the comparison with last_.cells within bounds.
  const bool whole = !drawn_ || last_.rows != frame.rows || last_.columns != frame.columns ||
                     last_.blink != frame.blink || last_.cells.size() != frame.cells.size();
  if (whole) erase();
  for (uint16_t row = 0; row < frame.rows; ++row) {
    for (uint16_t column = 0; column < frame.columns; ++column) {
      const size_t at = size_t{row} * frame.columns + column;
      // The frame must hold at least rows x columns cells. A cell of 0x1F41 is the character 0x41,
      // "A", with attribute 0x1F.
      const uint16_t cell = frame.cells[at];
      if (!whole && last_.cells[at] == cell) continue;
      const auto character = static_cast<uint8_t>(cell);
      // Character 0 becomes a blank, as a null would end the glyph string at once.
      wchar_t glyph[2] = {character == 0 ? L' '
                                         : static_cast<wchar_t>(os2::CharacterOf(os2::kCodePage437,
                                                                                 character, true)),
                          L'\0'};
      uint32_t attributes = 0;
      const short pair = PairOf(static_cast<uint8_t>(cell >> 8), frame.blink, &attributes);
      cchar_t shown;
      setcchar(&shown, glyph, attributes, pair, nullptr);
      // The bottom right cell cannot be written without scrolling on some terminals; ncurses
      // takes care of it and reports an error that means nothing here.
      mvadd_wch(row, column, &shown);
    }
  }
  if (frame.cursor_visible && frame.cursor_row < frame.rows &&
      frame.cursor_column < frame.columns) {
    curs_set(frame.cursor_block ? 2 : 1);
    // Must follow the cell loop, since each mvadd_wch moves the cursor too.
    move(frame.cursor_row, frame.cursor_column);
  } else {
    curs_set(0);
  }
  refresh();
  last_ = frame;
  drawn_ = true;
}

}  // namespace qm::dos
