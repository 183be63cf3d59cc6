// The prompts that the network functions share, the error events of the outside event
// program, the working window and the title line of a running function.

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "dos/net/frame/net.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"

namespace qm::net {
namespace {

constexpr uint16_t kBlankField = 0x224;
constexpr uint16_t kInvalidYesNo = 0x236;

// The outside event program knows NET by this name.
constexpr std::string_view kEventProgram = "QMVTSR";
constexpr uint32_t kEventBlockSize = 12;

constexpr int kFileNameLength = 64;
constexpr size_t kRepeatedPromptLength = 44;
constexpr uint16_t kTicksPerSecond = 18;
constexpr uint16_t kLongestRefresh = 3600;

bool Entered(Key key) { return key.character == kEnter; }

// The help topics of the shared prompts.
constexpr std::string_view kTextHelp = "ST", kFileNameHelp = "SF", kNumberHelp = "SN",
                           kYesNoHelp = "SY";

// The prompt with a default, asked again while the answer is blank and may not be. A hidden
// answer is edited in a buffer of our own, so that it is wiped whatever ends the edit.
std::optional<std::string> AskText(Net& net, std::string_view prompt, std::string_view initial,
                                   int maximum, bool allow_empty, const EditOptions& options) {
  for (;;) {
    std::string answer;
    Key key;
    if (options.password) {
      answer.assign(initial.substr(0, static_cast<size_t>(std::max(maximum, 0))));
      key = net.dialogs.Prompt(prompt, answer, maximum, options);
    } else {
      key = net.dialogs.PromptWithDefault(prompt, initial, answer, maximum, options);
    }
    if (!Entered(key)) {
      WipeText(answer);
      return std::nullopt;
    }
    if (!answer.empty() || allow_empty) return answer;
    RaiseEvent(net, kBlankField);
    net.dialogs.ShowError("Field cannot be blank.");
  }
}

uint8_t DosMajorMinor(Dos& dos, uint8_t* minor) {
  Registers registers;
  registers.set_ah(0x30);
  dos.Int(0x21, registers);
  *minor = registers.ah();
  return registers.al();
}

// A name on A: or B: of a physical drive that has several letters: DOS is told which letter
// the disk in it now stands for, after the user has put it in.
void SelectLogicalDrive(Net& net, std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return;
  const char letter = ToUpper(name[0]);
  if (letter != 'A' && letter != 'B') return;
  uint8_t minor = 0;
  const uint8_t major = DosMajorMinor(net.dos, &minor);
  if (major < 3 || (major == 3 && minor < 20)) return;
  const auto drive = static_cast<uint8_t>(letter - 'A' + 1);
  Registers owner;
  owner.ax = 0x440E;
  owner.set_bl(drive);
  if (net.dos.Call21(owner) != kNoDosError || owner.al() == 0 || owner.al() == drive) return;
  std::string text = "Place disk in drive A: Press ENTER when ready.";
  text[20] = letter;
  net.dialogs.Confirm(text);
  Registers select;
  select.ax = 0x440F;
  select.set_bl(drive);
  static_cast<void>(net.dos.Call21(select));
}

}  // namespace

void RaiseEvent(Net& net, uint16_t code, DosError error) {
  const FarPointer block = net.dos.scratch() + (net.dos.scratch().size - 16);
  if (std::optional<MutableBytes> bytes = net.dos.At(block, kEventBlockSize)) {
    std::ranges::fill(*bytes, 0);
    std::memcpy(bytes->data(), kEventProgram.data(), kEventProgram.size());
  }
  Registers registers;
  registers.ax = 0xAE00;
  registers.dx = 0xFFFF;
  registers.ds = block.segment;
  registers.bx = block.offset;
  registers.si = error == kNoDosError ? 1 : 2;
  registers.cx = code;
  registers.di = error;
  net.dos.Int(0x2F, registers);
}

std::optional<std::string> PromptText(Net& net, std::string_view prompt, std::string_view initial,
                                      int maximum, bool allow_empty, bool hidden, bool upper_case) {
  const EditOptions options{.password = hidden, .upper_case = upper_case, .help_id = kTextHelp};
  return AskText(net, prompt, initial, maximum, allow_empty, options);
}

std::optional<std::string> PromptPattern(Net& net, std::string_view prompt,
                                         std::string_view initial, int maximum) {
  const EditOptions options{
      .upper_case = true, .forbidden = kPatternForbidden, .help_id = kTextHelp};
  return AskText(net, prompt, initial, maximum, false, options);
}

std::optional<std::string> PromptFileName(Net& net, std::string_view prompt,
                                          std::string_view initial) {
  const EditOptions options{.forbidden = kFileNameForbidden, .help_id = kFileNameHelp};
  std::string asked(prompt);
  for (;;) {
    std::string typed;
    const Key key = net.dialogs.PromptWithDefault(asked, initial, typed, kFileNameLength, options);
    if (!Entered(key)) return std::nullopt;
    if (typed.empty()) continue;
    const DosResult<std::string> full = net.dos.TrueName(typed);
    if (full.ok() && net.dos.FindFirst(full.value, 0x02).ok()) {
      SelectLogicalDrive(net, full.value);
      return full.value;
    }
    net.screen.Beep();
    asked = Concat("Invalid filename, Re-", prompt.substr(0, kRepeatedPromptLength));
    initial = {};
  }
}

std::optional<uint16_t> PromptNumberIn(Net& net, std::string_view prompt, uint16_t current,
                                       uint16_t minimum, uint16_t maximum, int digits,
                                       std::string_view too_small) {
  for (;;) {
    const std::optional<uint16_t> number =
        net.dialogs.PromptNumber(prompt, current, 0, maximum, digits, kNumberHelp);
    if (!number || *number >= minimum) return number;
    net.dialogs.ShowError(too_small);
  }
}

std::optional<bool> PromptYesNo(Net& net, std::string_view prompt) {
  const EditOptions options{.upper_case = true, .help_id = kYesNoHelp};
  for (;;) {
    std::string answer;
    const Key key = net.dialogs.PromptWithDefault(prompt, "NO", answer, 3, options);
    if (!Entered(key)) return std::nullopt;
    if (answer == "YES") return true;
    if (answer == "NO") return false;
    RaiseEvent(net, kInvalidYesNo);
    net.dialogs.ShowError("Invalid Respond, Valid Response is YES or NO. Try Again...");
  }
}

std::optional<uint16_t> PromptRefreshPeriod(Net& net, uint16_t ticks) {
  const std::optional<uint16_t> seconds = net.dialogs.PromptNumber(
      "Enter the Refresh Period in Seconds (0-3600):",
      static_cast<uint16_t>(ticks / kTicksPerSecond), 0, kLongestRefresh, 5, kNumberHelp);
  if (!seconds) return std::nullopt;
  return static_cast<uint16_t>(*seconds * kTicksPerSecond);
}

Working::Working(Net& net, std::string_view text, uint8_t row)
    : net_(net), window_(std::make_unique<WindowDescriptor>()) {
  const int width = std::max<int>(static_cast<int>(text.size()), 10);
  window_->col = CentredColumn(width);
  window_->row = row;
  window_->width = static_cast<uint8_t>(width);
  window_->draw_only = true;
  window_->color_set = ColorSet::kMessage;
  window_->title = std::string(text);
  net_.windows.Refresh(*window_);
}

Working::~Working() { net_.windows.Close(*window_); }

namespace {

// The program's own title line while a function's replaces it.
struct SavedTitle {
  std::string text;
  bool saved = false;
};
SavedTitle& Saved() {
  static SavedTitle title;
  return title;
}

}  // namespace

void SetFunctionTitle(Net& net, std::string_view title, std::string_view server_path) {
  SavedTitle& saved = Saved();
  if (!saved.saved) {
    saved.text = net.windows.title_line();
    saved.saved = true;
  }
  std::string line = Concat(title, server_path);
  line.resize(kScreenColumns, ' ');
  net.windows.SetTitleLine(line);
}

void RestoreTitle(Net& net) {
  SavedTitle& saved = Saved();
  if (!saved.saved) return;
  net.windows.SetTitleLine(saved.text);
  saved.saved = false;
}

}  // namespace qm::net
