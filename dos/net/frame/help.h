#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dos/net/screen/window.h"
#include "dos/net/system/dos.h"

// The DOS error texts of the error boxes, the critical-error handler (INT 24h), the Ctrl-Break
// handler (INT 1Bh), and the help file beside the program with its viewer.
namespace qm::net {

struct Net;

// The text of a DOS error: the table for 1 to 38, DOS's message service beyond, else
// "An error has occurred".
std::string DosErrorText(Dos& dos, DosError error);

class Help {
 public:
  explicit Help(Net& net);
  ~Help();

  // At start and after every launched program: the INT 24h and INT 1Bh handlers, BREAK off,
  // the program's own name and path, and the help file loaded.
  void InstallHandlers();
  void RemoveHandlers();

  // The help viewer for `window` (F1, "?"); beeps when there is no help for it.
  void Show(WindowDescriptor& window);
  bool available() const;

  // Set by the INT 1Bh handler; long-running screens clear it and test it.
  bool TakeBreak();

 private:
  struct State;
  // The INT 24h handler: the box, and DOS's answer in AL.
  void CriticalError(Registers& registers);
  void Load(const std::string& path);

  Net& net_;
  std::unique_ptr<State> state_;
};

}  // namespace qm::net
