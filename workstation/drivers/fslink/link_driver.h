#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os2/driver.h"
#include "workstation/drivers/fslink/link_entry.h"
#include "workstation/drivers/fslink/netbios_link.h"
#include "workstation/drivers/fslink/rendezvous.h"

// The device "FSLINK$" as qmeshd holds it: the redirector's NetBIOS (through the inter-driver
// entry), the selector pool, the redirector's callback and the daemon's rendezvous. What acts on
// a program's own buffers and sessions runs in the program's process (ProgramPart); this side
// never touches a pointer that a program sends.
namespace qm::fslink {

class LinkDriver final : public os2::Device {
 public:
  // Settles the mode as the driver's start does: NETBIOS$ when the arguments say "USEDD" or no
  // Tarnbus adapter answers, else straight through the adapters' direct entries.
  static Result<std::unique_ptr<LinkDriver>> Start(os2::DriverHost& host,
                                                   const std::vector<std::string>& arguments);

  std::string_view name() const override { return kDeviceName; }
  Result<std::unique_ptr<os2::DeviceInstance>> Open(const os2::Caller& caller,
                                                    uint32_t open_mode) override;
  void* InterDriverEntry() override { return &entry_; }
  void ProcessEnded(const os2::Caller& caller) override { rendezvous_.ProcessEnded(caller); }
  std::optional<std::string> ProcessPartArgument() const override { return part_argument_; }

  // One I/O control call of category 0xA3 from `caller`.
  Status IoCtl(const os2::Caller& caller, uint32_t function, MutableBytes parameters,
               uint32_t* parameter_length, MutableBytes data, uint32_t* data_length);

 private:
  struct Entry : fslink::InterDriverEntry {
    LinkDriver* driver = nullptr;
  };
  static constexpr uint16_t kPoolSelector = 0x0F88;
  static constexpr uint16_t kLent = 0xFFFF;

  LinkDriver(std::unique_ptr<NetbiosLink> link, std::string part_argument);
  Status RedirectorRequest(const os2::Caller& caller, MutableBytes parameters,
                           uint32_t* parameter_length, MutableBytes data, uint32_t* data_length);

  Entry entry_;
  const std::unique_ptr<NetbiosLink> link_;
  const std::string part_argument_;
  DaemonRendezvous rendezvous_;

  std::mutex mutex_;  // alone; guards the pool and the callback
  uint16_t pool_ = kPoolSelector;
  RedirectorCallback* callback_ = nullptr;  // what the inter-driver entry registered
  uint64_t registered_ = 0;                 // the registered entry, as FSL_QUERY_REDIRECTOR says
};

}  // namespace qm::fslink
