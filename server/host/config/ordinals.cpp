// The library's entries by ordinal, and its forwarders in the core from load to unload.
#include <iterator>

#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "server/host/config/config.h"

namespace {

const qm::os2::OrdinalEntry kEntries[] = {
    {1, "GetUserInfo", reinterpret_cast<void*>(&qm::config::GetUserInfo)},
    {2, "DoSNBRequest", reinterpret_cast<void*>(&qm::config::DoSNBRequest)},
    {3, "ReadConfigFile", reinterpret_cast<void*>(&qm::config::ReadConfigFile)},
    {4, "DoAuditRequest", reinterpret_cast<void*>(&qm::config::DoAuditRequest)},
    {5, "DoPrintRequest", reinterpret_cast<void*>(&qm::config::DoPrintRequest)},
    {6, "DoNotifyRequest", reinterpret_cast<void*>(&qm::config::DoNotifyRequest)},
    {7, "DoRmtSvrRequest", reinterpret_cast<void*>(&qm::config::DoRmtSvrRequest)},
    {8, "LogError", reinterpret_cast<void*>(&qm::config::LogError)},
};

// The core's table points here for as long as the library is loaded.
[[gnu::constructor]] void InstallIntoCore() {
  const qm::core::Forwarders table{
      .logError = &qm::config::LogError,
      .doAuditRequest = &qm::config::DoAuditRequest,
      .doNotifyRequest = &qm::config::DoNotifyRequest,
      .doPrintRequest = &qm::config::DoPrintRequest,
      .doRmtSvrRequest = &qm::config::DoRmtSvrRequest,
      .doSnbRequest = &qm::config::DoSNBRequest,
      .getUserInfo = &qm::config::GetUserInfo,
  };
  qm::core::InstallForwarders(&table);
}

[[gnu::destructor]] void RemoveFromCore() { qm::core::InstallForwarders(nullptr); }

}  // namespace

QM_ORDINAL_TABLE(kEntries);
