#pragma once

#include <QWidget>
#include <cstdint>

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

// The three pages (dpDrives, dpPrinters, dpServers), made by the main window when first shown.
ConnectionsPage* MakeDrivesPage(Connections& state, uint32_t dialog_id, QWidget* parent);
ConnectionsPage* MakePrintersPage(Connections& state, uint32_t dialog_id, QWidget* parent);
ConnectionsPage* MakeServersPage(Connections& state, uint32_t dialog_id, QWidget* parent);

}  // namespace qm::connections
