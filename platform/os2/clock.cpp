#include "platform/os2/clock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/host/fd.h"
#include "platform/os2/machine.h"

namespace qm::os2 {
namespace {

// The offset is read and written in place, as one atomic number in the shared mapping; the file
// holds it little-endian, which is the host's order.
static_assert(std::endian::native == std::endian::little);
constexpr size_t kClockFileSize = sizeof(int64_t);
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

std::mutex clock_mutex;  // guards the two below
std::string* mapped_machine = nullptr;
int64_t* mapped_offset = nullptr;  // in a mapping that is never undone

// The machine's offset, mapped on first use; nullptr while the machine has none and `create`
// is false. A mapping of an earlier machine directory is left in place, as a caller may still
// be reading it.
int64_t* SharedOffset(bool create, Status* failure = nullptr) {
  const std::lock_guard lock(clock_mutex);
  const std::string& machine = MachineDirectory();
  if (mapped_machine && *mapped_machine == machine && mapped_offset) return mapped_offset;
  const std::string path = MachinePath("CLOCK");
  host::Fd file(::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0) {
    if (failure) *failure = errno == ENOENT ? ERROR_PATH_NOT_FOUND : host::StatusFromErrno();
    return nullptr;
  }
  // Growing a new file is harmless when two processes race to do it: both leave zeros.
  if (status.st_size < static_cast<off_t>(kClockFileSize) &&
      ::ftruncate(file.get(), kClockFileSize) != 0) {
    if (failure) *failure = host::StatusFromErrno();
    return nullptr;
  }
  void* mapping =
      ::mmap(nullptr, kClockFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  if (mapping == MAP_FAILED) {
    if (failure) *failure = host::StatusFromErrno();
    return nullptr;
  }
  if (!mapped_machine) mapped_machine = new std::string;
  *mapped_machine = machine;
  mapped_offset = static_cast<int64_t*>(mapping);
  return mapped_offset;
}

int64_t OffsetNanoseconds() {
  int64_t* offset = SharedOffset(false);
  return offset ? std::atomic_ref<int64_t>(*offset).load(std::memory_order_relaxed) : 0;
}

int64_t HostNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

// mktime reloads the time zone each time, freeing what localtime_r of another thread may be
// reading; the C library locks that itself, but out of the thread checker's sight. The calls
// take turns here.
std::mutex& TimeZoneMutex() {
  static std::mutex mutex;
  return mutex;
}

DateTime Broken(int64_t seconds, uint32_t nanoseconds) {
  const time_t moment = static_cast<time_t>(seconds);
  tm local{};
  {
    const std::lock_guard guard(TimeZoneMutex());
    ::localtime_r(&moment, &local);
  }
  DateTime date_time;
  date_time.hours = static_cast<uint8_t>(local.tm_hour);
  date_time.minutes = static_cast<uint8_t>(local.tm_min);
  date_time.seconds = static_cast<uint8_t>(std::min(local.tm_sec, 59));
  date_time.hundredths = static_cast<uint8_t>(nanoseconds / 10'000'000);
  date_time.day = static_cast<uint8_t>(local.tm_mday);
  date_time.month = static_cast<uint8_t>(local.tm_mon + 1);
  date_time.year = static_cast<uint16_t>(local.tm_year + 1900);
  date_time.time_zone = static_cast<int16_t>(-local.tm_gmtoff / 60);
  date_time.weekday = static_cast<uint8_t>(local.tm_wday);
  return date_time;
}

bool IsLeap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool Valid(const DateTime& date_time, uint32_t first_year, uint32_t last_year) {
  constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date_time.year < first_year || date_time.year > last_year) return false;
  if (date_time.month < 1 || date_time.month > 12 || date_time.day < 1) return false;
  const uint32_t days =
      kDays[date_time.month - 1] + (date_time.month == 2 && IsLeap(date_time.year) ? 1 : 0);
  return date_time.day <= days && date_time.hours < 24 && date_time.minutes < 60 &&
         date_time.seconds < 60 && date_time.hundredths < 100;
}

// The seconds since the epoch at which the host's local clock reads `date_time`.
int64_t LocalSeconds(const DateTime& date_time) {
  tm local{};
  local.tm_year = date_time.year - 1900;
  local.tm_mon = date_time.month - 1;
  local.tm_mday = date_time.day;
  local.tm_hour = date_time.hours;
  local.tm_min = date_time.minutes;
  local.tm_sec = date_time.seconds;
  local.tm_isdst = -1;
  const std::lock_guard guard(TimeZoneMutex());
  return static_cast<int64_t>(::mktime(&local));
}

MachineInstant InstantOf(int64_t nanoseconds) {
  int64_t seconds = nanoseconds / kNanosecondsPerSecond;
  if (nanoseconds % kNanosecondsPerSecond < 0) --seconds;
  return {seconds, static_cast<uint32_t>(nanoseconds - seconds * kNanosecondsPerSecond)};
}

}  // namespace

MachineInstant MachineNow() { return InstantOf(HostNanoseconds() + OffsetNanoseconds()); }

DateTime DosGetDateTime() {
  const MachineInstant now = MachineNow();
  return Broken(now.seconds, now.nanoseconds);
}

Status DosSetDateTime(const DateTime& date_time) {
  if (!Valid(date_time, 1980, 2079)) return ERROR_INVALID_PARAMETER;
  Status failure = NO_ERROR;
  int64_t* offset = SharedOffset(true, &failure);
  if (!offset) return failure;
  const int64_t wanted =
      LocalSeconds(date_time) * kNanosecondsPerSecond + int64_t{date_time.hundredths} * 10'000'000;
  std::atomic_ref<int64_t>(*offset).store(wanted - HostNanoseconds(), std::memory_order_relaxed);
  return NO_ERROR;
}

DateTime MachineDateTimeOf(int64_t host_seconds, uint32_t nanoseconds) {
  const MachineInstant moment =
      InstantOf(host_seconds * kNanosecondsPerSecond + nanoseconds + OffsetNanoseconds());
  return Broken(moment.seconds, moment.nanoseconds);
}

Result<int64_t> HostSecondsOf(const DateTime& date_time) {
  if (!Valid(date_time, 1970, 9999)) return ERROR_INVALID_PARAMETER;
  // The first whole host second at which the machine's clock shows that second.
  const MachineInstant moment =
      InstantOf(LocalSeconds(date_time) * kNanosecondsPerSecond - OffsetNanoseconds());
  return moment.seconds + (moment.nanoseconds != 0 ? 1 : 0);
}

}  // namespace qm::os2
