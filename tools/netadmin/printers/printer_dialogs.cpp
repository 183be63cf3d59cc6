/*
 * Opens each printer dialog modally on the caller's item and reduces its result to a bool. Only
 * result 1 counts as OK; for the options dialog that means its Store() has already written the
 * item's header in memory.
 */
#include "tools/netadmin/printers/printer_dialogs.h"

#include "tools/netadmin/printers/printer_options.h"
#include "tools/netadmin/printers/printer_setup.h"
#include "tools/netadmin/printers/serial_settings.h"
#include "tools/netadmin/store/printer_settings.h"

namespace qm::netadmin {

// The dialog holds a reference to `item`, which therefore has to stay alive until exec() returns.
bool EditPrinterOptions(QWidget* owner, ResourceItem& item) {
  dpModPrtOptDlgProc dialog(owner, item);
  return dialog.exec() == 1;
}

bool EditPrinterSerial(QWidget* owner, ResourceItem& item) {
  dpModSerialDlgProc dialog(owner, item);
  return dialog.exec() == 1;
}

bool EditPrinterSetup(QWidget* owner, ResourceItem& item, bool remote_printer, EditMode edit_mode) {
  dpModSetDlgProc dialog(owner, item, remote_printer, edit_mode);
  return dialog.exec() == 1;
}

// Not a recursion: the path area as argument selects the overload that works on the path alone.
void SetPrinterSerialDefaults(ResourceItem& item) { SetPrinterSerialDefaults(item.header.path); }

}  // namespace qm::netadmin
