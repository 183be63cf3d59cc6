/*
 * Asks for a user name and password, or for an old and a new password, in modal dialogs built on
 * the stack. Both share LoginField and OkCancelHelp, but treat OK differently: the login dialog
 * simply accepts and gives the entries to its caller, while the change dialog calls the server
 * from its OK handler and closes only on success. The user name travels through the profile from
 * one prompt to the next, by way of StartingUser. Passwords are not stored here, and the change
 * dialog wipes its string copies after use.
 */
#include "tools/connections/computers/password_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/bytes.h"
#include "client/api/nos.h"
#include "platform/os2/profile.h"
#include "platform/pm/alarm.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/common/text.h"
#include "tools/common/workstation_start.h"
#include "tools/connections/computers/logins.h"

namespace qm::connections {
namespace {

constexpr const char* kLogSource = "SERVERS.C";
constexpr std::string_view kUserNameKey = "USERNAME";
constexpr uint16_t kSamePassword = 9037;
constexpr uint16_t kInvalidOldPassword = 9038;
constexpr uint16_t kNotChanged = 9039;
constexpr uint16_t kNetworkError = 9019;

// Length limit, echo mode and entry filter are set in this one place, so names and passwords of
// both dialogs accept input by the same filter. The dialog is the field's parent and deletes it.
QLineEdit* LoginField(QWidget* dialog, uint32_t id, int length, bool secret) {
  auto* field = new QLineEdit(dialog);
  pm::SetId(field, id);
  field->setMaxLength(length);
  if (secret) field->setEchoMode(QLineEdit::Password);
  tools::InstallUsrEntryFilter(field);
  return field;
}

// OK is created but not connected. Each dialog finds it again by kDidOk and attaches its own
// action, so a new caller that forgets this gets a button that does nothing.
QDialogButtonBox* OkCancelHelp(QDialog* dialog, uint32_t dialog_id) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok =
      tools::AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", tools::kDidOk);
  ok->setDefault(true);
  tools::AddCancelHelp(dialog, buttons, dialog_id);
  return buttons;
}

// Overwrites a secret held in a string before the string lets it go.
void WipeText(std::string& text) {
  Wipe(MutableBytes(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  text.clear();
}

// The name the dialog starts with: the one given, else "USERNAME", else (the workstation being
// started) the machine name; and whether it came from the caller or the profile.
std::pair<std::string, bool> StartingUser(const std::string& given) {
  if (!given.empty()) return {given, true};
  // A profile that cannot be read and an empty entry are treated alike: both go on to the machine
  // name.
  if (Result<std::string> stored =
          os2::PrfQueryProfileString(os2::kUserProfile, kProfileApp, kUserNameKey);
      stored.ok() && !stored->empty()) {
    return {stored->substr(0, kUserNameMax), true};
  }
  char name[16] = {};
  uint8_t number = 0;
  bool started = false;
  // The machine name counts only once the workstation is started; before that the field begins
  // empty.
  if (NOSGetMachineName(name, sizeof(name), &number, &started) != NO_ERROR || !started) {
    return {std::string(), false};
  }
  std::string machine(name, strnlen(name, kUserNameMax));
  // The name is only a suggestion, so false is returned with it and the focus goes to the user
  // field, where it can be replaced.
  return {tools::strrtrim(machine), false};
}

}  // namespace

// Returns 2 on Cancel and leaves the caller's prompt untouched, so user and password may be read
// only after a 1. An empty user name is not refused here; it is returned like any other but not
// stored.
int RunPasswordDialog(Connections& /*state*/, QWidget* owner, PasswordPrompt& prompt) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kPasswordDialog);
  dialog.setWindowTitle(prompt.title.empty() ? QObject::tr("Login") : pm::FromPm(prompt.title));
  auto* user = LoginField(&dialog, kPasswordUser, kUserNameMax, false);
  user->setAccessibleName(QObject::tr("User name"));
  auto* password = LoginField(&dialog, kPasswordField, kPasswordMax, true);
  password->setAccessibleName(QObject::tr("Password"));
  auto* user_label = new QLabel(pm::MnemonicText("~User name:"), &dialog);
  user_label->setBuddy(user);
  auto* password_label = new QLabel(pm::MnemonicText("~Password:"), &dialog);
  password_label->setBuddy(password);
  auto* form = new QFormLayout;
  form->addRow(user_label, user);
  form->addRow(password_label, password);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(OkCancelHelp(&dialog, kPasswordDialog));
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 40);

  const auto [name, known] = StartingUser(prompt.user);
  user->setText(pm::FromPm(name));
  // A known name needs only its password.
  (known ? password : user)->setFocus();

  QObject::connect(pm::Item<QPushButton>(&dialog, tools::kDidOk), &QPushButton::clicked, &dialog,
                   &QDialog::accept);
  if (dialog.exec() != QDialog::Accepted) return 2;
  // Trailing blanks are trimmed from the user name only. The password is taken exactly as the
  // field holds it.
  std::string entered = tools::FieldText(user);
  prompt.user = tools::strrtrim(entered);
  prompt.password = tools::FieldText(password);
  password->clear();
  // The name given last is offered first at the next prompt.
  if (!prompt.user.empty() && prompt.user != " ") {
    (void)os2::PrfWriteProfileString(os2::kUserProfile, kProfileApp, kUserNameKey, prompt.user);
  }
  return 1;
}

