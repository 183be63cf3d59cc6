#include "tools/utilities/config/config_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <string>

#include "base/text.h"
#include "platform/os2/files.h"
#include "platform/os2/sessions.h"
#include "platform/pm/alarm.h"
#include "platform/pm/controls.h"
#include "platform/pm/file_dialog.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/help_setup.h"
#include "tools/common/msg.h"
#include "tools/common/text.h"
#include "tools/utilities/config/identity.h"

namespace qm::config {
namespace {

constexpr std::string_view kProfileApp = "PMQMCFG";
constexpr std::string_view kPositionKey = "POSITION";
constexpr std::string_view kLogSource = "PMQMCFG";
constexpr int kTitleMax = 80;

constexpr uint16_t kSaved = 604;
constexpr uint16_t kAskSave = 605;
constexpr uint16_t kNoProgramDir = 606;
constexpr uint16_t kWriteFailed = 607;

const STARTUP kDefaultStartup{};

QLineEdit* Field(const QWidget* window, uint32_t id) {
  return pm::Item<QLineEdit>(const_cast<QWidget*>(window), id);
}

pm::SpinButton* Spin(const QWidget* window, uint32_t id) {
  return pm::Item<pm::SpinButton>(const_cast<QWidget*>(window), id);
}

// A read-only line of the installation group: profile text, shown as it stands.
QLabel* ShownText(QWidget* parent, uint32_t id, const QString& name) {
  auto* label = new QLabel(parent);
  pm::SetId(label, id);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setAccessibleName(name);
  return label;
}

char CurrentDrive() {
  uint32_t drive = 0;
  uint32_t map = 0;
  if (os2::DosQueryCurrentDisk(&drive, &map) != NO_ERROR || drive < 1 || drive > 26) return 'C';
  return static_cast<char>('A' + drive - 1);
}

const tools::HelpMenu kHelpMenu{.menu = kMenuHelp,
                                .contents = kMenuHelpContents,
                                .index = kMenuHelpIndex,
                                .general = kMenuGeneralHelp,
                                .using_help = kMenuUsingHelp,
                                .about = kMenuAbout,
                                .general_panel = kGeneralHelpPanel};

}  // namespace

ConfigWindow::ConfigWindow(QWidget* parent)
    : QDialog(parent), help_(tools::InitHelp()), previous_(QApplication::activeWindow()) {
  pm::SetId(this, kConfigDialog);
  setWindowTitle(pm::FromPm(os2::SessionTitle()).left(kTitleMax));
  setWindowIcon(pm::PmIcon("configuration"));
  // A main window: it keeps the minimise button of a frame and has no "?" button.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  if (help_ != nullptr) help_->Associate(this);
  Build();
  Load();
}

ConfigWindow::~ConfigWindow() {
  if (help_ != nullptr) help_->Dissociate();
  if (previous_ != nullptr) previous_->activateWindow();
}

void ConfigWindow::Build() {
  auto* bar = new QMenuBar(this);
  const auto add = [this](QMenu* menu, uint32_t id, std::string_view text,
                          const QKeySequence& /*keys*/ = {}) {
    QAction* action = menu->addAction(pm::MnemonicText(text));
    pm::SetId(action, id);
    connect(action, &QAction::triggered, this, [this, id] { Command(id); });
    return action;
  };
  QMenu* file = bar->addMenu(pm::MnemonicText("~File"));
  pm::SetId(file, kMenuFile);
  add(file, kMenuSave, "~Save");
  tools::AddHelpMenu(bar, kHelpMenu, add);

  // The accelerators of the hidden sequence, which no menu shows.
  for (const auto& [id, key] : {std::pair{HiddenSequence::kFirst, Qt::Key_F2},
                                std::pair{HiddenSequence::kSecond, Qt::Key_F4},
                                std::pair{HiddenSequence::kThird, Qt::Key_F6}}) {
    auto* action = new QAction(this);
    pm::SetId(action, id);
    action->setShortcut(QKeySequence(Qt::SHIFT | key));
    connect(action, &QAction::triggered, this, [this, id = id] { Command(id); });
    addAction(action);
  }
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, [this] { pm::ShowHelpPanel(this, kConfigDialog); });

  auto* configuration = new QGroupBox(tr("Configuration"), this);
  auto* machine = new QLineEdit(configuration);
  pm::SetId(machine, kMachineName);
  machine->setMaxLength(static_cast<int>(kComputerNameMax));
  machine->setAccessibleName(tr("Machine name"));
  tools::InstallSrvEntryFilter(machine);
  auto* connections = new pm::SpinButton(configuration);
  pm::SetId(connections, kMaxConnections);
  connections->setRange(1, 500);
  connections->setAccessibleName(tr("Maximum connections"));
  auto* tasks = new pm::SpinButton(configuration);
  pm::SetId(tasks, kMaxTasks);
  tasks->setRange(2, 10);
  tasks->setAccessibleName(tr("Maximum tasks"));
  auto* form = new QFormLayout(configuration);
  form->addRow(pm::MnemonicText("~Machine Name:"), machine);
  form->addRow(pm::MnemonicText("Maximum ~Connections:"), connections);
  form->addRow(pm::MnemonicText("Maximum ~Tasks:"), tasks);

