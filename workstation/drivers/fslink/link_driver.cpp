/*
 * Builds the FSLINK$ device and answers its control calls. Start chooses between the Tarnbus
 * adapters' direct entries and NETBIOS$ and gives the resulting NetbiosLink to the LinkDriver
 * constructor, which also fills the table of function pointers that other drivers call. A
 * program's Open yields an instance that remembers its caller and forwards control calls to
 * LinkDriver::IoCtl. There the selector pool and the redirector's registration are handled under
 * mutex_, while session requests go to the rendezvous or to the registered callback with mutex_
 * released.
 */
#include "workstation/drivers/fslink/link_driver.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/text.h"
#include "platform/netbios/faces.h"
#include "workstation/drivers/fslink/functions.h"

namespace qm::fslink {
namespace {

constexpr const char* kTarnbusDevices[] = {"OVTARN$", "OVTARN2$", "OVTARN3$", "OVTARN4$"};
constexpr uint32_t kDenyNoneReadOnly = 0x0040;

// The 154 bytes that tell the user why the driver did not install.
constexpr char kNoNetbiosMessage[] =
    "\a\r\nERROR:  FSLINK could not find the NETBIOS$ driver.  Please make sure that\r\n"
    "        a NETBIOS device driver is loaded prior to FSLINK in CONFIG.SYS.\r\n\r\n";
// sizeof counts the terminating zero, so 155 - 1 = 154; the write in Start leaves the zero out in
// the same way.
static_assert(sizeof kNoNetbiosMessage - 1 == 154);

// Asks a Tarnbus device for its adapter and direct entry.
std::optional<std::pair<uint8_t, uint32_t>> LinkQuery(os2::Device& device) {
  // The device is opened just for this one question: the instance is destroyed on every way out,
  // and the adapter's entry word is used without it afterwards.
  Result<std::unique_ptr<os2::DeviceInstance>> instance =
      device.Open(os2::Caller{}, kDenyNoneReadOnly);
  if (!instance.ok()) return std::nullopt;
  netbios::TarnbusLinkParameter parameter;
  netbios::TarnbusLinkReply reply;
  uint32_t parameter_length = sizeof parameter;
  uint32_t data_length = sizeof reply;
  // A reply shorter than the structure counts as a failure even when the call succeeds, so a
  // half-filled adapter number or entry word never gets into the list.
  if ((*instance)->IoCtl(netbios::kTarnbusCategory, netbios::kTarnbusLink,
                         MutableBytesOf(parameter), &parameter_length, MutableBytesOf(reply),
                         &data_length) != NO_ERROR ||
      data_length < sizeof reply) {
    return std::nullopt;
  }
  return std::pair{reply.adapter, reply.entry.value()};
}

// One open handle of the device. It holds the driver by reference, so the driver must outlive it,
// but keeps its own copy of the caller, which is the identity that later requests are made under.
class LinkInstance final : public os2::DeviceInstance {
 public:
  LinkInstance(LinkDriver& driver, const os2::Caller& caller) : driver_(driver), caller_(caller) {}

  Status IoCtl(uint32_t category, uint32_t function, MutableBytes parameters,
               uint32_t* parameter_length, MutableBytes data, uint32_t* data_length) override {
    if (Status status = StrategyStatus(kGenericIoctl)) return status;
    if (category != kIoctlCategory) return NO_ERROR;  // other categories do nothing
    return driver_.IoCtl(caller_, function, parameters, parameter_length, data, data_length);
  }
  // Reads and writes succeed and move nothing.
  Status Read(MutableBytes, uint32_t* count) override {
    if (count) *count = 0;
    return StrategyStatus(kRead);
  }
  Status Write(Bytes bytes, uint32_t* count) override {
    // The full size is reported as written, so a caller that loops until its bytes are gone ends
    // after one call; Read reports 0 instead. Both set the count even if the strategy status turns
    // out to be an error.
    if (count) *count = static_cast<uint32_t>(bytes.size());
    return StrategyStatus(kWrite);
  }

