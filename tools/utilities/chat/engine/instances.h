#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/endian.h"
#include "platform/os2/queues.h"
#include "platform/os2/semaphores.h"

// The running copies of the chat on one machine: a table that they share, in which each copy
// holds a slot while it runs, and the messages that one copy sends another's window. The table is
// changed only under a lock that every copy takes. A copy that finds no free slot runs unlinked.
//
// Messages travel through a queue of each copy's own ("\QUEUES\PMQMCHAT\<handle>"): any number of
// copies may write to it without a connection of their own, each message keeps its bounds, and
// the copy reads them on its window's thread without waiting.
//
// Window thread only.
namespace qm::chat {

constexpr size_t kInstanceSlots = 32;

#pragma pack(push, 1)
struct InstanceTable {
  Le32 copies;                               // running copies, with and without a slot
  Le32 link_all;                             // 1: every copy is linked
  std::array<Le32, kInstanceSlots> windows;  // the copies' handles; 0 = free
};
#pragma pack(pop)
static_assert(sizeof(InstanceTable) == 136);

// Messages between copies.
enum ChatMessage : uint32_t {
  kMsgPasteToo = 4352,    // paste the clipboard here too
  kMsgLinkedChar = 4353,  // a character typed in a linked window
};

struct InstanceMessage {
  uint32_t message = 0;
  char character = 0;
};

class ChatInstances {
 public:
  // Counts this copy in and takes a free slot.
  ChatInstances();
  // Frees the slot and counts the copy out.
  ~ChatInstances();
  ChatInstances(const ChatInstances&) = delete;
  ChatInstances& operator=(const ChatInstances&) = delete;

  // Whether this copy holds a slot; one without can neither link nor be reached.
  bool has_slot() const { return slot_.has_value(); }
  // The copies that run now.
  uint32_t copies() const;
  bool link_all() const;
  void SetLinkAll(bool on);

  // Sends the message to every other copy in the table.
  void SendToOthers(uint32_t message, char character = 0) const;
  // The next message that another copy sent this one; none when none waits.
  std::optional<InstanceMessage> Next() const;

 private:
  class Lock;
  // Frees the slots of copies that ended without counting themselves out.
  void DropGone();

  uint32_t handle_ = 0;
  os2::HMTX mutex_ = 0;
  InstanceTable* table_ = nullptr;
  os2::HQUEUE queue_ = 0;
  bool queue_open_ = false;
  std::optional<size_t> slot_;
};

}  // namespace qm::chat
