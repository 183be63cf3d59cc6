// The entry of the driver library, which qmeshd calls at each DEVICE=OVNDIS.SYS line: each call
// starts one more instance.

#include <memory>
#include <string>
#include <vector>

#include "base/export.h"
#include "platform/os2/driver.h"
#include "workstation/drivers/ndis/startup.h"

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(
    qm::os2::DriverHost& host, const std::vector<std::string>& arguments) {
  qm::Result<std::unique_ptr<qm::ovndis::NdisDevice>> device = qm::ovndis::Start(host, arguments);
  if (!device.ok()) return device.status();
  qm::os2::LoadedDriver loaded;
  loaded.devices.push_back(std::move(*device));
  return loaded;
}
