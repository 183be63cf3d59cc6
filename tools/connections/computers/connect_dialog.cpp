/*
 * Shows a modal dialog that logs this workstation in to computers and out of them, moving names
 * between an available and a connected list. The constructor builds the controls and fills the
 * lists; after that the signals drive everything. Connect hands the name to Login, then runs
 * SetTime and CheckPassword, while Disconnect calls NOSLogout. Logins, logouts and settings take
 * effect at once, so closing the dialog neither applies nor undoes them. RunConnectDialog
 * therefore ignores how the dialog was closed and returns changed_, which a successful login or
 * logout sets.
 */
#include "tools/connections/computers/connect_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <string>

#include "base/bytes.h"
#include "client/api/nos.h"
#include "platform/os2/profile.h"
#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/common/text.h"
#include "tools/connections/app/settings.h"
#include "tools/connections/computers/logins.h"
#include "tools/connections/computers/password_dialogs.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::connections {
namespace {

constexpr const char* kLogSource = "SERVERS.C";
constexpr std::string_view kAutoLoginKey = "AUTOLOG";
constexpr std::string_view kServerTimeKey = "SRVTIME";
constexpr std::string_view kUserNameKey = "USERNAME";
constexpr uint16_t kDefaultServerTime = 1;
constexpr uint16_t kLogoutFailed = 9018;
constexpr int kNameMax = 31;

// A server or login list of the NOS functions: trimmed names with their adapters.
template <typename Call>
void FillList(QListWidget* list, Call call) {
  // The index rises until the call returns something other than NO_ERROR, so a failure halfway
  // looks like the end of the list and keeps the names read so far.
  for (uint16_t index = 0;; ++index) {
    char name[64] = {};
    uint16_t adapter = 0;
    if (call(index, name, sizeof(name), &adapter) != NO_ERROR) break;
    // strnlen stops at the buffer's end, so a name that fills all 64 bytes without a closing null
    // is still read within bounds.
    std::string text(name, strnlen(name, sizeof(name)));
    tools::strrtrim(text);
    if (text.empty()) continue;
    auto* item = new QListWidgetItem(pm::FromPm(text));
    item->setData(Qt::UserRole, adapter);
    list->addItem(item);
  }
  if (list->count() > 0) list->setCurrentRow(0);
}

// Removes the row and selects the one before it.
void TakeRow(QListWidget* list, int row) {
  // takeItem gives up the list's ownership, so the item is deleted here and pointers to it are
  // dead afterwards. Taking row 3 selects row 2, taking row 0 selects the new row 0, and an
  // emptied list selects nothing.
  delete list->takeItem(row);
  if (list->count() > 0) list->setCurrentRow(std::max(0, row - 1));
}

// The widgets are children of the dialog or of its group box, so Qt deletes them and the raw
// pointers own nothing. state_ is a reference that is handed on to Login and the password dialogs,
// so it must outlive the dialog.
class ConnectDialog : public QDialog {
 public:
  ConnectDialog(Connections& state, QWidget* owner) : QDialog(owner), state_(state) {
    pm::SetId(this, kConnectDialog);
    setWindowTitle(tr("Connect Computer"));
    BuildItems();
    use_defaults_->setChecked(QuerySetting(kAutoLoginKey, 0) != 0);
    // Only the low 16 bits count: 0x10002 becomes 2 and checks Always Use, 1 checks Never Use, and
    // 0 or another value falls to Prompt. setChecked does not emit clicked, so showing the stored
    // choice does not write it back.
    const uint32_t time = QuerySetting(kServerTimeKey, kDefaultServerTime) & 0xFFFF;
    (time == 2 ? always_ : time == 1 ? never_ : prompt_)->setChecked(true);
    FillList(available_, NOSGetServer);
    FillList(connected_, NOSGetLogin);
    if (QListWidgetItem* first = available_->currentItem()) entry_->setText(first->text());
    entry_->setFocus();
    connect_->setDefault(true);
  }

  bool changed() const { return changed_; }

 protected:
  // The button that Enter presses follows the list that has the focus.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      // The filter sits on the entry field and both lists, so a widget other than connected_ here
      // means that the user is about to connect.
      const bool connecting = watched != connected_;
      connect_->setDefault(connecting);
      disconnect_->setDefault(!connecting);
    }
    return QDialog::eventFilter(watched, event);
  }

 private:
  void BuildItems();
  void Connect();
  void Disconnect();
  void Defaults();

  Connections& state_;
  QLineEdit* entry_ = nullptr;
  QListWidget* available_ = nullptr;
  QListWidget* connected_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* disconnect_ = nullptr;
  QCheckBox* use_defaults_ = nullptr;
  QRadioButton* always_ = nullptr;
  QRadioButton* never_ = nullptr;
  QRadioButton* prompt_ = nullptr;
  bool changed_ = false;
  // Set while Connect runs, because the dialogs it opens run their own event loop and a second
  // activation could enter it again. Each way out of Connect has to reset it, or the button would
  // stay dead.
  bool connecting_ = false;
};

