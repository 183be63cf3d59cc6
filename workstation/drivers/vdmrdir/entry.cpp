// The library of the DEVICE=VDMRDIR.SYS line: each DOS session's process starts the bridge once
// and hooks the creation and end of its sessions.

#include <memory>

#include "platform/dos/virtual_driver.h"
#include "workstation/drivers/vdmrdir/bridge.h"

QM_EXPORT qm::Status QmVirtualDriverEntry(qm::dos::VirtualDriverHost& host,
                                          const std::vector<std::string>& arguments) {
  qm::Result<std::unique_ptr<qm::vdmrdir::Bridge>> bridge = qm::vdmrdir::Bridge::Start(arguments);
  if (!bridge.ok()) return bridge.status();
  // It lives as long as the process: the sessions' hooks call it until the end.
  qm::vdmrdir::Bridge* started = bridge->release();
  host.AddSessionHooks(
      [started](qm::dos::Session& session) { return started->CreateSession(session); },
      [started](qm::dos::Session& session) { started->EndSession(session); });
  return qm::NO_ERROR;
}
