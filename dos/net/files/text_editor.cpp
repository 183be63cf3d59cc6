/*
 * Keeps typed text as a list of lines with a cursor and turns each key into an edit or a move.
 * Press reports whether the key was handled, refused with a beep or left to the caller. Moves
 * between lines go through MoveTo, which keeps the cursor inside the text and then scrolls the
 * view. Result joins the lines once typing is over.
 */
#include "dos/net/files/text_editor.h"

#include <algorithm>

namespace qm::net {

TextEditor::Outcome TextEditor::Press(Key key) {
  const int last = static_cast<int>(lines_.size()) - 1;
  if (key.character == kEnter) {
    if (line_ == last) {
      // Enter adds a line at the end of the text; elsewhere it moves down without splitting the
      // line.
      if (static_cast<int>(lines_.size()) >= kMaxLines) return Outcome::kBeep;
      lines_.emplace_back();
    }
    MoveTo(line_ + 1);
    column_ = 0;
    return Outcome::kHandled;
  }
  // The grey keys of an enhanced keyboard come with 0xE0 for a character.
  const bool extended = key.character == 0 || (key.character == 0xE0 && key.scan != 0);
  if (key.character == kBackspace) {
    // At the line's start it takes the character under the cursor: lines are never joined.
    if (column_ > 0) {
      current().erase(static_cast<size_t>(--column_), 1);
    } else if (length() > 0) {
      current().erase(0, 1);
    }
    return Outcome::kHandled;
  }
  if (!extended && key.character >= 0x20) {
    const auto character = static_cast<char>(key.character);
    // Overwriting does not lengthen the line, so it works on a full one; at the line's end the
    // character is inserted instead.
    if (!insert_ && column_ < length()) {
      current()[static_cast<size_t>(column_++)] = character;
      return Outcome::kHandled;
    }
    if (length() >= kMaxColumns) return Outcome::kBeep;
    current().insert(static_cast<size_t>(column_++), 1, character);
    return Outcome::kHandled;
  }
  if (!extended) return Outcome::kNotMine;

  switch (key.scan) {
    case scan::kLeft:
      column_ = std::max(column_ - 1, 0);
      return Outcome::kHandled;
    case scan::kRight:
      column_ = std::min(column_ + 1, length());
      return Outcome::kHandled;
    case scan::kHome:
      column_ = 0;
      return Outcome::kHandled;
    case scan::kEnd:
      column_ = length();
      return Outcome::kHandled;
    case scan::kUp:
      MoveTo(line_ - 1);
      return Outcome::kHandled;
    case scan::kDown:
      MoveTo(line_ + 1);
      return Outcome::kHandled;
    case scan::kPgUp:
      MoveTo(line_ - kVisibleLines);
      return Outcome::kHandled;
    case scan::kPgDn:
      MoveTo(line_ + kVisibleLines);
      return Outcome::kHandled;
    case scan::kCtrlHome:
      MoveTo(0);
      return Outcome::kHandled;
    case scan::kCtrlEnd:
      MoveTo(last);
      return Outcome::kHandled;
    case scan::kF7:
      if (static_cast<int>(lines_.size()) >= kMaxLines || Empty()) return Outcome::kBeep;
      // The new line takes the cursor's index and pushes the current one down, so `line_` need not
      // change.
      lines_.insert(lines_.begin() + line_, std::string());
      column_ = 0;
      return Outcome::kHandled;
    case scan::kF9:
      // One line must remain, as the cursor needs a line to stand on.
      if (lines_.size() == 1) {
        lines_[0].clear();
      } else {
        lines_.erase(lines_.begin() + line_);
      }
      // Deleting the last line leaves `line_` one past the end; MoveTo brings it back.
      MoveTo(line_);
      return Outcome::kHandled;
    case scan::kDel:
      if (column_ < length()) current().erase(static_cast<size_t>(column_), 1);
      return Outcome::kHandled;
    case scan::kIns:
      insert_ = !insert_;
      return Outcome::kHandled;
    default:
      return Outcome::kNotMine;
  }
}

// Callers may pass a line out of range. The column is cut to the new line: from column 20 to a
// line of 5 characters it becomes 5.
void TextEditor::MoveTo(int line) {
  line_ = std::clamp(line, 0, static_cast<int>(lines_.size()) - 1);
  column_ = std::min(column_, length());
  KeepInView();
}

// Scrolls just far enough to show the cursor's line.
void TextEditor::KeepInView() {
  if (line_ < top_) top_ = line_;
  if (line_ >= top_ + kVisibleLines) top_ = line_ - kVisibleLines + 1;
}

// The last line gets its CR LF too.
std::string TextEditor::Result() const {
  if (Empty()) return {};
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace qm::net
