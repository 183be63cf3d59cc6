/*
 * Keeps a list of armed faults in the order they were armed, and lets each matching read or write
 * use up one firing. Faults come from InjectFault or from text, which InjectFaults parses; both
 * end in Arm. The environment's faults are read once, before the first arming by InjectFault,
 * clearing or query. The list is guarded by fault_mutex, and any_armed mirrors whether it holds
 * anything.
 */
#include "platform/os2/faults.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/text.h"

namespace qm::os2 {
namespace {

struct Armed {
  FaultOn on;
  FaultKind kind;
  std::string path;
  uint32_t times;
};

// Lock order: fault_mutex only.
std::mutex fault_mutex;
std::vector<Armed>* armed = nullptr;
// Lets the file layer skip the lock while no fault is armed, which is always in production.
std::atomic<bool> any_armed{false};
std::once_flag environment_read;

void Arm(Armed fault) {
  const std::lock_guard lock(fault_mutex);
  if (!armed) armed = new std::vector<Armed>();
  armed->push_back(std::move(fault));
  any_armed = true;
}

void ReadEnvironment() {
  // InjectFaults runs inside this call_once, so it must not call ReadEnvironment itself: entering
  // the same flag again would deadlock.
  std::call_once(environment_read, [] {
    if (const char* text = std::getenv("QMESH_FAULTS"); text && *text) Ignore(InjectFaults(text));
  });
}

bool Matches(std::string_view pattern, std::string_view path) {
  if (!pattern.empty() && pattern.back() == '*') {
    // substr stops at the end of a shorter path, which then compares unequal. A lone * matches
    // every path.
    return path.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
  }
  return pattern == path;
}

}  // namespace

void InjectFault(FaultOn on, FaultKind kind, std::string host_path, uint32_t times) {
  ReadEnvironment();
  if (times == 0) return;
  Arm({on, kind, std::move(host_path), times});
}

void ClearFaults() {
  // Reading the environment first keeps its faults from turning up after the clearing.
  ReadEnvironment();
  const std::lock_guard lock(fault_mutex);
  if (armed) armed->clear();
  any_armed = false;
}

Status InjectFaults(std::string_view text) {
  for (std::string_view entry : Split(text, ';')) {
    entry = Trim(entry);
    if (entry.empty()) continue;
    // "ON KIND TIMES PATH"; the path is the rest and may hold blanks.
    std::string_view words[3];
    for (std::string_view& word : words) {
      const size_t blank = entry.find(' ');
      if (blank == std::string_view::npos) return ERROR_INVALID_PARAMETER;
      word = entry.substr(0, blank);
      entry = Trim(entry.substr(blank + 1));
    }
    Armed fault{};
    if (EqualsIgnoreCase(words[0], "read")) {
      fault.on = FaultOn::kRead;
    } else if (EqualsIgnoreCase(words[0], "write")) {
      fault.on = FaultOn::kWrite;
    } else {
      return ERROR_INVALID_PARAMETER;
    }
    if (EqualsIgnoreCase(words[1], "diskfull")) {
      fault.kind = FaultKind::kDiskFull;
    } else if (EqualsIgnoreCase(words[1], "ioerror")) {
      fault.kind = FaultKind::kIoError;
    } else if (EqualsIgnoreCase(words[1], "shortwrite")) {
      fault.kind = FaultKind::kShortWrite;
    } else {
      return ERROR_INVALID_PARAMETER;
    }
    const std::optional<uint32_t> times =
        EqualsIgnoreCase(words[2], "always") ? kEveryTime : ParseUnsigned(words[2]);
    // By now entry holds what is left after three words, the path.
    if (!times || *times == 0 || entry.empty()) return ERROR_INVALID_PARAMETER;
    fault.times = *times;
    fault.path = std::string(entry);
    Arm(std::move(fault));
  }
  return NO_ERROR;
}

std::optional<FaultKind> NextFault(FaultOn on, std::string_view host_path) {
  ReadEnvironment();
  if (!any_armed.load(std::memory_order_relaxed)) return std::nullopt;
  const std::lock_guard lock(fault_mutex);
  for (auto fault = armed->begin(); fault != armed->end(); ++fault) {
    if (fault->on != on || !Matches(fault->path, host_path)) continue;
    // Copied out because erase destroys the fault. It also invalidates the iterator, so the loop
    // must return here and not go on.
    const FaultKind kind = fault->kind;
    // kEveryTime is never counted down; a fault armed with 2 fires twice and is erased on the
    // second.
    if (fault->times != kEveryTime && --fault->times == 0) armed->erase(fault);
    if (armed->empty()) any_armed = false;
    return kind;
  }
  return std::nullopt;
}

}  // namespace qm::os2
