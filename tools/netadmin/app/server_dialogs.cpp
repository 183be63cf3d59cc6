/*
 * Builds the login dialog and runs the login to a server. PromptServerLogin asks for the server's
 * status first, and the dialog comes up only when that status calls for a login. Each attempt
 * makes a new dialog, reads its fields, logs in and wipes its password copy; the loop ends on
 * success, on Cancel or on an error other than a wrong login. ShowLoginError serves both the query
 * and the login, choosing the message by table.
 */
#include "tools/netadmin/app/server_dialogs.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "base/bytes.h"
#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/entry_filters.h"
#include "tools/common/msg.h"
#include "tools/common/server_list.h"
#include "tools/common/text.h"
#include "tools/netadmin/app/dialog_parts.h"
#include "tools/netadmin/app/server_link.h"

namespace qm::netadmin::app {
namespace {

constexpr int kUserNameMax = 15;
constexpr int kPasswordMax = 16;

// The status words of a server that wants a login first.
constexpr uint32_t kNotLoggedIn = 78;
constexpr uint32_t kNeedsPassword = 86;

struct LoginMessage {
  uint32_t result;
  uint16_t message;
};
constexpr LoginMessage kLoginMessages[] = {
    {5, 10140},  {65, 10140}, {86, 10140}, {53, 10139}, {67, 10139},
    {70, 10144}, {74, 10142}, {75, 10143}, {84, 10141},
};
// For a result without a row in kLoginMessages; its argument is the result number, not a server
// name.
constexpr uint16_t kNetworkError = 10145;

// Drops each leading backslash, so "\\SERVER" becomes "SERVER"; a name without them stays as it
// is.
std::string ServerName(std::string_view server_path) {
  while (server_path.starts_with('\\')) server_path.remove_prefix(1);
  return std::string(server_path);
}

}  // namespace

dpPwd::dpPwd(QWidget* owner, std::string_view server_path)
    : QDialog(owner), user_(new QLineEdit(this)), password_(new QLineEdit(this)) {
  pm::SetId(this, kLoginDialog);
  setWindowTitle(tr("Login Server"));
  pm::SetId(user_, kLoginUser);
  pm::SetId(password_, kLoginPassword);
  user_->setMaxLength(kUserNameMax);
  password_->setMaxLength(kPasswordMax);
  password_->setEchoMode(QLineEdit::Password);
  tools::InstallUsrEntryFilter(user_);
  tools::InstallUsrEntryFilter(password_);
  user_->setAccessibleName(tr("User name"));
  password_->setAccessibleName(tr("Password"));

  auto* server = new QLabel(QString::fromStdString(std::string(server_path)), this);
  server->setTextFormat(Qt::PlainText);
  auto* form = new QFormLayout;
  form->addRow(tr("Server:"), server);
  form->addRow(pm::MnemonicText("~Username:"), user_);
  form->addRow(pm::MnemonicText("~Password:"), password_);
  QDialogButtonBox* buttons = tools::OkCancelHelp(this, kLoginDialog);
  // OK accepts without looking at the fields, so an empty user name or password goes on to the
  // login.
  connect(pm::Item<QPushButton>(buttons, kDidOk), &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 44);
}

std::string dpPwd::user() const {
  std::string name = FieldText(user_);
  return tools::strrtrim(name);
}

std::string dpPwd::password() const { return FieldText(password_); }

void ShowLoginError(QWidget* owner, uint32_t result, std::string_view server,
                    std::string_view user) {
  const std::string name = ServerName(server);
  for (const LoginMessage& entry : kLoginMessages) {
    if (entry.result != result) continue;
    // The arguments must match the message: result 74 gives 10142 with user and server, result 5
    // gives 10140 with the server alone.
    switch (entry.message) {
      case 10142:
      case 10143:
        tools::Msg(owner, entry.message, std::string(user).c_str(), name.c_str());
        return;
      default:
        tools::Msg(owner, entry.message, name.c_str());
        return;
    }
  }
  tools::Msg(owner, kNetworkError, result);
}

bool PromptServerLogin(QWidget* owner, std::string_view server_path, bool* logged_in) {
  *logged_in = false;
  uint32_t status = 0;
  {
    // The inner block ends the wait pointer before a message or the dialog appears.
    const WaitPointer wait;
    status = QueryServerStatus(server_path);
  }
  // True with `logged_in` still false: the server was usable already, and the caller has no login
  // of its own to undo.
  if (status == NO_ERROR) return true;
  if (status != kNotLoggedIn && status != kNeedsPassword) {
    ShowLoginError(owner, status, server_path, {});
    return false;
  }
  for (;;) {
    dpPwd dialog(owner, server_path);
    if (dialog.exec() != QDialog::Accepted) return false;
    std::string password = dialog.password();
    const std::string user = dialog.user();
    {
      const WaitPointer wait;
      status = LoginServer(server_path, password, user);
    }
    // Wiped before the status is looked at, so that success, retry and failure alike leave this
    // copy cleared.
    Wipe(MutableBytes(reinterpret_cast<uint8_t*>(password.data()), password.size()));
    if (status == NO_ERROR) {
      *logged_in = true;
      return true;
    }
    ShowLoginError(owner, status, server_path, user);
    // Results 5, 65 and 86 bring up a fresh dialog; another one, such as 53, ends the attempt
    // after its message.
    if (!IsWrongLogin(status)) return false;
  }
}

}  // namespace qm::netadmin::app
