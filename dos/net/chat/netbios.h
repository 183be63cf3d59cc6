#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/endian.h"
#include "dos/net/system/dos.h"
#include "platform/dos/memory.h"

// NetBIOS as NET calls it: 64-byte network control blocks in DOS memory, submitted with
// INT 5Ch on adapter 0. A no-wait block keeps its completion code at FFh while it runs; the
// session brings it up to date at the program's next interrupt, so a caller that polls between
// key waits sees every outcome without a post routine.
namespace qm::net {

#pragma pack(push, 1)
struct NetworkControlBlock {
  uint8_t command = 0;
  uint8_t retcode = 0;
  uint8_t lsn = 0;
  uint8_t num = 0;
  dos::StoredFarPointer buffer;
  Le16 length;
  char callname[16] = {};
  char name[16] = {};
  uint8_t rto = 0;
  uint8_t sto = 0;
  dos::StoredFarPointer post;
  uint8_t lana_num = 0;
  uint8_t cmd_cplt = 0;
  uint8_t reserved[14] = {};
};
#pragma pack(pop)
static_assert(sizeof(NetworkControlBlock) == 64);

namespace ncb {
constexpr uint8_t kCall = 0x10;
constexpr uint8_t kListen = 0x11;
constexpr uint8_t kHangUp = 0x12;
constexpr uint8_t kSend = 0x14;
constexpr uint8_t kReceive = 0x15;
constexpr uint8_t kCancel = 0x35;
constexpr uint8_t kNoWait = 0x80;

constexpr uint8_t kGood = 0x00;
constexpr uint8_t kIllegalSession = 0x08;
constexpr uint8_t kSessionClosed = 0x0A;
constexpr uint8_t kCancelled = 0x0B;
constexpr uint8_t kSessionRejected = 0x12;  // nobody listens on the called name
constexpr uint8_t kNoAnswer = 0x14;         // the called name was not found
constexpr uint8_t kSessionEnded = 0x18;     // ended abnormally
constexpr uint8_t kPending = 0xFF;
}  // namespace ncb

// A blank-padded 16-byte NetBIOS name.
using NetbiosName = std::array<char, 16>;
NetbiosName PadName(std::string_view name);
std::string_view TrimName(const NetbiosName& name);

// One block of DOS memory, owned by its user for the whole run, at `at`.
class NetbiosBlock {
 public:
  NetbiosBlock(Dos& dos, FarPointer at) : dos_(dos), at_(at) {}

  FarPointer at() const { return at_; }
  NetworkControlBlock Read() const;
  void Write(const NetworkControlBlock& block);

  // Fills the block and submits it; the immediate return code (INT 5Ch's AL).
  uint8_t Submit(uint8_t command, uint8_t lsn, FarPointer buffer, uint16_t length,
                 const NetbiosName& callname, const NetbiosName& name);
  // Submits the block as it stands (a command that has ended, with its fields kept).
  uint8_t Resubmit();

  bool pending() const { return Read().cmd_cplt == ncb::kPending; }
  uint8_t completion() const { return Read().cmd_cplt; }
  uint8_t lsn() const { return Read().lsn; }
  uint16_t length() const { return Read().length; }
  NetbiosName callname() const;

 private:
  Dos& dos_;
  FarPointer at_;
};

// Cancels `target` when it is still running (CANCEL waits until it has ended), using `cancel`.
void CancelIfPending(NetbiosBlock& cancel, NetbiosBlock& target);
// HANG UP of a session, waiting.
uint8_t HangUp(NetbiosBlock& block, uint8_t lsn);

}  // namespace qm::net
