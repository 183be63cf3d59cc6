/*
 * Shows the icons of one resource group and writes the chosen one into the item's description. The
 * constructor derives the group from the resource class and gives each list entry its icon id as
 * data; OnOk reads that id back. ChooseResourceIcon() runs the dialog and reports whether an icon
 * was stored.
 */
#include "tools/netadmin/resources/icon_chooser.h"

#include <QVBoxLayout>

#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "tools/common/error_log.h"
#include "tools/netadmin/resources/resource_dialog.h"
#include "tools/netadmin/resources/resource_icons.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin {

namespace {

constexpr uint32_t kIconList = 3510;
constexpr int kRoleIconId = Qt::UserRole;

}  // namespace

dpModIconDlgProc::dpModIconDlgProc(QWidget* owner, Admin& admin, ResourceItem& item)
    : QDialog(owner), item_(item) {
  pm::SetId(this, kId);
  setWindowTitle(tr("Icon"));
  icons_ = new QListWidget(this);
  pm::SetId(icons_, kIconList);
  icons_->setAccessibleName(tr("Icons"));
  icons_->setViewMode(QListView::IconMode);
  icons_->setIconSize(QSize(32, 32));
  icons_->setGridSize(QSize(56, 60));
  icons_->setResizeMode(QListView::Adjust);
  icons_->setMovement(QListView::Static);
  icons_->setSelectionMode(QAbstractItemView::SingleSelection);
  icons_->setMinimumSize(5 * 56 + 8, 3 * 60 + 8);

  // Unclassified devices and unknown classes have no icons of their own to choose from.
  if (item.resource_class == kClassUnclassified || item.resource_class > kClassQueue) {
    // The list stays empty and group_ stays 0. The dialog still opens, but OnOk finds no current
    // entry and does not accept.
    tools::erLog("RESCEDIT.C", 2254, 0, "Invalid Resource Type.");
  } else {
    group_ = IconGroupOf(item.resource_class);
    const uint16_t first = FirstIconId(group_);
    const uint16_t current = ItemIconId(item);
    // The ids of a group are consecutive, and letters follow the position: i = 2 gives first + 2
    // and the letter C.
    for (uint16_t i = 0; i < IconGroupSize(group_); ++i) {
      const uint16_t id = first + i;
      const QChar letter(static_cast<char16_t>(u'A' + i));
      auto* entry = new QListWidgetItem(ResourceIcon(id), letter, icons_);
      entry->setData(kRoleIconId, id);
      entry->setToolTip(tr("Icon %1").arg(letter));
      if (id == current) icons_->setCurrentItem(entry);
    }
    // If the item's present icon is not in this group, the first one is selected, so that OK has
    // something to take.
    if (icons_->currentItem() == nullptr && icons_->count() > 0) icons_->setCurrentRow(0);
  }
  // Activating an icon, by a double click for example, works like OK.
  connect(icons_, &QListWidget::itemActivated, this, [this] { OnOk(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(icons_, 1);
  layout->addLayout(MakeDialogButtons(this, kId, admin));
  connect(pm::Item<QPushButton>(this, kDidOk), &QPushButton::clicked, this, [this] { OnOk(); });
}

void dpModIconDlgProc::OnOk() {
  const QListWidgetItem* selected = icons_->currentItem();
  // The current entry need not be selected, as a selection can be cleared while the entry stays
  // current. Such a state gives a warning sound and keeps the dialog open.
  if (selected == nullptr || !selected->isSelected()) {
    pm::WinAlarm(pm::Alarm::kWarning);
    return;
  }
  SetDescriptionIcon(item_.header.description, group_,
                     static_cast<uint16_t>(selected->data(kRoleIconId).toUInt()));
  accept();
}

bool ChooseResourceIcon(QWidget* owner, Admin& admin, ResourceItem& item) {
  // The chooser lives just for this call; the result reaches the caller through item.
  dpModIconDlgProc chooser(owner, admin, item);
  return chooser.exec() == QDialog::Accepted;
}

}  // namespace qm::netadmin
