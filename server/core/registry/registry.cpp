#include "server/core/registry/registry.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "base/bytes.h"
#include "base/text.h"
#include "platform/os2/memory.h"
#include "platform/os2/queues.h"
#include "platform/os2/semaphores.h"
#include "server/core/registry/registry_table.h"

namespace qm::core {
namespace {

constexpr std::string_view kMutexName = "\\SEM32\\ORVD_XDS\\REGISTRY";
constexpr std::string_view kSegmentName = "\\SHAREMEM\\ORVD_XDS\\REGISTRY";
constexpr int kOpenTries = 5;
constexpr uint32_t kNoticeKind = 4;
constexpr uint32_t kNoticeClosed = 2;

// The process's mapping of the table, made once and kept for the life of the process, so
// that the table lives while a registered process runs.
std::mutex mapping_mutex;
RegistryTable* mapped = nullptr;  // guarded by mapping_mutex until set
std::atomic<uint32_t> version_calls{0};
std::once_flag exit_list_added;

// The shared mutex, created by the first process that asks for it.
Result<os2::HMTX> OpenRegistryMutex() {
  Status status = ERROR_SEM_NOT_FOUND;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    os2::HMTX mutex = 0;
    status = os2::DosCreateMutexSem(kMutexName, &mutex, os2::DC_SEM_SHARED, false);
    if (status == NO_ERROR) return mutex;
    if (status != ERROR_DUPLICATE_NAME) return status;
    // Another process has it; it may close it before this one opens it.
    status = os2::DosOpenMutexSem(kMutexName, &mutex);
    if (status == NO_ERROR) return mutex;
    if (status != ERROR_SEM_NOT_FOUND) return status;
  }
  return status;
}

// Maps the table; the first process of the machine makes it. Called under the shared mutex.
Result<RegistryTable*> MapTable(os2::HMTX mutex) {
  const std::lock_guard lock(mapping_mutex);
  if (mapped) return mapped;
  void* base = nullptr;
  Status status = os2::DosGetNamedSharedMem(&base, kSegmentName, os2::PAG_READ | os2::PAG_WRITE);
  if (status == ERROR_FILE_NOT_FOUND) {
    status = os2::DosAllocSharedMem(&base, kSegmentName, sizeof(RegistryTable),
                                    os2::PAG_READ | os2::PAG_WRITE | os2::PAG_COMMIT);
    if (status != NO_ERROR) return status;
    auto* table = new (base) RegistryTable{};
    table->mutex = mutex;
    for (uint32_t i = 0; i < kModuleSlotCount; ++i) table->slots[i].id = i;
  } else if (status != NO_ERROR) {
    return status;
  }
  mapped = static_cast<RegistryTable*>(base);
  return mapped;
}

// Holds the shared mutex for one call, with the table mapped.
class TableLock {
 public:
  static Result<TableLock> Take() {
    Result<os2::HMTX> mutex = OpenRegistryMutex();
    if (!mutex.ok()) return mutex.status();
    os2::OwnedMutexSem owned(*mutex);
    const Status request = os2::DosRequestMutexSem(*mutex, os2::SEM_INDEFINITE_WAIT);
    // A process that died holding it left at most one field half done; the sweep of dead
    // processes' slots puts the table right.
    if (request != NO_ERROR && request != ERROR_SEM_OWNER_DIED) return request;
    Result<RegistryTable*> table = MapTable(*mutex);
    if (!table.ok()) {
      Ignore(os2::DosReleaseMutexSem(*mutex));
      return table.status();
    }
    return TableLock(std::move(owned), *table);
  }
  TableLock(TableLock&& other) noexcept = default;
  ~TableLock() {
    if (mutex_) Ignore(os2::DosReleaseMutexSem(mutex_.get()));
  }

  RegistryTable& table() { return *table_; }

