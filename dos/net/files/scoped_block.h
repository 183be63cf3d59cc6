#pragma once

#include <cstdint>
#include <optional>

#include "dos/net/system/dos.h"

// A block of the session's memory for the span of one screen or one copy (INT 21h AH=48h),
// given back to DOS (AH=49h) when it goes.
namespace qm::net {

class ScopedBlock {
 public:
  ScopedBlock(Dos& dos, uint32_t bytes) : dos_(dos), block_(dos.Allocate(bytes)) {}
  ~ScopedBlock() {
    if (!block_) return;
    Registers registers;
    registers.set_ah(0x49);
    registers.es = block_->at.segment;
    static_cast<void>(dos_.Call21(registers));
  }
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;

  // Nothing when DOS had no memory left.
  explicit operator bool() const { return block_.has_value(); }
  const DosBlock& operator*() const { return *block_; }
  const DosBlock* operator->() const { return &*block_; }

 private:
  Dos& dos_;
  std::optional<DosBlock> block_;
};

}  // namespace qm::net
