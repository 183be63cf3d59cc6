#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/ndis/ndis.h"
#include "platform/os2/driver.h"
#include "workstation/drivers/ndis/protocol.h"

// The start of one instance of the driver at its DEVICE= line: its name, its section of
// PROTOCOL.INI through the Protocol Manager, its registration and what it tells the user.
namespace qm::ovndis {

// The instance names, of which the first one that no loaded device has is taken.
constexpr const char* kInstanceNames[] = {"OVNDIS$", "OVNDIS2$", "OVNDIS3$", "OVNDIS4$"};

// The driver's device. Its one request is INIT (the start); every other is an unknown command.
class NdisDevice final : public os2::Device {
 public:
  NdisDevice(std::string name, std::unique_ptr<ProtocolDriver> driver)
      : name_(std::move(name)), driver_(std::move(driver)) {}

  std::string_view name() const override { return name_; }
  Result<std::unique_ptr<os2::DeviceInstance>> Open(const os2::Caller& caller,
                                                    uint32_t open_mode) override;
  void* InterDriverEntry() override {
    return const_cast<ndis::upper::InterDriver*>(driver_->inter_driver());
  }
  ProtocolDriver& driver() { return *driver_; }

 private:
  std::string name_;
  std::unique_ptr<ProtocolDriver> driver_;
};

// The section's keywords written as one line of text, or nothing when a keyword has more than
// one parameter.
std::optional<std::string> KeywordText(const ndis::ModuleConfig& module);

// Starts an instance; what goes wrong has been told on standard error, and the result is
// ERROR_GEN_FAILURE.
Result<std::unique_ptr<NdisDevice>> Start(os2::DriverHost& host,
                                          const std::vector<std::string>& arguments);

}  // namespace qm::ovndis
