#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

// A real terminal for a test: a tmux server of the test's own with one pane that runs a
// command under `sh`, which then records the terminal's settings and stays, so that the pane
// can still be looked at after the program ended. Keys and mouse reports go in as a terminal
// would send them; the pane's screen comes back as text, with or without its colours. The
// server is killed when the pane goes, also when the test failed.
namespace qm::test {

using namespace std::chrono_literals;

class TmuxPane {
 public:
  // `command` is a shell command line; $PANE_DIRECTORY names directory() in it.
  TmuxPane(int columns, int rows, const std::string& command,
           const std::string& term = "xterm-256color");
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  // A directory of the pane's own for files of the program it runs; removed with it.
  const std::filesystem::path& directory() const { return directory_; }
  std::string Tmux() const;

  // The screen as text, one line a row.
  std::string Screen() const;
  // One row with its colours, as escape sequences from the row's start.
  std::string Row(int row) const;
  // The whole screen with colours.
  std::string ColouredScreen() const;
  // A tmux format of the pane (#{alternate_on}, #{cursor_x}, ...).
  std::string Format(const std::string& format) const;

  // Keys as tmux names them ("F1", "Escape", "C-c", "a").
  void Keys(const std::string& keys) const;
  // Bytes as the terminal would send them (mouse reports: "\x1b[<0;21;8M").
  void Bytes(std::string_view bytes) const;
  // A click of the left button at a cell (from 0): pressed and released.
  void Click(int column, int row) const;

  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 5s) const;
  bool WaitGone(const std::string& text, std::chrono::milliseconds limit = 5s) const;

  // The pid that the program wrote to directory()/pid, or 0.
  pid_t ProgramPid() const;
  // The terminal's settings after the program, once sh has recorded them.
  std::string SettingsAfter() const;
  // The terminal is as a shell wants it: main screen, no mouse reports, echo and lines.
  void ExpectRestored() const;

 private:
  std::string socket_;
  std::filesystem::path directory_;
  bool started_ = false;
};

// A text for a shell command line, in single quotes.
std::string ShellQuote(const std::string& text);

}  // namespace qm::test

#define START_TMUX_PANE(pane, ready)                                                        \
  ASSERT_TRUE((pane).started()) << "tmux is needed for the terminal tests (scripts/setup)"; \
  ASSERT_TRUE((pane).WaitFor(ready)) << (pane).Screen()
