#include "dos/net/frame/program.h"

#include <array>

#include "dos/net/frame/functions.h"
#include "dos/net/frame/texts.h"
#include "dos/net/screen/status_line.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr std::string_view kTitleLine = " Quillmesh NET  -  Network Connection Manager";
constexpr uint16_t kBlankerTicks = 2160;
constexpr size_t kLongestEditorPath = 67;

// The items of the main menu with their hot letters and functions, in menu order.
struct MenuItem {
  std::string_view text;
  char letter;
  MenuFunction function;
};
constexpr std::array<MenuItem, 10> kItems = {{
    {" Connect to Other Computers' |D|rives", 'D', MenuFunction::kDrives},
    {" Connect to Other Computers' |P|rinters", 'P', MenuFunction::kPrinters},
    {" View Print |J|obs", 'J', MenuFunction::kJobs},
    {" Send and Receive |M|ail", 'M', MenuFunction::kMail},
    {" |C|hat With Another User", 'C', MenuFunction::kChat},
    {" |L|ogin or Logout", 'L', MenuFunction::kLogins},
    {" |U|ser Account Management", 'U', MenuFunction::kAccounts},
    {" Monitor & Manage Network |A|ctivity", 'A', MenuFunction::kNetwork},
    {" Monitor & Manage |S|erver Activity", 'S', MenuFunction::kServer},
    {" Display |O|n-Line User's Manual", 'O', MenuFunction::kManual},
}};
constexpr size_t kManualItem = 9;

// Items' handlers are their index from kFirstHandler; then the two keys of their own.
constexpr Handler kFirstItem = kFirstHandler;
constexpr Handler kShell = kFirstHandler + kItems.size();
constexpr Handler kPreferences = kShell + 1;

HotKeys MenuKeys() {
  HotKeys keys;
  keys.by_scan = {{scan::kF6, kShell}, {scan::kF8, kPreferences}};
  keys.by_character.push_back({kEsc, kReturnHandler});
  for (size_t i = 0; i < kItems.size(); ++i) {
    keys.by_character.push_back(
        {static_cast<uint8_t>(kItems[i].letter), static_cast<Handler>(kFirstItem + i)});
  }
  return keys;
}

WindowDescriptor MainMenu() {
  WindowDescriptor window;
  window.col = 1;
  window.row = 1;
  window.width = 38;
  window.rows = 10;
  window.program = &StringRows();
  window.own_records = true;
  window.title = " Main Functions - Quillmesh NET";
  window.status_line = StatusLine({{"Enter", kEnterKey, "-Select Option"},
                                   {"F8", {0, scan::kF8}, "-Preferences"},
                                   {"Esc", kEscKey, "-Exit"},
                                   {"F1", kF1Key, "-Help"}});
  window.help_id = "MM";
  window.enter = EnterMode::kItems;
  for (size_t i = 0; i < kItems.size(); ++i) {
    window.item_handlers.push_back(static_cast<Handler>(kFirstItem + i));
  }
  return window;
}

bool IsWord(std::string_view word, std::string_view wanted) {
  if (word.size() != wanted.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 32) : word[i];
    if (c != wanted[i]) return false;
  }
  return true;
}

}  // namespace

Options ReadOptions(std::string_view tail) {
  const auto at = [tail](size_t position) {
    return position < tail.size() ? tail[position] : '\0';
  };
  Options options;
  // The invitations of chat and mail say "NET CHAT": the words count as well, and a tail that
  // starts with one of them has no option letters.
  const size_t first = tail.find_first_not_of(' ');
  const std::string_view first_word =
      first == std::string_view::npos ? "" : tail.substr(first, tail.find(' ', first) - first);
  if (!IsWord(first_word, "CHAT") && !IsWord(first_word, "MAIL")) {
    options.monochrome = at(1) == 'M';
    options.chat_only = at(2) == 'C';
    options.blanker_ticks = at(3) == 'S' ? kBlankerTicks : 0;
    options.mail_only = at(4) == 'M';
  }
  for (size_t begin = 0; begin < tail.size();) {
    const size_t end = std::min(tail.find(' ', begin), tail.size());
    const std::string_view word = tail.substr(begin, end - begin);
    if (IsWord(word, "CHAT")) options.chat_only = true;
    if (IsWord(word, "MAIL")) options.mail_only = true;
    begin = end + 1;
  }
  if (options.chat_only) options.mail_only = false;
  return options;
}

