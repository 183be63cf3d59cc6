#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos/net/system/dos.h"

// Starting other DOS programs (the command interpreter, the user's editor, the on-line manual,
// an outside mail program) while NET keeps its state: the screen, mouse and handlers are
// released before the child starts and rebuilt after it. Nothing is swapped to disk: NET's
// state stays in its memory, and no typed password reaches a file.
namespace qm::net {

struct Net;

class Launcher {
 public:
  explicit Launcher(Net& net);

  // Runs `program` with the command tail `tail` (INT 21h AX=4B00h); the child's own exit code
  // does not count. The EXEC's error, when it failed.
  DosError Launch(std::string_view program, std::string_view tail);

 private:
  Net& net_;
};

// F6 in the menus and lists: the program that COMSPEC names, with an empty tail; a failure
// raises event 0x223 and shows "Unable to launch program. Check QUILLMES.CFG.".
void DosShell(Net& net);
// The external editor of the print-job and mail menus: asks for the editor and the file,
// launches it, offers to keep a new editor path, and returns the edited file's path (nothing
// after Esc or a failed launch).
std::optional<std::string> EditWithOwnEditor(Net& net);
// The same box as DosShell's failure.
void ShowLaunchError(Net& net);
// The program that PROGRAM of the settings' `section` names, with PARAMETERS (none when the key
// is missing); the current drive and directory are put back afterwards, and a failure shows
// the launch error.
void LaunchConfiguredProgram(Net& net, std::string_view section);

}  // namespace qm::net
