#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/status.h"
#include "platform/ndis/ndis.h"
#include "platform/ndis/protocol_ini.h"
#include "platform/os2/driver.h"

// The Protocol Manager: it holds the machine's parsed PROTOCOL.INI, registers the network
// modules (MACs and protocols) with their bindings, gives them their module ids, and binds them
// bottom-up. Its device "PROTMAN$" serves RequestBlocks through I/O control 0x81/0x58 to the
// drivers of qmeshd; tests may also make one of their own and call Request directly.
//
// Thread-safe. It never calls a module while holding its own lock, so a module may make
// requests of it while it binds.
namespace qm::ndis {

constexpr uint16_t kProtocolManagerVersion = 0x0201;  // the NDIS revision it serves, 2.01

class ProtocolManager {
 public:
  using LogFunction = std::function<void(std::string_view line)>;

  // `ini_path` is what GetProtocolIniPath answers; `log` takes the lines about bindings.
  ProtocolManager(std::unique_ptr<ProtocolIni> image, std::string ini_path, LogFunction log);
  ProtocolManager(const ProtocolManager&) = delete;
  ProtocolManager& operator=(const ProtocolManager&) = delete;

  // Serves one request: sets `block.status` and returns it.
  uint16_t Request(RequestBlock& block);

  // RegisterModule: gives the module its id. `bindings` may be null (a module that binds to
  // nothing, as a MAC). The tables must live as long as the Protocol Manager.
  uint16_t Register(CommonCharacteristics* module, const BindingList* bindings);

  // Tells every registered module with bindings to bind, those whose target is a MAC first,
  // then those whose target has been bound; each binding is tried once. kSuccess when every
  // binding that is wanted holds, else kIncompleteBinding; kAlreadyStarted when a module asks
  // for it while it is being bound.
  uint16_t BindAll();

  const ProtocolIni& image() const { return *image_; }
  // The registered module of that name (any case), or nullptr.
  CommonCharacteristics* Module(std::string_view name) const;

 private:
  struct Registered {
    CommonCharacteristics* characteristics = nullptr;
    std::vector<std::string> bindings;  // upper-cased module names
    std::vector<uint8_t> states;        // one a binding: pending, bound or failed
  };

  std::unique_ptr<ProtocolIni> image_;
  const std::string ini_path_;
  const LogFunction log_;
  std::mutex bind_lock_;                 // one binding run at a time; taken before `lock_`
  std::atomic<std::thread::id> binder_;  // the thread of the run under way
  mutable std::mutex lock_;              // guards what follows
  std::vector<Registered> modules_;
  uint16_t next_id_ = 1;
};

// The device "PROTMAN$" in front of a Protocol Manager. Its instances take I/O control
// 0x81/0x58 with a RequestBlock as the parameter; the request's status is in the block, and the
// call fails only for a request that is not one. Only drivers of the same process can make
// requests (the blocks hold pointers); a call from a process of the machine is refused.
class ProtocolManagerDevice : public os2::Device {
 public:
  explicit ProtocolManagerDevice(std::shared_ptr<ProtocolManager> manager)
      : manager_(std::move(manager)) {}
  std::string_view name() const override { return kProtocolManagerDevice; }
  Result<std::unique_ptr<os2::DeviceInstance>> Open(const os2::Caller& caller,
                                                    uint32_t open_mode) override;
  // The machine is up: the drivers have registered, so the Protocol Manager binds them.
  void MachineUp() override { static_cast<void>(manager_->BindAll()); }

  ProtocolManager& manager() { return *manager_; }

 private:
  std::shared_ptr<ProtocolManager> manager_;
};

// Sends `block` to a "PROTMAN$" device as its drivers do (open, I/O control, close) and returns
// the request's status, or kGeneralFailure when the device refused the call itself.
uint16_t CallProtocolManager(os2::Device& protman, RequestBlock& block);

// Loads the Protocol Manager of a machine: its PROTOCOL.INI parsed, or the reason it cannot be,
// logged with the line.
Result<std::unique_ptr<ProtocolManagerDevice>> LoadProtocolManager(os2::DriverHost& host);

}  // namespace qm::ndis
