// Critical errors: before a call on a device or drive fails in a way that the user may mend,
// DOS asks the handler on INT 24h whether to retry, fail, ignore or abort.
#include "platform/dos/kernel_calls.h"

namespace qm::dos {
namespace {

constexpr uint8_t kOfCharacterDevice = 0x80;
constexpr uint8_t kWriting = 0x01;
constexpr uint8_t kDataArea = 0x06;
constexpr uint8_t kMayFail = 0x08, kMayRetry = 0x10, kMayIgnore = 0x20;
constexpr uint8_t kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3;
// DI: the driver's error, 0 write protect to 0Ch general failure (DOS's errors 19 to 31), and
// on to 0Fh for sharing and lock violations and an invalid disk change. Errors of the network
// reach the handler as a general failure; AH=59h tells which.
constexpr uint16_t kFirstCritical = 19;
constexpr uint16_t kGeneralFailure = 0x0C;

}  // namespace

uint8_t KernelCalls::AskCriticalHandler(Session& session, const CriticalError& error) {
  Registers registers;
  uint8_t flags = kMayFail | kMayRetry;
  if (error.may_ignore) flags |= kMayIgnore;
  if (error.write) flags |= kWriting;
  if (error.character_device) {
    flags |= kOfCharacterDevice;
  } else {
    flags |= kDataArea;
  }
  registers.set_ah(flags);
  registers.set_al(error.character_device ? 0 : error.drive);
  registers.di = error.error >= kFirstCritical && error.error <= 34
                     ? static_cast<uint16_t>(error.error - kFirstCritical)
                     : kGeneralFailure;
  registers.bp = error.device.segment;
  registers.si = error.device.offset;
  session.Interrupt(0x24, registers);
  const uint8_t answer = registers.al();
  switch (answer) {
    case kIgnore:
      return error.may_ignore ? kIgnore : kFail;
    case kRetry:
    case kAbort:
      return answer;
    default:
      return kFail;
  }
}

}  // namespace qm::dos