  auto* control = new QGroupBox(tr("Server Control Directory"), this);
  auto* path = new QLineEdit(control);
  pm::SetId(path, kControlDir);
  path->setMaxLength(static_cast<int>(kControlDirMax));
  path->setAccessibleName(tr("Server control directory"));
  tools::InstallEntryFilter(path, kPathRefused, true);
  auto* find = new QPushButton(pm::MnemonicText("~Find..."), control);
  pm::SetId(find, kFindControlDir);
  find->setAutoDefault(false);
  connect(find, &QPushButton::clicked, this, [this] { Command(kFindControlDir); });
  auto* path_row = new QHBoxLayout(control);
  path_row->addWidget(path, 1);
  path_row->addWidget(find);

  installation_ = new QGroupBox(tr("Installation"), this);
  pm::SetId(installation_, kInstallationGroup);
  auto* shown = new QFormLayout(installation_);
  shown->addRow(tr("Name:"), ShownText(installation_, kUserName, tr("User name")));
  shown->addRow(tr("Company:"), ShownText(installation_, kCompanyName, tr("Company name")));
  shown->addRow(tr("Directory:"),
                ShownText(installation_, kProgramDirShown, tr("Program directory")));

  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(bar);
  layout->addWidget(configuration);
  layout->addWidget(control);
  layout->addWidget(installation_);
  layout->addStretch();
  setMinimumWidth(fontMetrics().averageCharWidth() * 56);
  setTabOrder(machine, connections);
  setTabOrder(connections, tasks);
  setTabOrder(tasks, path);
  setTabOrder(path, find);
}

void ConfigWindow::Load() {
  const Installation installation = ReadInstallation();
  pm::Item<QLabel>(this, kUserName)->setText(pm::FromPm(installation.user_name));
  pm::Item<QLabel>(this, kCompanyName)->setText(pm::FromPm(installation.company_name));
  ShowProgramDir();
  Field(this, kMachineName)->setText(pm::FromPm(installation.computer_name.value_or("")));
  const STARTUP startup = installation.config.value_or(kDefaultStartup);
  Spin(this, kMaxConnections)->setValue(startup.SP_Logins);
  Spin(this, kMaxTasks)->setValue(startup.SP_Tasks);
  Field(this, kControlDir)->setText(pm::FromPm(installation.control_dir.value_or("")));
  if (!installation.program_dir) {
    // Once the window runs, so that the box has it for its owner.
    QTimer::singleShot(0, this, [this] {
      const char* text = tools::Msg(this, kNoProgramDir);
      tools::erLog(kLogSource, __LINE__, 0, text);
    });
  }
}

void ConfigWindow::ShowProgramDir() {
  pm::Item<QLabel>(this, kProgramDirShown)
      ->setText(pm::FromPm(ReadInstallation().program_dir.value_or("")));
}

void ConfigWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (positioned_) return;
  positioned_ = true;
  pm::RestoreWindowPos(this, kProfileApp, kPositionKey);
  raise();
  activateWindow();
}

void ConfigWindow::Command(uint32_t id) {
  if (sequence_.Command(id)) {
    (void)RunProgramDirDialog(this);
    ShowProgramDir();
    return;
  }
  if (tools::ShowHelpItem(help_.get(), kHelpMenu, id)) return;
  switch (id) {
    case kMenuSave:
      (void)Save();
      return;
    case kFindControlDir:
      FindControlDir();
      return;
    case kMenuAbout:
      RunAbout(this);
      return;
    default:
      return;
  }
}

bool ConfigWindow::Written(Status status, int line) {
  if (status == NO_ERROR) return true;
  const char* text = tools::Msg(this, kWriteFailed, static_cast<unsigned>(status));
  tools::erLog(kLogSource, static_cast<uint16_t>(line), static_cast<uint16_t>(status), text);
  return false;
}

bool ConfigWindow::Save() {
  QLineEdit* machine = Field(this, kMachineName);
  const std::string name = pm::ToPm(machine->text()).substr(0, kComputerNameMax);
  if (name.empty()) {
    pm::WinAlarm(pm::Alarm::kError);
    machine->setFocus();
    return false;
  }
  if (!Written(WriteComputerName(name), __LINE__)) return false;

  QLineEdit* path = Field(this, kControlDir);
  const std::string directory = pm::ToPm(path->text()).substr(0, kControlDirMax);
  if (directory.empty()) {
    pm::WinAlarm(pm::Alarm::kError);
    path->setFocus();
    return false;
  }
  if (!Written(WriteControlDir(directory), __LINE__)) return false;

  // Neither range holds 0, the value of a refused text (which has sounded the alarm).
  STARTUP startup;
  for (const auto& [id, value] :
       {std::pair{kMaxTasks, &startup.SP_Tasks}, std::pair{kMaxConnections, &startup.SP_Logins}}) {
    const int32_t read = tools::QuerySpinValue(this, id);
    if (read == 0) {
      Spin(this, id)->setFocus();
      return false;
    }
    *value = static_cast<uint16_t>(read);
  }
  if (!Written(WriteConfig(startup), __LINE__)) return false;
  tools::Msg(this, kSaved);
  return true;
}

