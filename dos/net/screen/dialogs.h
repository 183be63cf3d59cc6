#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/net/screen/window.h"

// The four standard windows of short exchanges (a message box, an error box, an input prompt
// and a number prompt on it) and the one-line editor that they and some screens use.
//
// While a prompt is up the refresh time-out of WaitKey is suspended: a prompt ends only on
// Enter, Esc or the caller's own end key, never because the list behind it wants a refresh.
namespace qm::net {

// Options of the input line, for one edit.
struct EditOptions {
  bool password = false;  // every character shown as 0x04
  bool digits_only = false;
  bool upper_case = false;          // typed letters converted
  std::string_view forbidden;       // characters that beep
  bool control_characters = false;  // control characters typed with scan code 0 are text
  // A further key that ends the edit as Enter and Esc do (the mail prompt's F10), 0 = none.
  uint8_t end_scan = 0;
  // The help topic of the prompt's window (F1), for Prompt and the prompts built on it.
  std::string_view help_id;
};

// The characters that file-name prompts refuse, and name-or-pattern prompts ("?" and "*" may be
// typed there).
constexpr std::string_view kFileNameForbidden = "=;,><[]/|?* ";
constexpr std::string_view kPatternForbidden = "=;,><[]/| ";

// The lines of an error box that shows only the text of its DOS error.
constexpr std::string_view kNoMessage = "\xFF";

class Dialogs {
 public:
  explicit Dialogs(Windows& windows);
  ~Dialogs();
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

  Windows& windows() { return windows_; }

  // A message box drawn without waiting; the caller closes it with Windows::Close.
  // Texts of these boxes are the program's own unless `markup` says they hold outside text.
  WindowDescriptor& ShowNotice(std::string_view text, Markup markup = Markup::kProgram);
  void CloseNotice();
  // Waits for Enter (true) or Esc (false); other keys beep.
  bool Confirm(std::string_view text = "Press Enter to continue, Esc to cancel",
               Markup markup = Markup::kProgram);
  // The error box: `lines` separated by NULs, at most `rows` shown; waits for Esc.
  void ShowError(std::string_view lines, int rows = 1);
  // The same, the last row being the text of DOS error `error`; with `kNoMessage`, that row
  // alone.
  void ShowDosError(DosError error, std::string_view lines, int rows = 2);

  // The input prompt: edits `buffer` (at most `maximum` characters, up to 75) and returns the
  // key that ended the edit: Enter, Esc, or the options' end key. Hot letters show as plain
  // bars while it is up.
  Key Prompt(std::string_view prompt, std::string& buffer, int maximum,
             const EditOptions& options = {});
  // The same starting from `initial`; `buffer` receives the result only on Enter.
  Key PromptWithDefault(std::string_view prompt, std::string_view initial, std::string& buffer,
                        int maximum, const EditOptions& options = {});
  // A number in minimum..maximum: beyond 16 bits it counts as 65535, then it is clamped. Esc:
  // nothing.
  std::optional<uint16_t> PromptNumber(std::string_view prompt, uint16_t current, uint16_t minimum,
                                       uint16_t maximum, int digits = 5,
                                       std::string_view help_id = {});

  // Edits `buffer` in place at a cell of the screen, in the colour found there.
  Key EditLine(std::string& buffer, int maximum, int column, int row,
               const EditOptions& options = {});

  // The text of a DOS error for the boxes (set by the help viewer's table of error texts).
  void set_error_text(std::function<std::string(DosError)> text);

 private:
  struct State;
  // The error box with these rows, until Esc.
  void ShowLines(const std::vector<std::string>& lines);

  Windows& windows_;
  std::unique_ptr<State> state_;
};

}  // namespace qm::net