void ConnectDialog::BuildItems() {
  entry_ = new QLineEdit(this);
  pm::SetId(entry_, kAvailableComputers);
  entry_->setMaxLength(kNameMax);
  entry_->setAccessibleName(tr("Computer name"));
  tools::InstallSrvEntryFilter(entry_);
  available_ = new QListWidget(this);
  pm::SetId(available_, kAvailableComputers);
  available_->setSortingEnabled(true);
  available_->setAccessibleName(tr("Available computers"));
  connected_ = new QListWidget(this);
  pm::SetId(connected_, kConnectedComputers);
  connected_->setSortingEnabled(true);
  connected_->setAccessibleName(tr("Connected computers"));
  auto* available_label = new QLabel(pm::MnemonicText("~Available computers:"), this);
  available_label->setBuddy(entry_);
  auto* connected_label = new QLabel(pm::MnemonicText("Co~nnected computers:"), this);
  connected_label->setBuddy(connected_);
  QObject::connect(available_, &QListWidget::currentItemChanged, this,
                   [this](QListWidgetItem* item) {
                     // A list that becomes empty reports a null item, and the entry is then left
                     // alone. Otherwise the row's name goes into entry_, the one place from which
                     // Connect reads the name.
                     if (item != nullptr) entry_->setText(item->text());
                   });
  QObject::connect(available_, &QListWidget::itemActivated, this, [this] { Connect(); });
  QObject::connect(connected_, &QListWidget::itemActivated, this, [this] { Disconnect(); });
  for (QWidget* each : {static_cast<QWidget*>(entry_), static_cast<QWidget*>(available_),
                        static_cast<QWidget*>(connected_)}) {
    each->installEventFilter(this);
  }

  connect_ = new QPushButton(pm::MnemonicText(">> ~Connect"), this);
  pm::SetId(connect_, kConnectButton);
  disconnect_ = new QPushButton(pm::MnemonicText("~Disconnect <<"), this);
  pm::SetId(disconnect_, kDisconnectButton);
  QObject::connect(connect_, &QPushButton::clicked, this, [this] { Connect(); });
  QObject::connect(disconnect_, &QPushButton::clicked, this, [this] { Disconnect(); });
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(connect_);
  middle->addWidget(disconnect_);
  middle->addStretch();

  use_defaults_ = new QCheckBox(pm::MnemonicText("~Use default names"), this);
  pm::SetId(use_defaults_, kUseDefaultNames);
  QObject::connect(use_defaults_, &QCheckBox::clicked, this,
                   [](bool checked) { (void)StoreSetting32(kAutoLoginKey, checked ? 1 : 0); });
  auto* defaults = new QPushButton(pm::MnemonicText("D~efaults..."), this);
  pm::SetId(defaults, kDefaultsButton);
  // Push buttons in a QDialog are auto-default and would take Enter on getting the focus.
  // Switching that off here and for OK leaves the default to Connect and Disconnect.
  defaults->setAutoDefault(false);
  QObject::connect(defaults, &QPushButton::clicked, this, [this] { Defaults(); });

  auto* time = new QGroupBox(tr("Server time"), this);
  always_ = new QRadioButton(pm::MnemonicText("Al~ways Use"), time);
  pm::SetId(always_, kTimeAlways);
  never_ = new QRadioButton(pm::MnemonicText("Ne~ver Use"), time);
  pm::SetId(never_, kTimeNever);
  prompt_ = new QRadioButton(pm::MnemonicText("~Prompt"), time);
  pm::SetId(prompt_, kTimePrompt);
  auto* time_row = new QHBoxLayout(time);
  // The values are the options that SetTime takes, and the constructor reads them back by the same
  // mapping, so the three places must agree.
  const struct {
    QRadioButton* radio;
    uint16_t value;
  } kTimes[] = {{always_, 2}, {never_, 1}, {prompt_, 0}};
  for (const auto& each : kTimes) {
    time_row->addWidget(each.radio);
    each.radio->setAccessibleName(tr("Server time") + ' ' +
                                  pm::WithoutMnemonic(each.radio->text()));
    // kTimes is gone once BuildItems returns, so the handler captures a copy of the number and not
    // the loop's reference.
    const uint16_t value = each.value;
    QObject::connect(each.radio, &QRadioButton::clicked, this,
                     [value] { (void)StoreSetting16(kServerTimeKey, value); });
  }

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok =
      tools::AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", tools::kDidOk);
  ok->setAutoDefault(false);
  QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  tools::AddCancelHelp(this, buttons, kConnectDialog);

  auto* grid = new QGridLayout;
  grid->addWidget(available_label, 0, 0);
  grid->addWidget(connected_label, 0, 2);
  auto* left = new QVBoxLayout;
  left->addWidget(entry_);
  left->addWidget(available_);
  grid->addLayout(left, 1, 0);
  grid->addLayout(middle, 1, 1);
  grid->addWidget(connected_, 1, 2);
  auto* defaults_row = new QHBoxLayout;
  defaults_row->addWidget(use_defaults_);
  defaults_row->addStretch();
  defaults_row->addWidget(defaults);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(defaults_row);
  layout->addWidget(time);
  layout->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 64);
}

