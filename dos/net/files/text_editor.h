#pragma once

#include <string>
#include <vector>

#include "dos/net/screen/screen.h"

// What the built-in editor does with the keys of its text: at most 66 lines of at most 75
// characters, 18 of them in view, typed in insert or overwrite mode. The window around it (the
// send, cancel, help and shell keys) is EditText's.
namespace qm::net {

class TextEditor {
 public:
  static constexpr int kMaxLines = 66;
  static constexpr int kMaxColumns = 75;
  static constexpr int kVisibleLines = 18;

  enum class Outcome : uint8_t {
    kHandled,
    kBeep,     // refused: nothing changed
    kNotMine,  // a key of the window, not of the text
  };

  Outcome Press(Key key);

  // The text handed back: every line in use and CR LF behind it; empty for a single empty line.
  std::string Result() const;

  const std::vector<std::string>& lines() const { return lines_; }
  int line() const { return line_; }
  int column() const { return column_; }
  int top() const { return top_; }
  bool insert() const { return insert_; }

 private:
  void MoveTo(int line);
  void KeepInView();
  std::string& current() { return lines_[static_cast<size_t>(line_)]; }
  int length() const { return static_cast<int>(lines_[static_cast<size_t>(line_)].size()); }
  bool Empty() const { return lines_.size() == 1 && lines_[0].empty(); }

  std::vector<std::string> lines_{std::string()};
  int line_ = 0, column_ = 0, top_ = 0;
  bool insert_ = true;
};

}  // namespace qm::net
