#pragma once

#include <QListWidget>
#include <QPushButton>
#include <array>
#include <cstdint>

#include "tools/connections/app/page.h"
#include "tools/connections/drives/use_dialog.h"
#include "tools/connections/printers/printer_table.h"

// The Printers page: the 13 printer ports, Use and Unuse for the ports that this network may
// connect, and View for the print queue behind a connected port.
namespace qm::connections {

constexpr uint32_t kPrintersPage = 402;
constexpr uint32_t kPrinterContainer = 411;
constexpr uint32_t kViewButton = 416;
constexpr uint32_t kUsePrintDialog = 1001;

class dpPrinters : public ConnectionsPage {
  Q_OBJECT

 public:
  dpPrinters(Connections& state, uint32_t dialog_id, QWidget* parent);

  void Refresh() override;
  const PrinterEntry& entry(size_t port) const { return printers_[port]; }
  void SetEntry(size_t port, PrinterEntry entry);
  // Disconnects the port; false when that failed (and was shown).
  bool UnusePrinter(size_t port);
  bool large_icons() const { return icon_size_ == 2; }

 private:
  void InitContainer();
  int SelectedOrComplain();
  void SetBtns();
  void Use();
  void Unuse();
  void View();

  QListWidget* container_ = nullptr;
  QPushButton* use_ = nullptr;
  QPushButton* unuse_ = nullptr;
  QPushButton* view_ = nullptr;
  std::array<PrinterEntry, kPortNames.size()> printers_{};
  int16_t icon_size_ = 2;
};

class dpUsePrint : public UseResourceDialog {
  Q_OBJECT

 public:
  dpUsePrint(Connections& state, dpPrinters* page, size_t port);

 private:
  void AcceptEntry() override;

  dpPrinters* page_;
  size_t port_;
};

}  // namespace qm::connections
