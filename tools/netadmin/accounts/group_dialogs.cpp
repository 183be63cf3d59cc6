#include "tools/netadmin/accounts/group_dialogs.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/text.h"
#include "platform/pm/alarm.h"
#include "platform/pm/text.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/store/group_names.h"

namespace qm::netadmin {
namespace {

constexpr char kLogSource[] = "GRPPM.C";

constexpr uint32_t kNameField = 322, kDescriptionField = 324;
constexpr uint32_t kAddNames = 1920, kRemoveNames = 1921;
constexpr uint32_t kAvailableList = 1922, kCurrentList = 1923;
constexpr uint16_t kTitleAdd = 9950, kTitleModify = 9951, kTitlePaste = 9952;
constexpr uint16_t kMsgAliasWrite = 10039, kMsgTooManyGroups = 10040, kMsgRemoveItem = 10041;
constexpr uint16_t kMsgGroupExists = 10042, kMsgBadGroupName = 10044;

constexpr int kIndexRole = Qt::UserRole;

uint16_t TitleOf(dpGrpMaint::Mode mode) {
  switch (mode) {
    case dpGrpMaint::Mode::kAdd:
      return kTitleAdd;
    case dpGrpMaint::Mode::kModify:
      return kTitleModify;
    default:
      return kTitlePaste;
  }
}

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

dpGrpMaint::dpGrpMaint(QWidget* owner, Mode mode, const AclGroupRecord& group,
                       const AclGroupTable& table)
    : PageDialog(owner, 302, PmPlain(TitleOf(mode))), mode_(mode), group_(group), table_(table) {
  name_ = Tagged(new QLineEdit(this), kNameField);
  name_->setMaxLength(16);
  tools::InstallUsrEntryFilter(name_);
  name_->setText(pm::FromPm(group_.name.view()));
  name_->setAccessibleName(tr("Group name"));
  description_ = Tagged(new QLineEdit(this), kDescriptionField);
  description_->setMaxLength(32);
  description_->setText(pm::FromPm(group_.description.view()));
  description_->setAccessibleName(tr("Description"));
  auto* form = new QFormLayout;
  form->addRow(tr("&Name:"), name_);
  form->addRow(tr("&Description:"), description_);
  description_->setMinimumWidth(description_->fontMetrics().averageCharWidth() * 34);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(MakeButtons());
  switch (mode_) {
    case Mode::kAdd:
      name_->setFocus();
      break;
    case Mode::kModify:
      name_->setEnabled(false);
      description_->setFocus();
      break;
    case Mode::kPaste:
      description_->setEnabled(false);
      name_->setFocus();
      PlaceCaret(name_, static_cast<int>(name_->text().size()));
      break;
  }
}

void dpGrpMaint::accept() {
  if (mode_ != Mode::kModify) {
    std::string name(TrimRight(ToUpper(pm::ToPm(name_->text()))));
    name_->setText(pm::FromPm(name));
    if (name.empty()) {
      tools::Msg(this, kMsgBadGroupName);
      name_->setFocus();
      return;
    }
    if (name.size() > 16) name.resize(16);
    // A paste asks whether to replace the group of that name, so only Add refuses it here.
    if (mode_ == Mode::kAdd &&
        std::any_of(table_.begin(), table_.end(), [&](const AclGroupRecord& record) {
          return !record.IsFree() && record.name.view() == name;
        })) {
      tools::Msg(this, kMsgGroupExists);
      name_->setFocus();
      return;
    }
    group_.name.Assign(name);
  }
  if (mode_ != Mode::kPaste) group_.description.Assign(pm::ToPm(description_->text()));
  PageDialog::accept();
}

// ---------------------------------------------------------------------------------------------

dpGrpStat::dpGrpStat(QWidget* owner, const AclGroupRecord& group, size_t members)
    : PageDialog(owner, 304, tr("ACL Group Details")) {
  auto* form = new QFormLayout;
  const struct {
    uint32_t id;
    QString label;
    QString value;
  } lines[] = {
      {1925, tr("Group Name:"), pm::FromPm(group.name.view())},
      {1926, tr("Description:"), pm::FromPm(group.description.view())},
      {1927, tr("# Members:"), QString::number(members)},
  };
  for (const auto& line : lines) {
    auto* value = Tagged(PlainLabel(line.value, this), line.id);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(PlainLabel(line.label, this), value);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(MakeButtons(/*cancel=*/false));
}

// ---------------------------------------------------------------------------------------------

dpGrpMembers::dpGrpMembers(QWidget* owner, std::string control_dir, std::string group,
                           const std::vector<AccountNode>& accounts)
    : PageDialog(owner, 303, tr("ACL Group Members - %1").arg(pm::FromPm(group))),
      control_dir_(std::move(control_dir)),
      group_(std::move(group)),
      accounts_(accounts) {
  available_ = Tagged(new QListWidget(this), kAvailableList);
  current_ = Tagged(new QListWidget(this), kCurrentList);
  for (QListWidget* list : {available_, current_}) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSortingEnabled(true);
    // Room for a name of 16 capitals.
    list->setMinimumSize(
        list->fontMetrics().horizontalAdvance(QStringLiteral("WMWMWMWMWMWMWMWM")) + 24,
        list->fontMetrics().lineSpacing() * 8);
  }
  available_->setAccessibleName(tr("Available accounts"));
  current_->setAccessibleName(tr("Current accounts"));
  for (const AccountNode& node : accounts_) {
    if (node.account.IsFree()) continue;
    auto* item = new QListWidgetItem(pm::FromPm(node.account.UA_name.view()));
    item->setData(kIndexRole, node.index);
    (HasGroupName(node.alias, group_) ? current_ : available_)->addItem(item);
  }
  auto* add = Tagged(new QPushButton(tr(">> &Add"), this), kAddNames);
  auto* remove = Tagged(new QPushButton(tr("&Remove <<"), this), kRemoveNames);
  for (QPushButton* button : {add, remove}) button->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, [this] { Move(available_, current_); });
  connect(remove, &QPushButton::clicked, this, [this] { Move(current_, available_); });
  connect(available_, &QListWidget::itemDoubleClicked, this,
          [this] { Move(available_, current_); });
  connect(current_, &QListWidget::itemDoubleClicked, this, [this] { Move(current_, available_); });

