// The date and time of day: the machine's clock, which setting moves for the whole machine and
// never for the host.
#include "platform/dos/kernel_calls.h"
#include "platform/os2/clock.h"

namespace qm::dos {
namespace {

constexpr uint8_t kRefused = 0xFF;

}  // namespace

void KernelCalls::GetDate() {
  const os2::DateTime now = os2::DosGetDateTime();
  r_.cx = now.year;
  r_.set_dh(now.month);
  r_.set_dl(now.day);
  r_.set_al(now.weekday);
}

void KernelCalls::SetDate() {
  os2::DateTime wanted = os2::DosGetDateTime();
  wanted.year = r_.cx;
  wanted.month = r_.dh();
  wanted.day = r_.dl();
  r_.set_al(os2::DosSetDateTime(wanted) == NO_ERROR ? 0 : kRefused);
}

void KernelCalls::GetTime() {
  const os2::DateTime now = os2::DosGetDateTime();
  r_.set_ch(now.hours);
  r_.set_cl(now.minutes);
  r_.set_dh(now.seconds);
  r_.set_dl(now.hundredths);
}

void KernelCalls::SetTime() {
  os2::DateTime wanted = os2::DosGetDateTime();
  wanted.hours = r_.ch();
  wanted.minutes = r_.cl();
  wanted.seconds = r_.dh();
  wanted.hundredths = r_.dl();
  // DosSetDateTime checks the date; the time's parts it takes as they come.
  if (wanted.hours > 23 || wanted.minutes > 59 || wanted.seconds > 59 || wanted.hundredths > 99) {
    r_.set_al(kRefused);
    return;
  }
  r_.set_al(os2::DosSetDateTime(wanted) == NO_ERROR ? 0 : kRefused);
}

}  // namespace qm::dos
