#include "server/core/security/security.h"

namespace qm::core {
namespace {

constexpr unsigned kHalfHoursPerDay = 48;
constexpr unsigned kHalfHoursPerWeek = 7 * kHalfHoursPerDay;

bool Forbidden(const USER_ACCOUNT& account, unsigned half_hour) {
  return account.LogonForbidden(half_hour / kHalfHoursPerDay, half_hour % kHalfHoursPerDay);
}

}  // namespace

Status CheckLogonHours(const USER_ACCOUNT& account, const os2::DateTime& now, uint32_t* minutes) {
  *minutes = 0;
  const unsigned weekday = now.weekday % 7;
  const unsigned hours = now.hours % 24;
  const unsigned minute = now.minutes % 60;
  const unsigned current = weekday * kHalfHoursPerDay + hours * 2 + (minute >= 30 ? 1 : 0);
  if (Forbidden(account, current)) return ERROR_OUTSIDE_LOGON_HOURS;
  // The free half-hours that follow, up to the next forbidden one; none in the whole week: no
  // limit.
  uint32_t free = 0;
  for (unsigned step = 1; step < kHalfHoursPerWeek; ++step) {
    if (Forbidden(account, (current + step) % kHalfHoursPerWeek)) {
      *minutes = (30 - minute % 30) + 30 * free;
      return NO_ERROR;
    }
    ++free;
  }
  return NO_ERROR;
}

}  // namespace qm::core
