#pragma once

#include <array>
#include <cstdint>

#include "base/endian.h"
#include "base/fixed_text.h"

// The module table as it lies in the machine's shared segment, the same for every process.
namespace qm::core {

enum SlotState : uint32_t {
  kSlotFree = 0,
  kSlotWaiting = 1,  // closed, its memory object not yet released
  kSlotRegistered = 2,
};

constexpr uint32_t kModuleSlotCount = 10;
constexpr size_t kNoticeSize = 28;

struct ModuleSlot {
  Le32 id;  // the slot's index, fixed when the table is made
  Le32 state;
  Le32 pid;    // the registering process
  Le32 queue;  // the module queue, a handle of the registering process
  // Left for a notification queue, a memory object and a notice value; no module sets them.
  Le32 notify_queue;
  Le32 memory;
  Le32 notice_value;
  Le32 reserved;
  std::array<uint8_t, kNoticeSize> notice{};
  // Tells the registering process from a later process that gets the same id.
  Le64 start_token;
  std::array<uint8_t, 60> unused{};
  FixedText<13> name;  // upper case, NUL-terminated
};
static_assert(sizeof(ModuleSlot) == 141);

struct RegistryTable {
  Le32 mutex;           // the shared mutex, whose handle is the same in every process
  uint8_t waiting = 0;  // slots wait for their memory to be released
  std::array<ModuleSlot, kModuleSlotCount> slots;
};
static_assert(sizeof(RegistryTable) == 1415);

}  // namespace qm::core
