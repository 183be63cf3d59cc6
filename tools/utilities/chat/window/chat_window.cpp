/*
 * Joins the two panes, the menus, the session engine and the other running copies of the chat in
 * one window. Initialize builds the panes and labels before it starts the engine, whose notices
 * write to them. Every 250 ms the timer calls Tick, which takes in the other copies' messages and
 * then drives the engine; Wake queues an extra step. Local typing goes through LocalTyped to the
 * engine and, while linked, to the other copies, and what the peer sends arrives through Received
 * in the remote pane. The timer stands still while a dialog or message is open.
 */
#include "tools/utilities/chat/window/chat_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <array>
#include <cstring>

#include "base/endian.h"
#include "base/status.h"
#include "base/text.h"
#include "client/api/nos.h"
#include "platform/os2/profile.h"
#include "platform/pm/alarm.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/error_log.h"
#include "tools/common/help_setup.h"
#include "tools/common/msg.h"
#include "tools/common/workstation_start.h"
#include "tools/utilities/chat/window/dialogs.h"
#include "tools/utilities/chat/window/ids.h"

namespace qm::chat {
namespace {

constexpr const char* kProfileApp = "PMQMCHAT";
constexpr const char* kSource = "PMQMCHAT.C";
constexpr int kTickMs = 250;
constexpr int kProgramTitleMax = 260;

constexpr uint16_t kMsgTitle = 8000;
constexpr uint16_t kRemoteText = 8003;
constexpr uint16_t kLocalText = 8004;
constexpr uint16_t kConnectNotice = 8005;
constexpr uint16_t kDisconnectNotice = 8006;
constexpr uint16_t kCallingNotice = 8007;
constexpr uint16_t kHangingUpNotice = 8008;
constexpr uint16_t kMsgClipboard = 9004;

constexpr tools::WorkstationStart kWorkstation{
    .profile = os2::kUserProfile,
    .name_bytes = 17,
    .missing_name = 9014,
    .duplicate_name = 9011,
    .invalid_name = 9012,
    .network_error = 9013,
};

#pragma pack(push, 1)
// The form in which SaveSize stores the window's size in the profile: two values without padding.
// RestoreSize accepts only data of exactly these 8 bytes, so a change of the layout makes it
// ignore sizes stored before.
struct StoredSize {
  LeSigned32 cx;
  LeSigned32 cy;
};
#pragma pack(pop)
static_assert(sizeof(StoredSize) == 8);

// An entry missing from the string table gives an empty string, so callers need no check of their
// own.
std::string TableString(uint16_t id) { return std::string(pm::LoadString(id).value_or("")); }

// A label's text: the table entry with its mnemonic, then what follows it as it stands.
QString LabelText(uint16_t id, std::string_view suffix) {
  // Only the table entry may carry a mnemonic. A name such as A&B becomes A&&B, which the label
  // shows as A&B; undoubled, the B would turn into a shortcut.
  QString suffix_text = pm::FromPm(suffix);
  suffix_text.replace('&', "&&");
  return pm::TableMnemonic(id) + suffix_text;
}

void Tones(std::initializer_list<std::pair<uint32_t, uint32_t>> tones) {
  for (const auto& [frequency, duration] : tones) pm::Beep(frequency, duration);
}

// Has the signature that RunCallDialog expects for its refusals. Msg runs first, as an argument of
// erLog, and the text it returns goes to the log.
void RefuseInDialog(QWidget* owner, uint32_t id) {
  tools::erLog(kSource, __LINE__, static_cast<uint16_t>(id), tools::Msg(owner, id));
}

}  // namespace

// The copy is counted in from here on, even if Initialize fails later; destroying the window
// counts it out again. The timer is connected but not started, and engine_ stays null until
// Initialize.
ChatMainWindow::ChatMainWindow() : instances_(std::make_unique<ChatInstances>()) {
  pm::SetId(this, ids::kFrame);
  setWindowIcon(pm::PmIcon("chat"));
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &ChatMainWindow::Tick);
}

// On failure the half-built window is destroyed here, so the destructor must cope with an engine
// or help that was never created.
std::unique_ptr<ChatMainWindow> ChatMainWindow::Create(bool minimized) {
  std::unique_ptr<ChatMainWindow> window(new ChatMainWindow);
  if (!window->Initialize(minimized)) return nullptr;
  return window;
}

ChatMainWindow::~ChatMainWindow() {
  timer_.stop();
  engine_.reset();  // before the window goes: no wake-up reaches it afterwards
  if (help_) help_->Dissociate();
}

