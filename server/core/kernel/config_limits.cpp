#include "server/core/kernel/config_limits.h"

#include <algorithm>

#include "server/core/common/messages.h"
#include "server/core/objects/objects.h"

namespace qm::core {
namespace {

enum LimitMessage : uint32_t {
  kTooManyAdapters = 81,
  kBufferOutOfRange = 82,
  kTooManyFiles = 83,
  kTooManyLogins = 84,
};

void Say(bool report, uint32_t number, std::string_view format, MessageInserts inserts) {
  if (report) static_cast<void>(NLSPrintf("SRV", number, format, inserts));
}

}  // namespace

bool LimitNetworkWords(ServerConfigRecord& record, bool report) {
  bool changed = false;
  const uint32_t adapters = record.adapter_count;
  if (adapters > kAdapterSlots) {
    Say(report, kTooManyAdapters, "%u%u", {adapters, kAdapterSlots});
    record.adapter_count = static_cast<uint16_t>(kAdapterSlots);
    changed = true;
  }
  const uint32_t buffer = record.network_buffer_size;
  const uint32_t limited = std::clamp(buffer, kMinSessionBuffer, kMaxSessionBuffer);
  if (limited != buffer) {
    Say(report, kBufferOutOfRange, "%u%u%u%u",
        {buffer, kMinSessionBuffer, kMaxSessionBuffer, limited});
    record.network_buffer_size = static_cast<uint16_t>(limited);
    changed = true;
  }
  return changed;
}

void LimitHandleWords(uint32_t* files, uint32_t* logins, bool report) {
  if (*logins > kMaxLogins) {
    Say(report, kTooManyLogins, "%u%u", {*logins, kMaxLogins});
    *logins = kMaxLogins;
  }
  // Handle 0 is none, so the table's last handle is kHandleLimit - 1.
  const uint32_t room = kHandleLimit - 1 - kHandlesKeptAside - *logins;
  if (*files > room) {
    Say(report, kTooManyFiles, "%u%u%u", {*files, *logins, room});
    *files = room;
  }
}

}  // namespace qm::core
