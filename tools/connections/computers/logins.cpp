/*
 * Logs this workstation in to a server and does the work that follows a login. Login tries the
 * default login if the setting asks for it, then a prompted name and password, and NetError turns
 * a failure into a message. LoginRefused tells the failures that are worth another prompt from the
 * rest. SetTime and CheckPassword come after a successful login and query the server by the path
 * that AccountPath builds.
 */
#include "tools/connections/computers/logins.h"

#include <tuple>

#include "base/bytes.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/os2/clock.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/common/text.h"
#include "tools/connections/app/settings.h"
#include "tools/connections/app/startup.h"
#include "tools/connections/computers/password_dialogs.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::connections {
namespace {

constexpr const char* kLogSource = "SERVERS.C";
constexpr std::string_view kAutoLoginKey = "AUTOLOG";

constexpr uint16_t kInvalidLogin = 9017;
constexpr uint16_t kNetworkError = 9019;
constexpr uint16_t kInternalError = 9010;
constexpr uint16_t kSetTimeQuestion = 9033;
constexpr uint16_t kSetTimeFailed = 9034;
constexpr uint16_t kPasswordExpired = 9035;
constexpr uint16_t kPasswordExpiresToday = 9036;

void WipeText(std::string& text) {
  Wipe(MutableBytes(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  text.clear();
}

// "\\SERVER\" from a server name or path, trimmed.
std::string AccountPath(const std::string& server) {
  // SRV becomes \\SRV\, \\SRV gains only the last backslash, and a complete path passes unchanged.
  // SetTime relies on that ending when it cuts out the name.
  std::string path = server.starts_with('\\') ? server : "\\\\" + server;
  tools::strrtrim(path);
  if (!path.ends_with('\\')) path += '\\';
  return path;
}

}  // namespace

// For these codes another name or password may succeed, so Login goes on to its prompt and the
// password change returns to the old password. NetError lists the same three for its invalid login
// message; keep the two in step.
bool LoginRefused(Status status) {
  return status == ERROR_ACCESS_DENIED || status == ERROR_NETWORK_ACCESS_DENIED ||
         status == ERROR_INVALID_PASSWORD;
}

std::string NetError(QWidget* owner, Status code, const std::string& server,
                     const std::string& user) {
  const char* const name = server.c_str();
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_INVALID_PASSWORD:
      return tools::Msg(owner, kInvalidLogin);
    case ERROR_REM_NOT_LIST:
      return tools::Msg(owner, 9041, name);
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return tools::Msg(owner, 9027, name);
    case ERROR_LOGINS_DISABLED:
      return tools::Msg(owner, 9030, name);
    case ERROR_ACCOUNT_EXPIRED:
      return tools::Msg(owner, 9028, user.c_str(), name);
    case ERROR_PASSWORD_EXPIRED:
      return tools::Msg(owner, 9029, user.c_str(), name);
    case ERROR_OUT_OF_STRUCTURES:
      return tools::Msg(owner, 9040, name);
    default:
      return tools::Msg(owner, kNetworkError, static_cast<unsigned>(code));
  }
}

bool Login(Connections& state, QWidget* owner, const std::string& network,
           const std::string& server, uint16_t adapter) {
  if (network != nwiapi::kNetworkName) {
    tools::erLog(kLogSource, __LINE__, 0, tools::Msg(owner, kInternalError));
    return false;
  }
  (void)SetDeferred(false);
  if (QuerySetting(kAutoLoginKey, 0) != 0) {
    const std::string default_login = "\\\\" + server + "\\";
    Status status = NO_ERROR;
    {
      // The braces end the wait pointer's life as soon as the login returns, before a message or
      // the prompt appears.
      const tools::WaitPointer wait;
      status = NOSLogin(default_login.c_str(), "", adapter);
    }
    if (status == NO_ERROR) return true;
    // A refused default login falls through to the prompt. Another failure, such as
    // ERROR_BAD_NETPATH, is reported and ends the attempt without asking.
    if (!LoginRefused(status)) {
      char user[kUserNameMax + 2] = {};
      uint16_t flag = 0;
      // The default user's name serves only the message, so a failed query just leaves it empty.
      if (NOSGetAutoLogin(user, sizeof(user), &flag) != NO_ERROR) user[0] = '\0';
      std::string name(user, strnlen(user, sizeof(user)));
      NetError(owner, status, server, tools::strrtrim(name));
      return false;
    }
  }
  PasswordPrompt prompt;
  if (RunPasswordDialog(state, owner, prompt) != 1) return false;
  const std::string login = "\\\\" + server + "\\" + prompt.user;
  Status status = NO_ERROR;
  {
    const tools::WaitPointer wait;
    status = NOSLogin(login.c_str(), prompt.password.c_str(), adapter);
  }
  // The password is wiped before NetError can hold the method up with a message; the user name
  // stays because that message may need it.
  WipeText(prompt.password);
  if (status == NO_ERROR) return true;
  NetError(owner, status, server, prompt.user);
  return false;
}

bool SetTime(QWidget* owner, const std::string& server_path, uint16_t option) {
  // Never (1) returns before the server is contacted. 0 asks first, and a value other than 0 or 1
  // sets the clock without a question.
  if (option == 1) return false;
  const std::string path = AccountPath(server_path);
  TIME_BLOCK time{};
  if (NOSGetTime(&time, path.c_str()) != NO_ERROR) return false;
  if (option == 0) {
    // The server's name: the path without its leading backslashes and its trailing one.
    std::string name = path.substr(2);
    name.resize(name.rfind('\\'));
    if (tools::Ask(owner, pm::MbButtons::kYesNoHelp, kSetTimeQuestion, name.c_str()) !=
        pm::MbAnswer::kYes) {
      return false;
    }
  }
  os2::DateTime now;
  now.hours = time.TB_hour;
  now.minutes = time.TB_minutes;
  now.seconds = time.TB_seconds;
  now.hundredths = 0;
  now.day = time.TB_day;
  now.month = time.TB_month;
  now.year = time.TB_year;
  now.time_zone = 0;
  now.weekday = 0;
  if (const Status status = os2::DosSetDateTime(now)) {
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(status),
                 tools::Msg(owner, kSetTimeFailed, static_cast<unsigned>(status)));
    return false;
  }
  return true;
}

