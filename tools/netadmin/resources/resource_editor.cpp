/*
 * Picks the modify dialog for a resource from its class and global flag and runs it modally; also
 * takes network paths apart and puts them together.
 */
#include "tools/netadmin/resources/resource_editor.h"

#include "base/text.h"
#include "tools/netadmin/resources/device_dialogs.h"
#include "tools/netadmin/resources/drive_dialog.h"
#include "tools/netadmin/resources/printer_dialog.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin {

// Skips however many backslashes lead, then cuts at the next one: \\SRV\A\B gives server SRV and
// resource A\B, and SRV alone gives an empty resource.
NetworkPathParts SplitNetworkPath(std::string_view path) {
  size_t start = 0;
  while (start < path.size() && path[start] == '\\') ++start;
  const std::string_view rest = path.substr(start);
  const size_t slash = rest.find('\\');
  if (slash == std::string_view::npos) return {std::string(rest), {}};
  return {std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

std::string MakeNetworkPath(std::string_view server, std::string_view resource) {
  return Concat("\\\\", server, "\\", resource);
}

bool OpenResourceEditor(QWidget* owner, Admin& admin, ResourceItem& item) {
  const auto run = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  switch (item.resource_class) {
    case kClassDirectory: {
      dpModDrvDlgProc dialog(owner, admin, item);
      return run(dialog);
    }
    case kClassMail: {
      dpModMailDlgProc dialog(owner, admin, item);
      return run(dialog);
    }
    default:
      break;
  }
  // Directories and mail have returned by now, whatever their global flag. Higher classes must be
  // turned away here, or the default case below would take them for printers.
  if (item.resource_class > kClassQueue) return false;
  if (item.global != 0) {
    dpModGlbDlgProc dialog(owner, admin, item);
    return run(dialog);
  }
  switch (item.resource_class) {
    case kClassBatchKeyboard:
    case kClassDirectKeyboard: {
      dpModKbdDlgProc dialog(owner, admin, item);
      return run(dialog);
    }
    case kClassScreen: {
      dpModScnDlgProc dialog(owner, admin, item);
      return run(dialog);
    }
    default: {
      dpModPrtDlgProc dialog(owner, admin, item);
      // When ready() is false, exec is never called and the caller sees the same false as for
      // Cancel.
      return dialog.ready() && run(dialog);
    }
  }
}

}  // namespace qm::netadmin
