/*
 * Runs NET in a DOS session and plays a scripted user against it, all on the calling thread. The
 * constructor hooks interrupts 16h and 28h, so a waiting program enters OnWait, which compares the
 * screen with the next step and feeds that step's keys. Once the script has ended, OnWait feeds
 * Esc until the function returns. Run holds the script for the length of one function, and the
 * menu runs go through it. The screen is read straight from the session's video memory.
 */
#include "tests/support/net_rig.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/dos/console.h"
#include "platform/os2/codepage.h"
#include "platform/os2/files.h"
#include "tests/support/machine_rig.h"

namespace qm::test {
namespace {

constexpr char kProgramDrive = 'N';
constexpr uint16_t kMonochromeSegment = 0xB000;
constexpr uint16_t kEquipmentWord = 0x0010;
// After the steps, Esc goes in for this long before the rig gives up on the function.
constexpr auto kEscapeTime = 5s;

// Thrown out of a wait when a function does not come back however often Esc goes in.
struct Stuck {};

}  // namespace

// The state of one Run, which OnWait advances. `since` is when the last step was carried out, or
// when the run began; `ending` means that the steps are finished or one timed out, and `ended` is
// when Esc began to go in.
struct NetRig::Script {
  std::vector<Step> steps;
  size_t next = 0;
  std::chrono::milliseconds limit;
  std::chrono::steady_clock::time_point since;
  Outcome outcome;
  bool ending = false;
  std::chrono::steady_clock::time_point ended;
};

NetRig::NetRig() : NetRig(Options{}) {}

NetRig::NetRig(const Options& options) {
  if (options.program_path.starts_with("N:")) {
    (void)os2::MapDrive(kProgramDrive, BinDirectory());
  }
  Result<std::unique_ptr<dos::Session>> session = dos::Session::Create(options.machine_drivers);
  if (!session.ok()) {
    error_ = "the DOS session could not be made: " + std::to_string(session.status());
    return;
  }
  session_ = std::move(*session);
  if (session_->SetEnvironment(options.environment) != NO_ERROR ||
      session_->SetProgramPath(options.program_path) != NO_ERROR ||
      session_->SetCommandTail(options.tail) != NO_ERROR) {
    error_ = "the environment, the program's path or the command tail does not fit";
    return;
  }

  // The script's hooks: on the keyboard BIOS (a read or peek with nothing waiting) and on
  // DOS's idle call, which are where NET waits.
  {
    // Two paragraphs are 32 bytes: one 16-byte slot for each hook, at offsets 0 and 16.
    uint16_t largest = 0;
    Result<uint16_t> block = session_->AllocateParagraphs(2, session_->program_segment(), &largest);
    if (!block.ok()) {
      error_ = "no memory for the rig's hooks";
      return;
    }
    keyboard_hook_ = {0, *block};
    idle_hook_ = {16, *block};
  }
  // Read before the vectors are changed: the hooks pass their calls on to these, and the
  // destructor puts them back.
  old_keyboard_ = session_->Vector(0x16);
  old_idle_ = session_->Vector(0x28);
  // OnWait comes before the old handler, so that keys it feeds can already satisfy the call that
  // was waiting.
  session_->InstallCode(keyboard_hook_, [this](dos::Session& s, dos::Registers& r) {
    const uint8_t function = r.ah();
    if (function == 0x00 || function == 0x01 || function == 0x10 || function == 0x11) OnWait();
    (void)s.Call(old_keyboard_, r);
  });
  session_->InstallCode(idle_hook_, [this](dos::Session& s, dos::Registers& r) {
    OnWait();
    (void)s.Call(old_idle_, r);
  });
  session_->SetVector(0x16, keyboard_hook_);
  session_->SetVector(0x28, idle_hook_);

  program_ = std::make_unique<net::Program>(*session_);
  if (options.start) program_->Start();
}

NetRig::~NetRig() {
  // The program refers to the session and goes first. The vectors are restored before the hooks'
  // code is removed, so that they do not point at code that is gone.
  program_.reset();
  if (session_) {
    session_->SetVector(0x16, old_keyboard_);
    session_->SetVector(0x28, old_idle_);
    session_->RemoveCode(keyboard_hook_);
    session_->RemoveCode(idle_hook_);
  }
}

void NetRig::Type(std::string_view terminal_bytes) { session_->console().Feed(terminal_bytes); }

// Function 05h of interrupt 16h puts a key into the BIOS buffer, with the scan code in CH and the
// character in CL: 0x3B00 is F1. It passes through the keyboard hook, which does not take function
// 05h for a wait.
void NetRig::Key(uint16_t bios_code) {
  dos::Registers registers;
  registers.set_ah(0x05);
  registers.cx = bios_code;
  session_->Interrupt(0x16, registers);
}

uint16_t NetRig::VideoSegment() const {
  std::optional<Bytes> equipment = session_->memory().At({kEquipmentWord, 0x0040}, 2);
  // Bits 4 and 5 of the BIOS equipment word give the initial video mode; both set means
  // monochrome. If the word cannot be read, the colour segment is used.
  const bool monochrome_adapter = equipment && ((*equipment)[0] & 0x30) == 0x30;
  return monochrome_adapter ? kMonochromeSegment : dos::kColourVideoSegment;
}

uint8_t NetRig::Character(int column, int row) const {
  // A cell is two bytes, the character and then its attribute. With 80 columns, column 5 of row 2
  // is at (2 * 80 + 5) * 2 = 330.
  const auto offset = static_cast<uint16_t>((row * net::kScreenColumns + column) * 2);
  std::optional<Bytes> cell = session_->memory().At({offset, VideoSegment()}, 2);
  return cell ? (*cell)[0] : 0;
}

uint8_t NetRig::Attribute(int column, int row) const {
  const auto offset = static_cast<uint16_t>((row * net::kScreenColumns + column) * 2);
  std::optional<Bytes> cell = session_->memory().At({offset, VideoSegment()}, 2);
  return cell ? (*cell)[1] : 0;
}

// One raw code page byte for each cell, NULs included, so that an index into the string is a
// column.
std::string NetRig::Row(int row) const {
  std::string text;
  for (int column = 0; column < net::kScreenColumns; ++column) {
    text += static_cast<char>(Character(column, row));
  }
  return text;
}

std::string NetRig::RowText(int row) const {
  return os2::Utf8FromCodePage(os2::kCodePage437, Row(row), true);
}

std::string NetRig::Text() const {
  std::string text;
  for (int row = 0; row < net::kScreenRows; ++row) text += RowText(row) + "\n";
  return text;
}

std::string NetRig::TextAboveStatusLine() const {
  std::string text;
  for (int row = 0; row < net::kStatusRow; ++row) text += RowText(row) + "\n";
  return text;
}

// Gives column and row of the topmost match, the leftmost in its row. Rows are searched one by
// one, so text that runs on into the next row is not found.
std::optional<std::pair<int, int>> NetRig::Find(std::string_view text) const {
  // Searched in code page 437, so that columns count cells.
  const std::string wanted = os2::CodePageFromUtf8(os2::kCodePage437, text);
  for (int row = 0; row < net::kScreenRows; ++row) {
    std::string cells = Row(row);
    // Blanks and NULs look alike on a screen.
    for (char& c : cells) {
      if (c == '\0') c = ' ';
    }
    const size_t at = cells.find(wanted);
    if (at != std::string::npos) return std::pair{static_cast<int>(at), row};
  }
  return std::nullopt;
}

void NetRig::OnWait() {
  // in_hook_ keeps a wait that starts inside this function, such as in a step's `then`, from
  // running the script a second time.
  if (script_ == nullptr || in_hook_) return;
  // Only a wait with nothing to read counts: the program takes what went in first.
  dos::Registers peek;
  // Asks the old handler directly: through interrupt 16h the peek would enter the hook and this
  // function again without end, as in_hook_ is not set yet. A clear zero flag means that a key is
  // waiting.
  peek.set_ah(0x11);
  (void)session_->Call(old_keyboard_, peek);
  if ((peek.flags & dos::Registers::kZero) == 0) return;
  in_hook_ = true;
  Script& script = *script_;
  const auto now = std::chrono::steady_clock::now();
  if (!script.ending) {
    if (script.next < script.steps.size()) {
      // At most one step is taken for each wait, so the next step is not compared with the screen
      // until the program has read this step's keys.
      const Step& step = script.steps[script.next];
      if (step.shows.empty() || Shows(step.shows)) {
        if (step.then) step.then();
        Type(step.keys);
        for (uint16_t key : step.bios_keys) Key(key);
        ++script.next;
        // The limit starts anew with each step; it does not cover the whole script.
        script.since = now;
      } else if (now - script.since > script.limit) {
        script.outcome.failed = step.shows;
        script.ending = true;
      }
    } else {
      // Reached at the first empty wait after the last step, when its keys have been read.
      script.outcome.done = true;
      script.ending = true;
    }
    if (script.ending) {
      // Taken before the first Esc goes in, which could change the screen.
      script.outcome.screen = Text();
      script.ended = now;
    }
  }
  if (script.ending) {
    if (now - script.ended > kEscapeTime) {
      // The throw skips the reset at the end, and with the flag left set a later Run would never
      // be answered.
      in_hook_ = false;
      throw Stuck{};
    }
    Type("\x1b");
  }
  // Time passes for the program's clock as it would.
  std::this_thread::sleep_for(1ms);
  in_hook_ = false;
}

// The script lives on this stack frame, so script_ is cleared before returning; waits outside a
// Run then pass straight through the hooks.
NetRig::Outcome NetRig::Run(const std::function<void(net::Net&)>& function, std::vector<Step> steps,
                            std::chrono::milliseconds limit) {
  Script script;
  script.steps = std::move(steps);
  script.limit = limit;
  script.since = std::chrono::steady_clock::now();
  script_ = &script;
  try {
    function(net());
    script.outcome.returned = true;
  } catch (const Stuck&) {
    ADD_FAILURE() << "the function did not come back after Esc:\n" << Text();
  }
  script_ = nullptr;
  if (!script.ending) {
    // It came back before the script ended.
    script.outcome.done = script.next == script.steps.size();
    // If a function returns after two of three steps, next is 2 and the third step's text is
    // reported as failed.
    if (!script.outcome.done) script.outcome.failed = script.steps[script.next].shows;
    script.outcome.screen = Text();
  }
  return script.outcome;
}

// Without a registered function it fails the test and returns an Outcome in its default state,
// with no step played.
NetRig::Outcome NetRig::RunMenuFunction(net::MenuFunction which, std::vector<Step> steps,
                                        std::chrono::milliseconds limit) {
  net::MenuEntry entry = net::FindMenuFunction(which);
  if (entry == nullptr) {
    ADD_FAILURE() << "no function is registered for menu item " << static_cast<int>(which);
    return {};
  }
  return Run(entry, std::move(steps), limit);
}

NetRig::Outcome NetRig::RunMainMenu(std::vector<Step> steps, std::chrono::milliseconds limit) {
  return Run([this](net::Net&) { program_->RunMainMenu(); }, std::move(steps), limit);
}

}  // namespace qm::test
