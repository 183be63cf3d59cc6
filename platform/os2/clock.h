#pragma once

#include <cstdint>

#include "base/status.h"
#include "platform/os2/records.h"

// The machine's clock: the host's clock plus an offset that belongs to the machine. Setting it
// moves the offset, never the host's clock. The offset lies in the machine directory (file
// CLOCK: one signed 64-bit little-endian count of nanoseconds), shared by every process of the
// machine through one mapping, so a time set in one process is the time of all of them at
// once. Without a machine directory the offset is 0.
//
// Local time is the host's time zone. All calls are thread-safe.
namespace qm::os2 {

// The control program's date and time record, in local time.
struct DateTime {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t hundredths = 0;
  uint8_t day = 1;    // 1 to 31
  uint8_t month = 1;  // 1 to 12
  uint16_t year = 1980;
  int16_t time_zone = -1;  // minutes west of UTC; -1 when unknown
  uint8_t weekday = 0;     // 0 Sunday to 6 Saturday
};

DateTime DosGetDateTime();
// Sets the date and time of day; `time_zone` and `weekday` are not used (the zone stays the
// host's). ERROR_INVALID_PARAMETER for a date or time that does not exist or lies outside
// 1980 to 2079; the error of the machine directory when the offset cannot be stored.
Status DosSetDateTime(const DateTime& date_time);

// The machine's present time as seconds and nanoseconds since 1970-01-01 00:00 UTC.
struct MachineInstant {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};
MachineInstant MachineNow();

// The machine's local date and time at a host time (seconds since the epoch of the host's
// clock), for the dates of host files.
DateTime MachineDateTimeOf(int64_t host_seconds, uint32_t nanoseconds = 0);
// The first whole host second at which the machine's clock shows `date_time`, for setting the
// dates of host files: HostSecondsOf(MachineDateTimeOf(t)) is t. ERROR_INVALID_PARAMETER as for
// DosSetDateTime, but any year from 1970 on is taken.
Result<int64_t> HostSecondsOf(const DateTime& date_time);

// Host times as the packed dates and times of files on the machine's clock (clamped to the years
// 1980 to 2107), and back; a date that does not exist gives ERROR_INVALID_PARAMETER.
void PackTime(int64_t host_seconds, PackedDate* date, PackedTime* time);
Result<int64_t> UnpackTime(PackedDate date, PackedTime time);

}  // namespace qm::os2