bool ConfigWindow::Changed() const {
  const Installation installation = ReadInstallation();
  if (pm::ToPm(Field(this, kMachineName)->text()) != installation.computer_name.value_or("")) {
    return true;
  }
  // A missing control directory reads as one blank, so that an empty field counts as changed.
  if (pm::ToPm(Field(this, kControlDir)->text()) != installation.control_dir.value_or(" ")) {
    return true;
  }
  const STARTUP stored = installation.config.value_or(kDefaultStartup);
  const pm::SpinButton* connections = Spin(this, kMaxConnections);
  const pm::SpinButton* tasks = Spin(this, kMaxTasks);
  if (!connections->TextAccepted() || !tasks->TextAccepted()) return true;
  return connections->cleanText().toInt() != stored.SP_Logins ||
         tasks->cleanText().toInt() != stored.SP_Tasks;
}

void ConfigWindow::FindControlDir() {
  std::string start = pm::ToPm(Field(this, kControlDir)->text());
  tools::strrtrim(start);
  if (start.size() < 2 || !IsLetter(start[0]) || start[1] != ':') {
    // The picker lists the drives of this computer: a path without its drive is on the current
    // one.
    start = std::string{CurrentDrive(), ':'} + (start.starts_with('\\') ? start : "\\");
  }
  if (start.back() != '\\') start += '\\';
  pm::DriveFileDialog picker(this, {.title = tr("Server Control Directory"),
                                    .mode = pm::FileDialogMode::kDirectory,
                                    .initial = start,
                                    .filter = "*",
                                    .help_panel = kPickerDialog});
  pm::SetId(&picker, kPickerDialog);
  if (picker.exec() != QDialog::Accepted) return;
  std::string chosen = picker.chosen();
  tools::strrtrim(chosen);
  // "C:\" keeps its backslash: it is the root.
  if (chosen.size() > 3 && chosen.back() == '\\') chosen.pop_back();
  Field(this, kControlDir)->setText(pm::FromPm(chosen.substr(0, kControlDirMax)));
}

void ConfigWindow::reject() { close(); }

void ConfigWindow::closeEvent(QCloseEvent* event) {
  if (Changed()) {
    switch (tools::Ask(this, pm::MbButtons::kYesNoCancelHelp, kAskSave)) {
      case pm::MbAnswer::kYes:
        // Closed only once the changes are stored.
        if (!Save()) {
          event->ignore();
          return;
        }
        break;
      case pm::MbAnswer::kNo:
        break;
      default:
        event->ignore();
        return;
    }
  }
  pm::SaveWindowPos(this, kProfileApp, kPositionKey);
  // Not QDialog's: it would reject, which closes again.
  event->accept();
}

void ConfigWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // The installation group is hidden while minimised and back when restored.
  installation_->setVisible(!isMinimized());
}

int RunProgramDirDialog(QWidget* owner) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kProgramDirDialog);
  dialog.setWindowTitle(QObject::tr("Program Directory"));
  auto* field = new QLineEdit(&dialog);
  pm::SetId(field, kProgramDirField);
  field->setMaxLength(static_cast<int>(kProgramDirMax));
  field->setAccessibleName(QObject::tr("Program directory"));
  tools::InstallEntryFilter(field, kPathRefused, true);
  field->setText(
      pm::FromPm(ReadInstallation().program_dir.value_or(DefaultProgramDir(CurrentDrive()))));
  auto* label = new QLabel(pm::MnemonicText("~Program Directory:"), &dialog);
  label->setBuddy(field);
  auto* note = new QLabel(QObject::tr("With its drive, such as C:\\QUILLMES\\OS2."), &dialog);

  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok =
      tools::AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", tools::kDidOk);
  ok->setDefault(true);
  // Cancel, Escape and the frame's close end it with 2.
  tools::AddCancelHelp(&dialog, buttons, kProgramDirDialog);
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog, field] {
    const std::optional<std::string> path = ProgramDirFromText(pm::ToPm(field->text()));
    if (!path) {
      pm::WinAlarm(pm::Alarm::kWarning);
      field->setFocus();
      return;
    }
    const Status written = WriteProgramDir(*path);
    if (written != NO_ERROR) {
      const char* text = tools::Msg(&dialog, kWriteFailed, static_cast<unsigned>(written));
      tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(written), text);
      return;
    }
    dialog.done(1);
  });

  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(field);
  layout->addWidget(note);
  layout->addStretch();
  layout->addWidget(buttons);
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 50);
  return dialog.exec() == 1 ? 1 : 2;
}

}  // namespace qm::config