bool OtherShellAnswers(Dos& dos) {
  Registers registers;
  registers.ax = 0xEE00;
  if (dos.Call21(registers) == kNoDosError && (registers.bx != 0 || registers.cx != 0)) {
    return true;
  }
  registers = {};
  registers.ax = 0xDC00;
  return dos.Call21(registers) == kNoDosError && registers.al() != 0;
}

Program::Program(dos::Session& session)
    : dos_(session),
      screen_(dos_),
      windows_(screen_),
      dialogs_(windows_),
      config_(dos_),
      voice_(dos_),
      net_{dos_, screen_, windows_, dialogs_, config_, help_, launcher_, voice_, {}},
      help_(net_),
      launcher_(net_),
      schemes_(net_),
      menu_keys_(MenuKeys()),
      menu_(MainMenu()) {
  menu_.hot_keys = &menu_keys_;
  windows_.set_help([this](WindowDescriptor& window) { help_.Show(window); });
  windows_.set_apply_scheme([this](WindowDescriptor& window) { schemes_.Apply(window); });
  dialogs_.set_error_text([this](DosError error) { return DosErrorText(dos_, error); });
}

Program::~Program() { Finish(); }

int Program::Run() {
  Start();
  if (net_.options.chat_only || net_.options.mail_only) {
    const MenuFunction only = net_.options.chat_only ? MenuFunction::kChat : MenuFunction::kMail;
    if (MenuEntry entry = FindMenuFunction(only)) entry(net_);
  } else {
    RunMainMenu();
  }
  Finish();
  return 0;
}

void Program::Start() {
  net_.options = ReadOptions(dos_.CommandTail());
  net_.options.other_shell = OtherShellAnswers(dos_);
  screen_.Init(net_.options.monochrome);
  help_.InstallHandlers();
  if (!net_.options.monochrome && !screen_.monochrome()) schemes_.Load();
  screen_.Clear();
  screen_.SetCursorShape(CursorShape::kHidden);
  windows_.SetTitleLine(kTitleLine);
  screen_.set_blanker_ticks(net_.options.blanker_ticks);
  net_.editor_path = config_.Read("NET", "EDITOR", kLongestEditorPath).value_or("");
  started_ = true;

  // The item texts where the menu's display program reads them, up to the end byte.
  std::string texts;
  for (const MenuItem& item : kItems) texts += std::string(item.text) + '\0';
  texts += '\xFF';
  items_ = dos_.Allocate(static_cast<uint32_t>(texts.size()));
  if (items_) {
    if (std::optional<MutableBytes> bytes = dos_.At(items_->at, items_->size)) {
      CopyBytes(AsBytes(texts), *bytes);
    }
    menu_.data = items_->at;
  }
  if (config_.ReadYesNo("DOCS", "ONLINEMANUAL") != YesNo::kYes) HideManual();
}

void Program::HideManual() {
  // The list ends one item earlier, and the item's letter only beeps.
  if (items_) {
    uint32_t offset = 0;
    for (size_t i = 0; i < kManualItem; ++i)
      offset += static_cast<uint32_t>(kItems[i].text.size() + 1);
    if (std::optional<MutableBytes> first = dos_.At(*items_ + offset, 1)) (*first)[0] = 0xFF;
  }
  for (HotKey& key : menu_keys_.by_character) {
    if (key.key == static_cast<uint8_t>(kItems[kManualItem].letter)) key.handler = kBeepHandler;
  }
  menu_.item_handlers[kManualItem] = kBeepHandler;
  menu_.rows = kManualItem;
}

void Program::RunMainMenu() {
  for (;;) {
    menu_.cur_item = net_.menu_item;
    const Choice choice = windows_.Draw(menu_);
    net_.menu_item = menu_.cur_item;
    if (choice.handler == kReturnHandler && choice.key.character == kEsc) break;
    windows_.Close(menu_);
    Select(choice.handler);
  }
  windows_.Close(menu_);
}

void Program::Select(Handler handler) {
  if (handler == kShell) return DosShell(net_);
  if (handler == kPreferences) return schemes_.ShowPreferences();
  if (handler >= kFirstItem && handler < kFirstItem + kItems.size()) {
    const size_t index = handler - kFirstItem;
    if (MenuEntry entry = FindMenuFunction(kItems[index].function)) return entry(net_);
  }
  screen_.Beep();
}

void Program::Finish() {
  if (!started_) return;
  started_ = false;
  screen_.Restore();
  help_.RemoveHandlers();
}

}  // namespace qm::net
