// The library of the DEVICE=VDMNET.SYS line: each DOS session's process starts it once and
// hooks the creation and end of its sessions.

#include <memory>

#include "platform/dos/virtual_driver.h"
#include "workstation/drivers/vdmnet/server_calls.h"

QM_EXPORT qm::Status QmVirtualDriverEntry(qm::dos::VirtualDriverHost& host,
                                          const std::vector<std::string>& arguments) {
  qm::Result<std::unique_ptr<qm::vdmnet::ServerCalls>> calls =
      qm::vdmnet::ServerCalls::Start(arguments);
  if (!calls.ok()) return calls.status();
  // It lives as long as the process: the sessions' hooks call it until the end.
  qm::vdmnet::ServerCalls* started = calls->release();
  host.AddSessionHooks(
      [started](qm::dos::Session& session) { return started->CreateSession(session); },
      [started](qm::dos::Session& session) { started->EndSession(session); });
  return qm::NO_ERROR;
}
