#include "platform/pm/hints.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "platform/pm/ids.h"

namespace qm::pm {
namespace {

// The id of the item of a menu or menu bar under the position: its action's, else that of the
// pull-down that it opens; 0 when it has neither.
uint32_t MenuItemId(QWidget* widget, QPoint global_position) {
  QAction* action = nullptr;
  if (auto* menu = qobject_cast<QMenu*>(widget)) {
    action = menu->actionAt(menu->mapFromGlobal(global_position));
  } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
    action = bar->actionAt(bar->mapFromGlobal(global_position));
  }
  if (action == nullptr) return 0;
  if (const uint32_t id = IdOf(action)) return id;
  return action->menu() != nullptr ? IdOf(action->menu()) : 0;
}

}  // namespace

uint32_t HintIdAt(QPoint global_position) {
  QWidget* widget = QApplication::widgetAt(global_position);
  if (widget == nullptr) return 0;
  if (const uint32_t id = MenuItemId(widget, global_position)) return id;
  // Else the window's, or that of the nearest window around it that has one (a pull-down's
  // for its items without an id).
  for (const QObject* object = widget; object != nullptr; object = object->parent()) {
    if (const uint32_t id = IdOf(object)) return id;
  }
  return 0;
}

}  // namespace qm::pm
