#include "tools/utilities/audit/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <string>

#include "platform/os2/profile.h"
#include "platform/pm/file_dialog.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/about_box.h"
#include "tools/common/ctrl_dir_names.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/find_server.h"
#include "tools/common/msg.h"
#include "tools/common/text.h"
#include "tools/utilities/audit/ids.h"
#include "tools/utilities/audit/viewer.h"

namespace qm::audit {
namespace {

constexpr int kPathFieldMax = 260;

// Where the directory picker starts: the drive and path of the control directory with a
// trailing backslash, else (a network path, or none) the current drive's current directory.
std::string PickerStart(std::string_view control_dir) {
  if (control_dir.size() < 2 || control_dir[1] != ':') return {};
  std::string start(control_dir);
  if (!start.ends_with('\\')) start += '\\';
  return start;
}

class dpCtrlDir : public QDialog {
 public:
  explicit dpCtrlDir(AuditViewer* viewer);

 private:
  void Find();
  void OkPressed();

  AuditViewer* viewer_;
  QLineEdit* path_;
  QRadioButton* servers_;
};

dpCtrlDir::dpCtrlDir(AuditViewer* viewer)
    : QDialog(viewer), viewer_(viewer), path_(new QLineEdit(this)) {
  pm::SetId(this, kCtrlDirDialog);
  setWindowTitle(tr("Select Control Directory"));
  pm::SetId(path_, kCtrlDirPath);
  path_->setMaxLength(kPathFieldMax);
  path_->setAccessibleName(tr("Control directory path"));
  auto* label = new QLabel(pm::MnemonicText("Control Directory ~Path:"), this);
  label->setBuddy(path_);
  auto* find = new QPushButton(pm::MnemonicText("F~ind..."), this);
  pm::SetId(find, kCtrlDirFind);
  find->setObjectName(QStringLiteral("find"));
  find->setAutoDefault(false);
  connect(find, &QPushButton::clicked, this, [this] { Find(); });

  auto* kind = new QGroupBox(tr("Find"), this);
  servers_ = new QRadioButton(pm::MnemonicText("~Servers"), kind);
  auto* directories = new QRadioButton(pm::MnemonicText("~Directories"), kind);
  pm::SetId(servers_, kCtrlDirServers);
  pm::SetId(directories, kCtrlDirDirectories);
  servers_->setChecked(true);
  auto* kind_layout = new QHBoxLayout(kind);
  kind_layout->addWidget(servers_);
  kind_layout->addWidget(directories);
  kind_layout->addStretch();

  QDialogButtonBox* buttons = tools::OkCancelHelp(this, kCtrlDirDialog);
  connect(pm::Item<QPushButton>(buttons, tools::kDidOk), &QPushButton::clicked, this,
          [this] { OkPressed(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  auto* row = new QHBoxLayout;
  row->addWidget(path_, 1);
  row->addWidget(find);
  layout->addLayout(row);
  layout->addWidget(kind);
  layout->addStretch();
  layout->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 60);

  std::string initial = tools::MapCtrlDirSharePath(viewer->control_dir());
  if (initial.empty()) {
    if (Result<std::string> stored =
            os2::PrfQueryProfileString(os2::kUserProfile, "Quillmesh", "ControlDir");
        stored.ok()) {
      initial = *stored;
    }
  }
  path_->setText(pm::FromPm(initial));
  path_->selectAll();
  path_->setFocus();
}

void dpCtrlDir::Find() {
  std::optional<std::string> found;
  if (servers_->isChecked()) {
    tools::dpFindServer dialog(this, kFindServerDialog, kFindServerBox);
    if (dialog.exec() == QDialog::Accepted) found = dialog.server_path();
  } else {
    pm::DriveFileDialog dialog(this, {.title = pm::TableText(kDirectoryTitle),
                                      .mode = pm::FileDialogMode::kDirectory,
                                      .initial = PickerStart(viewer_->control_dir()),
                                      .filter = "*",
                                      .help_panel = kDirectoryDialog});
    pm::SetId(&dialog, kDirectoryDialog);
    if (dialog.exec() == QDialog::Accepted) {
      found = dialog.chosen();
      // A directory, without its trailing backslash except at the root.
      if (found->size() > 3 && found->ends_with('\\')) found->pop_back();
    }
  }
  if (found) {
    path_->setText(pm::FromPm(*found));
    path_->selectAll();
  }
  path_->setFocus();
}

void dpCtrlDir::OkPressed() {
  std::string typed = tools::FieldText(path_);
  tools::strrtrim(typed);
  while (!typed.empty() && typed.front() == ' ') typed.erase(typed.begin());
  if (viewer_->Load(typed)) {
    done(1);
    return;
  }
  path_->selectAll();
  path_->setFocus();
}

}  // namespace

int RunCtrlDirDialog(AuditViewer* viewer) {
  dpCtrlDir dialog(viewer);
  return dialog.exec() == 1 ? 1 : 0;
}

void RunAbout(QWidget* owner) {
  tools::RunAboutBox(owner,
                     {.dialog_id = kAboutDialog,
                      .version_id = kAboutVersion,
                      .title = "About Audit Viewer",
                      .icon = "audit",
                      .name = "Quillmesh Audit Viewer",
                      .version_word = kVersionText,
                      .version = {1, 0, 25},
                      .description = "Shows, clears and saves the audit trail of a server."});
}

}  // namespace qm::audit
