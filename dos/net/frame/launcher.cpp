#include "dos/net/frame/launcher.h"

#include "dos/net/frame/config.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/help.h"
#include "dos/net/frame/net.h"
#include "dos/net/frame/texts.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/servers.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr size_t kLongestTail = 126;
constexpr size_t kLongestSetting = 67;
constexpr int kLongestPath = 66;
constexpr uint16_t kLaunchFailed = 0x223;
constexpr std::string_view kLaunchError = "Unable to launch program. Check QUILLMES.CFG.";
// Where the EXEC's strings and parameter block go in the scratch area.
constexpr uint32_t kTailOffset = 256, kBlockOffset = 512;
constexpr uint16_t kFirstFcb = 0x5C, kSecondFcb = 0x6C;

#pragma pack(push, 1)
struct ExecBlock {
  Le16 environment;  // 0: the child inherits ours
  dos::StoredFarPointer tail;
  dos::StoredFarPointer first_fcb;
  dos::StoredFarPointer second_fcb;
};
#pragma pack(pop)
static_assert(sizeof(ExecBlock) == 14);

// INT 21h AX=4B00h.
DosError Exec(Dos& dos, std::string_view program, std::string_view tail) {
  if (program.empty()) return dos::kDosFileNotFound;
  if (tail.size() > kLongestTail) return dos::kDosInvalidFunction;
  const FarPointer path = dos.scratch().at;
  const FarPointer tail_at = dos.scratch() + kTailOffset;
  const FarPointer block_at = dos.scratch() + kBlockOffset;
  std::string counted;
  counted += static_cast<char>(tail.size());
  counted += tail;
  counted += '\r';
  const uint16_t prefix = dos.session().program_segment();
  ExecBlock block{};
  block.tail = dos::StoredFarPointer(tail_at);
  block.first_fcb = dos::StoredFarPointer(FarPointer{kFirstFcb, prefix});
  block.second_fcb = dos::StoredFarPointer(FarPointer{kSecondFcb, prefix});
  std::optional<MutableBytes> tail_bytes = dos.At(tail_at, static_cast<uint32_t>(counted.size()));
  if (program.size() >= kTailOffset || !dos.PutString(path, program) || !tail_bytes ||
      !dos.memory().Write(block_at, block)) {
    return dos::kDosInvalidBlock;
  }
  CopyBytes(AsBytes(counted), *tail_bytes);
  Registers registers;
  registers.ax = 0x4B00;
  registers.ds = path.segment;
  registers.dx = path.offset;
  registers.es = block_at.segment;
  registers.bx = block_at.offset;
  return dos.Call21(registers);
}

// The window that asks whether a newly typed editor path is kept.
const HotKeys kKeepKeys{.by_character = {{kEsc, kReturnHandler}}};

WindowDescriptor KeepEditorWindow() {
  WindowDescriptor window;
  window.col = CentredColumn(50);
  window.row = 8;
  window.width = 50;
  window.rows = 4;
  window.col_select = window.col_text;  // no bar: the rows only explain
  window.program = &StringRows();
  window.own_records = true;
  window.hot_keys = &kKeepKeys;
  window.title = " Text Editor Parameter Changes";
  window.status_line = StatusLine({{"Enter", kEnterKey, "-Save Changes"},
                                   {"Esc", kEscKey, "-Discard Changes"},
                                   {"F1", kF1Key, "-Help"}});
  window.help_id = "AG";
  window.mouse_options = kMouseNoSelect;
  return window;
}

constexpr std::string_view kKeepLines[] = {
    " You typed another path for your text editor.",
    " Press Enter to save it as the default editor,",
    " used from now on. Press Esc to discard it and",
    " keep the editor you had before.",
};

