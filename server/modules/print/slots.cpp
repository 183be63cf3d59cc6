// The slots of remote despoolers: programs on workstations that register under a name, report
// their printer's state and take the server's jobs one at a time. Each slot is one more printer
// for clients, numbered after the local ports.
#include <algorithm>
#include <cstring>
#include <vector>

#include "server/modules/print/print.h"

namespace qm::print {
namespace {

using core::ObjectRef;
using core::SXB;

constexpr uint16_t kRegistered = 0x0001;
constexpr uint16_t kAssigned = 0x0002;
constexpr uint32_t kReleaseJob = 0xFFFF;
constexpr uint8_t kStatePrinting = 2;
constexpr uint8_t kStateIdle = 0;
constexpr uint8_t kStateStopped = 1;
constexpr uint8_t kStateHeld = 0x80;
constexpr uint8_t kEntryPrinting = 4;

struct Slot {
  uint8_t state = 0;
  std::array<char, 8> name{};
  uint16_t value1 = 0;
  uint32_t value2 = 0;
  uint32_t value3 = 0;
  uint16_t value4 = 0;
  uint16_t flags = 0;
  uint32_t owner = 0;  // the despooler's connection handle
  uint16_t job = kNone16;
  uint8_t jobStatus = 0;
  uint16_t number = 0;
  // The despooler's connection, referenced while the slot is its, so that the handle number
  // stands for that connection alone: once the handle leads elsewhere or nowhere, the
  // connection is gone and so is the slot.
  ObjectRef connection;

  bool registered() const { return (flags & kRegistered) != 0; }
};

// Lock order: the table's mutex comes before the object manager's; no spooler call and no
// callback runs under it.
struct Table {
  std::mutex mutex;
  bool exists = false;
  std::array<Slot, kSlotCount> slots;

