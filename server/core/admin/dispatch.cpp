// The walk of a request chain and the routing of each request to the handlers of its class.

#include "server/core/admin/admin.h"
#include "server/core/filereq/file_requests.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/resources/resources.h"

namespace qm::core {
namespace {

constexpr const char* kDispatchModule = "OS2THRD";
constexpr uint32_t kUnknownClassLine = 152;

}  // namespace

Status RouteRequest(SXB& sxb) {
  switch (sxb.dwClass) {
    case kSxbFile:
      return DoFileRq(sxb);
    case kSxbPrint:
      return static_cast<Status>(DoPrintRequest(&sxb, 0));
    case kSxbResource:
      return DoResourceRq(sxb);
    case kSxbAdmin:
      return DoAdminRq(sxb);
    default:
      return static_cast<Status>(
          LogError(kUnknownClass, kDispatchModule, kUnknownClassLine, kLogGoOn));
  }
}

void DispatchChain(SXB* first) {
  Status failed = NO_ERROR;  // the result of the last block executed
  for (SXB* sxb = first; sxb != nullptr;) {
    // Once handed back the block is the protocol module's again.
    SXB* const next = sxb->pNext;
    if (failed != NO_ERROR && (sxb->dwFlags & sxb_flag::kChained) != 0) {
      sxb->dwResult = failed;
    } else {
      Ignore(AdminUpdateRequests(sxb->hConnection));
      failed = RouteRequest(*sxb);
      sxb->dwResult = failed;
    }
    static_cast<void>(DoSNBRequest(sxb, nullptr, kSnbCompletion));
    sxb = next;
  }
}

int Dispatch(SXB* first) {
  DispatchChain(first);
  return (pKernInfo->dwShutdownFlags.load() & shutdown_flag::kTerminating) != 0 ? -1 : 0;
}

}  // namespace qm::core
