#pragma once

#include <QWidget>
#include <cstdint>
#include <string_view>

#include "tools/netadmin/app/admin.h"

// A notebook page: a dialog that edits one part of the selected control directory. The main
// window talks to the current page only through these calls.
namespace qm::netadmin {

// Which of Edit's Cut, Copy and Paste the page serves now.
struct EditItems {
  bool cut = false;
  bool copy = false;
  bool paste = false;
};

class NotebookPage : public QWidget {
  Q_OBJECT

 public:
  // `dialog_id` is the page's dialog: the odd one of its pair has the hint area.
  NotebookPage(Admin& admin, uint32_t dialog_id, QWidget* parent);

  uint32_t dialog_id() const { return dialog_id_; }
  bool has_hint_area() const { return (dialog_id_ & 1) != 0; }

  // The page is about to be left.
  virtual void PageLeaving() {}
  // The page has become the current page.
  virtual void PageEntered() {}
  // Edit, Undo.
  virtual void Undo() {}
  // The control directory or the icon sizes changed: reload everything.
  virtual void Reload() {}
  // Edit, Cut, Copy and Paste; and which of them are enabled when the menu opens.
  virtual void Cut() {}
  virtual void Copy() {}
  virtual void Paste() {}
  virtual EditItems EditMenuState() const { return {}; }
  // F1 on the page, or its Help button.
  virtual void Help();
  // The notebook is rebuilt: the page is about to be destroyed.
  virtual void ClosePage() {}

 protected:
  Admin& admin() const { return admin_; }
  // The group "Hints" holding the hint text (id 9982) that the main window writes; the page puts
  // it at its bottom when has_hint_area().
  QWidget* MakeHintArea();

 private:
  Admin& admin_;
  uint32_t dialog_id_;
};

// The pages are found by their names ("dpAccounts") from the notebook's page tables. A page's
// source file registers its class:
//
//   QM_NOTEBOOK_PAGE(dpAccounts);
//
// and the class has the constructor (Admin&, uint32_t dialog_id, QWidget* parent).
using PageFactory = NotebookPage* (*)(Admin& admin, uint32_t dialog_id, QWidget* parent);

class PageRegistrar {
 public:
  PageRegistrar(const char* name, PageFactory factory);
};

// The page class of the name; nullptr when no source registered it.
PageFactory FindPageFactory(std::string_view name);

#define QM_NOTEBOOK_PAGE(Class)                                             \
  static const ::qm::netadmin::PageRegistrar kRegister##Class(              \
      #Class,                                                               \
      [](::qm::netadmin::Admin& admin, uint32_t dialog_id, QWidget* parent) \
          -> ::qm::netadmin::NotebookPage* { return new Class(admin, dialog_id, parent); })

}  // namespace qm::netadmin
