#pragma once

#include <QPushButton>
#include <QTreeWidget>

#include "tools/netadmin/accounts/account_book.h"
#include "tools/netadmin/app/page.h"

// The accounts page: the accounts of the selected control directory in two folders, individual
// and wildcard, with Add, Delete, Modify, Details and Groups, and Cut, Copy and Paste in the
// private account format.
namespace qm::netadmin {

class dpAccounts : public NotebookPage {
  Q_OBJECT

 public:
  dpAccounts(Admin& admin, uint32_t dialog_id, QWidget* parent);

  void PageEntered() override;
  void Reload() override;
  void Cut() override;
  void Copy() override;
  void Paste() override;
  EditItems EditMenuState() const override;

  // The commands, by their buttons.
  void AddCommand();
  void DeleteCommand();
  void ModifyCommand();
  void DetailsCommand();
  void GroupsCommand();

  QTreeWidget* container() const { return tree_; }
  // The item of an account by its name, or nullptr.
  QTreeWidgetItem* ItemOf(std::string_view name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  void SelectionChanged();
  bool NeedControlDir();
  // The selected item; says so and gives nullptr when there is none.
  QTreeWidgetItem* Selected();
  // The selected account's node; nullptr (said) for a folder or nothing.
  const AccountNode* SelectedAccount();
  AccountTarget TargetOf(QTreeWidgetItem* item) const;
  void Select(std::optional<uint32_t> index, std::optional<bool> folder);

  AccountBook book_;
  QTreeWidget* tree_;
  QTreeWidgetItem* folders_[2] = {nullptr, nullptr};
  QPushButton* modify_;
  QPushButton* details_;
  QPushButton* groups_;
  QWidget* hints_ = nullptr;
};

}  // namespace qm::netadmin
