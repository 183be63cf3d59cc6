// Stand-ins for the protocol module (KIND_PROTOCOL) and the error log (KIND_ERROR_LOG), built
// under their names into a directory of the test only. They keep what they are handed.
#include <cstring>
#include <iterator>

#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/request_block.h"
#include "tests/server/modules/notify/sent.h"

namespace {

#if defined(KIND_PROTOCOL)

uint32_t DoSNBRq(void* block, void* /*parameter*/, uint32_t type) {
  SentRequest request;
  request.type = type;
  if (const auto* sxb = static_cast<const qm::core::SXB*>(block)) {
    request.sxbClass = sxb->dwClass;
    request.function = sxb->dwFunction;
    request.flags = sxb->dwFlags;
    request.adapter = sxb->service.secondSessionId;
    request.session = sxb->service.firstSessionId;
    request.length = sxb->cbSessionBuffer;
    if (sxb->pRequest != nullptr && sxb->cbSessionBuffer == sizeof(qm::message_block)) {
      request.withMessage = true;
      request.message = *static_cast<const qm::message_block*>(sxb->pRequest);
    }
  }
  QmtSent(&request);
  return 0;
}

uint32_t ProcessSXBResp(qm::core::SXB* /*sxb*/) { return 0; }

const qm::os2::OrdinalEntry kEntries[] = {
    {2, "DoSNBRq", reinterpret_cast<void*>(&DoSNBRq)},
    {3, "ProcessSXBResp", reinterpret_cast<void*>(&ProcessSXBResp)},
};

#elif defined(KIND_ERROR_LOG)

uint32_t LogErc(uint32_t code, const char* module, uint32_t line) {
  LoggedError error{.code = code, .line = line};
  std::strncpy(error.module.data(), module, error.module.size() - 1);
  QmtLogged(&error);
  return code;
}

const qm::os2::OrdinalEntry kEntries[] = {
    {2, "LogErc", reinterpret_cast<void*>(&LogErc)},
    {3, "FatalError", reinterpret_cast<void*>(&LogErc)},
};

#endif

}  // namespace

QM_ORDINAL_TABLE(kEntries);
