#pragma once

#include <cstdint>
#include <string>

#include "dos/net/screen/dialogs.h"
#include "dos/net/screen/screen.h"
#include "dos/net/screen/window.h"
#include "dos/net/system/dos.h"

// What every screen of NET works with: the system, the screen engine, the options of the
// command tail and the little state that lasts for the whole run. Made once by the program's
// entry and handed to every function.
namespace qm::net {

class Config;
class Help;
class Launcher;
class VoiceDriver;

struct Options {
  bool monochrome = false;     // tail position 1 "M"
  bool chat_only = false;      // position 2 "C"
  bool mail_only = false;      // position 4 "M" (position 2 wins)
  uint16_t blanker_ticks = 0;  // 2160 with position 3 "S"
  bool other_shell = false;    // a NetWare shell answered the probe
};

struct Net {
  Dos& dos;
  Screen& screen;
  Windows& windows;
  Dialogs& dialogs;
  Config& config;
  Help& help;
  Launcher& launcher;
  VoiceDriver& voice;
  Options options;

  // The main menu's current item; a function may set it (the chat sets item 4).
  uint16_t menu_item = 0;
  // The external editor's path ([NET] EDITOR), kept for the run once the user keeps a new one.
  std::string editor_path;
  // The print job list shows every user's jobs (chosen in its view options).
  bool all_jobs = false;
};

}  // namespace qm::net
