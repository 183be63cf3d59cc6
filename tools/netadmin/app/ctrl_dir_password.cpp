/*
 * Prompts for control directory passwords, and checks, sets, changes or removes the password of
 * the selected directory. One dialog class serves four prompts, and AskPassword runs it and
 * returns the text, or nothing on Cancel. The change, enable and disable functions collect and
 * compare their answers first and call the store last, so a cancelled or wrong entry changes
 * nothing. Typed texts are held in a type that wipes them on each way out.
 */
#include "tools/netadmin/app/ctrl_dir_password.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "base/bytes.h"
#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/text.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/app/dialog_parts.h"
#include "tools/netadmin/app/net_paths.h"
#include "tools/netadmin/app/password_dialog.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/ctrl_dir_password.h"

namespace qm::netadmin {

using namespace app;

namespace {

constexpr std::string_view kPositionApp = "PMADMIN";
// One key for the four prompts, so each opens where the last one was closed.
constexpr std::string_view kPositionKey = "PWD_POS";
constexpr std::string_view kLogSource = "CDIRPM.C";

constexpr uint16_t kPasswordNotEnabledStore = 10015;
constexpr uint16_t kPasswordNotChangedStore = 10016;
constexpr uint16_t kPasswordNotEnabled = 10135;
constexpr uint16_t kPasswordNotDisabled = 10136;
constexpr uint16_t kPasswordNotChanged = 10137;
constexpr uint16_t kIncorrectPassword = 10138;

struct Form {
  uint32_t id;
  const char* title;
  const char* prompt;
};
// The title is a prefix: the dialog adds the directory's path to it.
constexpr Form kForms[] = {
    {kEnterPasswordDialog, "Password - ", "~Enter Password:"},
    {kNewPasswordDialog, "Password -", "~Enter New Password:"},
    {kOldPasswordDialog, "Password -", "~Enter Old Password:"},
    {kConfirmPasswordDialog, "Password - ", "~Again to Confirm:"},
};

const Form& FormOf(uint32_t id) {
  for (const Form& form : kForms) {
    if (form.id == id) return form;
  }
  // An id not in the table is shown as the plain password prompt.
  return kForms[0];
}

// A typed password, wiped when it goes.
struct Typed {
  // None after Cancel. Callers must test this before they read the text.
  std::optional<std::string> text;
  ~Typed() {
    if (text) Wipe(MutableBytes(reinterpret_cast<uint8_t*>(text->data()), text->size()));
  }
};

// Shows the message, and logs it with the code of the store's failure.
void ReportStoreFailure(QWidget* owner, uint16_t message, uint16_t line, Status status) {
  // The text that Msg returns also goes to the log, so both carry the same wording.
  const char* text = tools::Msg(owner, message);
  tools::erLog(kLogSource, line, static_cast<uint16_t>(status), text);
}

}  // namespace

namespace app {

dpPwDlgProc::dpPwDlgProc(QWidget* owner, uint32_t dialog_id, std::string_view path, bool filtered)
    : QDialog(owner), entry_(new QLineEdit(this)) {
  const Form& form = FormOf(dialog_id);
  pm::SetId(this, dialog_id);
  setWindowTitle(pm::FromPm(std::string(form.title) + MapCtrlDirSharePath(path)));
  entry_->setMaxLength(static_cast<int>(kCtrlDirPasswordMax));
  entry_->setEchoMode(QLineEdit::Password);
  pm::SetId(entry_, kPasswordEntry);
  // Callers ask for the filter when a new password is chosen or confirmed, and leave it off when
  // an existing one is typed.
  if (filtered) tools::InstallUsrEntryFilter(entry_);
  auto* prompt = new QLabel(pm::MnemonicText(form.prompt), this);
  prompt->setBuddy(entry_);
  // The buddy label's text without its mnemonic mark, as in "Enter Password:".
  entry_->setAccessibleName(prompt->text().remove(QLatin1Char('&')));

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", kDidOk);
  ok->setDefault(true);
  // Goes through OkPressed instead of straight to accept, so an empty entry can be refused.
  connect(ok, &QPushButton::clicked, this, &dpPwDlgProc::OkPressed);
  AddCancelHelp(this, buttons, dialog_id);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(entry_);
  layout->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 44);
  pm::RestoreWindowPos(this, kPositionApp, kPositionKey);
}

std::string dpPwDlgProc::password() const { return FieldText(entry_); }

void dpPwDlgProc::OkPressed() {
  // The dialog stays open, so Cancel is the way to leave without a password.
  if (entry_->text().isEmpty()) {
    pm::WinAlarm(pm::Alarm::kError);
    entry_->setFocus();
    return;
  }
  accept();
}

void dpPwDlgProc::done(int result) {
  pm::SaveWindowPos(this, kPositionApp, kPositionKey);
  QDialog::done(result);
}

std::optional<std::string> AskPassword(QWidget* owner, uint32_t dialog_id, std::string_view path,
                                       bool filtered) {
  dpPwDlgProc dialog(owner, dialog_id, path, filtered);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The caller owns this copy and has to wipe it; the functions below do so by keeping it in a
  // Typed.
  return dialog.password();
}

}  // namespace app