void ConnectDialog::Connect() {
  if (connecting_) return;
  connecting_ = true;
  std::string name = pm::ToPm(entry_->text().left(kNameMax).toUpper());
  tools::strrtrim(name);
  if (name.empty() || name == " ") {
    pm::WinAlarm(pm::Alarm::kWarning);
    entry_->setFocus();
    connecting_ = false;
    return;
  }
  const QString text = pm::FromPm(name);
  if (!connected_->findItems(text, Qt::MatchExactly).isEmpty()) {
    entry_->clear();
    connecting_ = false;
    return;
  }
  // A listed name brings the adapter stored with its row; a typed name that is not listed is tried
  // on any adapter.
  const QList<QListWidgetItem*> known = available_->findItems(text, Qt::MatchExactly);
  const uint16_t adapter = known.isEmpty()
                               ? nos::kAnyAdapter
                               : static_cast<uint16_t>(known.front()->data(Qt::UserRole).toUInt());
  // Login shows its own messages. When it fails, the entry and both lists stay as they are, so the
  // name can be corrected and tried again.
  if (Login(state_, this, nwiapi::kNetworkName, name, adapter)) {
    changed_ = true;
    // Taking the row can select a neighbour, which copies that name into entry_, so the field has
    // to be cleared after this step and not before.
    if (!known.isEmpty()) TakeRow(available_, available_->row(known.front()));
    entry_->clear();
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, adapter);
    connected_->addItem(item);
    // The sorted list decides where the item lands, so it is selected by pointer and not by row.
    connected_->setCurrentItem(item);
    (void)SetTime(this, "\\\\" + name + "\\",
                  static_cast<uint16_t>(QuerySetting(kServerTimeKey, kDefaultServerTime)));
    CheckPassword(state_, this, name);
  }
  connecting_ = false;
}

void ConnectDialog::Disconnect() {
  QListWidgetItem* item = connected_->currentItem();
  // An item can be current without being selected; requiring both keeps Disconnect from logging
  // out of a computer that is not highlighted.
  if (item == nullptr || !item->isSelected()) {
    pm::WinAlarm(pm::Alarm::kWarning);
    connected_->setFocus();
    return;
  }
  const std::string name = pm::ToPm(item->text());
  const std::string path = "\\\\" + name;
  if (const Status status = NOSLogout(path.c_str())) {
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(status),
                 tools::Msg(this, kLogoutFailed, static_cast<unsigned>(status)));
    return;
  }
  changed_ = true;
  // The replacement is built before TakeRow deletes item, since its text and adapter come from
  // there. Keeping the adapter lets a later Connect use the same one.
  auto* back = new QListWidgetItem(item->text());
  back->setData(Qt::UserRole, item->data(Qt::UserRole));
  TakeRow(connected_, connected_->row(item));
  available_->addItem(back);
}

void ConnectDialog::Defaults() {
  PasswordPrompt prompt;
  if (RunPasswordDialog(state_, this, prompt) != 1) return;
  // RunPasswordDialog stores only a name that is not blank, whereas this method writes the user
  // name in any case. Confirming an empty name therefore empties the stored one, and the next
  // prompt falls back on the machine name.
  const std::string user = prompt.user.substr(0, kUserNameMax);
  (void)NOSSetAutoLogin(user.c_str(), prompt.password.c_str(), nos::kAnyAdapter);
  (void)os2::PrfWriteProfileString(os2::kUserProfile, kProfileApp, kUserNameKey, user);
  // clear() drops the length but may leave the characters in memory, so the bytes are overwritten
  // first. In the other order size() would be 0 and nothing would be wiped.
  Wipe(MutableBytes(reinterpret_cast<uint8_t*>(prompt.password.data()), prompt.password.size()));
  prompt.password.clear();
}

}  // namespace

bool RunConnectDialog(Connections& state, QWidget* owner) {
  ConnectDialog dialog(state, owner);
  dialog.exec();
  return dialog.changed();
}

}  // namespace qm::connections
