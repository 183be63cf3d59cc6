#pragma once

#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <vector>

#include "tools/netadmin/app/page.h"
#include "tools/netadmin/store/resource_clip.h"
#include "tools/netadmin/store/resource_header.h"

// The "Resources" page: the shared resources of the selected control directory. Every change
// is written at once and the local server is told a little later.
namespace qm::netadmin {

class dpResources : public NotebookPage {
  Q_OBJECT

 public:
  dpResources(Admin& admin, uint32_t dialog_id, QWidget* parent);

  void PageEntered() override;
  void Reload() override;
  void Cut() override;
  void Copy() override;
  void Paste() override;
  EditItems EditMenuState() const override;

  // The items in the order the container shows them; for the tests.
  const std::vector<ResourceItem>& items() const { return items_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Editor = std::function<bool(QWidget*, Admin&, ResourceItem&)>;

  bool NeedControlDir();
  // The selected item's index, or -1.
  int Selected() const;
  // Shows 10056 when nothing is selected.
  int SelectedOrComplain();
  void SelectionChanged();

  void FillResourceContainer();
  QString RecordText(const ResourceItem& item) const;
  // Puts the item into the list in its sorted place and selects it.
  void InsertItem(ResourceItem item);
  void UpdateRow(int index);

  void Add();
  void Delete();
  void EditResource(const Editor& editor);
  // Deletes the resource's files and, when they are gone, its item.
  bool DeleteResource(int index);
  bool CopyResource(int index);
  void PasteResource();

  std::vector<ResourceItem> items_;
  QWidget* hints_ = nullptr;
  QListWidget* container_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* modify_ = nullptr;
  QPushButton* access_ = nullptr;
  int icon_size_ = 2;
};

// Whether the clipboard holds a resource.
bool ClipboardHasResource();

}  // namespace qm::netadmin
