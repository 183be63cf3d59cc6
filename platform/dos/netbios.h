#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/endian.h"
#include "platform/dos/memory.h"
#include "platform/dos/registers.h"
#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"

// NetBIOS for the DOS program (INT 5Ch, ES:BX at a 64-byte network control block in DOS
// memory), carried out by the machine's NetBIOS engine: the session is one client of it, with a
// context of its own, opened at the first call. Any name of the machine may be listened on, so
// the program may LISTEN on the machine's name beside the other clients that do.
//
// A wait command has completed when the interrupt returns. A no-wait command (bit 80h) returns
// its immediate code in AL and the block's return code; the completion code stays FFh while it
// runs. Its outcome reaches the block at the next interrupt that the program calls, and its
// post routine (a far address in the block, code of the session's memory) is called with ES:BX
// at the block and AL at the completion code only inside INT 16h, INT 28h and INT 5Ch, on the
// session's thread, never in the middle of the program's own code, and never inside another
// post routine. Buffers are the program's: they must lie inside the memory (else return code
// 01h) and stay as they are until the command has completed.
//
// Without the machine's name service every command answers 23h, no such adapter.
namespace qm::dos {

class Session;

constexpr FarPointer kNetbiosInterface{0x0220, 0x0070};

#pragma pack(push, 1)
// The network control block as a DOS program lays it out.
struct DosNcb {
  uint8_t command = 0;
  uint8_t retcode = 0;
  uint8_t lsn = 0;
  uint8_t num = 0;
  StoredFarPointer buffer;
  Le16 length;
  char callname[16] = {};  // CHAIN SEND: the second buffer's length and far pointer
  char name[16] = {};
  uint8_t rto = 0;
  uint8_t sto = 0;
  StoredFarPointer post;
  uint8_t lana_num = 0;
  uint8_t cmd_cplt = 0;
  uint8_t reserved[14] = {};
};
static_assert(sizeof(DosNcb) == 64);
#pragma pack(pop)

// The return code of a block that is submitted again while it still runs.
constexpr uint8_t kNcbStillPending = 0x21;

class NetbiosInterface {
 public:
  explicit NetbiosInterface(Session& session);
  // Ends every command still out: the context resets its adapters before the memory goes.
  ~NetbiosInterface();
  NetbiosInterface(const NetbiosInterface&) = delete;
  NetbiosInterface& operator=(const NetbiosInterface&) = delete;

  // INT 5Ch.
  void Serve(Registers& registers);
  // At every interrupt of the program: brings the blocks of completed commands up to date, and
  // inside INT 16h, 28h and 5Ch calls the post routines that are due.
  void Deliver(uint8_t interrupt);

 private:
  struct Command {
    netbios::Ncb ncb;  // first: the engine's post routine finds the command by it
    NetbiosInterface* owner = nullptr;
    FarPointer block;  // the program's NCB
    FarPointer post;
  };
  static void Completed(netbios::Ncb* ncb);
  void AwaitPost(const Command* command);
  uint8_t Submit(FarPointer at, DosNcb& dos);
  // The engine's block for the program's; 0 or the return code that refuses it.
  uint8_t Translate(const DosNcb& dos, netbios::Ncb* ncb);
  void WriteBack(const Command& command);
  bool Open();

  Session& session_;
  std::unique_ptr<netbios::Context> context_;
  bool opened_ = false;
  // The no-wait commands that run, by the linear address of their block. Session thread only.
  std::map<uint32_t, std::unique_ptr<Command>> running_;
  std::mutex done_mutex_;  // alone; guards done_
  std::condition_variable done_changed_;
  std::vector<Command*> done_;
  std::atomic<bool> any_done_ = false;
  // Completed commands whose post routine is to be called, in the order of completion.
  std::deque<std::unique_ptr<Command>> posts_due_;
  bool in_post_ = false;
};

}  // namespace qm::dos
