#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "platform/os2/driver.h"

// The three ways in which programs and drivers reach the engine without a context of their own:
// the NETBIOS call of ACSNETB, the Tarnbus devices with their direct entries, and the system's
// NetBIOS driver NETBIOS$. Each submits to contexts that it opens itself, so that its RESETs
// leave every other client alone. All calls are thread-safe.
namespace qm::netbios {

// --- NETBIOS of ACSNETB ---

// Submits a command on the process's own context, opened on the first call on the machine of
// QMESH_MACHINE. While the machine's NetBIOS cannot be reached the command ends with
// kSystemError.
uint8_t SubmitForProcess(Ncb* ncb);
// Whether this process has opened its context: until then it has no names or sessions that a
// RESET would end.
bool ProcessHasContext();
// The address of the other end of a session that this process opened through ACSNETB.
Result<PeerAddress> ProcessPeerOf(uint8_t lana, uint8_t lsn);

// --- The Tarnbus devices ---

// "OVTARN$", "OVTARN2$", "OVTARN3$" and "OVTARN4$" stand for the machine's first four
// adapters. Their link query gives the adapter's number and its direct entry.
constexpr uint32_t kTarnbusCategory = 0x81;
constexpr uint32_t kTarnbusLink = 0x63;
// What a caller of a direct entry passes along with the NCB.
constexpr uint32_t kTarnbusIdentification = 0x4F565442;
constexpr uint8_t kTarnbusDevices = 4;

#pragma pack(push, 1)
struct TarnbusLinkParameter {
  // The caller's post trampoline. The engine calls each NCB's post routine itself, which is all
  // that the trampoline would do, so it is not kept.
  Le32 trampoline;
  uint8_t zero = 0;
  uint8_t unset = 0;
  Le32 trampoline_again;
  Le16 zero_word;
};
struct TarnbusLinkReply {
  FixedText<8> device;   // the device's name, blank-padded
  Le16 version;          // 0x0100
  uint8_t adapters = 0;  // how many adapters the machine has
  uint8_t reserved[10] = {};
  Le32 entry;  // names the direct entry: see DirectEntryOf
  uint8_t reserved_too = 0;
  uint8_t adapter = 0;  // the adapter number (LANA) of the device
};
#pragma pack(pop)
static_assert(sizeof(TarnbusLinkParameter) == 12);
static_assert(sizeof(TarnbusLinkReply) == 27);
static_assert(offsetof(TarnbusLinkReply, entry) == 21);
static_assert(offsetof(TarnbusLinkReply, adapter) == 26);

// A direct entry: it submits the NCB, which must be for the entry's adapter, to the Tarnbus
// driver's context of this process and returns the immediate return code.
using DirectEntry = uint8_t (*)(uint32_t identification, Ncb* ncb);
// The entry of a link reply's entry word, in this process; nullptr for a word that names none.
// The word means the same in every process of the machine.
DirectEntry DirectEntryOf(uint32_t entry);
// The address of the other end of a session that a direct entry of this process opened.
Result<PeerAddress> DirectPeerOf(uint8_t lana, uint8_t lsn);

// --- NETBIOS$ ---

// How NETBIOS$ gives a command back to the driver that submitted it. The inter-driver entry of
// a driver that claims adapters through NETBIOS$ (Device::InterDriverEntry) begins with one.
struct NetbiosCompletion {
  void (*completed)(NetbiosCompletion* self, uint16_t word, Ncb* ncb);
};

// The inter-driver entry of "NETBIOS$" (its Device::InterDriverEntry).
//
// A RESET with session number 0 claims an adapter: its buffer holds the claiming driver's
// device name (8 characters, blank-padded), and once it has completed with 0 or 0x38 the post
// field's handle (driver_post.handle) is the claim's. Each claim is a client of its own. A RESET
// with another session number gives back the claim in driver_post.handle.
//
// Every other command names its claim in driver_post.handle and comes with the no-wait bit;
// when it has completed, NETBIOS$ calls the claiming driver's NetbiosCompletion with
// driver_post.word as it was submitted. The submitter restores the post field itself.
struct NetbiosDriverEntry {
  uint8_t (*submit)(NetbiosDriverEntry* self, Ncb* ncb);
};

// NETBIOS$ in a process. `find_driver` finds the completion entry of a driver by its device name.
class NetbiosDriver {
 public:
  using FindDriver = std::function<NetbiosCompletion*(std::string_view device)>;
  NetbiosDriver(std::string machine_directory, FindDriver find_driver);
  ~NetbiosDriver();
  NetbiosDriver(const NetbiosDriver&) = delete;
  NetbiosDriver& operator=(const NetbiosDriver&) = delete;

  NetbiosDriverEntry* entry();
  // The address of the other end of a session of a claim.
  Result<PeerAddress> PeerOf(uint16_t handle, uint8_t lana, uint8_t lsn);

  class State;

 private:
  std::unique_ptr<State> state_;
};

// The devices of the machine's NetBIOS, which qmeshd offers before it loads the drivers of
// CONFIG.SYS: the Tarnbus devices of the adapters and NETBIOS$.
Result<os2::LoadedDriver> MachineDevices(os2::DriverHost& host);

}  // namespace qm::netbios
