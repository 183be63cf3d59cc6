#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

class QLineEdit;

// Pieces that the tools' dialogs share: buttons that keep their ids and the object names that
// tests press, the help button, the text of a field and the wait pointer.
namespace qm::tools {

// The OK button of every dialog.
constexpr uint32_t kDidOk = 1;

// A push button in the box with the id and object name ("ok", "cancel", "help", ...).
QPushButton* AddButton(QDialogButtonBox* box, std::string_view text,
                       QDialogButtonBox::ButtonRole role, const char* object_name, uint32_t id = 0);
// The usual Cancel and Help of a dialog; Help (and F1) shows the dialog's panel (its id with the
// lowest bit cleared) and Cancel rejects.
void AddCancelHelp(QDialog* dialog, QDialogButtonBox* box, uint32_t dialog_id);

// OK (the default button, id 1, which the dialog connects itself), Cancel and Help.
QDialogButtonBox* OkCancelHelp(QDialog* dialog, uint32_t dialog_id);

// The clear text of a field, in the process's code page.
std::string FieldText(const QLineEdit* field);

// Shows the wait pointer while it lives.
class WaitPointer {
 public:
  WaitPointer();
  ~WaitPointer();
  WaitPointer(const WaitPointer&) = delete;
  WaitPointer& operator=(const WaitPointer&) = delete;
};

}  // namespace qm::tools
