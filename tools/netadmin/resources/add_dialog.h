#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/store/resource_header.h"

// "Add Shared Resource": the kind and name of a new resource; and, for a pasted resource whose
// name is taken, another name.
namespace qm::netadmin {

class dpAddRscDlgProc : public QDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kId = 2000;

  // With the item's mode kItemAdding a new resource is made; with kItemModifying the item (a
  // pasted resource) gets another name.
  dpAddRscDlgProc(QWidget* owner, Admin& admin, ResourceItem& item);

 private:
  void TypeClicked(uint32_t id);
  // A drive name loses a leading "@", a device name gets one.
  void FixDevicePrefix(bool alarm);
  void More();
  // Sets the new item as the checked type makes it.
  void SetUpNewItem();

  Admin& admin_;
  ResourceItem& item_;
  bool device_ = false;
  QLineEdit* name_ = nullptr;
};

}  // namespace qm::netadmin
