/*
 * Keeps the running copies of the chat in a named shared table and passes messages between them
 * through named queues. The constructor gets the shared mutex first, then the table, then a slot
 * with a queue of its own; a step that fails leaves the later ones undone. The public methods that
 * use the table take the lock for their own duration and give an unlinked answer without it.
 * SendToOthers writes to the queues named by the table's handles, and Next reads this copy's own
 * queue.
 */
#include "tools/utilities/chat/engine/instances.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/os2/memory.h"
#include "platform/os2/threads.h"

namespace qm::chat {
namespace {

constexpr const char* kTableName = "\\SHAREMEM\\PMQMCHAT.TBL";
constexpr const char* kMutexName = "\\SEM32\\PMQMCHAT.TBL";

// Writer and reader meet because both build the name here: handle 0x1201 becomes
// \QUEUES\PMQMCHAT\00001201.
std::string QueueName(uint32_t handle) {
  char name[40];
  std::snprintf(name, sizeof name, "\\QUEUES\\PMQMCHAT\\%08X", handle);
  return name;
}

// Closes a queue opened to write to it. A queue that this process reads (another copy in the
// same process) came back as the reader's own handle, whose close would end it.
void CloseOpened(uint32_t owner, os2::HQUEUE queue) {
  if (owner != os2::CurrentProcessId()) Ignore(os2::DosCloseQueue(queue));
}

}  // namespace

// Holds the table's lock. A copy that died holding it leaves a table that is still whole: each
// change is one field.
class ChatInstances::Lock {
 public:
  explicit Lock(const ChatInstances& instances) : mutex_(instances.mutex_) {
    // Without a mutex the lock is not held, so callers must ask held() before they touch the
    // table.
    if (mutex_ == 0) return;
    const Status status = os2::DosRequestMutexSem(mutex_, os2::SEM_INDEFINITE_WAIT);
    held_ = status == NO_ERROR || status == ERROR_SEM_OWNER_DIED;
  }
  ~Lock() {
    if (held_) Ignore(os2::DosReleaseMutexSem(mutex_));
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool held() const { return held_; }

 private:
  os2::HMTX mutex_;
  bool held_ = false;
};

ChatInstances::ChatInstances() {
  // The first copy creates the lock; one that starts at the same moment opens it.
  for (int attempt = 0; attempt < 3 && mutex_ == 0; ++attempt) {
    os2::HMTX mutex = 0;
    if (os2::DosCreateMutexSem(kMutexName, &mutex, os2::DC_SEM_SHARED, false) == NO_ERROR ||
        os2::DosOpenMutexSem(kMutexName, &mutex) == NO_ERROR) {
      mutex_ = mutex;
    }
  }
  const Lock lock(*this);
  if (!lock.held()) return;
  void* base = nullptr;
  // Joining an existing table and creating a new one both happen under the lock, so two copies
  // that start together cannot each create one.
  if (os2::DosGetNamedSharedMem(&base, kTableName, os2::PAG_READ | os2::PAG_WRITE) != NO_ERROR) {
    base = nullptr;
    if (os2::DosAllocSharedMem(&base, kTableName, sizeof(InstanceTable),
                               os2::PAG_READ | os2::PAG_WRITE | os2::PAG_COMMIT) != NO_ERROR) {
      return;
    }
    *static_cast<InstanceTable*>(base) = InstanceTable{};
  }
  table_ = static_cast<InstanceTable*>(base);
  // With no copy counted, what the table still holds is stale; clearing it also drops an old
  // link_all.
  if (table_->copies == 0) *table_ = InstanceTable{};
  DropGone();
  table_->copies = table_->copies + 1;
  for (size_t slot = 0; slot < table_->windows.size(); ++slot) {
    if (table_->windows[slot] != 0) continue;
    // The handle names the copy's queue: the process and, should a process hold several
    // copies, which one.
    static std::atomic<uint32_t> copies_here{0};
    // In process 0x12 the first copy gets 0x1201 and the second 0x1202. The low byte runs from 1
    // to 255, so a handle is not 0, which marks a free slot.
    handle_ = (os2::CurrentProcessId() << 8) | (copies_here++ % 0xFF + 1);
    queue_open_ = os2::DosCreateQueue(&queue_, os2::QUE_FIFO, QueueName(handle_)) == NO_ERROR;
    if (!queue_open_) break;
    // The handle is entered only once its queue exists, as DropGone takes a handle without a queue
    // for a dead copy.
    table_->windows[slot] = handle_;
    slot_ = slot;
    break;
  }
}

ChatInstances::~ChatInstances() {
  {
    const Lock lock(*this);
    if (table_ != nullptr && lock.held()) {
      if (slot_) table_->windows[*slot_] = 0;
      if (table_->copies > 0) table_->copies = table_->copies - 1;
    }
  }
  if (queue_open_) Ignore(os2::DosCloseQueue(queue_));
  if (table_ != nullptr) Ignore(os2::DosFreeMem(table_));
  if (mutex_ != 0) Ignore(os2::DosCloseMutexSem(mutex_));
}

// The caller must hold the lock. A handle whose queue cannot be opened counts as a copy that is
// gone, and both its slot and its place in the count are given back.
void ChatInstances::DropGone() {
  for (Le32& window : table_->windows) {
    if (window == 0) continue;
    uint32_t owner = 0;
    os2::HQUEUE queue = 0;
    if (os2::DosOpenQueue(&owner, &queue, QueueName(window)) == NO_ERROR) {
      CloseOpened(owner, queue);
      continue;
    }
    window = 0;
    if (table_->copies > 0) table_->copies = table_->copies - 1;
  }
}

uint32_t ChatInstances::copies() const {
  const Lock lock(*this);
  return table_ != nullptr && lock.held() ? table_->copies.value() : 1;
}

bool ChatInstances::link_all() const {
  const Lock lock(*this);
  return table_ != nullptr && lock.held() && table_->link_all != 0;
}

void ChatInstances::SetLinkAll(bool on) {
  const Lock lock(*this);
  if (table_ != nullptr && lock.held()) table_->link_all = on ? 1 : 0;
}

void ChatInstances::SendToOthers(uint32_t message, char character) const {
  if (!slot_) return;
  std::vector<uint32_t> others;
  {
    // The lock covers only the copying of the handles. A copy may end before its queue is opened
    // below, and it is then passed over.
    const Lock lock(*this);
    if (table_ == nullptr || !lock.held()) return;
    for (const Le32& window : table_->windows) {
      if (window != 0 && window != handle_) others.push_back(window);
    }
  }
  const uint8_t byte = static_cast<uint8_t>(character);
  for (uint32_t window : others) {
    uint32_t owner = 0;
    os2::HQUEUE queue = 0;
    if (os2::DosOpenQueue(&owner, &queue, QueueName(window)) != NO_ERROR) continue;
    Ignore(os2::DosWriteQueue(queue, message, Bytes(&byte, 1), 0));
    CloseOpened(owner, queue);
  }
}

std::optional<InstanceMessage> ChatInstances::Next() const {
  if (!queue_open_) return std::nullopt;
  os2::RequestData request;
  ByteVector data;
  uint8_t priority = 0;
  // DCWW_NOWAIT makes an empty queue return an error at once instead of waiting for a message.
  if (os2::DosReadQueue(queue_, &request, &data, 0, os2::DCWW_NOWAIT, &priority) != NO_ERROR) {
    return std::nullopt;
  }
  return InstanceMessage{.message = request.request,
                         .character = data.empty() ? '\0' : static_cast<char>(data[0])};
}

}  // namespace qm::chat
