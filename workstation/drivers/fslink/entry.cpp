// The entries of the driver library: qmeshd's, at the DEVICE= line, and the one that makes the
// driver's part in each process that opens "FSLINK$".

#include <string>
#include <vector>

#include "base/export.h"
#include "platform/os2/driver.h"
#include "workstation/drivers/fslink/functions.h"
#include "workstation/drivers/fslink/link_driver.h"
#include "workstation/drivers/fslink/program_part.h"

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(
    qm::os2::DriverHost& host, const std::vector<std::string>& arguments) {
  if (qm::Status status = qm::fslink::StrategyStatus(qm::fslink::kInit)) return status;
  qm::Result<std::unique_ptr<qm::fslink::LinkDriver>> driver =
      qm::fslink::LinkDriver::Start(host, arguments);
  if (!driver.ok()) return driver.status();
  qm::os2::LoadedDriver loaded;
  loaded.devices.push_back(std::move(*driver));
  return loaded;
}

QM_EXPORT qm::os2::ProcessPart* QmProcessPartEntry(std::string_view device,
                                                   std::string_view argument) {
  if (device != qm::fslink::kDeviceName) return nullptr;
  return qm::fslink::ProgramPart::Make(argument).release();
}
