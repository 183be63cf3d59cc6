#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/fixed_text.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/request_block.h"
#include "server/snb/codec.h"
#include "server/snb/link.h"

// The protocol module's own state: its adapters, its NCB pool and its session table, shared by
// the start-up, the listen threads, the session threads and the service requests.
namespace qm::snb {

constexpr size_t kAdapterSlots = 6;
constexpr uint32_t kHelpShown = 0xFFFE;
constexpr uint32_t kFailure = 0xFFFFFFFF;
// The request type of DoSNBRequest that starts a session's thread.
constexpr uint32_t kStartSessionThread = 3;
// Internal requests of the module complete through these entries.
enum Completion : uint32_t {
  kCompleteNothing = 0,
  kCompleteModuleOpen = 1,
  kCompleteNewSession = 2,
  kCompleteSessionEnd = 3,
};

struct Adapter {
  uint8_t number = 0;
  uint8_t nameNumber = 0;
  LinkNcb listen{};
  LinkNcb addName{};
};

// One client session. A node is taken fresh from the free list for every session that a LISTEN
// accepts and only the session's own thread (or, before it runs, the listen thread) gives it
// back, once. Other threads only look at it under the table's mutex.
struct SessionNode {
  SessionNode* next = nullptr;  // the free list or the list in use
  uint8_t lsn = 0;
  uint8_t adapter = 0;
  uint32_t hConnection = 0;
  std::atomic<bool> closing{false};
  std::atomic<uint8_t> stream{1};  // StreamKind
  std::atomic<uint8_t> lastCommand{0};
  // Set and cleared under the table's mutex: the session's codec and the NCB of its thread,
  // which the stop cancels.
  Session* codec = nullptr;
  LinkNcb* pending = nullptr;
  std::array<char, 16> caller{};
};

// The pool of NCBs that threads take for the commands that they submit, locked once.
class NcbPool {
 public:
  Status Make(Link& link, size_t count);
  // Waits while none is free; null when the pool has not been made or is freed.
  LinkNcb* Take();
  void Give(LinkNcb* block);
  void Free();

 private:
  std::mutex mutex_;  // guards free_
  std::vector<LinkNcb> blocks_;
  std::vector<LinkNcb*> free_;
  Link::LockedRange locked_;
};

class SessionTable {
 public:
  void Make(size_t count);
  // A free node for a new session, or null.
  SessionNode* Add(uint8_t lsn, uint8_t adapter);
  // Gives the node back; a node that is not in use is left alone.
  void Remove(SessionNode* node);
  // The running session thread's codec and NCB.
  void Attach(SessionNode* node, Session* codec, LinkNcb* pending);
  // Runs `action` under the mutex on the node of the session (lsn, adapter), newest first; false
  // when there is none.
  template <typename Action>
  bool With(uint8_t lsn, uint8_t adapter, Action action) {
    std::lock_guard lock(mutex_);
    for (SessionNode* node = used_; node != nullptr; node = node->next) {
      if (node->lsn == lsn && node->adapter == adapter) {
        action(*node);
        return true;
      }
    }
    return false;
  }
  template <typename Action>
  void ForEach(Action action) {
    std::lock_guard lock(mutex_);
    for (SessionNode* node = used_; node != nullptr; node = node->next) action(*node);
  }

 private:
  std::mutex mutex_;  // guards the lists
  std::vector<SessionNode> nodes_;
  SessionNode* free_ = nullptr;
  SessionNode* used_ = nullptr;
};

struct ModuleState {
  std::atomic<bool> stopping{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> messages{true};
  uint32_t maxSessions = 0;
  std::array<char, 16> serverName{};  // blank-padded
  std::array<char, 16> listenName{};  // the same with 0x01 as the 16th byte
  std::array<Adapter*, kAdapterSlots> adapters{};
  std::vector<Adapter> adapterRecords;
  uint32_t adaptersInUse = 0;
  CodecSettings settings;
  Link link;
  NcbPool pool;
  SessionTable table;
  std::atomic<uint32_t> threads{0};  // the listen and session threads now running
};

ModuleState& Module();

// The start request and the stop.
uint32_t StartModule(core::SnbStartRecord& start);
void StopModule();

// Sessions and their threads.
Status StartListenThread(Adapter& adapter);
uint32_t StartSessionThread(SessionNode* node);
uint32_t CompleteInternal(core::SXB& sxb);
uint32_t SendReply(core::SXB& sxb);
// Ends a session from outside its thread: it is marked closing and hung up.
void HangUpSession(uint8_t adapter, uint8_t lsn);
void MarkClosing(const core::SXB& sxb);

// An internal request of the module: class 4, the given function and completion.
void PrepareInternal(core::SXB& sxb, uint32_t function, uint32_t completion);

}  // namespace qm::snb
