/*
 * Gives callers three ways into the NetBIOS engine: a context shared by the process, a second
 * shared context reached through per-adapter entry words, and a driver interface that opens one
 * context per claim. All of them end in Context::Submit, and a non-null NCB that cannot get that
 * far is answered by Refuse. The shared contexts open on first use; on the driver interface a
 * RESET must come first, since it returns the handle that later commands carry. No-wait commands
 * of drivers are noted in a process-wide table, from which Landed finds whom to tell.
 * MachineDevices builds the devices that lead to the last two.
 */
#include "platform/netbios/faces.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/netbios/config.h"
#include "platform/netbios/engine.h"
#include "platform/os2/machine.h"

namespace qm::netbios {
namespace {

// Stores retcode before cmd_cplt, and the release order keeps it so: a thread that polls cmd_cplt
// with acquire and sees the code also sees retcode. No post routine runs, so the submitter learns
// of the refusal from the return value or the NCB.
uint8_t Refuse(Ncb& ncb, uint8_t code) {
  ncb.retcode = code;
  std::atomic_ref(ncb.cmd_cplt).store(code, std::memory_order_release);
  return code;
}

// A context that a whole process shares, opened when it is first needed. A machine whose
// NetBIOS does not answer yet is asked again at the next call.
class SharedContext {
 public:
  explicit SharedContext(std::function<std::string()> directory, Limits limits = {})
      : directory_(std::move(directory)), limits_(limits) {}

  // The lock is held across Open, so threads racing for the first use share one context. A failed
  // open leaves context_ null and the caller gets null. The pointer returned is not owned and
  // lasts until CloseAll takes the context.
  Context* Get() {
    const std::lock_guard lock(mutex_);
    if (!context_) {
      Result<std::unique_ptr<Context>> opened = Context::Open(directory_(), limits_);
      if (opened.ok()) {
        context_ = std::move(*opened);
        // Closed when the process exits, so that its threads end first.
        static const int registered = std::atexit(CloseAll);
        static_cast<void>(registered);
      }
    }
    return context_.get();
  }
  // Never opens a context: without one there is no session to ask about. The lock stays held
  // during the lookup, so CloseAll cannot take the context away in the middle.
  Result<PeerAddress> PeerOf(uint8_t lana, uint8_t lsn) {
    const std::lock_guard lock(mutex_);
    if (!context_) return ERROR_INVALID_HANDLE;
    return context_->PeerOf(lana, lsn);
  }
  bool Opened() {
    const std::lock_guard lock(mutex_);
    return context_ != nullptr;
  }

 private:
  static void CloseAll();

  std::function<std::string()> directory_;
  const Limits limits_;
  std::mutex mutex_;
  std::unique_ptr<Context> context_;
};

// The shared contexts go with the library: a module that brought it in (and opened one) and is
// freed leaves nothing behind. Their own contexts are closed before, by CloseAll.
SharedContext& ProcessContext() {
  static SharedContext shared([] { return os2::MachineDirectory(); });
  return shared;
}

// The Tarnbus driver's own context of the process. In qmeshd the machine is the kernel's.
std::mutex tarnbus_mutex;
std::string tarnbus_machine;

// The link driver never resets the Tarnbus driver, whose own limits hold: a server keeps a
// RECEIVE pending on every session it has.
constexpr Limits kTarnbusLimits = {.sessions = 254, .commands = 1024, .names = 254};

// The directory is worked out at each attempt to open, not when the object is made, so a
// tarnbus_machine set before the first successful open still counts. Get holds its own mutex while
// this function takes tarnbus_mutex; taking them in the opposite order elsewhere could deadlock.
SharedContext& TarnbusContext() {
  static SharedContext shared(
      [] {
        const std::lock_guard lock(tarnbus_mutex);
        return tarnbus_machine.empty() ? os2::MachineDirectory() : tarnbus_machine;
      },
      kTarnbusLimits);
  return shared;
}

void SharedContext::CloseAll() {
  for (SharedContext* shared : {&ProcessContext(), &TarnbusContext()}) {
    // Declared outside the locked block so that the context is destroyed after the mutex is
    // released. Closing ends pending commands, and a thread that needs this mutex meanwhile must
    // not wait on that.
    std::unique_ptr<Context> closing;
    {
      const std::lock_guard lock(shared->mutex_);
      closing = std::move(shared->context_);
    }
  }
}

// Entry words: the letters "OV" and the adapter number.
constexpr uint32_t kEntryBase = 0x4F560000;

// The adapter is a template argument so that each adapter has its own plain function to put in
// kEntries. The NCB must name that same adapter; one that names another is refused before any
// context is opened.
template <uint8_t kLana>
uint8_t Entry(uint32_t identification, Ncb* ncb) {
  if (!ncb) return kInvalidNcbAddress;
  if (identification != kTarnbusIdentification) return Refuse(*ncb, kSystemError);
  if (ncb->lana_num != kLana) return Refuse(*ncb, kInvalidAdapter);
  Context* context = TarnbusContext().Get();
  if (!context) return Refuse(*ncb, kSystemError);
  return context->Submit(ncb);
}

// Indexed by adapter number. Raising kTarnbusDevices without adding an Entry here would still
// compile and leave null pointers at the end.
constexpr DirectEntry kEntries[kTarnbusDevices] = {Entry<0>, Entry<1>, Entry<2>, Entry<3>};

// The first adapter has no number and the others count from 2: adapter 0 is OVTARN$, adapter 1 is
// OVTARN2$.
std::string TarnbusName(uint8_t lana) {
  return lana == 0 ? "OVTARN$" : Format("OVTARN%u$", lana + 1);
}

class TarnbusInstance final : public os2::DeviceInstance {
 public:
  TarnbusInstance(uint8_t lana, uint8_t adapters) : lana_(lana), adapters_(adapters) {}

