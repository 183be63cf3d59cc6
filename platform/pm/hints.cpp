#include "platform/pm/hints.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "platform/pm/ids.h"

namespace qm::pm {
namespace {

// The id of an item of a menu or menu bar under the position: its action's, else that of the
// pull-down it opens.
uint32_t MenuItemId(QWidget* widget, QPoint global_position) {
  QAction* action = nullptr;
  if (auto* menu = qobject_cast<QMenu*>(widget)) {
    action = menu->actionAt(menu->mapFromGlobal(global_position));
  } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
    action = bar->actionAt(bar->mapFromGlobal(global_position));
  } else {
    return 0;
  }
  if (action == nullptr) return IdOf(widget);
  if (const uint32_t id = IdOf(action)) return id;
  return action->menu() != nullptr ? IdOf(action->menu()) : 0;
}

}  // namespace

uint32_t HintIdAt(QPoint global_position) {
  // An open menu takes the pointer: only it and its owners' menus are under it.
  QWidget* widget = QApplication::widgetAt(global_position);
  if (widget == nullptr) return 0;
  if (qobject_cast<QMenu*>(widget) != nullptr || qobject_cast<QMenuBar*>(widget) != nullptr) {
    return MenuItemId(widget, global_position);
  }
  for (const QObject* object = widget; object != nullptr; object = object->parent()) {
    if (const uint32_t id = IdOf(object)) return id;
  }
  return 0;
}

}  // namespace qm::pm
