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

// What kind of failure an error number is, and what a program should do about it.
enum ErrorClass : uint32_t {
  kClassOutOfResource = 1,
  kClassTemporary = 2,
  kClassAuthorization = 3,
  kClassInternal = 4,
  kClassHardware = 5,
  kClassSystem = 6,
  kClassApplication = 7,
  kClassNotFound = 8,
  kClassBadFormat = 9,
  kClassLocked = 10,
  kClassMedia = 11,
  kClassAlready = 12,
  kClassUnknown = 13,
  kClassCannot = 14,
  kClassTime = 15,
};

enum ErrorAction : uint32_t {
  kActionRetry = 1,
  kActionDelayRetry = 2,
  kActionUser = 3,
  kActionAbort = 4,
  kActionPanic = 5,
  kActionIgnore = 6,
  kActionRetryAfterUser = 7,
};

enum ErrorLocus : uint32_t {
  kLocusUnknown = 1,
  kLocusDisk = 2,
  kLocusNetwork = 3,
  kLocusSerialDevice = 4,
  kLocusMemory = 5,
};

struct ErrorInfo {
  uint32_t error_class = kClassUnknown;
  uint32_t action = kActionAbort;
  uint32_t locus = kLocusUnknown;
};

// Any number is classified; one that is not known is unknown, to be aborted, of unknown locus.
ErrorInfo ClassifyError(uint32_t code);
Status DosErrClass(uint32_t code, uint32_t* error_class, uint32_t* action, uint32_t* locus);

}  // namespace qm::os2
