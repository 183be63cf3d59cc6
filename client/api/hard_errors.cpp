/*
 * Turns the system's hard errors off while an object lives, if bit 0 of the auto-fail value is
 * set.
 */
#include "client/api/hard_errors.h"

#include <cstdint>

#include "client/api/nos.h"
#include "platform/os2/errors.h"

namespace qm::nos {

HardErrorsOffForScan::HardErrorsOffForScan() {
  uint8_t auto_fail = 0;
  if (NOSGetAutoFail(&auto_fail) != NO_ERROR || (auto_fail & 1) == 0) return;
  Ignore(os2::DosError(os2::kHardErrorsOff));
  switched_off_ = true;
}

HardErrorsOffForScan::~HardErrorsOffForScan() {
  // Without the flag, hard errors that the constructor left alone would be switched on here.
  if (switched_off_) Ignore(os2::DosError(os2::kHardErrorsOn));
}

}  // namespace qm::nos
