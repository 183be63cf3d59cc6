// Logins and logouts, the default login and the server's clock; the main menu's "Login or
// Logout".

#include "dos/net/servers/logins.h"

#include <tuple>

#include "base/text.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/calls.h"

namespace qm::net {
namespace {

constexpr uint16_t kEventPasswordExpires = 0x226;
constexpr uint16_t kEventLoginFailed = 0x227;
constexpr uint16_t kEventClockNotSet = 0x228;
constexpr uint16_t kEventDefaultsNotSet = 0x229;
constexpr uint16_t kEventNoMatchingServers = 0x252;

constexpr int kServerField = 17;
constexpr int kUserField = 16;
constexpr int kPasswordField = 16;

// The redirector's answers that mean the server wants a user name and a password.
bool AsksForName(DosError error) {
  return error == 74 || error == 75 || error == 76 || error == 84 || error == 86;
}
constexpr DosError kNetworkBusy = 69;

// ---------------------------------------------------------------------------------------------
// The status window of a wildcard login: over the server list's entries, one line for each
// server tried, with its outcome.

const DisplayProgram kLoginStatusRows{
    op::Label("next"),
    op::JumpIfEqual(0xFF, "end"),
    op::Skip(kServerTextSize),
    op::Load(0, 1),
    op::JumpIfNoBit(0, kLoginSucceeded | kLoginFailed, "next"),
    op::Skip(-static_cast<int8_t>(kServerEntrySize)),
    op::Field(kServerTextSize),
    op::TabTo(21),
    op::JumpIfBit(0, kLoginSucceeded, "good"),
    op::Text("failed"),
    op::Jump("row"),
    op::Label("good"),
    op::Text("succeeded"),
    op::Label("row"),
    op::Skip(1),
    op::EndRow(),
    op::Jump("next"),
    op::Label("end"),
    op::Stop(),
};

const HotKeys kNoKeys{};

WindowDescriptor LoginStatusWindow(FarPointer entries) {
  return {.col = 22,
          .row = 8,
          .width = 34,
          .rows = 12,
          .col_select = 0x4F,
          .data = entries,
          .program = &kLoginStatusRows,
          .hot_keys = &kNoKeys,
          .title = "Server               Login Status",
          .status_line = StatusLine({{"Esc", kEscKey, "-Abort"}}),
          .help_id = "SW",
          .mouse_options = kMouseNoSelect};
}

// ---------------------------------------------------------------------------------------------

void ShowLoginFailure(Net& net, DosError error) {
  RaiseEvent(net, kEventLoginFailed, error);
  net.dialogs.ShowDosError(error, "Login attempt has failed");
}

// (year, month, day) of an account date and of the server's date.
auto DateOf(const AccountDate& date) {
  return std::tuple{uint16_t{date.year}, date.month, date.day};
}
auto DateOf(const TIME_BLOCK& time) {
  return std::tuple{uint16_t{time.TB_year}, time.TB_month, time.TB_day};
}

void AskAboutClock(Net& net, std::string_view server_path) {
  const std::optional<bool> yes = PromptYesNo(net, "Set Your Time and Date Using Server's Clock?");
  if (!yes || !*yes) return;
  // Read again: the question may have stood for a while.
  const DosResult<TIME_BLOCK> time = ServerTime(net.dos, server_path);
  const DosError error = time.ok() ? SetDosClock(net.dos, time.value) : time.error;
  if (error == kNoDosError) return;
  RaiseEvent(net, kEventClockNotSet, error);
  net.dialogs.ShowDosError(error, "Attempt to set clock has failed");
}

// What follows every login: the message naming the user, the clock, the account and the
// password's expiry.
void AfterLogin(Net& net, SelectedServer& server, std::string_view user) {
  // Above the prompts that follow, so that it stays in view.
  Working logged(net, Concat("Logged into Computer ", server.path, " as User ", user), 4);
  const DosResult<TIME_BLOCK> time = ServerTime(net.dos, server.path);
  const std::optional<ServerKind> kind = QueryServerKind(net, server.path);
  if (!kind || *kind == kThisSystem || *kind == 2) AskAboutClock(net, server.path);
  if (ReadAccount(net, server.path, &server.account) != kNoDosError || !time.ok()) return;
  const AccountDate& expiry = server.account.UA_password_expiration;
  if (expiry.never() || DateOf(expiry) > DateOf(time.value)) return;
  RaiseEvent(net, kEventPasswordExpires);
  if (net.dialogs.Confirm(
          "Your Password Expires Today!  Press Enter to Change It (Esc to Continue)")) {
    ChangePasswordByPrompt(net, server.path);
  }
}

// The login with a typed user name and password.
bool LoginWithPrompts(Net& net, SelectedServer& server, uint8_t adapter) {
  std::optional<std::string> user =
      PromptText(net, "Enter Your Username:", "", kUserField, true, false, true);
  if (!user) return false;
  std::string password;
  if (!user->empty()) {
    std::optional<std::string> typed =
        PromptText(net, "Enter Your Password:", "", kPasswordField, true, true);
    if (!typed) return false;
    password = std::move(*typed);
  }
  DosError error = kNoDosError;
  {
    Working working(net);
    error = Login(net.dos, Concat(server.path, "\\", *user), password, adapter);
  }
  WipeText(password);
  if (error != kNoDosError) {
    ShowLoginFailure(net, error);
    return false;
  }
  AfterLogin(net, server, *user);
  return true;
}

// The characters before "*", without the backslashes of a server path.
std::string PatternPrefix(std::string_view pattern) {
  std::string_view prefix = pattern.substr(0, pattern.find('*'));
  while (prefix.starts_with('\\')) prefix.remove_prefix(1);
  return std::string(prefix);
}

bool Matches(const ServerList& list, size_t index, std::string_view prefix) {
  return StartsWithIgnoreCase(ServerList::NameOf(list.text(index)), prefix);
}

// Esc typed while the logins run.
bool Aborted(Net& net) {
  while (net.screen.KeyWaiting()) {
    if (net.screen.WaitKey().character == kEsc) return true;
  }
  return false;
}

std::optional<SelectedServer> WildcardLogin(Net& net, ServerList& list, std::string_view prefix) {
  for (size_t i = 0; i < list.size(); ++i) list.set_marks(i, 0);
  WindowDescriptor window = LoginStatusWindow(list.data());
  net.windows.Refresh(window);
  size_t tried = 0, succeeded = 0, lines = 0, chosen = 0;
  DosError last_error = kNoDosError;
  bool aborted = false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (Aborted(net)) {
      aborted = true;
      break;
    }
    if (list.logged_in(i)) {
      list.set_marks(i, kAlreadyLoggedIn);
      continue;
    }
    if (!Matches(list, i, prefix)) continue;
    ++tried;
    list.set_marks(i, kBeingTried);
    const DosError error =
        Login(net.dos, "\\\\" + ServerList::NameOf(list.text(i)), "", list.adapter(i));
    list.set_marks(i, error == kNoDosError ? kLoginSucceeded : kLoginFailed);
    if (error == kNoDosError) {
      ++succeeded;
      chosen = i;
    } else {
      last_error = error;
    }
    window.cur_item = static_cast<uint16_t>(lines++);
    net.windows.Refresh(window);
    if (error == kNetworkBusy) break;
  }
  net.windows.Close(window);
  if (tried == 0) {
    if (aborted) return std::nullopt;
    RaiseEvent(net, kEventNoMatchingServers);
    net.dialogs.ShowError("No matching servers found.");
    return std::nullopt;
  }
  if (succeeded == 0) {
    if (!aborted) ShowLoginFailure(net, last_error);
    return std::nullopt;
  }
  if (succeeded > 1) return std::nullopt;
  SelectedServer server;
  server.path = "\\\\" + ServerList::NameOf(list.text(chosen));
  server.adapter = list.adapter(chosen);
  static_cast<void>(ReadAccount(net, server.path, &server.account));
  return server;
}

}  // namespace

