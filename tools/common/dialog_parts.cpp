/*
 * Supplies the button row, the help wiring and the wait pointer that dialogs share. OkCancelHelp
 * builds its row through AddButton and AddCancelHelp; Cancel, Help and F1 come connected, while OK
 * is left to the caller, who can find it by kDidOk.
 */
#include "tools/common/dialog_parts.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QShortcut>

#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"

namespace qm::tools {

QPushButton* AddButton(QDialogButtonBox* box, std::string_view text,
                       QDialogButtonBox::ButtonRole role, const char* object_name, uint32_t id) {
  QPushButton* button = box->addButton(pm::MnemonicText(text), role);
  // Id 0 means that none is set, as for Cancel and Help here.
  if (id != 0) pm::SetId(button, id);
  button->setObjectName(QString::fromLatin1(object_name));
  return button;
}

void AddCancelHelp(QDialog* dialog, QDialogButtonBox* box, uint32_t dialog_id) {
  QPushButton* cancel = AddButton(box, "Cancel", QDialogButtonBox::RejectRole, "cancel");
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QPushButton* help = AddButton(box, "Help", QDialogButtonBox::HelpRole, "help");
  // Push buttons in a QDialog are auto-default, so Enter with the focus on Help would otherwise
  // press Help.
  help->setAutoDefault(false);
  // Ids 3800 and 3801 both lead to panel 3800.
  const auto show = [dialog, dialog_id] { pm::ShowHelpPanel(dialog, dialog_id & ~1U); };
  QObject::connect(help, &QPushButton::clicked, dialog, show);
  // F1 anywhere in the dialog, as on the notebook's pages.
  auto* key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
  QObject::connect(key, &QShortcut::activated, dialog, show);
}

QDialogButtonBox* OkCancelHelp(QDialog* dialog, uint32_t dialog_id) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok = AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", kDidOk);
  ok->setDefault(true);
  AddCancelHelp(dialog, buttons, dialog_id);
  return buttons;
}

std::string FieldText(const QLineEdit* field) { return pm::ToPm(field->text()); }

// Qt stacks override cursors, so these objects may nest; each destructor takes off one.
WaitPointer::WaitPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitPointer::~WaitPointer() { QApplication::restoreOverrideCursor(); }

}  // namespace qm::tools
