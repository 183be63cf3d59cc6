#include "platform/os2/processor.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/host/fd.h"

namespace qm::os2 {
namespace {

// The first line of /proc/stat sums every processor: "cpu  user nice system idle iowait irq
// softirq steal ...", in clock ticks.
constexpr size_t kIdleField = 3;
constexpr size_t kIoWaitField = 4;
constexpr size_t kCountedFields = 8;  // guest time is already in user and nice

}  // namespace

Status QueryProcessorTimes(ProcessorTimes* times) {
  const Result<std::string> contents = host::ReadFile("/proc/stat");
  if (!contents.ok()) return ERROR_NOT_SUPPORTED;
  const std::string_view text = *contents;

  uint64_t processors = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.size() > 3 && line.starts_with("cpu") && line[3] >= '0' && line[3] <= '9') {
      ++processors;
    }
    at = end + 1;
  }
  if (!text.starts_with("cpu ") || processors == 0) return ERROR_NOT_SUPPORTED;

  std::array<uint64_t, kCountedFields> fields{};
  const char* cursor = text.data() + 4;
  const char* const end = text.data() + text.find('\n');
  for (uint64_t& field : fields) {
    while (cursor < end && *cursor == ' ') ++cursor;
    const auto [next, error] = std::from_chars(cursor, end, field);
    if (error != std::errc{}) break;  // an older host has fewer fields: they stay 0
    cursor = next;
  }
  uint64_t total = 0;
  for (const uint64_t field : fields) total += field;
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (total == 0 || ticks_per_second <= 0) return ERROR_NOT_SUPPORTED;

  const auto to_ms = [&](uint64_t ticks) {
    return ticks * 1000 / static_cast<uint64_t>(ticks_per_second) / processors;
  };
  times->idleMs = to_ms(fields[kIdleField] + fields[kIoWaitField]);
  times->totalMs = to_ms(total);
  return NO_ERROR;
}

}  // namespace qm::os2
