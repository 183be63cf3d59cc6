#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/os2/threads.h"

namespace qm::os2 {

uint64_t ProcessStartToken(PID pid) {
  if (pid == 0) return 0;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return 0;
  Result<std::string> stat = host::ReadFile(Format("/proc/%u/stat", pid));
  if (!stat.ok()) return 0;
  // "pid (name) S ppid ...": the fields follow the name, which may itself hold ") ". The state
  // is the first of them and the start time, in clock ticks since boot, the 20th.
  const size_t name_end = stat->rfind(") ");
  if (name_end == std::string::npos) return 0;
  std::string_view fields = std::string_view(*stat).substr(name_end + 2);
  if (fields.empty() || fields.front() == 'Z' || fields.front() == 'X') return 0;
  for (int skip = 0; skip < 19; ++skip) {
    const size_t blank = fields.find(' ');
    if (blank == std::string_view::npos) return 0;
    fields.remove_prefix(blank + 1);
  }
  const uint64_t ticks =
      std::strtoull(std::string(fields.substr(0, fields.find(' '))).c_str(), nullptr, 10);
  // A process that started at tick 0 still gets a token.
  return ticks + 1;
}

}  // namespace qm::os2
