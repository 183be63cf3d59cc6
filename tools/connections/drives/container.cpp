#include "tools/connections/drives/container.h"

#include <QEvent>
#include <QKeyEvent>

#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/connections/drives/connection_icons.h"

namespace qm::connections {
namespace {

class ContainerKeys : public QObject {
 public:
  ContainerKeys(QListWidget* container, ConnectionsPage* page, QAbstractButton* use,
                QAbstractButton* unuse)
      : QObject(container), page_(page), use_(use), unuse_(unuse) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    switch (static_cast<const QKeyEvent*>(event)->key()) {
      case Qt::Key_Insert:
        use_->click();
        return true;
      case Qt::Key_Delete:
        unuse_->click();
        return true;
      case Qt::Key_F1:
        page_->Help();
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  ConnectionsPage* page_;
  QAbstractButton* use_;
  QAbstractButton* unuse_;
};

}  // namespace

QListWidget* MakeContainer(QWidget* page, uint32_t id, const QString& name) {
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
  return container;
}

QPushButton* PageButton(QWidget* page, uint32_t id, const char* text) {
  auto* button = new QPushButton(pm::MnemonicText(text), page);
  pm::SetId(button, id);
  button->setAutoDefault(false);
  return button;
}

void PressButtonsByKeys(QListWidget* container, ConnectionsPage* page, QAbstractButton* use,
                        QAbstractButton* unuse) {
  container->installEventFilter(new ContainerKeys(container, page, use, unuse));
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
