#pragma once

#include <cstdint>

#include "base/status.h"

// Whether the system tells the user of hard errors (a drive that does not answer, a printer
// out of paper) in a pop-up, or lets the failing call return the error. The setting belongs to
// the whole process. Thread-safe.
namespace qm::os2 {

enum HardErrorFlags : uint32_t {
  kHardErrorsOff = 0x0,  // failing calls just return their error
  kHardErrorsOn = 0x1,
  kExceptionPopUpsOff = 0x2,
};

// ERROR_INVALID_PARAMETER for a bit that is not one of the flags.
Status DosError(uint32_t flags);
// Whether hard errors would be shown to the user now.
bool HardErrorPopUpsOn();

}  // namespace qm::os2
