// The server's security options: the identification broadcast, accounts, access lists and the
// control directory's password on the first page; the servers that check logins on the second.
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/msg.h"
#include "tools/netadmin/app/ctrl_dir_password.h"
#include "tools/netadmin/config/account_servers.h"
#include "tools/netadmin/config/config_page.h"
#include "tools/netadmin/store/ctrl_dir_password.h"

namespace qm::netadmin {
namespace {

constexpr uint16_t kMsgAdapter = 9930;
constexpr uint16_t kMsgAnyAdapter = 9931;
constexpr uint16_t kMsgInvalidServerName = 10013;
constexpr uint16_t kMsgServerListed = 10014;

}  // namespace

class dpSecurity1 : public ConfigPage {
 public:
  dpSecurity1(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : ConfigPage(admin, dialog_id, parent) {
    SetUndoFields({QM_CONFIG_FIELD(no_identification_broadcast), QM_CONFIG_FIELD(login_accounts),
                   QM_CONFIG_FIELD(acl_checking), QM_CONFIG_FIELD(file_acls),
                   QM_CONFIG_FIELD(group_acls)});
    auto* content = new QVBoxLayout;
    // The record holds the opposite: 1 when the server does not announce itself.
    broadcast_ = MakeCheck(1010, "~Broadcast Server ID to all Network Users", [this](bool on) {
      record().no_identification_broadcast = on ? 0 : 1;
      WriteRecord();
    });
    content->addWidget(broadcast_);
    accounts_ = MakeOption(1011, "~Use Login Accounts", &ServerConfigRecord::login_accounts);
    content->addWidget(accounts_);

    auto* acl = new QVBoxLayout;
    acl_checking_ = MakeCheck(1013, "E~nabled", [this](bool on) {
      record().acl_checking = on ? 1 : 0;
      EnableAclKinds(on);
      WriteRecord();
    });
    file_acls_ = MakeOption(1014, "F~ile-Level", &ServerConfigRecord::file_acls);
    group_acls_ = MakeOption(1015, "~Group-Level", &ServerConfigRecord::group_acls);
    acl->addWidget(acl_checking_);
    auto* kinds = new QHBoxLayout;
    kinds->addSpacing(acl_checking_->style()->pixelMetric(QStyle::PM_IndicatorWidth));
    kinds->addWidget(file_acls_);
    kinds->addWidget(group_acls_);
    kinds->addStretch(1);
    acl->addLayout(kinds);
    content->addWidget(MakeGroup("Access Control List Checking", acl));

    auto* password = new QHBoxLayout;
    password_ = MakeCheck(1016, "En~abled", [this](bool on) { SwitchPassword(on); });
    change_ = MakeButton(1018, "~Change...", [this] { ChangePassword(); });
    password->addWidget(password_);
    password->addStretch(1);
    password->addWidget(change_);
    content->addWidget(MakeGroup("Control Directory Password", password));
    SetContent(content);
  }

 protected:
  void Load() override {
    const ServerConfigRecord& config = record();
    broadcast_->setChecked(config.no_identification_broadcast == 0);
    accounts_->setChecked(config.login_accounts != 0);
    acl_checking_->setChecked(config.acl_checking != 0);
    file_acls_->setChecked(config.file_acls != 0);
    group_acls_->setChecked(config.group_acls != 0);
    EnableAclKinds(config.acl_checking != 0);
    ShowPassword();
  }

 private:
  void EnableAclKinds(bool on) {
    file_acls_->setEnabled(on);
    group_acls_->setEnabled(on);
  }

  // The password is the control directory's, not the record's: it is not part of Undo.
  void ShowPassword() {
    const bool protected_now = IsProtected();
    password_->setChecked(protected_now);
    change_->setEnabled(protected_now);
  }
  bool IsProtected() const;
  void SwitchPassword(bool on);
  void ChangePassword();

  QCheckBox* broadcast_ = nullptr;
  QCheckBox* accounts_ = nullptr;
  QCheckBox* acl_checking_ = nullptr;
  QCheckBox* file_acls_ = nullptr;
  QCheckBox* group_acls_ = nullptr;
  QCheckBox* password_ = nullptr;
  QPushButton* change_ = nullptr;
};
QM_NOTEBOOK_PAGE(dpSecurity1);

bool dpSecurity1::IsProtected() const {
  return admin().has_control_dir() && IsCtrlDirProtected(admin().control_dir());
}

// Each operation says itself why it failed; the box then shows the password as it still is.
void dpSecurity1::SwitchPassword(bool on) {
  if (on) {
    (void)EnableCtrlDirPassword(this, admin());
  } else {
    (void)DisableCtrlDirPassword(this, admin());
  }
  ShowPassword();
}

void dpSecurity1::ChangePassword() {
  (void)ChangeCtrlDirPassword(this, admin());
  ShowPassword();
}

class dpSecurity2 : public ConfigPage {
 public:
  dpSecurity2(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : ConfigPage(admin, dialog_id, parent) {
    SetUndoFields({QM_CONFIG_FIELD(account_servers)});
    auto* grid = new QGridLayout;
    name_ = new QComboBox(this);
    pm::SetId(name_, 1022);
    name_->setEditable(true);
    name_->setInsertPolicy(QComboBox::NoInsert);
    name_->lineEdit()->setMaxLength(static_cast<int>(AccountServerEntry{}.name.capacity()));
    GivePageKeys(name_);
    adapter_ = MakeSpin(1024, 0, kAnyAdapter, {});
    grid->addWidget(MakeLabel(0, "~Server Name:", name_), 0, 0);
    grid->addWidget(name_, 1, 0);
    grid->addWidget(MakeLabel(0, "A~dapter:", adapter_), 0, 1);
    grid->addWidget(adapter_, 1, 1);

    list_ = new QListWidget(this);
    pm::SetId(list_, 1020);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    GivePageKeys(list_);
    grid->addWidget(MakeLabel(0, "Re~mote Servers:", list_), 2, 0, 1, 2);
    grid->addWidget(list_, 3, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeButton(1026, "~Add", [this] { Add(); }));
    buttons->addWidget(MakeButton(1028, "~Remove", [this] { Remove(); }));
    buttons->addStretch(1);
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(3, 1);
    SetContent(grid);
  }

 protected:
  void Load() override {
    SetSpin(adapter_, kAnyAdapter);
    Fill(std::nullopt);
  }

 private:
  AccountServerList& servers() { return record().account_servers; }

  void Fill(std::optional<size_t> selected) {
    list_->clear();
    const size_t used = CountAccountServers(servers());
    for (size_t i = 0; i < used; ++i) {
      const AccountServerEntry& entry = servers()[i];
      std::string line(entry.name.trimmed());
      line += entry.adapter == kAnyAdapter
                  ? tools::Msg(nullptr, kMsgAnyAdapter)
                  : tools::Msg(nullptr, kMsgAdapter, unsigned{entry.adapter});
      list_->addItem(pm::FromPm(line));
    }
    if (selected && *selected < used) list_->setCurrentRow(static_cast<int>(*selected));
  }

  std::optional<size_t> Selected() const {
    const int row = list_->currentRow();
    if (row < 0 || !list_->item(row)->isSelected()) return std::nullopt;
    return static_cast<size_t>(row);
  }

  void Add() {
    if (CountAccountServers(servers()) == servers().size()) {
      pm::WinAlarm(pm::Alarm::kError);
      return;
    }
    const std::optional<std::string> name = AccountServerName(pm::ToPm(name_->currentText()));
    if (!name) {
      pm::WinAlarm(pm::Alarm::kError);
      tools::Msg(this, kMsgInvalidServerName);
      return;
    }
    const std::optional<int> adapter = SpinValue(adapter_);
    if (!adapter) return;
    size_t index = 0;
    switch (
        AddAccountServer(servers(), *name, static_cast<uint8_t>(*adapter), Selected(), &index)) {
      case AddServerResult::kFull:
        pm::WinAlarm(pm::Alarm::kError);
        return;
      case AddServerResult::kAlreadyListed:
        pm::WinAlarm(pm::Alarm::kError);
        tools::Msg(this, kMsgServerListed);
        return;
      case AddServerResult::kAdded:
        break;
    }
    Fill(index);
    WriteRecord();
  }

  void Remove() {
    const std::optional<size_t> selected = Selected();
    if (!selected) {
      pm::WinAlarm(pm::Alarm::kError);
      return;
    }
    RemoveAccountServer(servers(), *selected);
    const size_t used = CountAccountServers(servers());
    Fill(used == 0 ? std::nullopt : std::optional<size_t>(std::min(*selected, used - 1)));
    WriteRecord();
  }

  QComboBox* name_ = nullptr;
  pm::SpinButton* adapter_ = nullptr;
  QListWidget* list_ = nullptr;
};
QM_NOTEBOOK_PAGE(dpSecurity2);

}  // namespace qm::netadmin
