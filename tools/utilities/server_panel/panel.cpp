#include "tools/utilities/server_panel/panel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <string_view>

#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/error_log.h"
#include "tools/common/help_setup.h"
#include "tools/common/msg.h"
#include "tools/common/tool.h"
#include "tools/common/workstation_start.h"
#include "tools/utilities/server_panel/dialogs.h"
#include "tools/utilities/server_panel/ids.h"

namespace qm::server_panel {
namespace {

constexpr int kTickMs = 1000;
constexpr int kStartPolls = 30;
constexpr int kPollMs = 1000;
// The notice that Stop Sharing gives the users.
constexpr uint32_t kShutdownMinutes = 3;

// Waits while the window keeps painting; the user's input waits meanwhile.
void Pause(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool NoServer(Status status) {
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

}  // namespace

PanelOptions ParseSwitches(int argc, char** argv) {
  PanelOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.size() != 2 || word[0] != '-') continue;
    switch (word[1]) {
      case 'm':
      case 'M':
        options.minimized = true;
        break;
      case 's':
      case 'S':
        options.share = true;
        break;
      case 'c':
      case 'C':
        options.close = true;
        break;
      default:
        break;
    }
  }
  return options;
}

ServerPanel::ServerPanel(PanelOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window), options_(options) {
  previous_active_ = QApplication::activeWindow();
  pm::SetId(this, kPanelDialog);
  setWindowTitle(pm::FromPm(tools::Tool().title));
  setWindowIcon(pm::PmIcon("server"));
  help_ = tools::InitHelp();
  if (help_ != nullptr) help_->Associate(this);
  BuildWindow();
  BuildMenu();
  connect(&timer_, &QTimer::timeout, this, &ServerPanel::Tick);
  // Asked to save its state by the desktop's session, as when it is closed.
  connect(qApp, &QGuiApplication::saveStateRequest, this, [this](QSessionManager&) {
    if (!options_.close) SaveState();
  });
}

ServerPanel::~ServerPanel() {
  timer_.stop();
  if (help_ != nullptr) help_->Dissociate();
  if (!options_.close && previous_active_ != nullptr) previous_active_->activateWindow();
}

void ServerPanel::BuildWindow() {
  active_text_ = new QLabel(this);
  other_text_ = new QLabel(this);
  for (QLabel* text : {active_text_, other_text_}) {
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    QFont font = text->font();
    font.setBold(true);
    text->setFont(font);
  }
  pm::SetId(active_text_, kStatusActive);
  pm::SetId(other_text_, kStatusOther);
  active_text_->hide();

  statistics_ = new QGroupBox(tr("Statistics"), this);
  pm::SetId(statistics_, kStatistics);
  auto* users_label = new QLabel(tr("Users:"), statistics_);
  pm::SetId(users_label, kUsersLabel);
  users_label_ = users_label;
  auto* files_label = new QLabel(tr("Open files:"), statistics_);
  pm::SetId(files_label, kFilesLabel);
  users_ = new QLabel(QStringLiteral("0"), statistics_);
  files_ = new QLabel(QStringLiteral("0"), statistics_);
  pm::SetId(users_, kUsers);
  pm::SetId(files_, kFiles);
  users_->setAccessibleName(tr("Users"));
  files_->setAccessibleName(tr("Open files"));
  for (QLabel* count : {users_, files_}) {
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    count->setMinimumWidth(count->fontMetrics().horizontalAdvance(QStringLiteral("000000")));
  }
  auto* counts = new QGridLayout(statistics_);
  counts->addWidget(users_label, 0, 0);
  counts->addWidget(users_, 0, 1);
  counts->addWidget(files_label, 1, 0);
  counts->addWidget(files_, 1, 1);
  counts->setColumnStretch(0, 1);

  auto* performance = new QGroupBox(tr("Performance"), this);
  slider_ = new QSlider(Qt::Horizontal, performance);
  pm::SetId(slider_, kSlider);
  slider_->setRange(0, kSliderPositions - 1);
  slider_->setPageStep(1);
  slider_->setTickInterval(1);
  slider_->setTickPosition(QSlider::TicksBelow);
  slider_->setAccessibleName(tr("Performance"));
  slider_->setAccessibleDescription(
      tr("From applications run fastest (left) to server runs fastest (right)"));
  auto* slow_end = new QLabel(tr("Applications Run Fastest"), performance);
  auto* fast_end = new QLabel(tr("Server Runs Fastest"), performance);
  pm::SetId(slow_end, kSlowEndLabel);
  pm::SetId(fast_end, kFastEndLabel);
  fast_end->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* ends = new QHBoxLayout;
  ends->addWidget(slow_end);
  ends->addStretch();
  ends->addWidget(fast_end);
  auto* sharing = new QVBoxLayout(performance);
  sharing->addWidget(slider_);
  sharing->addLayout(ends);
  connect(slider_, &QSlider::valueChanged, this, &ServerPanel::SliderMoved);

  auto* layout = new QVBoxLayout(this);
  auto* status = new QGridLayout;
  status->addWidget(active_text_, 0, 0);
  status->addWidget(other_text_, 0, 0);
  layout->addLayout(status);
  layout->addWidget(statistics_);
  layout->addWidget(performance);
  layout->addStretch();
}

QAction* ServerPanel::AddAction(QMenu* menu, uint32_t id, const char* text) {
  QAction* action = menu->addAction(pm::MnemonicText(text));
  pm::SetId(action, id);
  connect(action, &QAction::triggered, this, [this, id] { Command(id); });
  actions_.push_back(action);
  return action;
}

void ServerPanel::BuildMenu() {
  auto* bar = new QMenuBar(this);
  pm::SetId(bar, kMenuBar);
  layout()->setMenuBar(bar);

  QMenu* sharing = bar->addMenu(pm::MnemonicText("~Sharing"));
  pm::SetId(sharing, kMenuSharing);
  AddAction(sharing, kShareNow, "Share ~Now");
  AddAction(sharing, kStopSharing, "~Stop Sharing...");
  AddAction(sharing, kStopSharingNow, "Stop Sharing No~w...");
  AddAction(sharing, kCancelShutdown, "~Cancel Shutdown");
  sharing->addSeparator();
  AddAction(sharing, kFlushCaches, "~Flush Server Caches");
  AddAction(sharing, kServerSummary, "Server Su~mmary...");
  connect(sharing, &QMenu::aboutToShow, this, &ServerPanel::UpdateMenu);

  QMenu* options = bar->addMenu(pm::MnemonicText("~Options"));
  pm::SetId(options, kMenuOptions);
  QAction* share = AddAction(options, kShareOnStartup, "Share on System ~Startup");
  share->setCheckable(true);

  QMenu* help = bar->addMenu(pm::MnemonicText("~Help"));
  pm::SetId(help, kMenuHelp);
  AddAction(help, kHelpContents, "Help ~Contents");
  AddAction(help, kHelpIndex, "Help ~Index");
  AddAction(help, kGeneralHelp, "~General Help")->setShortcut(QKeySequence(Qt::Key_F1));
  AddAction(help, kUsingHelp, "~Using Help");
  help->addSeparator();
  AddAction(help, kAboutItem, "~About");
  // The accelerators work while the menu is closed.
  addActions(bar->actions());
  for (QAction* action : actions_) addAction(action);
}

QAction* ServerPanel::action(uint32_t id) const {
  for (QAction* action : actions_) {
    if (pm::IdOf(action) == id) return action;
  }
  return nullptr;
}

bool ServerPanel::Open() {
  settings_ = QueryPanelSettings();
  action(kShareOnStartup)->setChecked(settings_.share_on_startup);
  const tools::WorkstationStart start{.config_first = true,
                                      .missing_name = kNoMachineName,
                                      .duplicate_name = kDuplicateName,
                                      .invalid_name = kInvalidName,
                                      .network_error = kNetworkError};
  if (!tools::StartWorkstation(this, start)) return false;

  const Result<uint32_t> process = ControlWord(kControlServerProcess);
  running_ = process.ok() ? *process : 0;
  if (options_.share && settings_.share_on_startup && running_ == 0) {
    StartSharing();
    if (running_ == 0) {
      tools::erLog(tools::Tool().program, __LINE__, 0, tools::Msg(this, kNotResponding));
    }
  }
  if (running_ != 0) {
    static_cast<void>(ControlWord(kControlSetPriority, SliderLevel(settings_.level)));
  }
  if (options_.close) return false;

  SetSlider(settings_.level);
  UpdateMenu();
  ShowInactive();
  if (options_.minimized) {
    showMinimized();
  } else {
    show();
  }
  if (!positioned_) {
    positioned_ = true;
    pm::RestoreWindowPos(this, kProfileApp, kPositionKey);
  }
  raise();
  activateWindow();
  timer_.start(kTickMs);
  PostTick();
  return true;
}

void ServerPanel::PostTick() { QTimer::singleShot(0, this, &ServerPanel::Tick); }

void ServerPanel::Tick() {
  if (ticking_) return;
  ticking_ = true;
  if (running_ == 0) {
    if (const Result<uint32_t> process = ControlWord(kControlServerProcess); process.ok()) {
      running_ = *process;
    }
  }
  bool ended_while_pending = false;
  if (running_ != 0) {
    const Result<ServerStatus> status = QueryServerStatus();
    const Result<uint32_t> level =
        status.ok() ? ControlWord(kControlGetPriority) : Result<uint32_t>(status.status());
    if (status.ok() && level.ok()) {
      shutdown_pending_ = status->shutdown_seconds != kControlNoShutdown;
      ShowStatus(*status);
      SetSlider(*level);
    } else if (NoServer(level.status())) {
      running_ = 0;
      ended_while_pending = shutdown_pending_;
      shutdown_pending_ = false;
    }
  }
  if (running_ == 0) {
    shutdown_pending_ = false;
    ShowInactive();
  }
  UpdateMenu();
  if (ended_while_pending) static_cast<void>(tools::Msg(this, kSharingShutDown));
  ticking_ = false;
}

void ServerPanel::ShowStatus(const ServerStatus& status) {
  if (shutdown_pending_) {
    const uint32_t seconds = status.shutdown_seconds;
    other_text_->setText(pm::FromPm(tools::Msg(nullptr, kCountdown, static_cast<int>(seconds / 60),
                                               static_cast<int>(seconds % 60))));
    active_text_->hide();
    other_text_->show();
  } else {
    active_text_->setText(pm::FromPm(tools::Msg(nullptr, kSharingActive)));
    other_text_->hide();
    active_text_->show();
  }
  users_->setText(QString::number(static_cast<uint32_t>(status.logins)));
  files_->setText(QString::number(static_cast<uint32_t>(status.open_files)));
}

void ServerPanel::ShowInactive() {
  other_text_->setText(pm::FromPm(tools::Msg(nullptr, kSharingInactive)));
  active_text_->hide();
  other_text_->show();
  users_->setText(QStringLiteral("0"));
  files_->setText(QStringLiteral("0"));
}

void ServerPanel::UpdateMenu() {
  const bool running = running_ != 0;
  action(kShareNow)->setEnabled(!running);
  action(kStopSharing)->setEnabled(running && !shutdown_pending_);
  action(kStopSharingNow)->setEnabled(running);
  action(kCancelShutdown)->setEnabled(running && shutdown_pending_);
  action(kFlushCaches)->setEnabled(running);
  action(kServerSummary)->setEnabled(running);
}

void ServerPanel::SetSlider(uint32_t level) {
  // Only the user's moves are changes to pass on.
  const QSignalBlocker quiet(slider_);
  slider_->setValue(static_cast<int>(SliderLevel(level)));
}

void ServerPanel::SliderMoved(int /*position*/) {
  StoreSettings();
  if (running_ != 0) static_cast<void>(ControlWord(kControlSetPriority, settings_.level));
}

void ServerPanel::StoreSettings() {
  settings_.level = SliderLevel(static_cast<uint32_t>(slider_->value()));
  static_cast<void>(StorePanelSettings(settings_));
}

void ServerPanel::StartSharing() {
  const bool was_ticking = ticking_;
  ticking_ = true;  // the polls below do what a tick would
  const tools::WaitPointer wait;
  ServerProgram server;
  switch (FindServerProgram(&server)) {
    case ProgramFailure::kNoProgramDir:
      tools::erLog(tools::Tool().program, __LINE__, 0, tools::Msg(this, kNoProgramDir));
      ticking_ = was_ticking;
      return;
    case ProgramFailure::kNoControlDir:
      tools::erLog(tools::Tool().program, __LINE__, 0, tools::Msg(this, kNoControlDir));
      ticking_ = was_ticking;
      return;
    case ProgramFailure::kNone:
      break;
  }
  if (const Result<uint32_t> started = StartServerSession(server); !started.ok()) {
    tools::erLog(tools::Tool().program, __LINE__, static_cast<uint16_t>(started.status()),
                 tools::Msg(this, kCannotStartServer, static_cast<unsigned>(started.status())));
    ticking_ = was_ticking;
    return;
  }
  running_ = 0;
  for (int poll = 0; poll < kStartPolls && running_ == 0; ++poll) {
    Pause(kPollMs);
    if (const Result<uint32_t> process = ControlWord(kControlServerProcess); process.ok()) {
      running_ = *process;
    }
  }
  ticking_ = was_ticking;
}

void ServerPanel::StopSharing() {
  if (tools::Ask(this, pm::MbButtons::kOkCancelHelp, kConfirmShutdown, int{kShutdownMinutes}) !=
      pm::MbAnswer::kOk) {
    return;
  }
  static_cast<void>(ControlWord(kControlShutDown, kShutdownMinutes));
  PostTick();
}

void ServerPanel::StopSharingNow() {
  if (const Result<ServerStatus> status = QueryServerStatus();
      status.ok() && status->logins != 0 &&
      tools::Ask(this, pm::MbButtons::kOkCancelHelp, kConfirmShutdownNow) != pm::MbAnswer::kOk) {
    return;
  }
  static_cast<void>(ControlWord(kControlShutDown, 0));
  PostTick();
}

void ServerPanel::Command(uint32_t id) {
  switch (id) {
    case kShareNow:
      StartSharing();
      if (running_ != 0) {
        static_cast<void>(ControlWord(kControlSetPriority, SliderLevel(slider_->value())));
      } else {
        tools::erLog(tools::Tool().program, __LINE__, 0, tools::Msg(this, kNotResponding));
      }
      PostTick();
      return;
    case kStopSharing:
      StopSharing();
      return;
    case kStopSharingNow:
      StopSharingNow();
      return;
    case kCancelShutdown:
      static_cast<void>(ControlWord(kControlCancelShutdown));
      PostTick();
      return;
    case kFlushCaches:
      static_cast<void>(ControlWord(kControlDirectoryChanged));
      return;
    case kServerSummary:
      RunServerSummary(this);
      return;
    case kShareOnStartup:
      settings_.share_on_startup = !settings_.share_on_startup;
      action(kShareOnStartup)->setChecked(settings_.share_on_startup);
      StoreSettings();
      return;
    case kHelpContents:
      if (help_ != nullptr) help_->DisplayContents();
      return;
    case kHelpIndex:
      if (help_ != nullptr) help_->DisplayIndex();
      return;
    case kGeneralHelp:
      if (help_ != nullptr) help_->DisplayPanel(kPanelDialog);
      return;
    case kUsingHelp:
      if (help_ != nullptr) help_->DisplayHelpForHelp();
      return;
    case kAboutItem:
      RunAbout(this);
      return;
    default:
      return;
  }
}

void ServerPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // Minimised, the panel shows only whether it shares.
  const bool minimized = isMinimized();
  tools::ShowDlgItem(this, kStatistics, !minimized);
  tools::ShowDlgItem(this, kUsersLabel, !minimized);
}

void ServerPanel::SaveState() { pm::SaveWindowPos(this, kProfileApp, kPositionKey); }

void ServerPanel::closeEvent(QCloseEvent* event) {
  if (!options_.close) SaveState();
  event->accept();
}

}  // namespace qm::server_panel
