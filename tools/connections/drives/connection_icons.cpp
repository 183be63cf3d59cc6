#include "tools/connections/drives/connection_icons.h"

#include <string>

#include "platform/pm/icons.h"
#include "tools/connections/drives/connection_text.h"

namespace qm::connections {

QIcon ConnectionIcon(uint16_t id) {
  switch (id) {
    case kIconNoDiskette:
      return pm::PmIcon("drive-no-diskette");
    case kIconAvailable:
      return pm::PmIcon("drive-available");
    case kIconFreePort:
      return pm::PmIcon("port-free");
    case kIconForeign:
      return pm::PmIcon("network-foreign");
    case kIconDiskette:
      return pm::PmIcon("drive-diskette");
    case kIconLocal:
      return pm::PmIcon("drive-local");
    case kIconCdrom:
      return pm::PmIcon("drive-cdrom");
    default:
      break;
  }
  if (id >= kIconDriveShare && id <= kIconLastDriveShare) {
    return pm::PmIcon("drive-share-" +
                      std::string(1, static_cast<char>('a' + id - kIconDriveShare)));
  }
  if (id >= kIconPrinterShare && id <= kIconLastPrinterShare) {
    return pm::PmIcon("printer-share-" +
                      std::string(1, static_cast<char>('a' + id - kIconPrinterShare)));
  }
  return {};
}

}  // namespace qm::connections
