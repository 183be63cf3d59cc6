/*
 * Keeps records of a process's memory ranges and checks later calls against them. Lock files a
 * range under a serial, and MapGlobal and MapSelector accept a block only if it lies wholly within
 * one such range. Unlock drops the lock's record alone; global mappings and selectors have records
 * of their own.
 */
#include "workstation/drivers/fslink/memory.h"

namespace qm::fslink {

Status MemoryFunctions::Lock(MemoryBlock& block, MutableBytes buffer) {
  if (block.length == 0 || block.length > buffer.size()) return kUnknownCommand;
  const std::lock_guard lock(mutex_);
  uint32_t serial = next_lock_++;
  // When the counter wraps, 0 is skipped, so a zero serial never names a lock.
  if (serial == 0) serial = next_lock_++;
  const auto start = reinterpret_cast<uintptr_t>(buffer.data());
  locks_[serial] = {.start = start, .length = block.length};
  block.linear = buffer.data();
  block.lock = LockHandle{.serial = serial};
  if (block.page_list) {
    const size_t pages = PagesOf(buffer.data(), block.length);
    for (size_t page = 0; page < pages; ++page) {
      // The caller's list needs room for PagesOf entries. With 4096-byte pages, start 0x12345
      // gives 0x12000, then 0x13000.
      block.page_list[page] = (start & ~(kPageSize - 1)) + page * kPageSize;
    }
  }
  return NO_ERROR;
}

Status MemoryFunctions::Unlock(const MemoryBlock& block) {
  const std::lock_guard lock(mutex_);
  return locks_.erase(block.lock.serial) != 0 ? NO_ERROR : kUnknownCommand;
}

bool MemoryFunctions::InLockedRange(uintptr_t start, size_t length) const {
  for (const auto& [serial, range] : locks_) {
    // Written with subtractions so that no sum can wrap. In a range of 0x100 bytes, offset 0xF0
    // with length 0x10 fits and 0x11 does not.
    if (start >= range.start && start - range.start <= range.length &&
        length <= range.length - (start - range.start)) {
      return true;
    }
  }
  return false;
}

Status MemoryFunctions::MapGlobal(const MemoryBlock& block, uintptr_t* global) {
  const auto start = reinterpret_cast<uintptr_t>(block.linear);
  const std::lock_guard lock(mutex_);
  if (!block.linear || !InLockedRange(start, block.length)) return kUnknownCommand;
  ++globals_[start];
  *global = start;
  return NO_ERROR;
}

Status MemoryFunctions::FreeGlobal(uintptr_t global) {
  const std::lock_guard lock(mutex_);
  const auto found = globals_.find(global);
  if (found == globals_.end()) return kUnknownCommand;
  // An address mapped twice needs two frees before its record goes.
  if (--found->second == 0) globals_.erase(found);
  return NO_ERROR;
}

Status MemoryFunctions::MapSelector(const MemoryBlock& block) {
  const auto start = reinterpret_cast<uintptr_t>(block.linear);
  const std::lock_guard lock(mutex_);
  if (block.selector == 0 || !block.linear || !InLockedRange(start, block.length)) {
    return kUnknownCommand;
  }
  // Mapping a selector again replaces its range.
  selectors_[block.selector] = {.start = start, .length = block.length};
  return NO_ERROR;
}

uintptr_t MemoryFunctions::SelectorBase(uint16_t selector) const {
  const std::lock_guard lock(mutex_);
  const auto found = selectors_.find(selector);
  return found == selectors_.end() ? 0 : found->second.start;
}

}  // namespace qm::fslink
