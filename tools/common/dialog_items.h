#pragma once

#include <QWidget>
#include <cstdint>

// Dialog items by id (see platform/pm/ids.h).
namespace qm::tools {

// Enables and shows the item, or disables and hides it.
void ShowDlgItem(QWidget* dialog, uint32_t id, bool show);
void EnableDlgItem(QWidget* dialog, uint32_t id, bool enable);
// Whether the check box or radio button is set.
bool IsDlgItemSelected(QWidget* dialog, uint32_t id);
// Enables the spin button and reads its value, taking over what was typed; a typed text that the
// button rejects sounds the error alarm and gives 0.
int32_t QuerySpinValue(QWidget* dialog, uint32_t id);

}  // namespace qm::tools
