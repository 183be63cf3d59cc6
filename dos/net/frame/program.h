#pragma once

#include <string_view>
#include <vector>

#include "dos/net/frame/config.h"
#include "dos/net/frame/help.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/frame/schemes.h"
#include "dos/net/voice/voice.h"

namespace qm::dos {
class Session;
}

// NET itself: every part made once on the program's DOS session, start-up (the options of the
// command tail, the probe for a NetWare shell, the screen, handlers, help and colours), the
// main menu, and the way out that leaves the user's DOS screen as it was.
namespace qm::net {

// The options of the command tail: positions 1 to 4 behind its first byte ("M", "C", "S",
// "M"; only those upper-case letters count), and the whole words CHAT and MAIL.
Options ReadOptions(std::string_view tail);
// A NetWare shell answers INT 21h AX=EE00h with BX or CX set, or AX=DC00h with AL set.
bool OtherShellAnswers(Dos& dos);

class Program {
 public:
  explicit Program(dos::Session& session);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Net& net() { return net_; }
  ColorSchemes& schemes() { return schemes_; }
  WindowDescriptor& main_menu() { return menu_; }

  // The whole run; the exit code.
  int Run();
  // Its three steps.
  void Start();
  void RunMainMenu();
  void Finish();

 private:
  void HideManual();
  void Select(Handler handler);

  Dos dos_;
  Screen screen_;
  Windows windows_;
  Dialogs dialogs_;
  Config config_;
  VoiceDriver voice_;
  Net net_;
  Help help_;
  Launcher launcher_;
  ColorSchemes schemes_;

  std::optional<DosBlock> items_;  // the menu's item texts, where its display program reads
  HotKeys menu_keys_;
  WindowDescriptor menu_;
  bool started_ = false;
};

}  // namespace qm::net