 private:
  LinkDriver& driver_;
  const os2::Caller caller_;
};

}  // namespace

Result<std::unique_ptr<LinkDriver>> LinkDriver::Start(os2::DriverHost& host,
                                                      const std::vector<std::string>& arguments) {
  bool use_netbios_driver = false;
  for (const std::string& argument : arguments) {
    // A substring match on the upper-cased text: "/usedd" and "USEDD" both count, in any position
    // among the arguments.
    if (ToUpper(argument).find("USEDD") != std::string::npos) use_netbios_driver = true;
  }
  if (!use_netbios_driver) {
    std::vector<DirectAdapter> adapters;
    // Becomes the text that ProgramPart::Make parses in each process, so the two formats must
    // agree. Adapter 1 with entry word 0x4F560001 adds " 1=4F560001".
    std::string argument = "DIRECT";
    for (const char* name : kTarnbusDevices) {
      os2::Device* device = host.FindDevice(name);
      // A device that is absent, gives no answer or has an entry word that resolves to nothing is
      // passed over, and the search goes on with the next name.
      if (!device) continue;
      const auto link = LinkQuery(*device);
      if (!link) continue;
      const netbios::DirectEntry entry = netbios::DirectEntryOf(link->second);
      if (!entry) continue;
      adapters.push_back({.lana = link->first, .entry = entry});
      argument += Format(" %u=%08X", link->first, link->second);
    }
    // One usable adapter is enough for direct mode; with none, the code below tries NETBIOS$ just
    // as if USEDD had been given.
    if (!adapters.empty()) {
      return std::unique_ptr<LinkDriver>(
          new LinkDriver(std::make_unique<NetbiosLink>(std::move(adapters)), argument));
    }
  }
  os2::Device* netbios_device = host.FindDevice("NETBIOS$");
  auto* netbios =
      netbios_device ? static_cast<netbios::NetbiosDriverEntry*>(netbios_device->InterDriverEntry())
                     : nullptr;
  if (!netbios) {
    std::fwrite(kNoNetbiosMessage, 1, sizeof kNoNetbiosMessage - 1, stdout);
    std::fflush(stdout);
    host.Log("FSLINK could not find the NETBIOS$ driver");
    return ERROR_GEN_FAILURE;
  }
  return std::unique_ptr<LinkDriver>(
      new LinkDriver(std::make_unique<NetbiosLink>(netbios), "NETBIOS$"));
}

LinkDriver::LinkDriver(std::unique_ptr<NetbiosLink> link, std::string part_argument)
    : link_(std::move(link)), part_argument_(std::move(part_argument)) {
  // The lambdas below capture nothing, so that they convert to plain function pointers; each finds
  // its driver again through this field. As entry_ is handed out by address, the driver must stay
  // where it was constructed.
  entry_.driver = this;
  entry_.completion.completed = [](netbios::NetbiosCompletion* self, uint16_t word,
                                   netbios::Ncb* ncb) {
    // Valid because the completion is the first member of InterDriverEntry and so shares its
    // address; the second cast then goes down to Entry. Moving that member would break this.
    auto* entry = static_cast<Entry*>(reinterpret_cast<fslink::InterDriverEntry*>(self));
    entry->driver->link_->Completed(word, ncb);
  };
  entry_.register_redirector = [](fslink::InterDriverEntry* self, RedirectorCallback* callback) {
    LinkDriver& driver = *static_cast<Entry*>(self)->driver;
    // Pointer and number change together under the lock. A null callback makes registered_ 0,
    // after which RedirectorRequest answers kNotTaken.
    const std::lock_guard lock(driver.mutex_);
    driver.callback_ = callback;
    driver.registered_ = reinterpret_cast<uintptr_t>(callback);
  };
  entry_.submit_ncb = [](fslink::InterDriverEntry* self, netbios::Ncb* ncb) {
    return static_cast<Entry*>(self)->driver->link_->Submit(ncb);
  };
  entry_.serves_request = [](fslink::InterDriverEntry* self, int32_t borrower) {
    return static_cast<Entry*>(self)->driver->rendezvous_.ServesRequest(borrower);
  };
  entry_.lent_file = [](fslink::InterDriverEntry* self, int32_t borrower,
                        const os2::RemoteFiles* owner, uint32_t number, uint64_t* file) {
    return static_cast<Entry*>(self)->driver->rendezvous_.LentFile(borrower, owner, number, file);
  };
}

Result<std::unique_ptr<os2::DeviceInstance>> LinkDriver::Open(const os2::Caller& caller,
                                                              uint32_t open_mode) {
  // Any number of programs may hold it open, whatever sharing they ask for.
  static_cast<void>(open_mode);
  if (Status status = StrategyStatus(kOpen)) return status;
  return std::unique_ptr<os2::DeviceInstance>(new LinkInstance(*this, caller));
}

Status LinkDriver::IoCtl(const os2::Caller& caller, uint32_t function, MutableBytes parameters,
                         uint32_t* parameter_length, MutableBytes data, uint32_t* data_length) {
  // What acts on a program's buffers is served in the program's process; a call of that kind
  // that reaches this side carries addresses that mean nothing here.
  if (function > kLastFunction || InCallersProcess(function)) return kUnknownCommand;
  switch (function) {
    case kQueryPresent:
      return Answer<uint32_t>(1, data, data_length);
    case kQueryFreeSelectors: {
      const std::lock_guard lock(mutex_);
      // The pool is a single selector, so the count is 0 while it is lent and 1 otherwise.
      return Answer<uint16_t>(pool_ == kLent ? 0 : 1, data, data_length);
    }
    case kAllocSelector: {
      // Checked before the pool changes: otherwise a short buffer would leave the selector lent to
      // a caller that never learned its value.
      if (data.size() < sizeof(Le16)) return ERROR_BUFFER_OVERFLOW;
      const std::lock_guard lock(mutex_);
      if (pool_ == kLent) return kUnknownCommand;
      // Hands out the selector and marks the pool lent in one step. The first call gets 0x0F88; a
      // second gets kUnknownCommand until kFreeSelector brings it back.
      const Status status = Answer<uint16_t>(std::exchange(pool_, kLent), data, data_length);
      return status;
    }
    case kFreeSelector: {
      ByteReader reader(
          data.first(data_length ? std::min<size_t>(*data_length, data.size()) : data.size()));
      const uint16_t selector = reader.U16();
      if (!reader.ok()) return ERROR_INVALID_PARAMETER;
      const std::lock_guard lock(mutex_);
      // Only the selector that is out can come back, so freeing twice or freeing another value
      // fails and leaves the pool as it was.
      if (pool_ != kLent || selector != kPoolSelector) return kUnknownCommand;
      pool_ = selector;
      return NO_ERROR;
    }
    case kQueryResetLimits:
      return Answer<uint16_t>(link_->ResetLimits(), data, data_length);
    case kRegisterRedirector: {
      ByteReader reader(data);
      const uint64_t registered = reader.Read<Le64>();
      if (!reader.ok()) return ERROR_INVALID_PARAMETER;
      const std::lock_guard lock(mutex_);
      // An entry that a program names cannot be called from here; only the redirector's own
      // registration, through the inter-driver entry, is called.
      if (registered != reinterpret_cast<uintptr_t>(callback_)) callback_ = nullptr;
      // The number is kept even when it has no callable callback behind it. kQueryRedirector then
      // reports it and daemon requests still pass the registration check, while other requests get
      // kNotTaken.
      registered_ = registered;
      return NO_ERROR;
    }
    case kQueryRedirector: {
      const std::lock_guard lock(mutex_);
      return Answer<uint64_t>(registered_, data, data_length);
    }
    case kRedirectorRequest:
      return RedirectorRequest(caller, parameters, parameter_length, data, data_length);
    case kDaemonExchange: {
      const Status status = rendezvous_.Exchange(caller, parameters, data);
      if (status == NO_ERROR && data_length) {
        *data_length = static_cast<uint32_t>(std::min<size_t>(data.size(), kRequestDataSize));
      }
      // Both lengths are set on success alone; after an error they keep what the caller put there.
      if (status == NO_ERROR && parameter_length) *parameter_length = sizeof(RequestParm);
      return status;
    }
    default:
      return kUnknownCommand;
  }
}

Status LinkDriver::RedirectorRequest(const os2::Caller& caller, MutableBytes parameters,
                                     uint32_t* parameter_length, MutableBytes data,
                                     uint32_t* data_length) {
  // The read of RequestParm below is not checked for success, so it relies on this test.
  if (parameters.size() < sizeof(RequestParm)) return ERROR_INVALID_PARAMETER;
  RedirectorCallback* callback = nullptr;
  {
    // The pointer is copied under the lock and called after it is released, since the callback may
    // block for long. The callback object must therefore outlive a call in progress, even if
    // another registration replaces it meanwhile.
    const std::lock_guard lock(mutex_);
    if (registered_ == 0) return kNotTaken;
    callback = callback_;
  }
  const auto parm = ByteReader(parameters).Read<RequestParm>();
  // Daemon requests need some registration but no callback, which is why this branch comes before
  // the test for a null callback.
  if (parm.code & kDaemonBit) {
    const Status status = rendezvous_.Request(caller, parameters, data);
    if (status == NO_ERROR && data_length) {
      *data_length = static_cast<uint32_t>(
          std::min<size_t>({data.size(), parm.data_length, kRequestDataSize}));
    }
    return status;
  }
  if (!callback) return kNotTaken;
  // The room is the least of what the request states, what the buffer holds and the fixed maximum.
  // A stated length of 4 stays 4 if the other two are larger; a larger one is cut.
  auto parameter_room = static_cast<uint16_t>(
      std::min<size_t>({parm.parameter_length, parameters.size(), sizeof(RequestParm)}));
  auto data_room =
      static_cast<uint16_t>(std::min<size_t>({parm.data_length, data.size(), kRequestDataSize}));
  const uint32_t result =
      callback->call(callback, RedirectorCall{.caller = &caller,
                                              .function = parm.code,
                                              .parameters = parameters,
                                              .parameter_length = &parameter_room,
                                              .data = data,
                                              .data_length = &data_room});
  // The callback may have raised the lengths, so they are cut to the buffers again before the
  // caller sees them. They are passed on for a failed request too.
  if (parameter_length) *parameter_length = std::min<uint32_t>(parameter_room, parameters.size());
  if (data_length) *data_length = std::min<uint32_t>(data_room, data.size());
  return ResultStatus(result);
}

}  // namespace qm::fslink