bool AskCtrlDirPassword(QWidget* owner, std::string_view path, int tries) {
  // With three tries, a third wrong password ends the loop; Cancel ends it at once. Both lead to
  // the same message and false. Each answer is wiped before the next prompt.
  for (int typed = 0; typed < tries; ++typed) {
    Typed password{AskPassword(owner, kEnterPasswordDialog, path, false)};
    if (!password.text) break;
    if (CheckCtrlDirPassword(path, *password.text)) return true;
  }
  tools::Msg(owner, kIncorrectPassword);
  return false;
}

bool ChangeCtrlDirPassword(QWidget* owner, Admin& admin) {
  // A reference to Admin's own string, so the selection must not change while the prompts are
  // open.
  const std::string& path = admin.control_dir();
  Typed old_password{AskPassword(owner, kOldPasswordDialog, path, false)};
  // The null test must stay first, as the check reads the text. One wrong entry ends the change;
  // there is no second try.
  if (!old_password.text || !CheckCtrlDirPassword(path, *old_password.text)) {
    tools::Msg(owner, kPasswordNotChanged);
    return false;
  }
  Typed fresh{AskPassword(owner, kNewPasswordDialog, path, true)};
  // The confirmation is asked for just when the first prompt gave a text, so one Cancel is enough
  // to stop.
  Typed again{fresh.text ? AskPassword(owner, kConfirmPasswordDialog, path, true) : std::nullopt};
  if (!fresh.text || !again.text || *fresh.text != *again.text) {
    tools::Msg(owner, kPasswordNotChanged);
    return false;
  }
  // A non-zero status means that the store refused; the message then differs from the one for a
  // cancelled or mismatched entry.
  if (Status status = SetCtrlDirPassword(path, *fresh.text)) {
    ReportStoreFailure(owner, kPasswordNotChangedStore, __LINE__, status);
    return false;
  }
  return true;
}

// Works like ChangeCtrlDirPassword without the step for the old password.
bool EnableCtrlDirPassword(QWidget* owner, Admin& admin) {
  const std::string& path = admin.control_dir();
  Typed fresh{AskPassword(owner, kNewPasswordDialog, path, true)};
  Typed again{fresh.text ? AskPassword(owner, kConfirmPasswordDialog, path, true) : std::nullopt};
  if (!fresh.text || !again.text || *fresh.text != *again.text) {
    tools::Msg(owner, kPasswordNotEnabled);
    return false;
  }
  if (Status status = SetCtrlDirPassword(path, *fresh.text)) {
    ReportStoreFailure(owner, kPasswordNotEnabledStore, __LINE__, status);
    return false;
  }
  return true;
}

// Asks for the current password once before removing it.
bool DisableCtrlDirPassword(QWidget* owner, Admin& admin) {
  const std::string& path = admin.control_dir();
  Typed old_password{AskPassword(owner, kOldPasswordDialog, path, false)};
  if (!old_password.text || !CheckCtrlDirPassword(path, *old_password.text)) {
    tools::Msg(owner, kPasswordNotDisabled);
    return false;
  }
  if (!RemoveCtrlDirPassword(path)) {
    // RemoveCtrlDirPassword reports just success or failure, so a fixed code goes to the log.
    ReportStoreFailure(owner, kPasswordNotChangedStore, __LINE__, ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace qm::netadmin
