#pragma once

#include <cstdint>

#include "base/status.h"

// How busy the host's processors have been. Thread-safe.
namespace qm::os2 {

// The processor time since the host started, in milliseconds, averaged over its processors:
// the time they were idle (waiting for input or output counts as idle) and the time in all.
// Over an interval, the growth of `idleMs` divided by the growth of `totalMs` is the share of
// the processors' time that nothing ran.
struct ProcessorTimes {
  uint64_t idleMs = 0;
  uint64_t totalMs = 0;
};

// ERROR_NOT_SUPPORTED when the host does not tell.
Status QueryProcessorTimes(ProcessorTimes* times);

}  // namespace qm::os2
