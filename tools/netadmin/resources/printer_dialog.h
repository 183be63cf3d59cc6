#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <string>
#include <vector>

#include "tools/netadmin/resources/resource_dialog.h"

// The settings of a shared printer: a port or print queue of this computer, a remote printer,
// or (once and for good) another computer's printer.
namespace qm::netadmin {

// One line of the printer list.
struct PrinterListEntry {
  std::string name;  // the port or queue, up to 15 characters
  int16_t device_code = 0;
  bool other_queue = false;  // the line for a queue that this computer does not list
};

// Asks for the name of a print queue that this computer does not have.
class dpQueueDlgProc : public QDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kId = 900;
  dpQueueDlgProc(QWidget* owner, Admin& admin, std::string name);
  const std::string& name() const { return name_; }

 private:
  void OnOk();

  std::string name_;
  QLineEdit* field_ = nullptr;
};

class dpModPrtDlgProc : public ResourceDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kId = 2200;
  dpModPrtDlgProc(QWidget* owner, Admin& admin, ResourceItem& item);

  // False when the list of printers could not be built: the dialog is then not shown.
  bool ready() const { return ready_; }
  const std::vector<PrinterListEntry>& printers() const { return printers_; }

 private:
  void ThisComputer();
  void AnotherComputer();
  void RemotePrinter();
  bool FillPrinterList();
  // Adds this computer's print queues to the list; false when memory ran out.
  bool AddLocalQueues(bool& selected);
  void AddEntry(const QString& text, PrinterListEntry entry);
  void UpdateSerialButton();
  void OnOk() override;
  void TakeLocalPrinter();

  bool ready_ = true;
  bool server_prepared_ = false;
  std::vector<PrinterListEntry> printers_;
  QComboBox* list_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* resource_ = nullptr;
};

// Whether a typed queue name may be one: at most 8 characters, none of those that the spooler
// refuses.
bool IsQueueNameText(std::string_view name);

}  // namespace qm::netadmin