  // The module's stop has let every slot go; what is left at the process's end stays with the
  // core, which may have gone first.
  ~Table() {
    for (Slot& slot : slots) static_cast<void>(slot.connection.release());
  }
};

Table& table() {
  static Table t;
  return t;
}

// Frees a slot with its assignment; the connection's reference goes to `gone`, to be let go
// once the mutex is released.
void Free(Slot& slot, std::vector<ObjectRef>& gone) {
  const uint16_t number = slot.number;
  gone.push_back(std::move(slot.connection));
  slot = Slot{};
  slot.name.fill(' ');
  slot.number = number;
}

bool ConnectionAlive(const Slot& slot) {
  void* now = nullptr;
  if (core::ObjReferenceObjectByHandle(&now, slot.owner, 0, core::kObjectConnection) != NO_ERROR) {
    return false;
  }
  core::ObjDereferenceObject(now);
  return now == slot.connection.get();
}

// Takes the table with every slot of a connection that has gone freed.
class Locked {
 public:
  Locked() : lock_(table().mutex) {
    for (Slot& slot : table().slots) {
      if (slot.registered() && !ConnectionAlive(slot)) Free(slot, gone_);
    }
  }
  ~Locked() {
    lock_.unlock();
    gone_.clear();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  bool exists() const { return table().exists; }
  std::array<Slot, kSlotCount>& slots() { return table().slots; }
  // The registered slot of a printer number, or null.
  Slot* Registered(uint32_t number) {
    if (!exists() || number < kLocalPorts || number >= kLocalPorts + kSlotCount) return nullptr;
    Slot& slot = slots()[number - kLocalPorts];
    return slot.registered() ? &slot : nullptr;
  }
  void Release(Slot& slot) { Free(slot, gone_); }

 private:
  std::unique_lock<std::mutex> lock_;
  std::vector<ObjectRef> gone_;
};

SlotView ViewOf(const Slot& slot) {
  SlotView view;
  view.state = slot.state;
  view.name = slot.name;
  view.value1 = slot.value1;
  view.value2 = slot.value2;
  view.value3 = slot.value3;
  view.value4 = slot.value4;
  view.assigned = (slot.flags & kAssigned) != 0;
  view.job = slot.job;
  view.jobStatus = slot.jobStatus;
  view.number = slot.number;
  return view;
}

std::array<char, 8> NameOf(const SXB& sxb) {
  std::array<char, 8> name{};
  std::memcpy(name.data(), sxb.print.spooledFile.data(), name.size());
  return name;
}

// The caller's own registered slot: 6 when there is none of that number, 5 when it is another
// connection's.
Status OwnSlot(Locked& locked, const SXB& sxb, Slot** slot) {
  *slot = locked.Registered(sxb.print.slot);
  if (*slot == nullptr) return ERROR_INVALID_HANDLE;
  if ((*slot)->owner != sxb.hConnection) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

}  // namespace

void CreateSlots() {
  const Locked locked;
  Table& t = table();
  if (t.exists) return;
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    t.slots[i] = Slot{};
    t.slots[i].name.fill(' ');
    t.slots[i].number = static_cast<uint16_t>(kLocalPorts + i);
  }
  t.exists = true;
}

void DropSlots(bool force) {
  Locked locked;
  if (!locked.exists()) return;
  if (!force && std::ranges::any_of(locked.slots(), &Slot::registered)) return;
  for (Slot& slot : locked.slots()) locked.Release(slot);
  table().exists = false;
}

bool SlotsExist() {
  const std::lock_guard lock(table().mutex);
  return table().exists;
}

Status RegisterDespooler(SXB& sxb) {
  if (sxb.print.reply == nullptr) return ERROR_INVALID_PARAMETER;
  void* body = nullptr;
  if (Status status =
          core::ObjReferenceObjectByHandle(&body, sxb.hConnection, 0, core::kObjectConnection)) {
    return status;
  }
  ObjectRef connection(body);
  const std::array<char, 8> name = NameOf(sxb);
  Locked locked;
  if (!locked.exists()) return ERROR_FEATURE_OFF;
  auto& slots = locked.slots();
  if (std::ranges::any_of(slots, [&](const Slot& s) { return s.registered() && s.name == name; })) {
    return ERROR_DUP_NAME;
  }
  const auto free = std::ranges::find_if(slots, [](const Slot& s) { return !s.registered(); });
  if (free == slots.end()) return ERROR_NO_MORE_FILES;
  Slot& slot = *free;
  slot.name = name;
  slot.state = 0;
  slot.flags = kRegistered;
  slot.owner = sxb.hConnection;
  slot.job = kNone16;
  slot.connection = std::move(connection);
  const Le16 number(slot.number);
  std::memcpy(sxb.print.reply, &number, sizeof number);
  return NO_ERROR;
}

Status DeregisterDespooler(SXB& sxb) {
  Locked locked;
  Slot* slot = nullptr;
  if (Status status = OwnSlot(locked, sxb, &slot)) return status;
  locked.Release(*slot);
  return NO_ERROR;
}

Status SetDespoolerBlock(SXB& sxb) {
  Locked locked;
  Slot* slot = nullptr;
  if (Status status = OwnSlot(locked, sxb, &slot)) return status;
  if (Module().allPaused.load()) return NO_ERROR;
  const auto& values = sxb.print.blockValues;
  slot->state = static_cast<uint8_t>(sxb.print.state);
  slot->name = NameOf(sxb);
  slot->value1 = static_cast<uint16_t>(values[0]);
  slot->value2 = values[1];
  slot->value3 = values[2];
  slot->value4 = static_cast<uint16_t>(values[3]);
  return NO_ERROR;
}

Status AssignJob(SXB& sxb) {
  const uint32_t number = sxb.print.index;
  std::optional<SpoolJob> job;
  {
    Locked locked;
    Slot* slot = nullptr;
    if (Status status = OwnSlot(locked, sxb, &slot)) return status;
    if (number == kReleaseJob) {
      slot->job = kNone16;
      slot->flags &= ~kAssigned;
      return NO_ERROR;
    }
  }
  // The spooler is asked without the table held.
  job = FindJob(number);
  if (!job) return ERROR_INVALID_PARAMETER;
  Locked locked;
  Slot* slot = nullptr;
  if (Status status = OwnSlot(locked, sxb, &slot)) return status;
  for (const Slot& other : locked.slots()) {
    if (&other != slot && other.registered() && (other.flags & kAssigned) && other.job == number) {
      return ERROR_SHARING_VIOLATION;
    }
  }
  slot->flags |= kAssigned;
  slot->job = static_cast<uint16_t>(number);
  slot->jobStatus = EntryStatus(*job);
  return NO_ERROR;
}

std::optional<SlotView> SlotByNumber(uint32_t number) {
  Locked locked;
  const Slot* slot = locked.Registered(number);
  if (slot == nullptr) return std::nullopt;
  return ViewOf(*slot);
}

std::optional<SlotView> SlotOfJob(uint32_t job) {
  Locked locked;
  if (!locked.exists()) return std::nullopt;
  for (const Slot& slot : locked.slots()) {
    if (slot.registered() && (slot.flags & kAssigned) && slot.job == job) return ViewOf(slot);
  }
  return std::nullopt;
}

std::optional<uint16_t> NextSlot(uint32_t number) {
  Locked locked;
  if (!locked.exists()) return std::nullopt;
  for (const Slot& slot : locked.slots()) {
    if (slot.registered() && slot.number > number) return slot.number;
  }
  return std::nullopt;
}

std::vector<uint16_t> RegisteredSlotNumbers() {
  Locked locked;
  std::vector<uint16_t> numbers;
  if (!locked.exists()) return numbers;
  for (const Slot& slot : locked.slots()) {
    if (slot.registered()) numbers.push_back(slot.number);
  }
  return numbers;
}

Status ControlSlotPrinter(uint32_t number, uint32_t type) {
  Locked locked;
  Slot* slot = locked.Registered(number);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  switch (type) {
    case 0:
    case 5:
      slot->state = kStatePrinting;
      return NO_ERROR;
    case 1:
    case 2:
      slot->state = kStateIdle;
      return NO_ERROR;
    case 3:
      if (slot->state != 0) slot->state |= kStateHeld;
      return NO_ERROR;
    case 4:
      slot->state = kStateStopped;
      return NO_ERROR;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

Status ControlSlotJob(uint32_t job, uint32_t type, bool* spooler_too) {
  // The status that each job control gives the job in its slot.
  static constexpr std::array<uint8_t, 6> kStatusOf = {5, 2, 3, 8, 4, 3};
  *spooler_too = true;
  if (type < 6 || type > kLastJobControl) return ERROR_INVALID_PARAMETER;
  Locked locked;
  if (!locked.exists()) return NO_ERROR;
  for (Slot& slot : locked.slots()) {
    if (!slot.registered() || (slot.flags & kAssigned) == 0 || slot.job != job) continue;
    const uint8_t before = slot.jobStatus;
    slot.jobStatus = kStatusOf[type - 6];
    // A job that the despooler prints is its to finish: a delete only marks it.
    if (type == 6 && before == kEntryPrinting) *spooler_too = false;
    return NO_ERROR;
  }
  return NO_ERROR;
}

}  // namespace qm::print
