#pragma once

#include <QListWidget>
#include <QPushButton>
#include <optional>
#include <string>

#include "tools/netadmin/accounts/account_book.h"
#include "tools/netadmin/app/page.h"

// The ACL groups page: the groups of ACLGROUP and the names of the accounts' group lists, with
// Add, Delete, Modify, Details and Members, and Cut, Copy and Paste of a group with its members
// in the private group format.
namespace qm::netadmin {

class dpGroups : public NotebookPage {
  Q_OBJECT

 public:
  dpGroups(Admin& admin, uint32_t dialog_id, QWidget* parent);

  void PageEntered() override;
  void Reload() override;
  void Cut() override;
  void Copy() override;
  void Paste() override;
  EditItems EditMenuState() const override;

  void AddCommand();
  void DeleteCommand();
  void ModifyCommand();
  void DetailsCommand();
  void MembersCommand();

  QListWidget* container() const { return list_; }
  const AclGroupTable& table() const { return table_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill(const std::string& select = {});
  bool NeedControlDir();
  // The table entry of the selected group; says so and gives none when there is none.
  std::optional<size_t> SelectedGroup();
  std::optional<size_t> FindGroup(std::string_view name) const;
  size_t MemberCount(std::string_view name) const;
  bool WriteTable();
  bool AddGroup(const AclGroupRecord& group);
  // Takes the group out of its members' lists and frees its entry.
  bool DeleteGroup(std::string_view name);
  bool CopyGroup(size_t entry);

  AccountBook book_;
  AclGroupTable table_{};
  QListWidget* list_;
  QPushButton* modify_;
  QPushButton* details_;
  QPushButton* members_;
  QPushButton* delete_;
  QWidget* hints_ = nullptr;
};

}  // namespace qm::netadmin
