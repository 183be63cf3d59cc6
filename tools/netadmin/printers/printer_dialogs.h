#pragma once

#include <QWidget>

#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/store/resource_header.h"

// The printer's own dialogs, opened from the printer resource's modify dialog. Each edits the
// item's header in place and returns true on OK; the resources page writes the header when the
// modify dialog closes with OK.
namespace qm::netadmin {

// "~Options": option flags, tab and paper width, characters per second.
bool EditPrinterOptions(QWidget* owner, ResourceItem& item);
// "S~erial": the serial line settings of a COM port (through a work copy).
bool EditPrinterSerial(QWidget* owner, ResourceItem& item);
// "Se~tup": setup and cleanup codes or files, and their delays. `remote_printer` is whether the
// modify dialog's "A Remote Printer" is checked. The delays are locked for a local printer of an
// OS/2 server: pass the program's edit mode (Admin::edit_mode()).
bool EditPrinterSetup(QWidget* owner, ResourceItem& item, bool remote_printer,
                      EditMode edit_mode = EditMode::kDosServer);
// The serial settings of a new printer.
void SetPrinterSerialDefaults(ResourceItem& item);

}  // namespace qm::netadmin