// Enter: true.
bool AskToKeepEditor(Net& net) {
  std::string strings;
  for (std::string_view line : kKeepLines) strings += std::string(line) + '\0';
  strings += '\xFF';
  std::optional<DosBlock> lines = net.dos.Allocate(static_cast<uint32_t>(strings.size()));
  if (!lines) return false;
  std::optional<MutableBytes> bytes = net.dos.At(lines->at, static_cast<uint32_t>(strings.size()));
  if (bytes) CopyBytes(AsBytes(strings), *bytes);
  WindowDescriptor window = KeepEditorWindow();
  window.data = lines->at;
  const Choice choice = net.windows.Draw(window);
  net.windows.Close(window);
  Registers free_block;
  free_block.set_ah(0x49);
  free_block.es = lines->at.segment;
  (void)net.dos.Call21(free_block);
  return choice.key.character == kEnter;
}

// Main menu item O.
void ShowOnlineManual(Net& net) {
  if (net.config.ReadYesNo("DOCS", "ONLINEMANUAL") != YesNo::kYes) return;
  LaunchConfiguredProgram(net, "DOCS");
}
NET_MENU_FUNCTION(kManual, ShowOnlineManual);

}  // namespace

Launcher::Launcher(Net& net) : net_(net) {}

DosError Launcher::Launch(std::string_view program, std::string_view tail) {
  // The child gets a clear screen and DOS's own handlers; NET's screen waits in memory and
  // comes back as it was.
  net_.screen.Release();
  net_.help.RemoveHandlers();
  const DosError error = Exec(net_.dos, program, tail);
  net_.help.InstallHandlers();
  net_.screen.Retake();
  return error;
}

void ShowLaunchError(Net& net) {
  RaiseEvent(net, kLaunchFailed);
  net.dialogs.ShowError(kLaunchError);
}

void LaunchConfiguredProgram(Net& net, std::string_view section) {
  const std::string program = net.config.Read(section, "PROGRAM", kLongestSetting).value_or("");
  if (program.empty()) return ShowLaunchError(net);
  const std::string parameters =
      net.config.Read(section, "PARAMETERS", kLongestSetting).value_or("");
  // The program may wander off; the user comes back where NET was.
  const uint8_t drive = net.dos.CurrentDrive();
  const DosResult<std::string> directory = net.dos.CurrentDirectory(drive);
  const DosError error = net.launcher.Launch(program, parameters);
  (void)net.dos.SelectDrive(drive);
  if (directory.ok()) (void)net.dos.ChangeDirectory("\\" + directory.value);
  if (error != kNoDosError) ShowLaunchError(net);
}

void DosShell(Net& net) {
  const std::string shell = net.dos.Environment("COMSPEC").value_or("");
  if (shell.empty() || net.launcher.Launch(shell, "") != kNoDosError) ShowLaunchError(net);
}

std::optional<std::string> EditWithOwnEditor(Net& net) {
  std::string editor;
  EditOptions path_options;
  path_options.upper_case = true;
  path_options.forbidden = kFileNameForbidden;
  path_options.help_id = "CG";
  if (net.dialogs
          .PromptWithDefault("Enter the Full Path to the Text Editor You Want to Use",
                             net.editor_path, editor, kLongestPath, path_options)
          .character != kEnter) {
    return std::nullopt;
  }
  std::string file;
  EditOptions file_options;
  file_options.help_id = "DG";
  if (net.dialogs
          .Prompt("Enter the Full Path to the File You Want to Edit:", file, kLongestPath,
                  file_options)
          .character != kEnter) {
    return std::nullopt;
  }
  if (net.launcher.Launch(editor, file) != kNoDosError) {
    ShowLaunchError(net);
    return std::nullopt;
  }
  if (editor != net.editor_path && AskToKeepEditor(net)) {
    net.editor_path = editor;
    if (const DosError error = net.config.Write("NET", "EDITOR", editor); error != kNoDosError) {
      net.dialogs.ShowDosError(error, "The editor path could not be saved in QUILLMES.CFG");
    }
  }
  return file;
}

}  // namespace qm::net
