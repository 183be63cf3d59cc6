/*
 * Keeps the process-wide pop-up setting in one atomic, which DosError replaces whole after
 * refusing unknown bits (4, say) and HardErrorPopUpsOn tests for kHardErrorsOn alone.
 */
#include "platform/os2/errors.h"

#include <atomic>

namespace qm::os2 {
namespace {

std::atomic<uint32_t> hard_error_flags{kHardErrorsOn};

}  // namespace

Status DosError(uint32_t flags) {
  if ((flags & ~uint32_t{kHardErrorsOn | kExceptionPopUpsOff}) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  hard_error_flags.store(flags, std::memory_order_relaxed);
  return NO_ERROR;
}

bool HardErrorPopUpsOn() {
  return (hard_error_flags.load(std::memory_order_relaxed) & kHardErrorsOn) != 0;
}

}  // namespace qm::os2
