#include "tools/connections/drives/container.h"

#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/connections/drives/connection_icons.h"

namespace qm::connections {

QListWidget* MakeContainer(QWidget* page, uint32_t id, const QString& name, QObject* filter) {
  auto* container = new QListWidget(page);
  pm::SetId(container, id);
  container->setAccessibleName(name);
  container->setSelectionMode(QAbstractItemView::SingleSelection);
  container->setEditTriggers(QAbstractItemView::NoEditTriggers);
  container->setViewMode(QListView::ListMode);
  container->setFlow(QListView::TopToBottom);
  container->setWrapping(true);
  container->setResizeMode(QListView::Adjust);
  container->setMovement(QListView::Static);
  container->setUniformItemSizes(false);
  container->setWordWrap(false);
  container->setSpacing(2);
  container->installEventFilter(filter);
  return container;
}

void SetContainerView(QListWidget* container, int16_t icon_size) {
  switch (icon_size) {
    case 0:
      container->setIconSize(QSize(0, 0));
      break;
    case 1:
      container->setIconSize(QSize(16, 16));
      break;
    default:
      container->setIconSize(QSize(32, 32));
      break;
  }
}

void UpdateRecord(QListWidgetItem* record, const std::string& title, uint16_t icon,
                  int16_t icon_size) {
  // Titles come partly from servers: plain text, as the list shows every item.
  record->setText(pm::FromPm(title));
  record->setIcon(icon_size != 0 && icon != 0 ? ConnectionIcon(icon) : QIcon());
}

QListWidgetItem* InsertRecord(QListWidget* container, const std::string& title, uint16_t icon,
                              int16_t icon_size) {
  auto* record = new QListWidgetItem;
  UpdateRecord(record, title, icon, icon_size);
  const int row = container->count();
  container->insertItem(row, record);
  if (container->item(row) != record) {
    delete record;
    return nullptr;
  }
  return record;
}

int SelectedRow(const QListWidget* container) {
  const QListWidgetItem* current = container->currentItem();
  if (current == nullptr || !current->isSelected()) return -1;
  return container->row(current);
}

}  // namespace qm::connections
