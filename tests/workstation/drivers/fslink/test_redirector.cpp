// A stand-in redirector for the tests of the link driver, loaded after it from CONFIG.SYS. It
// registers a callback through the link driver's inter-driver entry and offers the device
// QMTRDR$, through which the tests submit NCBs as the redirector does:
//
//   function 1: parameters {lana, sessions, commands}: RESET; data[0] := the return code
//   function 2: parameters {lana}, data = a 16-byte name: ADD NAME; data[0] := the return code
//
// The callback answers "REDIR <code>" in the data and returns the number in the request's
// first two data bytes.

#include <cstring>
#include <string>
#include <vector>

#include "base/export.h"
#include "base/text.h"
#include "platform/netbios/ncb.h"
#include "platform/os2/driver.h"
#include "workstation/drivers/fslink/link_entry.h"

namespace qm::fslink {
namespace {

uint32_t Redirect(RedirectorCallback*, const RedirectorCall& call) {
  const uint32_t result = call.data.size() >= 2 ? call.data[0] | call.data[1] << 8 : 0;
  const std::string reply = Format("REDIR %04X", call.function);
  *call.data_length = static_cast<uint16_t>(CopyBytes(AsBytes(reply), call.data));
  return result;
}
RedirectorCallback callback{Redirect};

class Instance final : public os2::DeviceInstance {
 public:
  explicit Instance(InterDriverEntry* link) : link_(link) {}
  Status IoCtl(uint32_t, uint32_t function, MutableBytes parameters, uint32_t* parameter_length,
               MutableBytes data, uint32_t* data_length) override {
    if (*parameter_length < 1 || data.empty()) return ERROR_INVALID_PARAMETER;
    netbios::Ncb ncb;
    ncb.lana_num = parameters[0];
    if (function == 1 && *parameter_length >= 3) {
      ncb.command = netbios::kReset;
      ncb.reset.sessions = parameters[1];
      ncb.reset.commands = parameters[2];
    } else if (function == 2 && *data_length >= 16) {
      ncb.command = netbios::kAddName;
      std::memcpy(ncb.name, data.data(), 16);
    } else {
      return ERROR_INVALID_FUNCTION;
    }
    static_cast<void>(link_->submit_ncb(link_, &ncb));
    data[0] = ncb.retcode;
    *data_length = 1;
    return NO_ERROR;
  }

 private:
  InterDriverEntry* link_;
};

class Device final : public os2::Device {
 public:
  explicit Device(fslink::InterDriverEntry* link) : link_(link) {}
  std::string_view name() const override { return "QMTRDR$"; }
  Result<std::unique_ptr<os2::DeviceInstance>> Open(const os2::Caller&, uint32_t) override {
    return std::unique_ptr<os2::DeviceInstance>(new Instance(link_));
  }

 private:
  fslink::InterDriverEntry* link_;
};

}  // namespace
}  // namespace qm::fslink

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(qm::os2::DriverHost& host,
                                                          const std::vector<std::string>&) {
  qm::os2::Device* link_device = host.FindDevice("FSLINK$");
  if (!link_device) return qm::ERROR_FILE_NOT_FOUND;
  auto* link = static_cast<qm::fslink::InterDriverEntry*>(link_device->InterDriverEntry());
  link->register_redirector(link, &qm::fslink::callback);
  qm::os2::LoadedDriver loaded;
  loaded.devices.push_back(std::make_unique<qm::fslink::Device>(link));
  return loaded;
}
