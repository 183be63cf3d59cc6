#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <array>
#include <string>

#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/store/acl_list.h"
#include "tools/netadmin/store/resource_header.h"
#include "tools/netadmin/store/resources.h"

// The access-control editor: who may do what with a resource, and, for a shared directory of
// this computer, with the files that its templates name.
namespace qm::netadmin {

// Asks for a template's path or a user or group name.
class dpGetName : public QDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kTemplateId = 3900;
  static constexpr uint32_t kUserId = 4000;

  dpGetName(QWidget* owner, Admin& admin, bool template_path, bool adding, const std::string& name);

  // What OK took, without trailing blanks.
  const std::string& name() const { return name_; }

 private:
  void OnOk();

  bool template_path_;
  std::string name_;
  QLineEdit* field_ = nullptr;
};

class AclEditorDlgProc : public QDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kTemplatesId = 3000;
  static constexpr uint32_t kPlainId = 3100;

  AclEditorDlgProc(QWidget* owner, Admin& admin, ResourceItem& item);

  // False when the templates could not be read: the editor is then not shown.
  bool ready() const { return ready_; }

 private:
  bool has_templates() const { return dialog_id_ == kTemplatesId; }
  // The template selected, or -1 for the base (the resource itself).
  int SelectedTemplate() const;
  // The list that the entries show: the selected template's, else the header's.
  AclEntryList& SelectedAccessList();
  int SelectedEntry() const { return entries_->currentIndex(); }

  void FillTemplateList();
  void FillAclEntryList();
  void ShowAclRights();
  void TemplateSelected();
  void EntrySelected();
  void SetRights(uint16_t rights);
  void RightClicked(uint16_t bit, bool checked);

  void AddTemplate();
  void DeleteTemplate();
  void EditTemplate();
  void AddEntry();
  void DeleteEntry();
  void EditEntry();
  void OnOk();

  Admin& admin_;
  ResourceItem& item_;
  uint32_t dialog_id_;
  bool ready_ = true;
  ResourceTemplates templates_;
  QComboBox* files_ = nullptr;
  QComboBox* entries_ = nullptr;
  std::array<QCheckBox*, 12> rights_{};
};

// Runs the editor on the item (a copy that the caller keeps on OK); true for OK.
bool OpenAclEditor(QWidget* owner, Admin& admin, ResourceItem& item);

}  // namespace qm::netadmin
