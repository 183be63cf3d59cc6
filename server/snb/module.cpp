// The module's request entry and its reply entry, bound by ordinal: the start, the session
// threads, the service requests of the core and the notify module, and the completed requests.
#include <iterator>

#include "client/api/nos.h"
#include "formats/server_config.h"
#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "server/snb/module.h"

namespace qm::snb {
namespace {

enum RequestType : uint32_t {
  kStart = 1,
  kStartSession = kStartSessionThread,
  kEndSession = 4,
  kNewConfig = 5,
  kService = 6,
  kLockBuffer = 7,
  kFreeBuffer = 8,
  kUserInfo = 9,
};

// Types 7 and 8: a buffer that the link device keeps locked.
struct LockedBufferRequest {
  uint32_t size = 0;
  void* buffer = nullptr;
};

// Members are destroyed in reverse order, so the range is released before its bytes are freed;
// keep locked last.
struct HeldBuffer {
  std::vector<uint8_t> bytes;
  Link::LockedRange locked;
};

constexpr uint32_t kDeliverToAnyAdapter = 0x1;

void SendMessageBlock(const message_block& message) { Ignore(NOSSendMsg(&message)); }

void Service(const core::SXB& sxb) {
  ModuleState& m = Module();
  switch (sxb.dwFunction) {
    case core::kServiceMinuteTick:
      if (m.messages) SendMessageBlock(message_block{});
      break;
    case core::kServiceDeliverMessage:
    case core::kServiceDirectMessage: {
      if (sxb.pRequest == nullptr) break;
      const uint32_t adapter = sxb.service.secondSessionId;
      // The slot number is tested before it is used as an index: with six slots, 6 is refused
      // without a look at the array. The flag skips both tests.
      if ((sxb.dwFlags & kDeliverToAnyAdapter) == 0 &&
          (adapter >= kAdapterSlots || m.adapters[adapter] == nullptr)) {
        break;
      }
      SendMessageBlock(*static_cast<const message_block*>(sxb.pRequest));
      break;
    }
    case core::kServiceGoingDown:
      StopModule();
      break;
    case core::kServiceTerminateConnection:
      // The second id is the adapter and the first the session number, the same order as in
      // NewSession's request, while HangUpSession takes the adapter first.
      HangUpSession(static_cast<uint8_t>(sxb.service.secondSessionId),
                    static_cast<uint8_t>(sxb.service.firstSessionId));
      break;
    default:
      break;
  }
}

uint32_t DoSNBRq(void* block, void* parameter, uint32_t type) {
  ModuleState& m = Module();
  switch (type) {
    case kStart:
      return StartModule(*static_cast<core::SnbStartRecord*>(parameter));
    case kStartSession:
      return StartSessionThread(static_cast<SessionNode*>(parameter));
    case kEndSession:
      // This only sets a flag. The session's own thread sees it before its next receive and then
      // ends the session; a receive that is already waiting is not cut short.
      if (block != nullptr) MarkClosing(*static_cast<const core::SXB*>(block));
      return NO_ERROR;
    case kNewConfig:
      if (parameter != nullptr) {
        m.messages =
            static_cast<const ServerConfigRecord*>(parameter)->no_identification_broadcast == 0;
      }
      return NO_ERROR;
    case kService: {
      // The request block may arrive in either argument; block wins when both are set.
      const auto* sxb = static_cast<const core::SXB*>(block != nullptr ? block : parameter);
      if (sxb != nullptr) Service(*sxb);
      return NO_ERROR;
    }
    case kLockBuffer: {
      auto& request = *static_cast<LockedBufferRequest*>(parameter);
      auto* held = new HeldBuffer;
      held->bytes.resize(request.size);
      // A Status other than NO_ERROR tests as true, as for a size above 65,535. The buffer is then
      // deleted and the field set to null, which kFreeBuffer accepts.
      if (Status status = held->locked.Lock(m.link, held->bytes, false)) {
        delete held;
        request.buffer = nullptr;
        return status;
      }
      // The caller gets the HeldBuffer itself and keeps the lock alive until it passes the same
      // pointer to kFreeBuffer.
      request.buffer = held;
      return NO_ERROR;
    }
    case kFreeBuffer: {
      auto& request = *static_cast<LockedBufferRequest*>(parameter);
      delete static_cast<HeldBuffer*>(request.buffer);
      request.buffer = nullptr;
      return NO_ERROR;
    }
    case kUserInfo: {
      auto& query = *static_cast<core::SnbSessionQuery*>(parameter);
      // The values are copied under the table's mutex, so the node cannot be given back meanwhile.
      // When no session matches, query stays as it was.
      const bool found = m.table.With(static_cast<uint8_t>(query.session),
                                      static_cast<uint8_t>(query.adapter), [&](SessionNode& node) {
                                        query.state = node.stream.load();
                                        query.lastCommand = node.lastCommand.load();
                                      });
      return found ? NO_ERROR : kFailure;
    }
    default:
      return core::LogError(0x7000001, "SNB_OS2", 1775, core::kLogGoOn);
  }
}

// The no-reply flag is tested first and so wins over the internal one. A client's reply has to
// come here on that session's own thread, because SendReply finds the session through a
// thread-local pointer.
uint32_t ProcessSXBResp(core::SXB* sxb) {
  namespace flag = core::sxb_flag;
  if (sxb == nullptr || (sxb->dwFlags & flag::kNoReply) != 0) return NO_ERROR;
  if ((sxb->dwFlags & flag::kInternal) != 0) return CompleteInternal(*sxb);
  return SendReply(*sxb);
}

const os2::OrdinalEntry kEntries[] = {
    {2, "DoSNBRq", reinterpret_cast<void*>(&DoSNBRq)},
    {3, "ProcessSXBResp", reinterpret_cast<void*>(&ProcessSXBResp)},
};

}  // namespace
}  // namespace qm::snb

QM_ORDINAL_TABLE(qm::snb::kEntries);
