/*
 * Keeps one list of call lines, a table of preset answers and one delay, all behind a single
 * mutex, so that recording threads and the test's own thread can use them together.
 */
#include "tests/server/host/config/calls.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

std::mutex mutex;
std::deque<std::string> calls;  // a deque keeps earlier lines in place
std::map<std::pair<std::string, uint32_t>, uint32_t> answers;
uint32_t dwell = 0;

}  // namespace

void QmtRecord(const char* line) {
  const std::lock_guard lock(mutex);
  calls.emplace_back(line);
}

size_t QmtCallCount() {
  const std::lock_guard lock(mutex);
  return calls.size();
}

const char* QmtCallAt(size_t index) {
  const std::lock_guard lock(mutex);
  // The pointer is used after the lock is gone; that works because appending to a deque moves no
  // stored string. An index past the end gives an empty string.
  return index < calls.size() ? calls[index].c_str() : "";
}

void QmtClear() {
  const std::lock_guard lock(mutex);
  calls.clear();
  answers.clear();
  dwell = 0;
}

void QmtSetAnswer(const char* module, uint32_t kind, uint32_t answer) {
  const std::lock_guard lock(mutex);
  answers[{module, kind}] = answer;
}

uint32_t QmtAnswer(const char* module, uint32_t kind) {
  const std::lock_guard lock(mutex);
  auto found = answers.find({module, kind});
  return found == answers.end() ? 0 : found->second;
}

void QmtSetDwell(uint32_t milliseconds) {
  const std::lock_guard lock(mutex);
  dwell = milliseconds;
}

uint32_t QmtDwell() {
  const std::lock_guard lock(mutex);
  return dwell;
}
