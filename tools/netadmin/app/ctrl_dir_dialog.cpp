/*
 * Runs one dialog class in four forms that select, create, delete or restore a control directory.
 * The typed path goes through Resolve, which may log in to a server, and then the action asks its
 * questions before it touches the current selection. Next it flushes the pending notification,
 * closes the open configuration file, does its work and selects a directory through
 * SelectAndUpdate. Select, Create and Restore go back to the earlier selection and drop a login
 * they made when the new one cannot be opened.
 */
#include "tools/netadmin/app/ctrl_dir_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/text.h"
#include "platform/os2/profile.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/find_directory.h"
#include "tools/common/msg.h"
#include "tools/netadmin/app/ctrl_dir_password.h"
#include "tools/netadmin/app/dialog_parts.h"
#include "tools/netadmin/app/net_paths.h"
#include "tools/netadmin/app/password_dialog.h"
#include "tools/netadmin/app/server_dialogs.h"
#include "tools/netadmin/app/server_link.h"
#include "tools/netadmin/store/ctrl_dir_password.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/paths.h"

namespace qm::netadmin {

using namespace app;

namespace {

constexpr uint32_t kFind = 1710;
constexpr uint32_t kPath = 1712;
constexpr uint32_t kCreate = 1716;
constexpr uint32_t kRestore = 1717;
constexpr uint32_t kDelete = 1718;
constexpr uint32_t kNewPassword = 1727;
constexpr uint32_t kDirectories = 1735;
constexpr uint32_t kServers = 1736;

// The field takes one character more than Resolve uses: it cuts the text to kTypedPathMax.
constexpr int kPathFieldMax = 260;
constexpr size_t kTypedPathMax = 259;
constexpr size_t kResolvedMax = 324;
constexpr size_t kFoundDirectoryMax = 127;
// The server path in the delete question: its backslashes and 13 characters of the name.
constexpr size_t kQuestionServerMax = 15;
constexpr int kPasswordTries = 3;

// The key does not depend on the form, so all four forms share one saved window position.
constexpr std::string_view kPositionApp = "PMADMIN";
constexpr std::string_view kPositionKey = "CTRL_POS";
constexpr std::string_view kSharedApp = "Quillmesh";
constexpr std::string_view kDefaultKey = "ControlDir";
constexpr std::string_view kLogSource = "CDIRPM.C";

constexpr uint16_t kTitleControlDirectory = 9958;
// The number of a message, not the OpenStatus value of the same name, which is written with its
// scope.
constexpr uint16_t kOlderVersion = 10007;
constexpr uint16_t kInvalidName = 10008;
constexpr uint16_t kFileError = 10012;
constexpr uint16_t kPasswordNotEnabledStore = 10015;
constexpr uint16_t kAskOverwrite = 10075;
constexpr uint16_t kAskDelete = 10076;
constexpr uint16_t kInvalidPath = 10086;
constexpr uint16_t kAskDeleteRemote = 10096;
constexpr uint16_t kAskDeleteLocalServer = 10097;
constexpr uint16_t kPasswordNotEnabled = 10135;

// What differs between the forms at the action button and the title; the fields and the click
// handler are chosen by id in the constructor.
struct Form {
  uint32_t id;
  const char* title;
  uint32_t action;
  const char* action_text;
};
constexpr Form kForms[] = {
    {kSelectCtrlDirDialog, "Select Control Directory", kDidOk, "OK"},
    {kCreateCtrlDirDialog, "Create Control Directory", kCreate, "~Create"},
    {kDeleteCtrlDirDialog, "Delete Control Directory", kDelete, "~Delete..."},
    {kRestoreCtrlDirDialog, "Restore Control Directory", kRestore, "~Restore"},
};

const Form& FormOf(uint32_t id) {
  for (const Form& form : kForms) {
    if (form.id == id) return form;
  }
  // An id that is not in the table gets the Select row, so the returned reference is valid for any
  // id.
  return kForms[0];
}

bool IsNetworkPath(std::string_view path) { return path.starts_with("\\\\"); }

// "\\SRV\RES\NET" gives "\\SRV"; a path that does not split as a network path gives an empty
// string.
std::string ServerPathOf(std::string_view path) {
  const std::optional<UncParts> parts = SplitUncPath(path);
  return parts ? Concat("\\\\", parts->server) : std::string();
}

// The directory that holds `path`; empty when it has none.
std::string ParentOf(std::string_view path) {
  // "C:\NET\A" gives "C:\NET". A path with no backslash gives an empty string, which CreateAction
  // refuses.
  const size_t cut = path.find_last_of('\\');
  if (cut == std::string_view::npos) return {};
  std::string parent(path.substr(0, cut));
  // "C:\X" lies in the root "C:\", not in the drive's current directory.
  if (parent.size() == 2 && parent[1] == ':') parent += '\\';
  return parent;
}

// Whether the directory has what every control directory has.
bool LooksLikeControlDirectory(std::string_view path) {
  // One of the two is enough, so a directory that has lost the other can still be deleted.
  return IsFile(BuildControlDirPath(path, kMemberLinkAcl)) ||
         IsDirectory(BuildControlDirPath(path, kMemberSystemNet));
}

// A typed password, wiped when it goes.
struct Secret {
  // Wiping in the destructor covers each early return of CreateAction.
  std::string text;
  ~Secret() { Wipe(MutableBytes(reinterpret_cast<uint8_t*>(text.data()), text.size())); }
};

// The handlers test password_ and servers_ for null to learn which fields the form has, rather
// than looking at the dialog id again.
class dpCtrlDir : public QDialog {
 public:
  dpCtrlDir(Admin& admin, uint32_t dialog_id);
  void done(int result) override;

