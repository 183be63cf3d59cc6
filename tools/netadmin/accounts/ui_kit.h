#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <string_view>

#include "platform/pm/ids.h"

// What the account and group windows share: texts from the string table, items with ids, and
// the frame of their modal dialogs.
namespace qm::netadmin {

// The entry as a label: "~" marks the mnemonic.
QString PmLabel(uint16_t id);
// The entry as plain text, mnemonic marks dropped.
QString PmPlain(uint16_t id);

// Puts the caret at `position` of the field, with nothing selected, once the field has the
// focus (gaining it may select the whole text).
void PlaceCaret(QLineEdit* field, int position);

template <typename T>
T* Tagged(T* item, uint32_t id) {
  pm::SetId(item, id);
  return item;
}

// A modal dialog of the pages: it carries its id, and its help panel is the id with the lowest
// bit cleared.
class PageDialog : public QDialog {
  Q_OBJECT

 public:
  PageDialog(QWidget* owner, uint32_t id, const QString& title);
  ~PageDialog() override;

  uint32_t id() const { return id_; }

 protected:
  // OK (object name "ok"), with Cancel and Help when asked for. OK calls accept(), which the
  // dialogs override to check their fields.
  QDialogButtonBox* MakeButtons(bool cancel = true);

 private:
  uint32_t id_;
};

}  // namespace qm::netadmin
