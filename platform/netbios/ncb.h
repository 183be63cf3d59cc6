#pragma once

#include <atomic>
#include <cstdint>

// The network control block: one NetBIOS command, its arguments and its outcome. This is the
// in-memory form, with native pointers and named members; the command, return code, session and
// name numbers, lengths, names, time-outs, adapter and completion keep their standard meaning.
//
// The block and its buffers belong to the engine from submission until the completion code is
// no longer kReturnPending; then they are the caller's again.
namespace qm::netbios {

struct Ncb;
// Called when a no-wait command has completed: on the submitting thread, before Submit returns,
// when the command completes at once; else on the context's own thread. It may submit commands;
// those that complete at once post after it has returned, so that posts do not nest.
using PostRoutine = void (*)(Ncb* ncb);

// Commands. kNoWait or-ed in makes a command return at once and complete later.
enum Command : uint8_t {
  kCall = 0x10,
  kListen = 0x11,
  kHangUp = 0x12,
  kSend = 0x14,
  kReceive = 0x15,
  kReceiveAny = 0x16,
  kChainSend = 0x17,
  kSendDatagram = 0x20,
  kReceiveDatagram = 0x21,
  kSendBroadcastDatagram = 0x22,
  kReceiveBroadcastDatagram = 0x23,
  kAddName = 0x30,
  kDeleteName = 0x31,
  kReset = 0x32,
  kAdapterStatus = 0x33,
  kSessionStatus = 0x34,
  kCancel = 0x35,
  kAddGroupName = 0x36,
  kUnlink = 0x70,
  kInvalidCommand = 0x7F,  // answered with kIllegalCommand: a presence probe
  kNoWait = 0x80,
};

// Return codes (the return code and completion code fields).
constexpr uint8_t kGood = 0x00;
constexpr uint8_t kIllegalBufferLength = 0x01;
constexpr uint8_t kIllegalCommand = 0x03;
constexpr uint8_t kCommandTimedOut = 0x05;
constexpr uint8_t kMessageIncomplete = 0x06;
constexpr uint8_t kIllegalLocalSession = 0x08;
constexpr uint8_t kNoResource = 0x09;
constexpr uint8_t kSessionClosed = 0x0A;
constexpr uint8_t kCommandCancelled = 0x0B;
constexpr uint8_t kDuplicateName = 0x0D;
constexpr uint8_t kNameTableFull = 0x0E;
constexpr uint8_t kNameHasSessions = 0x0F;  // deregistered; it goes when its sessions have ended
constexpr uint8_t kSessionTableFull = 0x11;
constexpr uint8_t kSessionRejected = 0x12;
constexpr uint8_t kIllegalNameNumber = 0x13;
constexpr uint8_t kNoAnswer = 0x14;  // the called name was not found
constexpr uint8_t kNameNotFound = 0x15;
constexpr uint8_t kNameInUse = 0x16;  // on another computer
constexpr uint8_t kNameDeleted = 0x17;
constexpr uint8_t kSessionEndedAbnormally = 0x18;
constexpr uint8_t kNameConflict = 0x19;
constexpr uint8_t kTooManyCommands = 0x22;
constexpr uint8_t kInvalidAdapter = 0x23;
constexpr uint8_t kCompletedWhileCancelling = 0x24;
constexpr uint8_t kNotValidToCancel = 0x26;
constexpr uint8_t kResourcesNotAvailable = 0x38;
constexpr uint8_t kInvalidNcbAddress = 0x39;
constexpr uint8_t kSystemError = 0x40;
constexpr uint8_t kReturnPending = 0xFF;

constexpr uint8_t kNameLength = 16;
// The most a message may hold: 17 bits of length on the wire.
constexpr uint32_t kMaxMessage = 0x1FFFF;
constexpr uint16_t kMaxDatagram = 512;

// Where the engine keeps a pending command's own state. The caller leaves it alone.
struct NcbReserve {
  Ncb* next = nullptr;      // the context's list of pending commands
  Ncb* parked = nullptr;    // no-wait commands that wait on the context's thread
  void* session = nullptr;  // the session it works on, held while it runs
  uint32_t tag = 0;         // its request to the machine's name service
  uint32_t done = 0;        // bytes moved so far
  uint32_t address = 0;     // what the name service answered
  int64_t deadline = 0;     // of its time-out, on the steady clock in nanoseconds; 0 none
  int fd = -1;              // a socket that it waits on or owns
  int wake = -1;            // the eventfd of the thread that waits for it
  short events = 0;         // what it waits for on `fd`
  uint8_t cancel = 0;       // set by CANCEL
  uint8_t stage = 0;        // how far it has gone
  uint8_t waits = 0;        // what it waits for
  uint8_t ready = 0;        // the name service has answered
  uint8_t code = 0;         // the answer's return code
  uint8_t number = 0;       // the answer's name number
  uint8_t scratch[6] = {};  // a session answer being read
};

// CHAIN SEND: the second buffer, in the call name field.
struct ChainBuffer {
  uint16_t length;
  uint8_t* buffer;
};
// RESET: what the context asks for, in the call name field; 0 takes the defaults.
struct ResetLimits {
  uint8_t sessions;
  uint8_t commands;
  uint8_t names;
  uint8_t name_one;
};

// The post field of a command that a driver submits through NETBIOS$: the word that comes back
// with its completion, and the handle of the driver's claim of the adapter.
struct DriverPost {
  uint16_t word;
  uint16_t handle;
};

struct Ncb {
  uint8_t command = 0;
  uint8_t retcode = 0;
  uint8_t lsn = 0;  // local session number
  uint8_t num = 0;  // name number
  uint8_t* buffer = nullptr;
  uint16_t length = 0;
  union {
    char callname[kNameLength];  // the remote name
    ChainBuffer chain;           // CHAIN SEND
    ResetLimits reset;           // RESET
  };
  char name[kNameLength] = {};  // the local name
  uint8_t rto = 0;              // receive time-out, in 500 ms, 0 = none
  uint8_t sto = 0;              // send time-out, in 500 ms, 0 = none
  union {
    PostRoutine post = nullptr;
    DriverPost driver_post;  // a command that a driver gives to NETBIOS$
  };
  uint8_t lana_num = 0;  // adapter
  uint8_t cmd_cplt = 0;  // completion code; kReturnPending while the command runs
  NcbReserve reserve;

  Ncb() : callname{} {}
};

static_assert(sizeof(ChainBuffer) <= kNameLength, "the second buffer lives in the call name");

// The completion code, read as another thread writes it.
inline uint8_t Completion(const Ncb& ncb) {
  return std::atomic_ref(const_cast<uint8_t&>(ncb.cmd_cplt)).load(std::memory_order_acquire);
}
// Waits until the command has completed. Out of line, so that the wait and the engine's wake-up
// meet in one library: a module that loads the engine on its own sees the same waiters.
void WaitForCompletion(const Ncb& ncb);

}  // namespace qm::netbios