  Status IoCtl(uint32_t category, uint32_t function, MutableBytes parameters,
               uint32_t* parameter_length, MutableBytes data, uint32_t* data_length) override {
    if (category != kTarnbusCategory || function != kTarnbusLink) return ERROR_INVALID_FUNCTION;
    // Without a parameter_length the whole parameter buffer counts as given. Only its size is
    // checked; the contents are not read.
    const uint32_t given = parameter_length ? *parameter_length : parameters.size();
    if (given < sizeof(TarnbusLinkParameter) || data.size() < sizeof(TarnbusLinkReply)) {
      return ERROR_INVALID_PARAMETER;
    }
    TarnbusLinkReply reply;
    reply.device.AssignBlankPadded(TarnbusName(lana_));
    reply.version = 0x0100;
    reply.adapters = adapters_;
    // For adapter 1 this is 0x4F560001, which DirectEntryOf turns back into kEntries[1].
    reply.entry = kEntryBase | lana_;
    reply.adapter = lana_;
    CopyBytes(BytesOf(reply), data);
    if (data_length) *data_length = sizeof reply;
    if (parameter_length) *parameter_length = 0;
    return NO_ERROR;
  }

 private:
  const uint8_t lana_;
  const uint8_t adapters_;
};

class TarnbusDevice final : public os2::Device {
 public:
  TarnbusDevice(uint8_t lana, uint8_t adapters)
      : name_(TarnbusName(lana)), lana_(lana), adapters_(adapters) {}
  std::string_view name() const override { return name_; }
  Result<std::unique_ptr<os2::DeviceInstance>> Open(const os2::Caller&, uint32_t) override {
    return std::unique_ptr<os2::DeviceInstance>(new TarnbusInstance(lana_, adapters_));
  }

 private:
  const std::string name_;
  const uint8_t lana_;
  const uint8_t adapters_;
};

// --- NETBIOS$ ---

// Commands under way through NETBIOS$, and whom their completion goes to.
struct Flight {
  uint16_t word = 0;
  NetbiosCompletion* driver = nullptr;
};
std::mutex flights_mutex;  // alone
// Made with the first command, in the one process that offers NETBIOS$, and kept to its end,
// since completions may still land while it exits.
std::map<Ncb*, Flight>* flights = nullptr;

// Runs as the post routine of no-wait commands from drivers. The record is removed and the lock
// released before the driver is called, so its completion routine may submit the same NCB again.
// An NCB without a record is dropped silently, which is how the NetbiosDriver destructor silences
// cancelled commands.
void Landed(Ncb* ncb) {
  Flight flight;
  {
    const std::lock_guard lock(flights_mutex);
    if (flights == nullptr) return;
    const auto found = flights->find(ncb);
    if (found == flights->end()) return;
    flight = found->second;
    flights->erase(found);
  }
  flight.driver->completed(flight.driver, flight.word, ncb);
}

}  // namespace

uint8_t SubmitForProcess(Ncb* ncb) {
  if (!ncb) return kInvalidNcbAddress;
  Context* context = ProcessContext().Get();
  if (!context) return Refuse(*ncb, kSystemError);
  return context->Submit(ncb);
}

bool ProcessHasContext() { return ProcessContext().Opened(); }

Result<PeerAddress> ProcessPeerOf(uint8_t lana, uint8_t lsn) {
  return ProcessContext().PeerOf(lana, lsn);
}

Result<PeerAddress> DirectPeerOf(uint8_t lana, uint8_t lsn) {
  return TarnbusContext().PeerOf(lana, lsn);
}

// The upper half must match kEntryBase and the lower half must be a valid index; other words give
// null.
DirectEntry DirectEntryOf(uint32_t entry) {
  if ((entry & 0xFFFF0000) != kEntryBase || (entry & 0xFFFF) >= kTarnbusDevices) return nullptr;
  return kEntries[entry & 0xFFFF];
}

class NetbiosDriver::State {
 public:
  // Drivers hold only the base pointer, and Submit casts it back to reach the state. That holds
  // because entry() hands out this very member.
  struct Entry : NetbiosDriverEntry {
    State* state = nullptr;
  };
  Entry entry;
  std::string directory;
  FindDriver find_driver;

