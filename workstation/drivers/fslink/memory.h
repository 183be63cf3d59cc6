#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/fslink.h"

// The memory functions, for the buffers of the process that calls them. A process's memory is
// its own here and never moves, so a lock, a global mapping and a selector each keep a record
// of the range, by which the later calls are checked, and every address is the process's own.
// Thread-safe; mutex_ is held only for the records.
namespace qm::fslink {

class MemoryFunctions {
 public:
  // FSL_LOCK_MEMORY: `buffer` is the data buffer of the call, `block` the parameter.
  Status Lock(MemoryBlock& block, MutableBytes buffer);
  Status Unlock(const MemoryBlock& block);
  // FSL_MAP_GLOBAL: the range must lie in a locked range.
  Status MapGlobal(const MemoryBlock& block, uintptr_t* global);
  Status FreeGlobal(uintptr_t global);
  Status MapSelector(const MemoryBlock& block);
  // Where a selector that MapSelector pointed somewhere points, or 0.
  uintptr_t SelectorBase(uint16_t selector) const;

 private:
  struct Range {
    uintptr_t start = 0;
    size_t length = 0;
  };
  bool InLockedRange(uintptr_t start, size_t length) const;  // mutex_ held

  mutable std::mutex mutex_;  // alone
  std::map<uint32_t, Range> locks_;
  uint32_t next_lock_ = 1;
  std::map<uintptr_t, uint32_t> globals_;  // address -> how often it is mapped
  std::map<uint16_t, Range> selectors_;
};

}  // namespace qm::fslink