bool ChatMainWindow::Initialize(bool minimized) {
  if (!tools::StartWorkstation(this, kWorkstation)) return false;
  program_title_ = pm::FromPm(TableString(kMsgTitle).substr(0, kProgramTitleMax));
  setWindowTitle(program_title_);
  help_ = tools::InitHelp();
  help_->Associate(this);

  auto* client = new QWidget(this);
  client->setBackgroundRole(QPalette::Window);
  local_label_ = new QLabel(client);
  remote_label_ = new QLabel(client);
  local_ = new ChatPane(*this, true, client);
  remote_ = new ChatPane(*this, false, client);
  remote_->set_local(local_);
  pm::SetId(local_label_, ids::kLocalLabel);
  pm::SetId(local_, ids::kLocalPane);
  pm::SetId(remote_label_, ids::kRemoteLabel);
  pm::SetId(remote_, ids::kRemotePane);
  // The labels' mnemonics (Alt+T, Alt+R) take the focus to their panes.
  local_label_->setBuddy(local_);
  remote_label_->setBuddy(remote_);
  // The accessible names come from the labels' table entries, less the mnemonic mark and the outer
  // blanks.
  local_->setAccessibleName(pm::WithoutMnemonic(pm::TableText(kLocalText)).trimmed());
  remote_->setAccessibleName(pm::WithoutMnemonic(pm::TableText(kRemoteText)).trimmed());
  auto* column = new QVBoxLayout(client);
  column->addWidget(local_label_);
  column->addWidget(local_, 1);
  column->addWidget(remote_label_);
  column->addWidget(remote_, 1);
  setCentralWidget(client);
  BuildMenus();

  const std::array<QPlainTextEdit* const, 2> panes = {local_, remote_};
  colors_ = tools::LoadPaneStyle(panes);

  engine_ = std::make_unique<ChatEngine>(*this);
  char machine[17] = {};
  bool running = false;
  std::string own;
  // If the name cannot be had, own stays empty and the label shows its table text alone.
  if (NOSGetMachineName(machine, sizeof machine, nullptr, &running) == NO_ERROR) {
    own = std::string(TrimRight(UpToNul({machine, sizeof machine})));
  }
  local_label_->setText(LabelText(kLocalText, own));
  SetRemoteLabel({});

  // This default of 70 average characters by 24 text lines must come before RestoreSize, which
  // replaces it only when a usable size is stored.
  resize(fontMetrics().averageCharWidth() * 70, fontMetrics().height() * 24);
  RestoreSize();
  pm::RestoreWindowPos(this, kProfileApp, "POSITION");
  show();
  raise();
  activateWindow();
  local_->setFocus();
  // Gives Copy a pane to work on from the start; PaneFocused changes it later.
  copy_pane_ = local_;
  // Started last, when panes, labels and window all exist for its notices. On failure Create
  // returns null and the window goes away again.
  if (!engine_->Start()) return false;
  timer_.start();
  if (minimized) showMinimized();
  return true;
}

// The id serves twice: action() finds the item by it, and a triggered item passes it to Command.
QAction* ChatMainWindow::AddAction(QMenu* menu, uint32_t id, std::string_view text,
                                   const QKeySequence& keys) {
  QAction* item = menu->addAction(pm::MnemonicText(text));
  pm::SetId(item, id);
  if (!keys.isEmpty()) item->setShortcut(keys);
  connect(item, &QAction::triggered, this, [this, id] { Command(id); });
  return item;
}

// The cast relies on the search being limited to QAction objects. UpdateMenus uses the result
// unchecked, so the ids it asks for must have been added by BuildMenus.
QAction* ChatMainWindow::action(uint32_t id) const {
  return static_cast<QAction*>(
      pm::FindById(const_cast<ChatMainWindow*>(this), id, &QAction::staticMetaObject));
}

