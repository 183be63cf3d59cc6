/*
 * Declares four dialogs derived from ResourceDialog that differ in their controls and in what OnOk
 * writes back to the item.
 */
#pragma once

#include <QLineEdit>

#include "tools/netadmin/resources/resource_dialog.h"

// The settings of the mail queue, a keyboard, the screen and another computer's device.
namespace qm::netadmin {

class dpModMailDlgProc : public ResourceDialog {
  Q_OBJECT

 public:
  // Also the number of the dialog's help panel; the two change together.
  static constexpr uint32_t kId = 2500;
  dpModMailDlgProc(QWidget* owner, Admin& admin, ResourceItem& item);

 private:
  // Run on a click and once by the constructor, to match the fields to the checked button.
  void ThisComputer();
  void AnotherComputer();
  void OnOk() override;

  QLineEdit* server_ = nullptr;
  // Display only, unlike the field of this name in dpModGlbDlgProc, which the user edits and OnOk
  // checks.
  QLineEdit* resource_ = nullptr;
};

class dpModKbdDlgProc : public ResourceDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kId = 2700;
  dpModKbdDlgProc(QWidget* owner, Admin& admin, ResourceItem& item);

 private:
  void OnOk() override;
};

class dpModScnDlgProc : public ResourceDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kId = 2600;
  dpModScnDlgProc(QWidget* owner, Admin& admin, ResourceItem& item);

 private:
  void OnOk() override;
};

class dpModGlbDlgProc : public ResourceDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kId = 2800;
  dpModGlbDlgProc(QWidget* owner, Admin& admin, ResourceItem& item);

 private:
  void OnOk() override;

  QLineEdit* server_ = nullptr;
  QLineEdit* resource_ = nullptr;
};

}  // namespace qm::netadmin