  // Held by shared_ptr so that a command still being submitted on one thread keeps the context
  // alive while a RESET on another removes the claim.
  struct Claim {
    std::unique_ptr<Context> context;
    NetbiosCompletion* driver = nullptr;
  };
  std::mutex mutex;  // alone; guards claims and next_handle
  std::map<uint16_t, std::shared_ptr<Claim>> claims;
  uint16_t next_handle = 1;

  static uint8_t Submit(NetbiosDriverEntry* self, Ncb* ncb);
  uint8_t Reset(Ncb& ncb);
  std::shared_ptr<Claim> ClaimOf(uint16_t handle) {
    const std::lock_guard lock(mutex);
    const auto found = claims.find(handle);
    return found == claims.end() ? nullptr : found->second;
  }
};

// A nonzero lsn gives up the claim named by the handle; zero makes a new claim for the driver
// named in the buffer. Post is cleared before either submit, so the result of a RESET comes back
// in the return code and not through the driver's completion.
uint8_t NetbiosDriver::State::Reset(Ncb& ncb) {
  if (ncb.lsn != 0) {
    std::shared_ptr<Claim> claim;
    {
      const std::lock_guard lock(mutex);
      const auto found = claims.find(ncb.driver_post.handle);
      if (found == claims.end()) return Refuse(ncb, kInvalidAdapter);
      // Taken out of the map under the lock, so of two threads releasing the same handle the
      // second gets kInvalidAdapter.
      claim = std::move(found->second);
      claims.erase(found);
    }
    // The claim's context goes with all that it held.
    ncb.post = nullptr;
    return claim->context->Submit(&ncb);
  }
  if (!ncb.buffer) return Refuse(ncb, kIllegalBufferLength);
  // Reads exactly 8 bytes with no terminator needed; shorter device names are padded with blanks,
  // which TrimRight removes.
  const std::string device(reinterpret_cast<const char*>(ncb.buffer), 8);
  NetbiosCompletion* driver = find_driver(TrimRight(device));
  if (!driver) return Refuse(ncb, kSystemError);
  Result<std::unique_ptr<Context>> context = Context::Open(directory);
  if (!context.ok()) return Refuse(ncb, kSystemError);
  ncb.post = nullptr;
  const uint8_t code = (*context)->Submit(&ncb);
  // kResourcesNotAvailable still yields a claim, and the code is passed on. After other codes the
  // new context closes here and no handle is given out.
  if (code != kGood && code != kResourcesNotAvailable) return code;
  auto claim = std::make_shared<Claim>();
  claim->context = std::move(*context);
  claim->driver = driver;
  const std::lock_guard lock(mutex);
  // Handles run from 1 to 0xFFFF, so this bound leaves at least one free and the search below
  // ends. After 0xFFFF the counter wraps to 0, which is skipped, and goes on from 1 past handles
  // still in use.
  if (claims.size() >= 0xFFFE) return Refuse(ncb, kNoResource);
  while (next_handle == 0 || claims.contains(next_handle)) ++next_handle;
  ncb.driver_post.word = 0;
  ncb.driver_post.handle = next_handle;
  claims[next_handle++] = std::move(claim);
  return code;
}

uint8_t NetbiosDriver::State::Submit(NetbiosDriverEntry* self, Ncb* ncb) {
  if (!ncb) return kInvalidNcbAddress;
  State& state = *static_cast<Entry*>(self)->state;
  if ((ncb->command & ~kNoWait) == kReset) return state.Reset(*ncb);
  const std::shared_ptr<Claim> claim = state.ClaimOf(ncb->driver_post.handle);
  if (!claim) return Refuse(*ncb, kInvalidAdapter);
  const bool no_wait = (ncb->command & kNoWait) != 0;
  // Recorded before the submit, because the command may complete on another thread before Submit
  // returns. The word is also saved before post is overwritten.
  if (no_wait) {
    const std::lock_guard lock(flights_mutex);
    if (flights == nullptr) flights = new std::map<Ncb*, Flight>();
    (*flights)[ncb] = {ncb->driver_post.word, claim->driver};
  }
  ncb->post = no_wait ? Landed : nullptr;
  const uint8_t code = claim->context->Submit(ncb);
  if (no_wait && code != kGood) {
    // Refused at once: no completion follows.
    const std::lock_guard lock(flights_mutex);
    flights->erase(ncb);
  }
  return code;
}

NetbiosDriver::NetbiosDriver(std::string machine_directory, FindDriver find_driver)
    : state_(std::make_unique<State>()) {
  state_->entry.submit = State::Submit;
  state_->entry.state = state_.get();
  state_->directory = std::move(machine_directory);
  state_->find_driver = std::move(find_driver);
}

NetbiosDriver::~NetbiosDriver() {
  // The claiming drivers may have gone before: what the closing contexts cancel completes to no
  // one.
  std::map<uint16_t, std::shared_ptr<State::Claim>> claims;
  {
    const std::lock_guard lock(state_->mutex);
    claims.swap(state_->claims);
  }
  {
    // Must come before the claims close at the end of this destructor: their cancelled commands
    // then find no record in Landed. The contexts also close outside this lock, which Landed
    // itself takes.
    const std::lock_guard lock(flights_mutex);
    if (flights != nullptr) {
      std::erase_if(*flights, [&](const auto& flight) {
        return std::any_of(claims.begin(), claims.end(), [&](const auto& claim) {
          return claim.second->driver == flight.second.driver;
        });
      });
    }
  }
}

NetbiosDriverEntry* NetbiosDriver::entry() { return &state_->entry; }

Result<PeerAddress> NetbiosDriver::PeerOf(uint16_t handle, uint8_t lana, uint8_t lsn) {
  const std::shared_ptr<State::Claim> claim = state_->ClaimOf(handle);
  if (!claim) return ERROR_INVALID_HANDLE;
  return claim->context->PeerOf(lana, lsn);
}

namespace {

class NetbiosInstance final : public os2::DeviceInstance {
 public:
  Status IoCtl(uint32_t, uint32_t, MutableBytes, uint32_t*, MutableBytes, uint32_t*) override {
    return ERROR_INVALID_FUNCTION;  // reached by drivers through its inter-driver entry
  }
};

class NetbiosDevice final : public os2::Device {
 public:
  // The lookup keeps a reference to the host, which must therefore outlive this device. The cast
  // relies on the named device returning a NetbiosCompletion from its InterDriverEntry; a null
  // entry makes the RESET fail as for an unknown device.
  explicit NetbiosDevice(os2::DriverHost& host)
      : driver_(host.machine_directory(), [&host](std::string_view device) {
          os2::Device* found = host.FindDevice(device);
          return found ? static_cast<NetbiosCompletion*>(found->InterDriverEntry()) : nullptr;
        }) {}
  std::string_view name() const override { return "NETBIOS$"; }
  Result<std::unique_ptr<os2::DeviceInstance>> Open(const os2::Caller&, uint32_t) override {
    return std::unique_ptr<os2::DeviceInstance>(new NetbiosInstance());
  }
  void* InterDriverEntry() override { return driver_.entry(); }

 private:
  NetbiosDriver driver_;
};

}  // namespace

// An unreadable configuration returns before tarnbus_machine is touched. Link devices stop at
// kTarnbusDevices, yet each is told the full adapter count; NETBIOS$ is added even when there are
// no adapters.
Result<os2::LoadedDriver> MachineDevices(os2::DriverHost& host) {
  Result<NetworkConfig> config = ReadNetworkConfig(host.machine_directory());
  if (!config.ok()) return config.status();
  {
    const std::lock_guard lock(tarnbus_mutex);
    tarnbus_machine = host.machine_directory();
  }
  os2::LoadedDriver loaded;
  const auto adapters = static_cast<uint8_t>(config->adapters.size());
  for (uint8_t lana = 0; lana < std::min(adapters, kTarnbusDevices); ++lana) {
    loaded.devices.push_back(std::make_unique<TarnbusDevice>(lana, adapters));
  }
  loaded.devices.push_back(std::make_unique<NetbiosDevice>(host));
  return loaded;
}

}  // namespace qm::netbios