void ChatMainWindow::BuildMenus() {
  QMenu* chat = menuBar()->addMenu(pm::MnemonicText("~Chat"));
  pm::SetId(chat, ids::kMenuChat);
  AddAction(chat, ids::kCall, "~Call...");
  AddAction(chat, ids::kHangUp, "~Hang up");
  chat->addSeparator();
  AddAction(chat, ids::kLink, "~Link")->setCheckable(true);
  AddAction(chat, ids::kLinkAll, "Link ~All")->setCheckable(true);

  QMenu* edit = menuBar()->addMenu(pm::MnemonicText("~Edit"));
  pm::SetId(edit, ids::kMenuEdit);
  // The panes handle Ctrl+Insert and Shift+Insert themselves; the menu names the keys.
  QAction* copy = AddAction(edit, ids::kCopy, "~Copy");
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  // The widget context ties the shortcut to the menu that holds the item, so it does not take the
  // key away from a focused pane.
  copy->setShortcutContext(Qt::WidgetShortcut);
  QAction* paste = AddAction(edit, ids::kPaste, "~Paste");
  paste->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
  paste->setShortcutContext(Qt::WidgetShortcut);

  QMenu* options = menuBar()->addMenu(pm::MnemonicText("~Options"));
  pm::SetId(options, ids::kMenuOptions);
  AddAction(options, ids::kFont, "~Font...");
  AddAction(options, ids::kColors, "C~olors...");

  QMenu* help = menuBar()->addMenu(pm::MnemonicText("~Help"));
  pm::SetId(help, ids::kMenuHelp);
  AddAction(help, ids::kHelpGeneral, "~General help", QKeySequence(Qt::Key_F1));
  AddAction(help, ids::kHelpContents, "Help ~contents");
  AddAction(help, ids::kHelpIndex, "Help ~index");
  AddAction(help, ids::kHelpKeys, "~Keys help");
  AddAction(help, ids::kHelpUsing, "~Using help");
  help->addSeparator();
  AddAction(help, ids::kAbout, "~About Chat");

  // These are the two menus whose items UpdateMenus changes; Options and Help have no states to
  // refresh.
  for (QMenu* menu : {chat, edit}) {
    connect(menu, &QMenu::aboutToShow, this, &ChatMainWindow::UpdateMenus);
  }
}

// Either this window's own flag or the shared one links it, but neither counts without a slot,
// since no other copy could reach it.
bool ChatMainWindow::linked() const {
  return instances_->has_slot() && (link_ || instances_->link_all());
}

void ChatMainWindow::UpdateMenus() {
  const ChatState state = engine_ ? engine_->state() : ChatState::kEnding;
  action(ids::kCall)->setEnabled(state == ChatState::kWaiting);
  action(ids::kHangUp)->setEnabled(state != ChatState::kWaiting);
  // Linking needs a slot here and at least one other copy. While Link All is on, Link shows as
  // checked but is disabled, because the shared setting overrides the window's own.
  const bool several = instances_->has_slot() && instances_->copies() > 1;
  const bool all = instances_->link_all();
  QAction* link = action(ids::kLink);
  link->setEnabled(several && !all);
  link->setChecked(several && linked());
  QAction* link_all = action(ids::kLinkAll);
  link_all->setEnabled(several);
  link_all->setChecked(all);
  action(ids::kCopy)->setEnabled(copy_pane_ != nullptr && copy_pane_->textCursor().hasSelection());
  const QClipboard* clipboard = QGuiApplication::clipboard();
  action(ids::kPaste)->setEnabled(clipboard != nullptr && !clipboard->text().isEmpty());
}

void ChatMainWindow::Command(uint32_t id) {
  switch (id) {
    case ids::kCall:
      CallDialog();
      return;
    case ids::kHangUp:
      // The label is set before HangUp, so that an Ended notice raised by the call can still clear
      // it.
      SetRemoteLabel(TableString(kHangingUpNotice));
      engine_->HangUp();
      return;
    case ids::kLink:
      link_ = !link_;
      return;
    case ids::kLinkAll: {
      const bool on = !instances_->link_all();
      instances_->SetLinkAll(on);
      // The shared flag replaces the window's own, so switching Link All off later leaves this
      // window unlinked. Tick does the same in the other copies.
      if (on) link_ = false;
      return;
    }
    case ids::kCopy:
      if (copy_pane_ != nullptr && copy_pane_->textCursor().hasSelection()) copy_pane_->copy();
      return;
    case ids::kPaste:
      Paste(true);
      return;
    case ids::kFont: {
      const std::array<QPlainTextEdit* const, 2> panes = {local_, remote_};
      // Both panes go to the dialog, while the style is saved from the local pane, and only if the
      // dialog reports success.
      timer_.stop();
      if (tools::RunFontDialog(this, panes, false, ids::kFontHelp)) {
        tools::SavePaneStyle(local_, colors_);
      }
      timer_.start();
      return;
    }
    case ids::kColors: {
      const std::array<QPlainTextEdit* const, 2> panes = {local_, remote_};
      timer_.stop();
      if (tools::RunColorDialog(this, panes, colors_)) {
        tools::SavePaneStyle(local_, colors_);
      }
      timer_.start();
      return;
    }
    case ids::kHelpContents:
      if (help_) help_->DisplayContents();
      return;
    case ids::kHelpIndex:
      if (help_) help_->DisplayIndex();
      return;
    case ids::kHelpGeneral:
      if (help_) help_->DisplayPanel(ids::kGeneralHelp);
      return;
    case ids::kHelpKeys:
      if (help_) help_->DisplayKeysHelp();
      return;
    case ids::kHelpUsing:
      if (help_) help_->DisplayHelpForHelp();
      return;
    case ids::kAbout:
      timer_.stop();
      RunAboutDialog(this);
      timer_.start();
      return;
    default:
      return;
  }
}

