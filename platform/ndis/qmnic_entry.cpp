// The card driver's library: "QMNIC$", a card on a Linux interface.

#include <string>
#include <vector>

#include "base/export.h"
#include "platform/ndis/packet_card.h"
#include "platform/os2/driver.h"

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(
    qm::os2::DriverHost& host, const std::vector<std::string>& arguments) {
  static_cast<void>(arguments);
  qm::Result<std::unique_ptr<qm::os2::Device>> device = qm::ndis::LoadPacketCard(host);
  if (!device.ok()) return device.status();
  qm::os2::LoadedDriver loaded;
  loaded.devices.push_back(std::move(*device));
  return loaded;
}