 private:
  // The typed name in the form the operations use; with `reach`, a server that holds it has
  // been asked and logged in to. None after the reason was shown.
  std::optional<std::string> Resolve(bool reach);
  void Find();
  void SelectAction();
  void CreateAction();
  void DeleteAction();
  // Selects the path and ends the dialog; when that fails, says why and selects what was
  // selected before.
  void FinishSelection(const std::string& path, const std::string& previous);
  // Selects what was selected before, after a failed operation.
  void Reselect(const std::string& previous);
  // Logs out of the server that this operation logged in to.
  void UndoLogin();
  // For the path field and messages; file operations take the path that Resolve returned.
  std::string Shown(std::string_view path) const { return MapCtrlDirSharePath(path); }

  Admin& admin_;
  QLineEdit* path_;
  // Null except in the Create form.
  QLineEdit* password_ = nullptr;
  // Null except in the Select form, where it decides what Find looks for.
  QRadioButton* servers_ = nullptr;
  std::string logged_in_;  // the server path of a login this operation made
};

dpCtrlDir::dpCtrlDir(Admin& admin, uint32_t dialog_id)
    : QDialog(admin.frame()), admin_(admin), path_(new QLineEdit(this)) {
  const Form& form = FormOf(dialog_id);
  pm::SetId(this, dialog_id);
  setWindowTitle(tr(form.title));

  pm::SetId(path_, kPath);
  path_->setMaxLength(kPathFieldMax);
  tools::InstallUsrEntryFilter(path_);
  auto* path_label = new QLabel(pm::MnemonicText("Control Directory ~Path:"), this);
  path_label->setBuddy(path_);
  path_->setAccessibleName(tr("Control directory path"));
  auto* find = new QPushButton(pm::MnemonicText("F~ind..."), this);
  pm::SetId(find, kFind);
  find->setObjectName(QStringLiteral("find"));
  // Keeps Find from becoming the default button when it has the focus, so the action keeps that
  // role.
  find->setAutoDefault(false);
  connect(find, &QPushButton::clicked, this, [this] { Find(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(path_label);
  auto* path_row = new QHBoxLayout;
  path_row->addWidget(path_, 1);
  path_row->addWidget(find);
  layout->addLayout(path_row);

  if (dialog_id == kSelectCtrlDirDialog) {
    auto* kind = new QGroupBox(tr("Find"), this);
    servers_ = new QRadioButton(pm::MnemonicText("~Servers"), kind);
    auto* directories = new QRadioButton(pm::MnemonicText("~Directories"), kind);
    pm::SetId(servers_, kServers);
    pm::SetId(directories, kDirectories);
    // Sets the group's starting state, so Find looks for servers until the user picks Directories.
    servers_->setChecked(true);
    auto* kind_layout = new QHBoxLayout(kind);
    kind_layout->addWidget(servers_);
    kind_layout->addWidget(directories);
    kind_layout->addStretch();
    layout->addWidget(kind);
  }
  if (dialog_id == kCreateCtrlDirDialog) {
    password_ = new QLineEdit(this);
    pm::SetId(password_, kNewPassword);
    password_->setMaxLength(static_cast<int>(kCtrlDirPasswordMax));
    password_->setEchoMode(QLineEdit::Password);
    tools::InstallUsrEntryFilter(password_);
    auto* label = new QLabel(pm::MnemonicText("P~assword:"), this);
    label->setBuddy(password_);
    password_->setAccessibleName(tr("Control directory password"));
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(password_, 1);
    layout->addLayout(row);
  }
  layout->addStretch();

  auto* buttons = new QDialogButtonBox(this);
  // The Select form's button is named "ok", the others' "action"; code that looks a button up by
  // object name depends on this.
  QPushButton* action = AddButton(buttons, form.action_text, QDialogButtonBox::AcceptRole,
                                  form.action == kDidOk ? "ok" : "action", form.action);
  action->setDefault(true);
  switch (dialog_id) {
    case kSelectCtrlDirDialog:
      connect(action, &QPushButton::clicked, this, [this] { SelectAction(); });
      break;
    case kDeleteCtrlDirDialog:
      connect(action, &QPushButton::clicked, this, [this] { DeleteAction(); });
      break;
    // Create and Restore both land here. Restore has no password field, so CreateAction skips the
    // new password for it.
    default:
      connect(action, &QPushButton::clicked, this, [this] { CreateAction(); });
      break;
  }
  AddCancelHelp(this, buttons, dialog_id);
  layout->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 60);

  std::string initial = Shown(admin.control_dir());
  // The default from the user's profile is read just when nothing is selected; a failed read
  // leaves the text as it was.
  if (!admin.has_control_dir()) {
    Result<std::string> stored =
        os2::PrfQueryProfileString(os2::kUserProfile, kSharedApp, kDefaultKey);
    if (stored.ok()) initial = *stored;
  }
  path_->setText(pm::FromPm(initial));
  path_->selectAll();
  pm::RestoreWindowPos(this, kPositionApp, kPositionKey);
}

// QDialog's accept and reject both end in done, so the position is saved on Cancel as well as
// after an action.
void dpCtrlDir::done(int result) {
  pm::SaveWindowPos(this, kPositionApp, kPositionKey);
  QDialog::done(result);
}

void dpCtrlDir::Find() {
  std::optional<std::string> found;
  // The null test comes first because forms other than Select have no radio buttons; they go
  // straight to the directory search.
  if (servers_ != nullptr && servers_->isChecked()) {
    dpFindServer dialog(this, kFindServerDialog, kServerBox);
    if (dialog.exec() == QDialog::Accepted) found = dialog.server_path();
  } else {
    found = tools::FindDirectory(this, pm::FromPm(tools::Msg(nullptr, kTitleControlDirectory)),
                                 kFoundDirectoryMax);
    // "C:\NET\" becomes "C:\NET" and "C:\" becomes "C:", while a single backslash stays.
    if (found && found->size() > 1 && found->ends_with('\\')) found->pop_back();
  }
  // A cancelled search leaves the typed path as it was.
  if (found) {
    path_->setText(pm::FromPm(*found));
    path_->selectAll();
  }
  path_->setFocus();
}

std::optional<std::string> dpCtrlDir::Resolve(bool reach) {
  const std::string typed = FieldText(path_).substr(0, kTypedPathMax);
  // AppendCtrlDirName gets the first try; the general path check is used when it returns nothing,
  // and the path is refused when both do.
  std::optional<std::string> path = AppendCtrlDirName(typed);
  if (!path) path = ValidateDirPath(typed, kResolvedMax);
  if (!path) {
    tools::Msg(this, kInvalidPath);
    return std::nullopt;
  }
  // The login comes before the callers look at the disk, since their checks read files on that
  // server. DeleteAction passes false and so never prompts for a login.
  if (reach && IsNetworkPath(*path)) {
    const std::string server = ServerPathOf(*path);
    bool logged_in = false;
    if (!PromptServerLogin(this, server, &logged_in)) return std::nullopt;
    // Remembered just when this call made the login, so UndoLogin leaves alone one that was there
    // before.
    if (logged_in) logged_in_ = server;
  }
  return path;
}

void dpCtrlDir::UndoLogin() {
  if (logged_in_.empty()) return;
  (void)LogoutServer(logged_in_);
  // Cleared because the dialog stays open after a failure: a later attempt must not log out of
  // this server again.
  logged_in_.clear();
}

void dpCtrlDir::Reselect(const std::string& previous) {
  // An empty name means there was no selection to go back to. The result is dropped; if the
  // reopening fails, Admin ends with an empty selection.
  if (!previous.empty()) (void)admin_.SelectControlDirectory(previous);
}

// Expects the old configuration file to be closed already. On success the login stays, because the
// selected directory is reached through it.
void dpCtrlDir::FinishSelection(const std::string& path, const std::string& previous) {
  const OpenStatus status = SelectAndUpdate(admin_, this, path);
  if (status == OpenStatus::kOpened || status == OpenStatus::kOlderVersion) {
    done(1);
    return;
  }
  tools::Msg(this, static_cast<uint16_t>(OpenStatusMessage(status)), Shown(path).c_str());
  // Needed because the failed attempt has emptied Admin's selection and its file was closed
  // before.
  Reselect(previous);
  UndoLogin();
}

void dpCtrlDir::SelectAction() {
  const std::optional<std::string> path = Resolve(true);
  if (!path) return;
  // A cancelled or refused password leaves the dialog open with the old selection untouched, as
  // nothing has been closed yet.
  if (IsCtrlDirProtected(*path) && !AskCtrlDirPassword(this, *path, kPasswordTries)) {
    UndoLogin();
    return;
  }
  // A copy, since control_dir() returns a reference to the string that the next selection
  // overwrites.
  const std::string previous = admin_.control_dir();
  // Must come before the new selection: the notification goes by the path that is selected when it
  // is sent.
  admin_.FlushServerNotify();
  admin_.CloseControlDirectory();
  FinishSelection(*path, previous);
}

// All checks and questions come before the old file is closed, so each refusal returns with the
// selection as it was and the dialog still open.
void dpCtrlDir::CreateAction() {
  const std::optional<std::string> path = Resolve(true);
  if (!path) return;
  const PathKind kind = GetPathKind(*path);
  const std::string parent = ParentOf(*path);
  // A share of another computer ("\\SERVER\RES") has no parent to look at: it is there or not.
  const bool share = IsNetworkPath(*path) && CountPathComponents(*path) == 2;
  // A file of that name is refused. For "C:\NET\NEW" the parent "C:\NET" must be a directory,
  // while "\\SRV\RES" must exist itself.
  if (kind == PathKind::kFile ||
      (share ? kind != PathKind::kDirectory : parent.empty() || !IsDirectory(parent))) {
    tools::Msg(this, kInvalidName, Shown(*path).c_str());
    UndoLogin();
    return;
  }
  // This member marks an existing control directory, so going on needs an explicit Yes.
  if (IsFile(BuildControlDirPath(*path, kMemberLinkAcl)) &&
      tools::Ask(this, pm::MbButtons::kYesNo, kAskOverwrite) != pm::MbAnswer::kYes) {
    UndoLogin();
    return;
  }
  if (IsCtrlDirProtected(*path) && !AskCtrlDirPassword(this, *path, kPasswordTries)) {
    UndoLogin();
    return;
  }
  // A password for the new directory must be typed twice alike, or nothing is made.
  Secret password;
  // An empty field means that no password is wanted, and the confirmation is skipped.
  if (password_ != nullptr && !password_->text().isEmpty()) {
    password.text = FieldText(password_);
    std::optional<std::string> again = AskPassword(this, kConfirmPasswordDialog, *path, true);
    // A cancelled confirmation returns no text and counts as a mismatch.
    const bool same = again && *again == password.text;
    // Wiped here, before the message box, because this copy is not held in a Secret.
    if (again) Wipe(MutableBytes(reinterpret_cast<uint8_t*>(again->data()), again->size()));
    if (!same) {
      tools::Msg(this, kPasswordNotEnabled);
      UndoLogin();
      return;
    }
  }
  const std::string previous = admin_.control_dir();
  admin_.FlushServerNotify();
  admin_.CloseControlDirectory();
  // A step that failed shows in the selection that follows.
  (void)CreateControlDirectory(*path, TranslateNetPath(*path));
  if (!password.text.empty()) {
    // A non-zero status is a failure. It is shown and logged, but the new directory is still
    // selected.
    if (Status failed = SetCtrlDirPassword(*path, password.text)) {
      tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(failed),
                   tools::Msg(this, kPasswordNotEnabledStore));
    }
  }
  FinishSelection(*path, previous);
}

// Deletes first, then works out what should be selected, because the open file may belong to the
// deleted directory or to another one.
void dpCtrlDir::DeleteAction() {
  const std::optional<std::string> path = Resolve(false);
  if (!path) return;
  const std::string shown = Shown(*path);
  // Only a control directory loses its files here: any other directory is left alone.
  if (!LooksLikeControlDirectory(*path)) {
    tools::Msg(this, kInvalidName, shown.c_str());
    return;
  }
  // Three questions: one naming the server for a network path, one for a local directory while the
  // server runs, and a plain one otherwise.
  pm::MbAnswer answer = pm::MbAnswer::kNo;
  if (IsNetworkPath(*path)) {
    // "\\ACCOUNTING-MAIN" is shown as "\\ACCOUNTING-MA".
    const std::string server = ServerPathOf(*path).substr(0, kQuestionServerMax);
    answer =
        tools::Ask(this, pm::MbButtons::kYesNo, kAskDeleteRemote, server.c_str(), shown.c_str());
  } else if (IsServerRunning()) {
    answer = tools::Ask(this, pm::MbButtons::kYesNo, kAskDeleteLocalServer, shown.c_str());
  } else {
    answer = tools::Ask(this, pm::MbButtons::kYesNo, kAskDelete, shown.c_str());
  }
  if (answer != pm::MbAnswer::kYes) return;
  if (IsCtrlDirProtected(*path) && !AskCtrlDirPassword(this, *path, kPasswordTries)) return;

  // Copied because ClearSelection empties the original.
  const std::string selected = admin_.control_dir();
  admin_.FlushServerNotify();
  // Closed even when another directory is being deleted, so the end of this method has to open
  // that selection again.
  admin_.CloseControlDirectory();
  {
    // The block ends the wait pointer before a message box can open.
    const WaitPointer wait;
    (void)DeleteControlDirectory(*path);
  }
  // The directory itself may stay for the shared directories it holds; its members may not.
  const bool left = CtrlDirMemberExists(*path, kMemberSystemNet) ||
                    CtrlDirMemberExists(*path, kMemberSpoolNet) ||
                    CtrlDirMemberExists(*path, kMemberLinkAcl);
  // The members still on disk decide, not the result of DeleteControlDirectory.
  if (left) tools::Msg(this, kFileError);
  // With no selection there is nothing to do. If the selected directory is gone, the selection is
  // cleared; if it was another one, or members were left, it is opened again.
  if (selected.empty() || (EqualsIgnoreCase(selected, *path) && !left)) {
    if (!selected.empty()) admin_.ClearSelection();
  } else {
    const OpenStatus status = SelectAndUpdate(admin_, this, selected);
    if (status != OpenStatus::kOpened && status != OpenStatus::kOlderVersion) {
      tools::Msg(this, static_cast<uint16_t>(OpenStatusMessage(status)), Shown(selected).c_str());
    }
  }
  // Reached once the deletion was tried, also when members were left.
  done(1);
}

}  // namespace

OpenStatus SelectAndUpdate(Admin& admin, QWidget* owner, std::string_view path) {
  const OpenStatus status = admin.SelectControlDirectory(path);
  if (status == OpenStatus::kOlderVersion) {
    tools::Msg(owner, kOlderVersion);
    // A failed write is shown but does not change the status: callers still get kOlderVersion and
    // treat the directory as selected.
    if (admin.config().WriteServerConfig() != WriteStatus::kWritten) {
      tools::Msg(owner, kFileError);
    }
  }
  return status;
}

int RunCtrlDirDialog(Admin& admin, uint32_t dialog_id) {
  dpCtrlDir dialog(admin, dialog_id);
  // The actions end the dialog with done(1); any other result, such as Cancel, becomes 0.
  return dialog.exec() == 1 ? 1 : 0;
}

}  // namespace qm::netadmin