void ChatMainWindow::CallDialog() {
  // Checked again here because the menu's state may be older than the engine's.
  if (engine_->state() != ChatState::kWaiting) return;
  timer_.stop();
  const std::optional<std::string> name = RunCallDialog(this, engine_->own_name(), RefuseInDialog);
  timer_.start();
  if (!name) return;
  char notice[64];
  // A notice longer than 63 bytes is cut to fit the buffer with its final NUL.
  std::snprintf(notice, sizeof notice, TableString(kCallingNotice).c_str(), name->c_str());
  SetRemoteLabel(notice);
  engine_->Call(*name);
}

void ChatMainWindow::SetRemoteLabel(std::string_view suffix) {
  remote_label_->setText(LabelText(kRemoteText, suffix));
}

// With a name the message takes that text as its insert, otherwise the two numbers. The timer runs
// on return whatever its state before, and Paste counts on this when it leaves early.
void ChatMainWindow::ShowMessage(uint32_t id, int first, int second, const char* name) {
  timer_.stop();
  const char* text =
      name != nullptr ? tools::Msg(this, id, name) : tools::Msg(this, id, first, second);
  tools::erLog(kSource, __LINE__, static_cast<uint16_t>(second), text);
  timer_.start();
}

void ChatMainWindow::Tick() {
  // A message shown during a step runs its own event loop, where a queued Wake may call Tick
  // again. The flag turns such a nested call away, so the engine is not entered twice.
  if (ticking_ || !engine_) return;
  ticking_ = true;
  while (const std::optional<InstanceMessage> message = instances_->Next()) {
    LinkedMessage(*message);
  }
  if (instances_->link_all()) link_ = false;
  engine_->Tick();
  UpdateMenus();
  ticking_ = false;
}

// Applies what another copy sent without passing it on: Paste gets false, and characters go
// straight to the engine. Forwarding them would make linked windows send the same character back
// and forth without end. Messages that arrive while this window is unlinked are dropped.
void ChatMainWindow::LinkedMessage(const InstanceMessage& message) {
  if (!linked()) return;
  if (message.message == kMsgPasteToo) {
    Paste(false);
    return;
  }
  if (message.message != kMsgLinkedChar) return;
  if (message.character == kChatClear) {
    local_->clear();
    return;
  }
  if (message.character == kChatBackspace) {
    local_->DeleteLast();
  } else {
    local_->AppendCharacters(std::string_view(&message.character, 1));
    local_->Trim();
  }
  engine_->SendCharacter(message.character);
}

// --- The panes' keys ---

void ChatMainWindow::LocalCleared() {
  // The peer is told in any case, the other copies only while this window is linked.
  engine_->SendCharacter(kChatClear);
  if (linked()) instances_->SendToOthers(kMsgLinkedChar, kChatClear);
}

void ChatMainWindow::LocalTyped(char character) {
  engine_->SendCharacter(character);
  if (linked()) instances_->SendToOthers(kMsgLinkedChar, character);
}

void ChatMainWindow::PasteRequested() { Paste(true); }

void ChatMainWindow::PaneFocused(QPlainTextEdit* pane) { copy_pane_ = pane; }

