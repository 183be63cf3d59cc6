#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/status.h"
#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "workstation/drivers/fslink/link_entry.h"
#include "workstation/redirector/session/session.h"

// The two ways in which the redirector reaches NetBIOS.
namespace qm::redirector {

// Through FSLINK's inter-driver entry, as the redirector inside the machine does. The entry
// belongs to the driver and outlives the link.
class FslinkNetbios final : public NetbiosLink {
 public:
  // Counts the adapters that answer through the entry.
  explicit FslinkNetbios(fslink::InterDriverEntry* entry);
  FslinkNetbios(fslink::InterDriverEntry* entry, uint8_t adapters)
      : entry_(entry), adapters_(adapters) {}

  uint8_t Submit(netbios::Ncb* ncb) override;
  uint8_t adapters() const override { return adapters_; }

  // The adapters 0, 1, ... that the entry knows: an invalid command is refused as such on an
  // adapter that is there, and as an invalid adapter on one that is not.
  static uint8_t CountAdapters(fslink::InterDriverEntry* entry);

 private:
  fslink::InterDriverEntry* const entry_;
  const uint8_t adapters_;
};

// Over an engine context of its own, for programs and tests: its names and sessions are the
// link's alone.
class ContextNetbios final : public NetbiosLink {
 public:
  explicit ContextNetbios(std::unique_ptr<netbios::Context> context)
      : context_(std::move(context)) {}
  // A context on the NetBIOS of the machine in `machine_directory`.
  static Result<std::unique_ptr<ContextNetbios>> Open(const std::string& machine_directory);

  uint8_t Submit(netbios::Ncb* ncb) override { return context_->Submit(ncb); }
  uint8_t adapters() const override { return context_->adapters(); }
  netbios::Context& context() { return *context_; }

 private:
  std::unique_ptr<netbios::Context> context_;
};

}  // namespace qm::redirector