bool LoginToServer(Net& net, SelectedServer& server, uint8_t adapter) {
  DosError error = kNoDosError;
  {
    Working working(net);
    error = Login(net.dos, server.path, "", adapter);
  }
  if (error == kNoDosError) {
    const DosResult<std::string> user = DefaultUserName(net.dos);
    AfterLogin(net, server, user.value);
    return true;
  }
  if (AsksForName(error)) return LoginWithPrompts(net, server, adapter);
  ShowLoginFailure(net, error);
  return false;
}

bool SwitchUser(Net& net, SelectedServer& server) {
  server.path = "\\\\" + ServerList::NameOf(server.path);
  return LoginWithPrompts(net, server, server.adapter);
}

std::optional<SelectedServer> LoginByName(Net& net, ServerList& list) {
  const std::optional<std::string> name =
      PromptPattern(net, "Enter the Servername:", "", kServerField);
  if (!name) return std::nullopt;
  if (name->find('*') != std::string::npos) return WildcardLogin(net, list, PatternPrefix(*name));
  SelectedServer server;
  server.path = "\\\\" + ServerList::NameOf(*name);
  server.adapter = 0xFF;
  if (!LoginToServer(net, server, server.adapter)) return std::nullopt;
  return server;
}

void LogoutByName(Net& net, const ServerList& list, std::string_view highlighted) {
  const std::optional<std::string> name =
      PromptPattern(net, "Enter the Computer You Want to Log Out of:", highlighted, kServerField);
  if (!name) return;
  if (name->find('*') != std::string::npos) {
    const std::string prefix = PatternPrefix(*name);
    Working working(net, "Working, please wait...");
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list.logged_in(i) || !Matches(list, i, prefix)) continue;
      static_cast<void>(Logout(net.dos, "\\\\" + ServerList::NameOf(list.text(i))));
    }
    return;
  }
  const std::string path = name->starts_with("\\\\") ? *name : "\\\\" + *name;
  if (Logout(net.dos, path) != kNoDosError) net.screen.Beep();
}

void SetDefaultLoginByPrompt(Net& net) {
  const DosResult<std::string> current = DefaultUserName(net.dos);
  const std::optional<std::string> user =
      PromptText(net, "Enter a Default Username:", current.value, kUserField, true, false, true);
  if (!user) return;
  std::string password;
  if (!user->empty()) {
    std::optional<std::string> typed =
        PromptText(net, "Enter a Default Password:", "", kPasswordField, true, true);
    if (!typed) return;
    password = std::move(*typed);
  }
  const DosError error = SetDefaultLogin(net.dos, *user, password);
  WipeText(password);
  if (error == kNoDosError) return;
  RaiseEvent(net, kEventDefaultsNotSet, error);
  net.dialogs.ShowDosError(error, "Attempt to set default username/password has failed");
}

namespace {

// "Login or Logout": the server list until Esc; Enter logs into a server, and the keys of the
// list do the rest.
void LoginOrLogout(Net& net) {
  while (ChooseServer(net, " Connect to Computer:")) {
  }
}

}  // namespace

NET_MENU_FUNCTION(kLogins, LoginOrLogout);

}  // namespace qm::net
