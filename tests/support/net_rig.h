#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/net/frame/functions.h"
#include "dos/net/frame/net.h"
#include "dos/net/frame/program.h"
#include "platform/dos/session.h"

// NET in a test: a DOS session on the test's own thread with the whole program made on it (every
// part, as the program makes them), keys fed in, and the screen read back as text and colours.
// Functions run on the test's thread: each time NET waits for a key and none is waiting, the rig
// takes the next step of a script (when its text is on the screen, its keys go in), so a test
// needs no second thread. A test links qm_net itself as well as qm_net_rig, so that every
// subject's registration is in it.
namespace qm::test {

using namespace std::chrono_literals;

class NetRig {
 public:
  struct Options {
    // With the drivers of the machine's CONFIG.SYS (VDMRDIR, FSLINK, ...): the process must
    // be a program of a machine (os2::SetMachineDirectory).
    bool machine_drivers = false;
    // The environment's strings ("NAME=value") and the program's own path behind them. By
    // default the program lies on drive N:, mapped to the build's bin/ where NET.HLP is.
    std::vector<std::string> environment;
    std::string program_path = "N:\\NET";
    // The command tail as DOS's loader gives it: " M" for the first option letter.
    std::string tail;
    // The program's start-up: the tail's options, screen, handlers, help, colours, title.
    bool start = true;
  };

  NetRig();
  explicit NetRig(const Options& options);
  ~NetRig();
  NetRig(const NetRig&) = delete;
  NetRig& operator=(const NetRig&) = delete;

  // Whether the session and the program were made; why not.
  bool ok() const { return program_ != nullptr; }
  const std::string& error() const { return error_; }

  dos::Session& session() { return *session_; }
  net::Program& program() { return *program_; }
  net::Net& net() { return program_->net(); }

  // Input: bytes as a terminal sends them (keys, escape sequences, mouse reports), and keys as
  // the BIOS codes them (scan code << 8 | character), stored in its buffer.
  void Type(std::string_view terminal_bytes);
  void Key(uint16_t bios_code);

  // The screen from video memory: a row's code page 437 bytes, the whole screen as UTF-8 (rows
  // joined by line ends), a cell's character and attribute.
  std::string Row(int row) const;
  std::string RowText(int row) const;  // UTF-8
  std::string Text() const;
  // Rows 0 to 23: what lies under the windows, without the status line that the window on top
  // redraws.
  std::string TextAboveStatusLine() const;
  uint8_t Character(int column, int row) const;
  uint8_t Attribute(int column, int row) const;
  // Where a UTF-8 text first stands on the screen: column and row.
  std::optional<std::pair<int, int>> Find(std::string_view text) const;
  // A text with line ends stands on consecutive rows, each row whole but the first and last.
  bool Shows(std::string_view text) const {
    return text.find('\n') == std::string_view::npos ? Find(text).has_value()
                                                     : Text().find(text) != std::string::npos;
  }

  // A script: each step waits until its text is on the screen (an empty text: at once), then
  // its bytes go in as the terminal would send them, or its BIOS keys.
  struct Step {
    std::string shows;
    std::string keys;
    std::vector<uint16_t> bios_keys = {};
    // Runs once the text shows, before the keys go in: the test changes the world meanwhile.
    std::function<void()> then = {};
  };
  struct Outcome {
    bool done = false;      // every step found its text
    std::string failed;     // the text of the step that did not come
    std::string screen;     // the screen once the steps ended (UTF-8)
    bool returned = false;  // the function came back (after Esc as needed)
  };
  // Runs `function`; after the last step (or one whose text does not appear within `limit`),
  // the screen is kept in the outcome and Esc goes in at every wait until the function returns.
  Outcome Run(const std::function<void(net::Net&)>& function, std::vector<Step> steps,
              std::chrono::milliseconds limit = 10s);
  // The function that the main menu starts for `which` (the test fails when none is
  // registered).
  Outcome RunMenuFunction(net::MenuFunction which, std::vector<Step> steps,
                          std::chrono::milliseconds limit = 10s);
  // The main menu itself, until it is left.
  Outcome RunMainMenu(std::vector<Step> steps, std::chrono::milliseconds limit = 10s);

 private:
  struct Script;
  void OnWait();
  uint16_t VideoSegment() const;

  std::unique_ptr<dos::Session> session_;
  std::unique_ptr<net::Program> program_;
  std::string error_;
  dos::FarPointer keyboard_hook_, idle_hook_;
  dos::FarPointer old_keyboard_, old_idle_;
  Script* script_ = nullptr;
  bool in_hook_ = false;
};

}  // namespace qm::test
