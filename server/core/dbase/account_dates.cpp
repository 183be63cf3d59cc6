#include "platform/os2/clock.h"
#include "platform/os2/records.h"
#include "server/core/common/dates.h"
#include "server/core/dbase/dbase.h"

namespace qm::core {
namespace {

constexpr uint32_t kSecondsPerDay = 86400;

}  // namespace

AccountDate DbaseToday() {
  const os2::DateTime now = os2::DosGetDateTime();
  return AccountDate{.year = now.year, .day = now.day, .month = now.month};
}

AccountDate AddDays(AccountDate date, uint32_t days) {
  const os2::PackedDate packed = os2::PackedDate::From(date.year, date.month, date.day);
  const os2::PackedTime midnight{};
  const uint32_t julian = DosDateTimeToJulian(&packed, &midnight) + days * kSecondsPerDay;
  os2::PackedDate moved{};
  os2::PackedTime time{};
  JulianToDosDateTime(&moved, &time, julian);
  return AccountDate{.year = static_cast<uint16_t>(moved.year()),
                     .day = static_cast<uint8_t>(moved.day()),
                     .month = static_cast<uint8_t>(moved.month())};
}

bool IsBefore(AccountDate a, AccountDate b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

}  // namespace qm::core