// tell_linked is true for a paste made in this window and false for one asked for by another copy,
// which keeps the request from going round.
void ChatMainWindow::Paste(bool tell_linked) {
  timer_.stop();
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = clipboard != nullptr ? clipboard->text() : QString();
  if (text.isEmpty()) {
    ShowMessage(kMsgClipboard, ERROR_NO_DATA);
    return;
  }
  // Only the request travels; each copy reads the clipboard itself. It comes after the check for
  // empty text, so nobody is asked to paste nothing.
  if (tell_linked && linked()) instances_->SendToOthers(kMsgPasteToo);
  // Lines end with a carriage return on the wire, whatever the clipboard had.
  QString sent = text;
  // The pairs must go first: "a\r\nb\nc" becomes "a\rb\rc", whereas replacing the single line
  // feeds first would give "a\r\rb\rc".
  sent.replace("\r\n", "\r");
  sent.replace('\n', '\r');
  const std::string characters = pm::ToPm(sent);
  local_->AppendCharacters(characters);
  local_->Trim();
  engine_->SendText(characters);
  timer_.start();
}

// --- The engine's notices ---

void ChatMainWindow::Connected(std::string_view peer) {
  // The notice is written in the remote pane, where the peer's text will follow it.
  remote_->AppendCharacters(TableString(kConnectNotice) + "\r");
  SetRemoteLabel(peer);
  setWindowTitle(program_title_ + " - " + pm::FromPm(peer));
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  Tones({{800, 80}, {1000, 80}});
}

// Without a notice the pane keeps its text and no tones sound, but the label and title are reset
// in either case, which also removes a calling or hanging-up text.
void ChatMainWindow::Ended(bool notice) {
  if (notice) {
    remote_->AppendCharacters("\r" + TableString(kDisconnectNotice) + "\r");
    Tones({{1000, 80}, {800, 80}});
  }
  SetRemoteLabel({});
  setWindowTitle(program_title_);
}

// Plain characters are gathered into runs and added in one go, while a backspace or clear acts on
// what stands before it. For "ab", backspace, "c" the pane gets "ab", loses the "b", then gets
// "c". The loop goes one step past the end to add the last run. Trim is needed only if something
// was added.
void ChatMainWindow::Received(std::string_view characters) {
  bool inserted = false;
  size_t run = 0;  // the characters since the last backspace or clear, inserted at once
  for (size_t i = 0; i <= characters.size(); ++i) {
    const bool control =
        i < characters.size() && (characters[i] == kChatBackspace || characters[i] == kChatClear);
    if (i < characters.size() && !control) continue;
    if (i > run) {
      remote_->AppendCharacters(characters.substr(run, i - run));
      inserted = true;
    }
    run = i + 1;
    if (!control) break;
    if (characters[i] == kChatBackspace) {
      remote_->DeleteLast();
    } else {
      remote_->clear();
    }
  }
  if (inserted) remote_->Trim();
}

void ChatMainWindow::Report(const ChatReport& report) {
  // This message names the computer that was not found; the others carry an adapter and a code.
  if (report.id == kMsgNotFound) {
    ShowMessage(report.id, 0, 0, report.name.c_str());
  } else {
    ShowMessage(report.id, report.adapter, report.code);
  }
}

void ChatMainWindow::CloseWindow() {
  // Queued, so the window closes from the event loop after the engine's call has returned, not in
  // the middle of it.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void ChatMainWindow::Wake() {
  // The queued call runs Tick on the window's thread, whichever thread asks for it.
  QMetaObject::invokeMethod(this, &ChatMainWindow::Tick, Qt::QueuedConnection);
}

// --- Position and size ---

void ChatMainWindow::RestoreSize() {
  const Result<ByteVector> stored =
      os2::PrfQueryProfileData(os2::kUserProfile, kProfileApp, "SIZE");
  // A missing entry or one of another length leaves the default size in place, as do values of
  // zero or less below.
  if (!stored.ok() || stored->size() != sizeof(StoredSize)) return;
  StoredSize size;
  std::memcpy(&size, stored->data(), sizeof size);
  if (size.cx > 0 && size.cy > 0) resize(size.cx, size.cy);
}

void ChatMainWindow::SaveSize() const {
  // A minimised or maximised window stores its normal size, so that the next start does not open
  // with the extreme one.
  const QRect frame = (isMinimized() || isMaximized()) ? normalGeometry() : geometry();
  const StoredSize size{.cx = frame.width(), .cy = frame.height()};
  Ignore(os2::PrfWriteProfileData(os2::kUserProfile, kProfileApp, "SIZE",
                                  Bytes(reinterpret_cast<const uint8_t*>(&size), sizeof size)));
}

void ChatMainWindow::closeEvent(QCloseEvent* event) {
  pm::SaveWindowPos(this, kProfileApp, "POSITION");
  SaveSize();
  QMainWindow::closeEvent(event);
}

}  // namespace qm::chat
