#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <cstdint>

#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/store/resource_header.h"

// What the dialogs of a resource share: texts from the string table, buttons by id, the
// description field and the icon with its chooser.
namespace qm::netadmin {

constexpr uint32_t kDidOk = 1;
constexpr uint32_t kDidCancel = 2;
constexpr uint32_t kDidHelp = 9981;

QPushButton* MakeButton(QWidget* parent, uint32_t id, const char* text);
QLabel* MakeLabel(QWidget* parent, uint32_t id, const char* text, QWidget* buddy);
QLineEdit* MakeField(QWidget* parent, uint32_t id, int limit, const QString& accessible_name);

// "OK", "Cancel" and "Help" at the bottom right of a dialog; OK is the default button.
QHBoxLayout* MakeDialogButtons(QDialog* dialog, uint32_t help_panel, const Admin& admin);

// The text of a field in the process's code page, with its trailing blanks removed.
std::string FieldText(const QLineEdit* field);
// Upper case through the country's case table.
std::string CountryUpper(std::string text);

// A modify dialog of a resource. It edits the item, which the caller gave it as a copy.
class ResourceDialog : public QDialog {
  Q_OBJECT

 public:
  ResourceDialog(QWidget* owner, Admin& admin, ResourceItem& item, uint32_t dialog_id,
                 const char* title);

  uint32_t dialog_id() const { return dialog_id_; }

 protected:
  // The description field (64 characters), showing the description's text part.
  QLineEdit* MakeDescriptionField(uint32_t id);
  // The item's icon and its "Find..." button, which opens the icon chooser.
  QWidget* MakeIconRow(uint32_t icon_id, uint32_t find_id);
  void ShowResourceIcon();
  // Takes the description field into the item, keeping its icon tag (the group's first icon
  // when it has none).
  void StoreDescriptionField();
  // "OK", "Cancel" and "Help"; OK calls OnOk.
  QHBoxLayout* MakeButtons();
  virtual void OnOk() = 0;

  Admin& admin() const { return admin_; }
  ResourceItem& item() const { return item_; }
  bool os2_mode() const { return admin_.edit_mode() == EditMode::kOs2Server; }

 private:
  Admin& admin_;
  ResourceItem& item_;
  uint32_t dialog_id_;
  QLineEdit* description_ = nullptr;
  QLabel* icon_ = nullptr;
};

}  // namespace qm::netadmin