 private:
  TableLock(os2::OwnedMutexSem mutex, RegistryTable* table)
      : mutex_(std::move(mutex)), table_(table) {}
  os2::OwnedMutexSem mutex_;
  RegistryTable* table_;
};

bool IsLive(const ModuleSlot& slot) {
  return slot.start_token != 0 && os2::ProcessStartToken(slot.pid) == slot.start_token;
}

bool Registered(const ModuleSlot& slot) { return slot.state == kSlotRegistered && IsLive(slot); }

void MarkClosed(RegistryTable& table, ModuleSlot& slot) {
  if (slot.id == kKernelModuleId) {
    for (ModuleSlot& each : table.slots) each.notify_queue = 0;
  }
  if (slot.memory != 0) {
    slot.state = kSlotWaiting;
    table.waiting = 1;
  } else {
    slot.state = kSlotFree;
  }
}

// Frees the slots of processes that ended without closing them: a killed process runs no exit
// list. Its queue and memory ended with it.
void SweepDeadProcesses(RegistryTable& table) {
  for (ModuleSlot& slot : table.slots) {
    if (slot.state == kSlotFree || IsLive(slot)) continue;
    slot.memory = 0;
    MarkClosed(table, slot);
  }
  table.waiting = std::any_of(table.slots.begin(), table.slots.end(),
                              [](const ModuleSlot& slot) { return slot.state == kSlotWaiting; });
}

// Closes a slot of this process: tells whoever asked to be told, empties and closes the queue.
void CloseSlot(RegistryTable& table, ModuleSlot& slot) {
  if (slot.notice_value != 0 && slot.notify_queue != 0 && Registered(table.slots[0])) {
    ByteWriter notice(slot.notice);
    notice.Zeros(4);
    notice.U32(kNoticeKind);
    notice.U32(kNoticeClosed);
    notice.Zeros(8);
    notice.U32(slot.id);
    notice.U32(slot.notice_value);
    Ignore(os2::DosWriteQueue(slot.notify_queue, 0, slot.notice, 0));
  }
  const os2::HQUEUE queue = slot.queue;
  if (queue != 0) {
    os2::RequestData request;
    ByteVector data;
    while (os2::DosReadQueue(queue, &request, &data, 0, os2::DCWW_NOWAIT, nullptr) == NO_ERROR) {
    }
    Ignore(os2::DosCloseQueue(queue));
    slot.queue = 0;
  }
  MarkClosed(table, slot);
}

// The exit-list routine: the ending process's slots are closed. (The beeps that once announced
// this have no speaker to sound here.)
void CloseOwnSlots(uint32_t /*termination*/) {
  Result<TableLock> lock = TableLock::Take();
  if (lock.ok()) {
    RegistryTable& table = lock->table();
    const os2::PID self = os2::CurrentProcessId();
    for (ModuleSlot& slot : table.slots) {
      if (slot.state == kSlotRegistered && slot.pid == self) CloseSlot(table, slot);
    }
  }
}

void AsciiUpper(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

const ModuleSlot* FindRegistered(const RegistryTable& table, std::string_view name) {
  for (const ModuleSlot& slot : table.slots) {
    if (slot.state == kSlotRegistered && slot.name.view() == name && IsLive(slot)) return &slot;
  }
  return nullptr;
}

}  // namespace

Status Register(std::string& name, uint32_t /*unused*/, uint32_t* id) {
  AsciiUpper(name);
  if (name.empty() || name.size() > kModuleNameMax || name.find('\0') != std::string::npos) {
    return ERROR_INVALID_NAME;
  }
  Result<TableLock> lock = TableLock::Take();
  if (!lock.ok()) return lock.status();
  RegistryTable& table = lock->table();
  SweepDeadProcesses(table);

  if (FindRegistered(table, name)) return kModuleRegistered;
  ModuleSlot* slot = nullptr;
  if (name == kKernelModuleName) {
    slot = &table.slots[kKernelModuleId];
    if (slot->state != kSlotFree) return kRegistryFull;
  } else {
    if (!Registered(table.slots[kKernelModuleId])) return kKernelNotRegistered;
    for (uint32_t i = 1; i < kModuleSlotCount && !slot; ++i) {
      if (table.slots[i].state == kSlotFree) slot = &table.slots[i];
    }
    if (!slot) return kRegistryFull;
  }

  slot->notify_queue = 0;
  slot->memory = 0;
  slot->notice_value = 0;
  slot->reserved = 0;
  slot->name.Assign(name);
  os2::HQUEUE queue = 0;
  if (Status created =
          os2::DosCreateQueue(&queue, os2::QUE_FIFO, Concat(kModuleQueuePrefix, name))) {
    return created;
  }
  const os2::PID self = os2::CurrentProcessId();
  slot->queue = queue;
  slot->pid = self;
  slot->start_token = os2::ProcessStartToken(self);
  slot->state = kSlotRegistered;
  *id = slot->id;
  std::call_once(exit_list_added,
                 [] { Ignore(os2::DosExitList(os2::kExitListAdd, CloseOwnSlots)); });
  return NO_ERROR;
}

Status DeRegister(uint32_t id) {
  if (id >= kModuleSlotCount) return kBadModuleId;
  Result<TableLock> lock = TableLock::Take();
  if (!lock.ok()) return lock.status();
  RegistryTable& table = lock->table();
  ModuleSlot& slot = table.slots[id];
  if (slot.state != kSlotRegistered || slot.pid != os2::CurrentProcessId() || !IsLive(slot)) {
    return kBadModuleId;
  }
  CloseSlot(table, slot);
  return NO_ERROR;
}

Status GetModuleID(std::string_view name, uint32_t* id) {
  Result<TableLock> lock = TableLock::Take();
  if (!lock.ok()) return kModuleNotRegistered;
  const ModuleSlot* slot = FindRegistered(lock->table(), name);
  if (!slot) return kModuleNotRegistered;
  *id = slot->id;
  return NO_ERROR;
}

Status GetModuleProcess(std::string_view name, os2::PID* pid) {
  Result<TableLock> lock = TableLock::Take();
  if (!lock.ok()) return kModuleNotRegistered;
  const ModuleSlot* slot = FindRegistered(lock->table(), name);
  if (!slot) return kModuleNotRegistered;
  *pid = slot->pid;
  return NO_ERROR;
}

uint32_t Version(std::span<char> buffer, uint32_t* count) {
  const uint32_t calls = ++version_calls;
  if (count) {
    *count = calls;
    return calls;
  }
  if (buffer.size() > kRegistryVersion.size()) {
    std::copy(kRegistryVersion.begin(), kRegistryVersion.end(), buffer.begin());
    buffer[kRegistryVersion.size()] = '\0';
  }
  return static_cast<uint32_t>(kRegistryVersion.size() + 1);
}

}  // namespace qm::core
