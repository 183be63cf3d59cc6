// "Quillmesh Text Editor": the full-screen editor in which the user types the text of a print
// job, a mail message or data for a server's device. It hands the text back; it never reads
// or writes a file.

#include <string>

#include "dos/net/files/files.h"
#include "dos/net/files/text_editor.h"
#include "dos/net/frame/help.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"

namespace qm::net {
namespace {

WindowDescriptor EditorWindow() {
  WindowDescriptor window;
  window.col = 1;
  window.row = 1;
  window.width = 76;
  window.rows = TextEditor::kVisibleLines;
  window.title = "Quillmesh Text Editor (Press F2 to Send, Esc to Cancel)";
  window.status_line = StatusLine({{"F2", Key{0, scan::kF2}, "-Send"},
                                   {"F7", Key{0, scan::kF7}, "-Insert Line"},
                                   {"F9", Key{0, scan::kF9}, "-Delete Line"},
                                   {"Esc", kEscKey, "-Cancel"},
                                   {"F1", kF1Key, "-Help"}});
  window.help_id = "FE";
  return window;
}

// The lines in view, in the window's text colour, and the cursor: an underline while typing
// inserts, a half block while it overwrites.
void Show(Net& net, WindowDescriptor& window, const TextEditor& editor) {
  net.windows.Refresh(window);
  const int left = window.col + 1, first = window.row + 3;
  for (int row = 0; row < TextEditor::kVisibleLines; ++row) {
    const size_t line = static_cast<size_t>(editor.top()) + static_cast<size_t>(row);
    const std::string_view text =
        line < editor.lines().size() ? std::string_view(editor.lines()[line]) : "";
    net.windows.WriteText(text, left, first + row, window.width, window.col_text, Markup::kNone);
  }
  net.screen.SetCursor(left + editor.column(), first + editor.line() - editor.top());
  net.screen.SetCursorShape(editor.insert() ? CursorShape::kUnderline : CursorShape::kHalf);
}

}  // namespace

std::string EditText(Net& net) {
  TextEditor editor;
  WindowDescriptor window = EditorWindow();
  const uint16_t refresh = net.screen.refresh_ticks();
  net.screen.set_refresh_ticks(0);
  std::string text;
  for (bool editing = true; editing;) {
    Show(net, window, editor);
    const Key key = net.screen.WaitKey();
    if (key == kRefreshKey) continue;
    switch (editor.Press(key)) {
      case TextEditor::Outcome::kHandled:
        continue;
      case TextEditor::Outcome::kBeep:
        net.screen.Beep();
        continue;
      case TextEditor::Outcome::kNotMine:
        break;
    }
    if (key.character == kEsc) {
      net.screen.SetCursorShape(CursorShape::kHidden);
      // Enter goes back to the text; Esc there throws it away.
      if (!net.dialogs.Confirm("Press Esc to Cancel, Enter to Return to Typing.")) editing = false;
    } else if (key.character == 0 && key.scan == scan::kF2) {
      text = editor.Result();
      editing = false;
    } else if (key.character == 0 && key.scan == scan::kF1) {
      net.help.Show(window);
    } else if (key.character == 0 && key.scan == scan::kF6) {
      DosShell(net);
    } else {
      net.screen.Beep();
    }
  }
  net.screen.SetCursorShape(CursorShape::kHidden);
  net.windows.Close(window);
  net.screen.set_refresh_ticks(refresh);
  return text;
}

}  // namespace qm::net
