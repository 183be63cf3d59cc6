// The main menu's "User Account Management": the status of the user's own account on a server
// of this system, another login under a new name, the password change and disabling the
// account.

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/logins.h"

namespace qm::net {
namespace {

constexpr uint16_t kPasswordsDiffer = 0x225;
constexpr uint16_t kPasswordNotChanged = 0x22B;
constexpr uint16_t kAccountNotDisabled = 0x22C;
constexpr int kPasswordField = 16;

// ---------------------------------------------------------------------------------------------
// The menu. Its items lie in the session's memory as NUL-ended texts behind each other, ended
// by 0xFF; a user whose password is fixed gets only the first two.

enum : Handler {
  kShowStatus = kFirstHandler,
  kSwitchUser,
  kChangePassword,
  kDisableAccount,
  kShell,
  kLeave,
  kNothing,
};

constexpr char kMenuText[] =
    "|S|how Account Status\0Switch to New |U|sername\0Change |P|assword\0|D|isable Account\0\xFF";
constexpr char kFixedPasswordText[] = "|S|how Account Status\0Switch to New |U|sername\0\xFF";
constexpr std::string_view kMenuItems{kMenuText, sizeof kMenuText - 1};
constexpr std::string_view kFixedPasswordItems{kFixedPasswordText, sizeof kFixedPasswordText - 1};

const HotKeys kMenuKeys{
    .by_scan = {{scan::kF6, kShell}},
    .by_character = {{'S', kShowStatus},
                     {'U', kSwitchUser},
                     {'P', kChangePassword},
                     {'D', kDisableAccount},
                     {kEsc, kLeave}},
};
const HotKeys kFixedPasswordKeys{
    .by_scan = {{scan::kF6, kShell}},
    .by_character =
        {{'S', kShowStatus}, {'U', kSwitchUser}, {'P', kNothing}, {'D', kNothing}, {kEsc, kLeave}},
};

const DisplayProgram kMenuRows{
    op::HotOn(1),     op::Label("next"), op::JumpIfEqual(0xFF, "end"),
    op::TabTo(1),     op::String(),      op::EndRow(),
    op::Jump("next"), op::Label("end"),  op::Stop(),
};

WindowDescriptor MenuWindow(FarPointer items, bool fixed_password) {
  return {.col = 22,
          .row = 4,
          .width = 32,
          .rows = static_cast<uint8_t>(fixed_password ? 2 : 4),
          .data = items,
          .program = &kMenuRows,
          .own_records = true,
          .hot_keys = fixed_password ? &kFixedPasswordKeys : &kMenuKeys,
          .title = " User Account Management",
          .status_line = StatusLine({{"Enter", kEnterKey, "-Select Option"},
                                     {"Esc", kEscKey, "-Exit"},
                                     {"F1", kF1Key, "-Help"}}),
          .help_id = "UM",
          .enter = EnterMode::kItems,
          .item_handlers = {kShowStatus, kSwitchUser, kChangePassword, kDisableAccount}};
}

// ---------------------------------------------------------------------------------------------
// The status window: the account record (USER_ACCOUNT) as the server gave it, one row a field,
// then the hours of the week at which the account may log in. A set bit of the hours forbids
// its half hour.

constexpr uint16_t kDescription = 32, kPrivilege = 64, kConcurrent = 65, kAllowedTimes = 66,
                   kLastLogin = 110, kAccountExpiration = 114, kPasswordExpiration = 118,
                   kPasswordExtension = 122, kExtraPrivilege = 124;
constexpr uint8_t kGridColumn = 11;

const DisplayProgram kStatusRows{
    op::SetWidth(0),
    op::PadBlank(),
    op::Text("Description: "),
    op::RecordAt(kDescription),
    op::Field(32),
    op::EndRow(),

    op::Text("Date Last Logged In: "),
    op::RecordAt(kLastLogin),
    op::Call("date"),
    op::EndRow(),
    op::Text("Account Expiration Date: "),
    op::RecordAt(kAccountExpiration),
    op::Call("date"),
    op::EndRow(),
    op::Text("Password Expiration Date: "),
    op::RecordAt(kPasswordExpiration),
    op::Call("date"),
    op::EndRow(),

    op::Text("Renew Password Every: "),
    op::RecordAt(kPasswordExtension),
    op::Decimal(1),
    op::Text(" Day"),
    op::RecordAt(kPasswordExtension),
    op::Load(0, 1),
    op::JumpIfSame(0, "\x01", "one day"),
    op::Text("s"),
    op::Label("one day"),
    op::EndRow(),

    op::Text("Privileges: "),
    op::RecordAt(kPrivilege),
    op::Flag('A', 0x80),
    op::Flag('Q', 0x40),
    op::Flag('M', 0x10),
    op::Flag('U', 0x08),
    op::Flag('S', 0x04),
    op::RecordAt(kExtraPrivilege),
    op::Flag('O', 0x02),
    op::Flag('D', 0x04),
    op::Flag('N', 0x10),
    op::EndRow(),

    op::Text("Number Concurrent Logins: "),
    op::RecordAt(kConcurrent),
    op::Decimal(1),
    op::EndRow(),

    op::Text("Time of Day Allowed Logins: \x04=Login Allowed  .=Not Allowed"),
    op::EndRow(),
    op::TabTo(kGridColumn),
    op::Repeat('\xC4', 10),
    op::Text(" am "),
    op::Repeat('\xC4', 20),
    op::Text(" pm "),
    op::Repeat('\xC4', 10),
    op::EndRow(),
    op::TabTo(kGridColumn),
    op::Text("12  2   4   6   8   10  12  2   4   6   8   10"),
    op::EndRow(),
    op::Repeat('\xC4', 59),
    op::EndRow(),

    op::RecordAt(kAllowedTimes),
    op::Text("    Sunday\xB3"),
    op::Call("day"),
    op::Text("    Monday\xB3"),
    op::Call("day"),
    op::Text("   Tuesday\xB3"),
    op::Call("day"),
    op::Text(" Wednesday\xB3"),
    op::Call("day"),
    op::Text("  Thursday\xB3"),
    op::Call("day"),
    op::Text("    Friday\xB3"),
    op::Call("day"),
    op::Text("  Saturday\xB3"),
    op::Call("day"),
    op::Stop(),

    // A date, or "none" when all four bytes are zero.
    op::Label("date"),
    op::StorePtr(4),
    op::Load(0, 4),
    op::JumpIfAny(0, 4, "a date"),
    op::Text("none"),
    op::Return(),
    op::Label("a date"),
    op::LoadPtr(4),
    op::Date(),
    op::Return(),

    // One day of the hours: 48 half hours in 6 bytes, and the end of its row.
    op::Label("day"),
    op::Call("byte"),
    op::Call("byte"),
    op::Call("byte"),
    op::Call("byte"),
    op::Call("byte"),
    op::Call("byte"),
    op::EndRow(),
    op::Return(),

    op::Label("byte"),
    op::Load(0, 1),
    op::JumpIfBit(0, 0x80, "7 forbidden"),
    op::Text("\x04"),
    op::Jump("7 done"),
    op::Label("7 forbidden"),
    op::Text("."),
    op::Label("7 done"),
    op::JumpIfBit(0, 0x40, "6 forbidden"),
    op::Text("\x04"),
    op::Jump("6 done"),
    op::Label("6 forbidden"),
    op::Text("."),
    op::Label("6 done"),
    op::JumpIfBit(0, 0x20, "5 forbidden"),
    op::Text("\x04"),
    op::Jump("5 done"),
    op::Label("5 forbidden"),
    op::Text("."),
    op::Label("5 done"),
    op::JumpIfBit(0, 0x10, "4 forbidden"),
    op::Text("\x04"),
    op::Jump("4 done"),
    op::Label("4 forbidden"),
    op::Text("."),
    op::Label("4 done"),
    op::JumpIfBit(0, 0x08, "3 forbidden"),
    op::Text("\x04"),
    op::Jump("3 done"),
    op::Label("3 forbidden"),
    op::Text("."),
    op::Label("3 done"),
    op::JumpIfBit(0, 0x04, "2 forbidden"),
    op::Text("\x04"),
    op::Jump("2 done"),
    op::Label("2 forbidden"),
    op::Text("."),
    op::Label("2 done"),
    op::JumpIfBit(0, 0x02, "1 forbidden"),
    op::Text("\x04"),
    op::Jump("1 done"),
    op::Label("1 forbidden"),
    op::Text("."),
    op::Label("1 done"),
    op::JumpIfBit(0, 0x01, "0 forbidden"),
    op::Text("\x04"),
    op::Return(),
    op::Label("0 forbidden"),
    op::Text("."),
    op::Return(),
};

const HotKeys kStatusKeys{.by_character = {{kEsc, kLeave}}};

constexpr uint8_t kStatusRowCount = 18;

WindowDescriptor StatusWindow(FarPointer account, std::string title) {
  return {.col = 4,
          .row = 1,
          .width = 70,
          .rows = kStatusRowCount,
          .col_select = 0x4F,
          .data = account,
          .program = &kStatusRows,
          .hot_keys = &kStatusKeys,
          .title = std::move(title),
          .status_line = StatusLine({{"Esc", kEscKey, "-Exit"}, {"F1", kF1Key, "-Help"}}),
          .help_id = "UT",
          .enter = EnterMode::kHotKeys,
          .mouse_options = kMouseNoSelect};
}

// ---------------------------------------------------------------------------------------------

// The account's user name as the title shows it: at most 16 characters, up to the first blank.
std::string UserOf(const USER_ACCOUNT& account) {
  const std::string_view name = account.UA_name.view();
  return std::string(name.substr(0, name.find(' ')));
}

void ShowStatus(Net& net, const SelectedServer& server) {
  OwnedBlock memory(net.dos, sizeof(USER_ACCOUNT));
  if (!memory.ok()) {
    net.dialogs.ShowDosError(kNotEnoughMemory, "");
    return;
  }
  USER_ACCOUNT account{};
  DosError error = kNoDosError;
  {
    Working working(net);
    error = ReadAccount(net, server.path, &account);
  }
  if (error != kNoDosError) {
    net.dialogs.ShowDosError(error, "");
    return;
  }
  if (std::optional<MutableBytes> bytes = net.dos.At(memory.block().at, sizeof account)) {
    CopyBytes(BytesOf(account), *bytes);
  }
  WindowDescriptor window = StatusWindow(
      memory.block().at,
      Concat(" User Account Status for ", UserOf(account), " on Server ", server.path));
  while (net.windows.Draw(window).handler != kLeave) {
  }
  net.windows.Close(window);
}

void DisableByPrompt(Net& net, std::string_view server_path) {
  std::optional<std::string> password =
      PromptText(net, "Enter Password to Confirm Disable (Esc to Cancel Disable):", "",
                 kPasswordField, true, true);
  if (!password) return;
  DosError error = kNoDosError;
  {
    Working working(net);
    error = DisableAccount(net.dos, server_path, *password);
  }
  WipeText(*password);
  if (error == kNoDosError) return;
  RaiseEvent(net, kAccountNotDisabled, error);
  net.dialogs.ShowDosError(error, "Account not disabled");
}

// The menu's items for the account as it stands.
void PlaceItems(Net& net, const OwnedBlock& memory, const SelectedServer& server,
                WindowDescriptor& menu) {
  const bool fixed = (server.account.UA_xprivilege & kPrivilegeFixedPassword) != 0;
  const std::string_view items = fixed ? kFixedPasswordItems : kMenuItems;
  if (std::optional<MutableBytes> bytes =
          net.dos.At(memory.block().at, static_cast<uint32_t>(items.size()))) {
    CopyBytes(AsBytes(items), *bytes);
  }
  const uint16_t current = menu.cur_item;
  menu = MenuWindow(memory.block().at, fixed);
  menu.cur_item = std::min<uint16_t>(current, static_cast<uint16_t>(menu.rows - 1));
}

void ManageAccount(Net& net) {
  OwnedBlock memory(net.dos, static_cast<uint32_t>(kMenuItems.size()));
  if (!memory.ok()) {
    net.dialogs.ShowDosError(kNotEnoughMemory, "");
    return;
  }
  std::optional<SelectedServer> server;
  while (!server) {
    server = ChooseServer(net, " User Account Management", Needs::kThisSystem);
    if (!server) return;
    DosError error = kNoDosError;
    {
      Working working(net);
      error = ReadAccount(net, server->path, &server->account);
    }
    if (error != kNoDosError) {
      net.dialogs.ShowDosError(error, "");
      server.reset();
    }
  }
  SetFunctionTitle(net, "Managing User Account on Server ", server->path);
  WindowDescriptor menu;
  PlaceItems(net, memory, *server, menu);
  for (bool done = false; !done;) {
    const Choice choice = net.windows.Draw(menu);
    switch (choice.handler) {
      case kShowStatus:
        ShowStatus(net, *server);
        break;
      case kSwitchUser:
        if (SwitchUser(net, *server)) {
          net.windows.Close(menu);
          PlaceItems(net, memory, *server, menu);
        }
        break;
      case kChangePassword:
        ChangePasswordByPrompt(net, server->path);
        break;
      case kDisableAccount:
        DisableByPrompt(net, server->path);
        break;
      case kShell:
        DosShell(net);
        break;
      case kLeave:
        done = true;
        break;
      default:
        break;
    }
  }
  net.windows.Close(menu);
  RestoreTitle(net);
}

}  // namespace

void ChangePasswordByPrompt(Net& net, std::string_view server_path) {
  std::optional<std::string> old_password =
      PromptText(net, "Enter Your Old Password:", "", kPasswordField, true, true);
  if (!old_password) return;
  std::optional<std::string> new_password =
      PromptText(net, "Enter Your New Password:", "", kPasswordField, true, true);
  std::optional<std::string> again;
  if (new_password) {
    again = PromptText(net, "Enter Your New Password Again to Confirm:", "", kPasswordField, true,
                       true);
  }
  const auto wipe = [&] {
    for (std::optional<std::string>* secret : {&old_password, &new_password, &again}) {
      if (*secret) WipeText(**secret);
    }
  };
  if (!new_password || !again) return wipe();
  if (*new_password != *again) {
    wipe();
    RaiseEvent(net, kPasswordsDiffer);
    net.dialogs.Confirm(
        "Passwords Don't Match - Password Hasn't Changed. Press Enter to Continue.");
    return;
  }
  DosError error = kNoDosError;
  {
    Working working(net);
    error = ChangePassword(net.dos, server_path, *old_password, *new_password);
  }
  wipe();
  if (error == kNoDosError) return;
  RaiseEvent(net, kPasswordNotChanged, error);
  net.dialogs.ShowDosError(error, "Password not changed");
}

NET_MENU_FUNCTION(kAccounts, ManageAccount);

}  // namespace qm::net
