/*
 * Lets the user send a one-line message and starts the workstation when it is not running. The
 * constructor builds the fields and then calls EnsureWorkstation, whose answer the caller must
 * read from started() before showing the dialog. Send checks the fields, makes sure of the
 * workstation again, builds the record and sends it. The profile handle is borrowed: it serves the
 * workstation start and the window position, and must stay open as long as the dialog lives.
 */
#include "tools/utilities/send/send_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <array>
#include <string>

#include "client/api/nos.h"
#include "platform/os2/sessions.h"
#include "platform/pm/alarm.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/help_setup.h"
#include "tools/common/msg.h"
#include "tools/common/workstation_start.h"
#include "tools/utilities/send/send_profile.h"

namespace qm::send {
namespace {

constexpr std::string_view kProfileApp = "PMQMSEND";
constexpr std::string_view kPositionKey = "POSITION";
constexpr std::string_view kLogSource = "PMQMSEND";
constexpr int kTitleMax = 80;
constexpr int kNameMax = 15;
constexpr int kMessageMax = static_cast<int>(kMessageTextMax);

constexpr uint16_t kSendFailed = 604;

// The machine-name filter, but "*" (everybody) passes.
std::string MachineRefused() {
  // Works on a copy, since the shared list also refuses "*". A list of "+*=" would become "+=",
  // which lets the user type "*" as the machine.
  std::string refused(tools::kServerNameRefused);
  std::erase(refused, '*');
  return refused;
}

}  // namespace

// previous_ is taken before this dialog can become active, so the destructor can give activation
// back. It is null when the program has no active window, as when main creates the dialog.
SendDialog::SendDialog(os2::HINI profile, const std::string& default_name, QWidget* parent)
    : QDialog(parent),
      profile_(profile),
      help_(tools::InitHelp()),
      previous_(QApplication::activeWindow()) {
  pm::SetId(this, kSendDialog);
  setWindowTitle(pm::FromPm(os2::SessionTitle()).left(kTitleMax));
  setWindowIcon(pm::PmIcon("send-message"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  if (help_ != nullptr) help_->Associate(this);

  auto* machine = new QLineEdit(this);
  pm::SetId(machine, kMachineField);
  machine->setMaxLength(kNameMax);
  machine->setAccessibleName(tr("Machine name"));
  tools::InstallEntryFilter(machine, MachineRefused(), true);
  auto* message = new QLineEdit(this);
  pm::SetId(message, kMessageField);
  message->setMaxLength(kMessageMax);
  message->setAccessibleName(tr("Message"));
  message->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
  auto* form = new QFormLayout;
  form->addRow(pm::MnemonicText("~Machine Name:"), machine);
  form->addRow(pm::MnemonicText("M~essage:"), message);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* send =
      tools::AddButton(buttons, "~Send", QDialogButtonBox::AcceptRole, "send", kSendButton);
  send->setDefault(true);
  connect(send, &QPushButton::clicked, this, [this] { (void)Send(); });
  QPushButton* cancel =
      tools::AddButton(buttons, "Cancel", QDialogButtonBox::RejectRole, "cancel", kCancelButton);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
  QPushButton* help = tools::AddButton(buttons, "Help", QDialogButtonBox::HelpRole, "help");
  // Buttons in a QDialog are auto-default, so Enter would press Help while it has the focus. With
  // this off, Enter stays with Send.
  help->setAutoDefault(false);
  const auto show_help = [this] { pm::ShowHelpPanel(this, kSendDialog); };
  connect(help, &QPushButton::clicked, this, show_help);
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, show_help);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  // Comes after the widgets are built, because the start takes this dialog as its parent. On
  // failure the constructor returns early and started() tells the caller not to show the dialog.
  started_ = EnsureWorkstation();
  if (!started_) return;
  const std::string name = DefaultMachineName(default_name);
  // With a machine name already known, typing begins in the message field; otherwise the first
  // field keeps its turn.
  if (!name.empty()) {
    machine->setText(pm::FromPm(name));
    message->setFocus();
  }
}

SendDialog::~SendDialog() {
  if (help_ != nullptr) help_->Dissociate();
  if (previous_ != nullptr) previous_->activateWindow();
}

// Called at construction and again by each Send that has both fields filled, because the
// workstation may stop while the dialog is open. It returns at once when the workstation runs. The
// last four numbers are the texts for the different ways a start can fail.
bool SendDialog::EnsureWorkstation() {
  if (tools::WorkstationStarted()) return true;
  // The installation profile's name and start-up values when the private profile lacks them.
  return tools::StartWorkstation(this, {.profile = profile_,
                                        .name_bytes = 16,
                                        .config_first = false,
                                        .write_missing_config = true,
                                        .missing_name = 607,
                                        .duplicate_name = 608,
                                        .invalid_name = 609,
                                        .network_error = 610});
}

// Returns true only when the message was sent. An empty field sounds the alarm and takes the
// focus, the machine before the message, and nothing is sent.
bool SendDialog::Send() {
  auto* machine = pm::Item<QLineEdit>(this, kMachineField);
  auto* message = pm::Item<QLineEdit>(this, kMessageField);
  // The field's limit counts Unicode units, while the converted text may take several bytes for
  // one character. The second cut holds the name to 15 bytes; the message is cut to
  // kMessageTextMax in the same way.
  const std::string to = pm::ToPm(machine->text()).substr(0, kNameMax);
  if (to.empty()) {
    pm::WinAlarm(pm::Alarm::kWarning);
    machine->setFocus();
    return false;
  }
  const std::string text = pm::ToPm(message->text()).substr(0, kMessageTextMax);
  if (text.empty()) {
    pm::WinAlarm(pm::Alarm::kWarning);
    message->setFocus();
    return false;
  }
  // Without a workstation no message can go out, so the whole dialog closes instead of waiting for
  // another try.
  if (!EnsureWorkstation()) {
    close();
    return false;
  }
  // Zeroed so that BuildMessage gets a terminated string even if the call below, whose status is
  // dropped, writes nothing.
  std::array<char, 16> from{};
  bool started = false;
  (void)NOSGetMachineName(from.data(), from.size(), nullptr, &started);
  const message_block record = BuildMessage(to, from.data(), text);
  // On failure both fields keep their contents, so the user can press Send again without retyping.
  if (const Status sent = NOSSendMsg(&record); sent != NO_ERROR) {
    const char* shown = tools::Msg(this, kSendFailed, static_cast<unsigned>(sent));
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(sent), shown);
    return false;
  }
  // The machine name stays, ready for another message to the same machine.
  message->clear();
  message->setFocus();
  return true;
}

void SendDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show event also comes when a minimized window is restored. The flag keeps such a later one
  // from moving the window back to its stored position.
  if (positioned_) return;
  positioned_ = true;
  pm::RestoreWindowPos(this, kProfileApp, kPositionKey, profile_);
  raise();
  activateWindow();
}

// Esc reaches a QDialog as reject, which would hide it without a close event. Going through
// close() makes closeEvent save the position, as it does for Cancel and the title bar.
void SendDialog::reject() { close(); }

void SendDialog::closeEvent(QCloseEvent* event) {
  pm::SaveWindowPos(this, kProfileApp, kPositionKey, profile_);
  // Not QDialog's: it would reject, which closes again.
  event->accept();
}

}  // namespace qm::send
