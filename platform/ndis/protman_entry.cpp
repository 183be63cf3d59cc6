// The Protocol Manager's driver library: "PROTMAN$", with the machine's PROTOCOL.INI.

#include <string>
#include <vector>

#include "base/export.h"
#include "platform/ndis/protocol_manager.h"
#include "platform/os2/driver.h"

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(
    qm::os2::DriverHost& host, const std::vector<std::string>& arguments) {
  static_cast<void>(arguments);
  qm::Result<std::unique_ptr<qm::ndis::ProtocolManagerDevice>> device =
      qm::ndis::LoadProtocolManager(host);
  if (!device.ok()) return device.status();
  qm::os2::LoadedDriver loaded;
  loaded.devices.push_back(std::move(*device));
  return loaded;
}
