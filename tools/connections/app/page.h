#pragma once

#include <QWidget>
#include <cstdint>
#include <string_view>

#include "tools/connections/app/connections.h"

// A notebook page of the connections tool. The main window talks to the current page only
// through these calls, the page messages of the tool.
namespace qm::connections {

class ConnectionsPage : public QWidget {
  Q_OBJECT

 public:
  // `dialog_id` is the page's dialog: the odd one of its pair has the hint field.
  ConnectionsPage(Connections& state, uint32_t dialog_id, QWidget* parent);

  uint32_t dialog_id() const { return dialog_id_; }
  bool has_hint_field() const { return (dialog_id_ & 1) != 0; }

  // 4096: the page is being left.
  virtual void PageLeaving() {}
  // 4097: the page has just been shown; 4100: reread what the page shows. Both show or hide the
  // hint field and reread.
  virtual void Refresh() = 0;
  // F1 on the page or its container.
  virtual void Help();

 protected:
  Connections& state() const { return state_; }
  // The frame (4983) holding the hint field (4982) that the main window writes; the page puts
  // it at its bottom when has_hint_field(), and shows or hides it by HintActive().
  QWidget* MakeHintFrame();
  void ShowHintFrame();

 private:
  Connections& state_;
  uint32_t dialog_id_;
};

// The pages are found by their names ("dpDrives", "dpPrinters", "dpServers") when first shown.
// A page's source file registers its class:
//
//   QM_CONNECTIONS_PAGE(dpDrives);
//
// and the class has the constructor (Connections&, uint32_t dialog_id, QWidget* parent).
using PageFactory = ConnectionsPage* (*)(Connections& state, uint32_t dialog_id, QWidget* parent);

class PageRegistrar {
 public:
  PageRegistrar(const char* name, PageFactory factory);
};

// The page class of the name; nullptr when no source registered it.
PageFactory FindPageFactory(std::string_view name);

#define QM_CONNECTIONS_PAGE(Class)                                                   \
  static const ::qm::connections::PageRegistrar kRegister##Class(                    \
      #Class,                                                                        \
      [](::qm::connections::Connections& state, uint32_t dialog_id, QWidget* parent) \
          -> ::qm::connections::ConnectionsPage* { return new Class(state, dialog_id, parent); })

}  // namespace qm::connections