  auto* left_label = new QLabel(tr("A&vailable Accounts:"), this);
  left_label->setBuddy(available_);
  auto* right_label = new QLabel(tr("C&urrent Accounts:"), this);
  right_label->setBuddy(current_);
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  auto* grid = new QGridLayout;
  grid->addWidget(left_label, 0, 0);
  grid->addWidget(right_label, 0, 2);
  grid->addWidget(available_, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(current_, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(MakeButtons());
}

void dpGrpMembers::Move(QListWidget* from, QListWidget* to) {
  const QList<QListWidgetItem*> chosen = from->selectedItems();
  if (chosen.isEmpty()) return pm::WinAlarm(pm::Alarm::kWarning);
  for (QListWidgetItem* item : chosen) to->addItem(from->takeItem(from->row(item)));
}

void dpGrpMembers::accept() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto node_of = [this](const QListWidgetItem* item) -> const AccountNode* {
    const uint32_t index = item->data(kIndexRole).toUInt();
    for (const AccountNode& node : accounts_) {
      if (node.index == index) return &node;
    }
    return nullptr;
  };
  const auto fail = [this](uint16_t message, Status status) {
    QApplication::restoreOverrideCursor();
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(status), "Alias file write failure");
    tools::Msg(this, message, static_cast<unsigned>(status));
    PageDialog::reject();
  };
  for (int i = 0; i < available_->count(); ++i) {
    const AccountNode* node = node_of(available_->item(i));
    if (node == nullptr || !HasGroupName(node->alias, group_)) continue;
    AliasRecord alias = node->alias;
    if (!RemoveGroupName(alias, group_)) return fail(kMsgRemoveItem, NO_ERROR);
    if (Status status = WriteAlias(control_dir_, node->index, alias)) {
      return fail(kMsgAliasWrite, status);
    }
    changed_ = true;
  }
  bool told = false;
  for (int i = 0; i < current_->count(); ++i) {
    const AccountNode* node = node_of(current_->item(i));
    if (node == nullptr || HasGroupName(node->alias, group_)) continue;
    AliasRecord alias = node->alias;
    if (alias.Add(group_) != NO_ERROR) {
      if (!told) {
        QApplication::restoreOverrideCursor();
        tools::Msg(this, kMsgTooManyGroups);
        QApplication::setOverrideCursor(Qt::WaitCursor);
      }
      told = true;
      continue;
    }
    if (Status status = WriteAlias(control_dir_, node->index, alias)) {
      return fail(kMsgAliasWrite, status);
    }
    changed_ = true;
  }
  QApplication::restoreOverrideCursor();
  PageDialog::accept();
}

}  // namespace qm::netadmin
