// A stand-in for one service module, built under that module's name (MODULE_NAME) into a
// directory of the tests only. It records its loading, its freeing and every call, and answers
// what the test has set. NO_REQUEST and NO_RESPONSE leave out its ordinals 2 and 3.
#include <time.h>

#include <cstdio>
#include <iterator>

#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/request_block.h"
#include "tests/server/host/config/calls.h"

#ifdef NEEDS_LOST
QM_EXPORT int LostValue();
#endif

namespace {

void Record(const char* format, uint32_t a, uint32_t b = 0) {
  char line[96];
  std::snprintf(line, sizeof line, format, MODULE_NAME, a, b);
  QmtRecord(line);
}

void Dwell() {
  if (const uint32_t ms = QmtDwell()) {
    const timespec pause{0, static_cast<long>(ms) * 1000000};
    nanosleep(&pause, nullptr);
  }
}

// The request entry of the audit, notify and server-to-server modules.
[[maybe_unused]] uint32_t BlockRequest(const void* block, uint32_t type) {
  Record("%s 2 type %u", type);
  Dwell();
  static_cast<void>(block);
  return QmtAnswer(MODULE_NAME, type);
}
[[maybe_unused]] uint32_t PeerRequest(void* block, uint32_t type) {
  return BlockRequest(block, type);
}

[[maybe_unused]] uint32_t PrintRequest(qm::core::SXB* sxb) {
  Record("%s 2 function %u", sxb->dwFunction);
  Dwell();
  return QmtAnswer(MODULE_NAME, sxb->dwFunction);
}

// Session 5 of adapter 0 is in a read stream and last had command 0x2E.
[[maybe_unused]] uint32_t SnbRequest(void* block, void* parameter, uint32_t type) {
  Record("%s 2 type %u", type);
  static_cast<void>(block);
  if (type == qm::core::kSnbUserInfo) {
    auto* query = static_cast<qm::core::SnbSessionQuery*>(parameter);
    if (query->adapter != 0 || query->session != 5) return 0xFFFFFFFF;
    query->state = 2;
    query->lastCommand = 0x2E;
  }
  return QmtAnswer(MODULE_NAME, type);
}

[[maybe_unused]] uint32_t SnbResponse(qm::core::SXB* sxb) {
  Record("%s 3 function %u", sxb->dwFunction);
  return QmtAnswer(MODULE_NAME, 100);
}

#if defined(KIND_SNB)
#define REQUEST SnbRequest
#elif defined(KIND_PRINT)
#define REQUEST PrintRequest
#elif defined(KIND_PEER)
#define REQUEST PeerRequest
#else
#define REQUEST BlockRequest
#endif

const qm::os2::OrdinalEntry kEntries[] = {
    {1, "Unused", reinterpret_cast<void*>(&Dwell)},
#ifndef NO_REQUEST
    {2, "Request", reinterpret_cast<void*>(&REQUEST)},
#endif
#if defined(KIND_SNB) && !defined(NO_RESPONSE)
    {3, "ProcessSXBResp", reinterpret_cast<void*>(&SnbResponse)},
#endif
};

[[gnu::constructor]] void Loaded() {
#ifdef NEEDS_LOST
  static_cast<void>(LostValue());
#endif
  Record("%s load", 0);
}
[[gnu::destructor]] void Freed() { Record("%s free", 0); }

}  // namespace

QM_ORDINAL_TABLE(kEntries);
