/*
 * Reads and changes dialog controls through their ids, looking the item up on each call and
 * keeping no state. When no item of the wanted type is found, the setters do nothing and the
 * readers give false or 0.
 */
#include "tools/common/dialog_items.h"

#include <QAbstractButton>
#include <QSpinBox>

#include "platform/pm/alarm.h"
#include "platform/pm/controls.h"
#include "platform/pm/ids.h"

namespace qm::tools {

void ShowDlgItem(QWidget* dialog, uint32_t id, bool show) {
  if (auto* item = pm::Item<QWidget>(dialog, id)) {
    item->setEnabled(show);
    item->setVisible(show);
  }
}

void EnableDlgItem(QWidget* dialog, uint32_t id, bool enable) {
  if (auto* item = pm::Item<QWidget>(dialog, id)) item->setEnabled(enable);
}

bool IsDlgItemSelected(QWidget* dialog, uint32_t id) {
  const auto* button = pm::Item<QAbstractButton>(dialog, id);
  return button != nullptr && button->isChecked();
}

int32_t QuerySpinValue(QWidget* dialog, uint32_t id) {
  auto* spin = pm::Item<QSpinBox>(dialog, id);
  if (spin == nullptr) return 0;
  spin->setEnabled(true);
  const auto* ours = qobject_cast<pm::SpinButton*>(spin);
  // A pm::SpinButton has its own test of the typed text; a plain QSpinBox is asked through Qt.
  const bool accepted = ours != nullptr ? ours->TextAccepted() : spin->hasAcceptableInput();
  if (!accepted) {
    pm::WinAlarm(pm::Alarm::kError);
    return 0;
  }
  // Commits the typed text first, as value() may still hold the earlier number.
  spin->interpretText();
  return spin->value();
}

}  // namespace qm::tools
