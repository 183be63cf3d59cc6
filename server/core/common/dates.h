#pragma once

#include <cstdint>

#include "platform/os2/records.h"

// The server's "Julian" time: a count of seconds since 1970-01-01 00:00:00 of the same local
// clock that file dates use (no time zone is applied). Requests, replies, account records and
// the spooler bridge carry it. It is unsigned, so it covers 1970 to 2106-02-07 06:28:15; the
// packed date words cover 1980 to 2107, and the two conversions serve 1980-01-01 to that end.
// Leap years follow the Gregorian rule, so 2100 has no 29 February. The conversions take and
// fill records that the caller owns; no pointer may be null.
namespace qm::core {

// The Julian time of a packed date and time; odd seconds do not exist in a packed time. A day
// field of 0 counts as the day before the 1st; a month outside 1 to 12 is taken as the nearest
// month. Dates after 2106-02-07 06:28:15 wrap around.
uint32_t DosDateTimeToJulian(const os2::PackedDate* date, const os2::PackedTime* time);

// The packed date and time of a Julian time; odd seconds are dropped. Times before 1980, which
// a packed date cannot hold, give 1980-01-01 00:00:00.
void JulianToDosDateTime(os2::PackedDate* date, os2::PackedTime* time, uint32_t julian);

}  // namespace qm::core
