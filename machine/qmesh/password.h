#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace qm::machine {

// A password in memory: overwritten when it goes. Its text lives on the heap from the start,
// so that moves hand on the one copy instead of leaving bytes behind.
class Secret {
 public:
  Secret();
  // Takes the text and overwrites `text`.
  explicit Secret(std::string& text);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Reads a password from the terminal without echo, after `prompt` on standard error; with
// `confirm` it is asked twice and must be the same (ERROR_INVALID_PASSWORD otherwise). When
// standard input is not a terminal, its first line is the password; ERROR_NO_DATA when it has
// none. Never from the command line.
Result<Secret> ReadPassword(std::string_view prompt, bool confirm);

}  // namespace qm::machine
