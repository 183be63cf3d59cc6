/*
 * Hands NetBIOS control blocks to the driver's entry, counting at construction the adapters that
 * answer there, and opens an engine context as the other way in.
 */
#include "workstation/redirector/session/netbios_link.h"

namespace qm::redirector {

namespace {
// More adapters than a machine is given; the count stops at the first that is missing.
constexpr uint8_t kMostAdapters = 16;
}  // namespace

FslinkNetbios::FslinkNetbios(fslink::InterDriverEntry* entry)
    : entry_(entry), adapters_(CountAdapters(entry)) {}

uint8_t FslinkNetbios::Submit(netbios::Ncb* ncb) {
  if (!entry_ || !entry_->submit_ncb) {
    // Both codes are set, so a caller that looks at the block instead of the result finds the same
    // refusal.
    ncb->retcode = ncb->cmd_cplt = netbios::kInvalidAdapter;
    return netbios::kInvalidAdapter;
  }
  return entry_->submit_ncb(entry_, ncb);
}

uint8_t FslinkNetbios::CountAdapters(fslink::InterDriverEntry* entry) {
  if (!entry || !entry->submit_ncb) return 0;
  uint8_t count = 0;
  for (; count < kMostAdapters; ++count) {
    netbios::Ncb probe;
    probe.command = netbios::kInvalidCommand;
    probe.lana_num = count;
    // With adapters 0 and 1 present, the probe of 2 ends the loop with a count of 2.
    if (entry->submit_ncb(entry, &probe) == netbios::kInvalidAdapter) break;
  }
  return count;
}

Result<std::unique_ptr<ContextNetbios>> ContextNetbios::Open(const std::string& machine_directory) {
  Result<std::unique_ptr<netbios::Context>> context = netbios::Context::Open(machine_directory);
  if (!context.ok()) return context.status();
  return std::make_unique<ContextNetbios>(std::move(*context));
}

}  // namespace qm::redirector
