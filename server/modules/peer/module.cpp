// The module's request entry, bound by ordinal: the account-server list from the
// configuration, its check, and the adapters of the module's NetBIOS.
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/modules/peer/account_servers.h"
#include "server/modules/peer/remote_requests.h"

namespace qm::peer {
namespace {

enum RequestType : uint32_t {
  kAccountServers = 1,
  kCheckServers = 2,
  kListServers = 3,
  kSettingsList = 5,
  kResetAdapters = 6,
  kStop = 7,
};

constexpr uint32_t kUnknownRequest = 0x8000001;

uint32_t DoRmtSvrRq(void* block, uint32_t type) {
  switch (type) {
    case kAccountServers: {
      ServerList list{};
      if (block != nullptr) std::memcpy(list.data(), block, sizeof list);
      HandOver(list);
      return NO_ERROR;
    }
    case kCheckServers:
      CheckServers();
      return NO_ERROR;
    case kListServers:
      PrintServers();
      return NO_ERROR;
    case kSettingsList: {
      if (block == nullptr) return ERROR_INVALID_PARAMETER;
      const ServerList list = CurrentList();
      std::memcpy(block, list.data(), sizeof list);
      return NO_ERROR;
    }
    case kResetAdapters:
      ResetAdapters(false);
      return NO_ERROR;
    case kStop:
      ResetAdapters(true);
      return NO_ERROR;
    default:
      return core::LogError(kUnknownRequest, "SVR2SVR", 907, core::kLogGoOn);
  }
}

// When the loader frees the module, the core must no longer call into it: the entry goes out
// of the kernel block, and the calls already inside finish first.
struct EntryRemoval {
  EntryRemoval() = default;
  EntryRemoval(const EntryRemoval&) = delete;
  EntryRemoval& operator=(const EntryRemoval&) = delete;
  ~EntryRemoval() {
    core::RmtSvrRequestFn ours = &RemoteRequest;
    core::pKernInfo->pfnRmtSvrRequest.compare_exchange_strong(ours, nullptr);
    while (CallsUnderWay() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};
const EntryRemoval entry_removal;

const os2::OrdinalEntry kEntries[] = {
    {2, "DoRmtSvrRq", reinterpret_cast<void*>(&DoRmtSvrRq)},
};

}  // namespace
}  // namespace qm::peer

QM_ORDINAL_TABLE(qm::peer::kEntries);