void CheckPassword(Connections& state, QWidget* owner, const std::string& server) {
  const std::string path = AccountPath(server);
  USER_ACCOUNT account{};
  TIME_BLOCK time{};
  // The login already stands, so a server that does not give the account or its time just ends the
  // check without a message.
  if (NOSGetAccount(&account, path.c_str()) != NO_ERROR) return;
  if (NOSGetTime(&time, path.c_str()) != NO_ERROR) return;
  const AccountDate& expiry = account.UA_password_expiration;
  if (expiry.never()) return;
  // Tuples compare year, then month, then day, so 10 March comes before 1 April of the same year.
  // Today is the server's date, which keeps a wrong workstation clock out of the result.
  const auto today = std::tuple(uint16_t{time.TB_year}, time.TB_month, time.TB_day);
  const auto expires = std::tuple(uint16_t{expiry.year}, expiry.month, expiry.day);
  if (today < expires) return;
  const uint16_t message = today == expires ? kPasswordExpiresToday : kPasswordExpired;
  // An account with a fixed password or no extension gets only the warning, not the offer to
  // change it.
  if ((account.UA_xprivilege & kPrivilegeFixedPassword) != 0 ||
      account.UA_password_extension == 0) {
    tools::Msg(owner, message, server.c_str());
    return;
  }
  // Without an owner the text is fetched but not shown, since the dialog displays it itself.
  const std::string text = tools::Msg(nullptr, message, server.c_str());
  (void)RunChangePasswordDialog(state, owner, path, text);
}

}  // namespace qm::connections
