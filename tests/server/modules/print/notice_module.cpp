// A stand-in for the audit or the notify module (MODULE_NAME) that records each request with
// what the print module puts in its block.
#include <cstdio>
#include <iterator>

#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "tests/server/host/config/calls.h"

namespace {

uint32_t Request(const void* block, uint32_t type) {
  const auto* request = static_cast<const qm::core::ModuleRequest*>(block);
  char line[160];
  if (request == nullptr) {
    std::snprintf(line, sizeof line, "%s %u", MODULE_NAME, type);
  } else {
    std::snprintf(line, sizeof line, "%s %u connection %u bytes %u text %s", MODULE_NAME, type,
                  request->hConnection, request->byteCount,
                  request->text ? request->text : "(none)");
  }
  QmtRecord(line);
  return 0;
}

const qm::os2::OrdinalEntry kEntries[] = {
    {2, "Request", reinterpret_cast<void*>(&Request)},
};

}  // namespace

QM_ORDINAL_TABLE(kEntries);
