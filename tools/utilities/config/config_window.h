#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "platform/pm/help.h"
#include "tools/utilities/config/installation.h"

class QGroupBox;

// PMQMCFG's window: a dialog used as the main window, with its menu under the title bar. It
// edits the machine name, the redirector's start-up values and the default control directory
// of the installation profile, and shows the installation's user, company and program
// directory.
namespace qm::config {

// Dialog and item ids.
enum ConfigId : uint32_t {
  kConfigDialog = 200,
  kMaxConnections = 210,
  kMaxTasks = 212,
  kMachineName = 214,
  kControlDir = 216,
  kFindControlDir = 220,
  kUserName = 222,
  kCompanyName = 224,
  kProgramDirShown = 228,
  kInstallationGroup = 230,
  kAboutDialog = 300,
  kAboutVersion = 310,
  kPickerDialog = 400,
  kProgramDirDialog = 450,
  kProgramDirField = 460,
};

// Menu and accelerator commands.
enum ConfigCommand : uint32_t {
  kMenuFile = 140,
  kMenuSave = 145,
  kMenuHelp = 150,
  kMenuHelpContents = 152,
  kMenuHelpIndex = 154,
  kMenuGeneralHelp = 156,
  kMenuUsingHelp = 158,
  kMenuAbout = 160,
};

class ConfigWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ConfigWindow(QWidget* parent = nullptr);
  ~ConfigWindow() override;

  // Every command of the menu, the accelerators and the buttons.
  void Command(uint32_t id);
  // Saves the fields; false (nothing more written, the field with the fault focused) when a
  // field is empty, a value is refused or a write failed.
  bool Save();
  // Whether a field differs from what the profile holds.
  bool Changed() const;
  uint16_t install_state() const { return sequence_.state(); }

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Build();
  void Load();
  void FindControlDir();
  void ShowProgramDir();
  bool Written(Status status, int line);

  std::unique_ptr<pm::HelpInstance> help_;
  QPointer<QWidget> previous_;
  QGroupBox* installation_ = nullptr;
  HiddenSequence sequence_;
  bool positioned_ = false;
};

// The Program Directory dialog: 1 when a directory was stored, 2 when cancelled.
int RunProgramDirDialog(QWidget* owner);

// The About box.
void RunAbout(QWidget* owner);

}  // namespace qm::config
