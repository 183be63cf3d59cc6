#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <string>
#include <vector>

#include "tools/netadmin/accounts/ui_kit.h"
#include "tools/netadmin/store/accounts.h"

// The dialogs of the ACL groups page.
namespace qm::netadmin {

// Add, modify or paste a group (dialog 302).
class dpGrpMaint : public PageDialog {
  Q_OBJECT

 public:
  enum class Mode { kAdd, kModify, kPaste };
  dpGrpMaint(QWidget* owner, Mode mode, const AclGroupRecord& group, const AclGroupTable& table);
  const AclGroupRecord& group() const { return group_; }
  void accept() override;

 private:
  Mode mode_;
  AclGroupRecord group_;
  const AclGroupTable& table_;
  QLineEdit* name_;
  QLineEdit* description_;
};

// A group and how many accounts belong to it (dialog 304).
class dpGrpStat : public PageDialog {
  Q_OBJECT

 public:
  dpGrpStat(QWidget* owner, const AclGroupRecord& group, size_t members);
};

// Which accounts belong to a group (dialog 303). Changes are written at OK; `changed` tells
// whether any alias record was.
class dpGrpMembers : public PageDialog {
  Q_OBJECT

 public:
  dpGrpMembers(QWidget* owner, std::string control_dir, std::string group,
               const std::vector<AccountNode>& accounts);
  bool changed() const { return changed_; }
  void accept() override;

 private:
  void Move(QListWidget* from, QListWidget* to);

  std::string control_dir_;
  std::string group_;
  const std::vector<AccountNode>& accounts_;
  QListWidget* available_;
  QListWidget* current_;
  bool changed_ = false;
};

}  // namespace qm::netadmin
