/*
 * Runs a command in a tmux pane and drives it through shell calls to the tmux client, so a test
 * sees what a real terminal would show. The constructor starts the server and a script that runs
 * the command, then writes the terminal's settings to a file. Queries read the client's output,
 * while input goes through send-keys and marks the test failed if tmux refuses it. Programs and
 * tests run concurrently, so the waiting methods poll the screen or the pane's directory.
 */
#include "tests/support/tmux_pane.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  size_t count = 0;
  while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    out.append(buffer.data(), count);
  pclose(pipe);
  return out;
}

// A file that does not exist yet reads as empty, which lets the pollers below treat "missing" and
// "not yet written" alike.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "failed: " << command;
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
  // quote and reopens them: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TmuxPane::TmuxPane(int columns, int rows, const std::string& command, const std::string& term) {
  static std::atomic<int> counter{0};
  // The pid separates test processes running at once, the counter the panes within one process.
  socket_ = "qmpane" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  directory_ = fs::temp_directory_path() / socket_;
  fs::create_directories(directory_);
  const std::string script = "PANE_DIRECTORY=" + ShellQuote(directory_.string()) +
                             "; export PANE_DIRECTORY; env TERM=" + term + " LC_ALL=C.UTF-8 " +
                             command + "; stty -a > " + ShellQuote((directory_ / "stty").string()) +
                             "; exec sleep 600";
  // Two layers of quoting for two shells: std::system's takes off the outer one, the shell that
  // tmux starts the inner one.
  started_ = std::system((Tmux() + " new-session -d -x " + std::to_string(columns) + " -y " +
                          std::to_string(rows) + " " + ShellQuote("sh -c " + ShellQuote(script)))
                             .c_str()) == 0;
  if (started_) Run(Tmux() + " set -g remain-on-exit on");
}

TmuxPane::~TmuxPane() {
  (void)std::system((Tmux() + " kill-server 2>/dev/null").c_str());
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

std::string TmuxPane::Tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }

std::string TmuxPane::Screen() const { return Output(Tmux() + " capture-pane -p -t 0"); }

std::string TmuxPane::Row(int row) const {
  return Output(Tmux() + " capture-pane -p -e -t 0 -S " + std::to_string(row) + " -E " +
                std::to_string(row));
}

std::string TmuxPane::ColouredScreen() const { return Output(Tmux() + " capture-pane -p -e -t 0"); }

std::string TmuxPane::Format(const std::string& format) const {
  std::string value = Output(Tmux() + " display -p -t 0 " + ShellQuote(format));
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

void TmuxPane::Keys(const std::string& keys) const { Run(Tmux() + " send-keys -t 0 " + keys); }

void TmuxPane::Bytes(std::string_view bytes) const {
  std::string hex;
  for (unsigned char c : bytes) {
    // Holds a space, two hex digits and the NUL. The unsigned loop variable keeps bytes from 0x80
    // up at two digits.
    char pair[4];
    std::snprintf(pair, sizeof(pair), " %02x", c);
    hex += pair;
  }
  Run(Tmux() + " send-keys -t 0 -H" + hex);
}

void TmuxPane::Click(int column, int row) const {
  // Mouse reports count cells from 1, so Click(20, 7) sends 21;8.
  const std::string at = std::to_string(column + 1) + ";" + std::to_string(row + 1);
  Bytes("\x1b[<0;" + at + "M");
  Bytes("\x1b[<0;" + at + "m");
}

bool TmuxPane::WaitFor(const std::string& text, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool TmuxPane::WaitGone(const std::string& text, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // Text that never appeared also counts as gone, so wait for it to show first.
    if (Screen().find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

pid_t TmuxPane::ProgramPid() const {
  for (int i = 0; i < 500; ++i) {
    const std::string text = ReadFile(directory_ / "pid");
    // The final newline proves the number is complete; a half-written pid is read again.
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

std::string TmuxPane::SettingsAfter() const {
  for (int i = 0; i < 500; ++i) {
    std::string text = ReadFile(directory_ / "stty");
    // Matches "-echo" too: either state means that stty has written.
    if (text.find("echo") != std::string::npos) return text;
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

void TmuxPane::ExpectRestored() const {
  const std::string settings = SettingsAfter();
  // The leading space tells "echo" from "-echo". Fetching the settings first also ensures the
  // command has ended before the pane's flags are queried.
  EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
  EXPECT_NE(settings.find(" icanon "), std::string::npos) << settings;
  EXPECT_NE(settings.find(" icrnl "), std::string::npos) << settings;
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  EXPECT_EQ(Format("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000");
  EXPECT_EQ(Format("#{cursor_flag}"), "1");
}

}  // namespace qm::test