// Returns 1 only when the server has accepted the change. Cancel returns 0 after telling the owner
// that nothing was changed. server_path must end with a backslash, as AccountPath ensures, because
// the old password is appended to it directly.
int RunChangePasswordDialog(Connections& /*state*/, QWidget* owner, const std::string& server_path,
                            const std::string& text) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kChangePasswordDialog);
  dialog.setWindowTitle(QObject::tr("Change Password"));
  auto* why = new QLabel(pm::FromPm(text), &dialog);
  pm::SetId(why, kChangePasswordText);
  // Plain text keeps Qt from reading characters such as < in the message as markup.
  why->setTextFormat(Qt::PlainText);
  why->setWordWrap(true);
  auto* old_field = LoginField(&dialog, kOldPassword, kPasswordMax, true);
  old_field->setAccessibleName(QObject::tr("Old password"));
  auto* new_field = LoginField(&dialog, kNewPassword, kPasswordMax, true);
  new_field->setAccessibleName(QObject::tr("New password"));
  auto* old_label = new QLabel(pm::MnemonicText("~Old password:"), &dialog);
  old_label->setBuddy(old_field);
  auto* new_label = new QLabel(pm::MnemonicText("~New password:"), &dialog);
  new_label->setBuddy(new_field);
  auto* form = new QFormLayout;
  form->addRow(old_label, old_field);
  form->addRow(new_label, new_field);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(why);
  layout->addLayout(form);
  layout->addWidget(OkCancelHelp(&dialog, kChangePasswordDialog));
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 50);
  old_field->setFocus();

  int result = 0;
  // The handler captures locals by reference, which holds because exec() below runs within this
  // function. It calls accept() only after a successful change, so after an error the dialog stays
  // open with its fields for another try.
  QObject::connect(
      pm::Item<QPushButton>(&dialog, tools::kDidOk), &QPushButton::clicked, &dialog, [&] {
        std::string old_password = tools::FieldText(old_field);
        std::string new_password = tools::FieldText(new_field);
        // Each path that reads the fields has to end in this wipe, the early returns included.
        const auto done = [&] {
          WipeText(old_password);
          WipeText(new_password);
        };
        // Only the new password must not be empty; an empty old one is sent on, for an account
        // that has none.
        if (new_password.empty()) {
          pm::WinAlarm(pm::Alarm::kWarning);
          new_field->setFocus();
          return done();
        }
        if (old_password == new_password) {
          tools::Msg(&dialog, kSamePassword);
          return done();
        }
        std::string first = server_path + old_password + '\\';
        std::string second = '\\' + new_password + '\\';
        const Status status = NOSChangePassword(first.c_str(), second.c_str());
        WipeText(first);
        WipeText(second);
        // All four copies are wiped before the result is examined, so none is left in them while a
        // message waits for the user.
        done();
        if (status == NO_ERROR) {
          result = 1;
          dialog.accept();
          return;
        }
        // A refusal here points to the old password, so that field gets the focus with its text
        // selected and typing replaces it.
        if (LoginRefused(status)) {
          tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(status),
                       tools::Msg(&dialog, kInvalidOldPassword));
          old_field->setFocus();
          old_field->selectAll();
          return;
        }
        tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(status),
                     tools::Msg(&dialog, kNetworkError, static_cast<unsigned>(status)));
      });
  if (dialog.exec() != QDialog::Accepted) {
    tools::Msg(owner, kNotChanged);
    return 0;
  }
  return result;
}

}  // namespace qm::connections
