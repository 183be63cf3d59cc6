// Passwords typed at the terminal or handed in on standard input.

#include "machine/qmesh/password.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "base/bytes.h"

namespace qm::machine {
namespace {

// Longer than any short-string buffer, and than any password a person types.
constexpr size_t kRoom = 256;

void WipeText(std::string& text) {
  Wipe({reinterpret_cast<uint8_t*>(text.data()), text.size()});
  text.clear();
}

// The terminal's settings while echo is off, so that Ctrl-C does not leave it silent.
termios saved_terminal{};

void RestoreAndDie(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// One line, without its end; false at the end of the input before any character.
bool ReadLine(std::string* line) {
  int c;
  bool any = false;
  while ((c = std::getchar()) != EOF && c != '\n') {
    any = true;
    *line += static_cast<char>(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any || c != EOF;
}

}  // namespace

Secret::Secret() { text_.reserve(kRoom); }

Secret::Secret(std::string& text) {
  text_.reserve(std::max(kRoom, text.size()));
  text_.assign(text);
  WipeText(text);
}

Secret::~Secret() { WipeText(text_); }

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { WipeText(other.text_); }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    WipeText(text_);
    text_ = std::move(other.text_);
    WipeText(other.text_);
  }
  return *this;
}

Result<Secret> ReadPassword(std::string_view prompt, bool confirm) {
  if (!::isatty(STDIN_FILENO)) {
    std::string line;
    line.reserve(kRoom);
    const bool any = ReadLine(&line);
    Secret password(line);
    if (!any) return ERROR_NO_DATA;
    return password;
  }
  ::tcgetattr(STDIN_FILENO, &saved_terminal);
  termios quiet = saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  const auto old_interrupt = std::signal(SIGINT, RestoreAndDie);
  const auto old_terminate = std::signal(SIGTERM, RestoreAndDie);
  std::string answers[2];
  for (std::string& answer : answers) answer.reserve(kRoom);
  bool complete = true;
  for (int i = 0; i < (confirm ? 2 : 1); ++i) {
    if (i == 0) {
      std::fprintf(stderr, "%.*s", static_cast<int>(prompt.size()), prompt.data());
    } else {
      std::fputs("The same again: ", stderr);
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    complete &= ReadLine(&answers[i]);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    std::fputc('\n', stderr);
  }
  std::signal(SIGINT, old_interrupt);
  std::signal(SIGTERM, old_terminate);
  Secret password(answers[0]);
  const bool same = !confirm || password.text() == answers[1];
  WipeText(answers[1]);
  if (!complete) return ERROR_NO_DATA;
  if (!same) return ERROR_INVALID_PASSWORD;
  return password;
}

}  // namespace qm::machine
