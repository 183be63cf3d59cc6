/*
 * Gives the printer dialogs their common frame and the rule by which they close. A derived
 * constructor makes its controls, with MakeSpin() for numbers, and calls AddButtons() on its
 * layout. From then on OK runs the derived Store(), which can use SpinTextsAccepted() to refuse
 * bad input before it changes anything. The dialog ends with 1 only after Store() returned true,
 * and with 0 on Cancel, so callers can compare exec() with 1.
 */
#include "tools/netadmin/printers/dialog_frame.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "platform/pm/controls.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"

namespace qm::netadmin {

PrinterDialog::PrinterDialog(QWidget* owner, uint32_t dialog_id, std::string_view title,
                             std::string_view resource_name)
    : QDialog(owner), dialog_id_(dialog_id) {
  pm::SetId(this, dialog_id);
  setWindowTitle(pm::FromPm(title) + " (" + pm::FromPm(resource_name) + ")");
  setModal(true);
}

void PrinterDialog::AddButtons(QBoxLayout* layout) {
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
  ok->setObjectName("ok");
  cancel->setObjectName("cancel");
  help->setObjectName("help");
  ok->setDefault(true);
  // Help opens the panel; it must not end the dialog.
  help->setAutoDefault(false);
  // The button's own click is handled and the box's accepted signal stays unconnected, so a
  // refused Store() leaves the dialog open with the typed values. Store() is pure virtual here;
  // running it on a click means the derived object is complete by then.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (Store()) done(1);
  });
  connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
  connect(help, &QPushButton::clicked, this, &PrinterDialog::ShowHelp);
  layout->addWidget(buttons);
}

pm::SpinButton* PrinterDialog::MakeSpin(uint32_t id, int maximum, int value, QLabel* label) {
  auto* spin = new pm::SpinButton(this);
  pm::SetId(spin, id);
  // The range comes before the value because a spin box clamps a value to the range it has at that
  // moment. A stored value above `maximum` therefore shows as `maximum`.
  spin->setRange(0, maximum);
  spin->setValue(value);
  if (label != nullptr) {
    label->setBuddy(spin);
    // Drops the mnemonic mark and the colon: "&Tab Width:" is announced as "Tab Width".
    spin->setAccessibleName(label->text().remove('&').remove(':'));
  }
  return spin;
}

bool PrinterDialog::SpinTextsAccepted(std::initializer_list<uint32_t> ids) {
  for (const uint32_t id : ids) {
    auto* spin = pm::Item<pm::SpinButton>(this, id);
    // An id without a spin button in this dialog counts as accepted. The loop ends at the first
    // refused text, so the order of `ids` decides which field gets the focus.
    if (spin == nullptr || spin->TextAccepted()) continue;
    (void)tools::QuerySpinValue(this, id);
    spin->setFocus();
    spin->selectAll();
    return false;
  }
  return true;
}

void PrinterDialog::keyPressEvent(QKeyEvent* event) {
  // F1 is used up here; other keys, Escape and Enter among them, keep their usual QDialog
  // handling.
  if (event->key() == Qt::Key_F1) {
    ShowHelp();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Clearing the lowest bit lets an odd dialog id share the panel of the even id below it: 2401
// opens 2400, and 2400 stays 2400.
void PrinterDialog::ShowHelp() { pm::ShowHelpPanel(this, dialog_id_ & ~1U); }

}  // namespace qm::netadmin
