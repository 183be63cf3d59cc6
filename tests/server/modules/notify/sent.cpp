#include "tests/server/modules/notify/sent.h"

#include <mutex>
#include <vector>

namespace {

std::mutex mutex;
std::vector<SentRequest> sent;
std::vector<LoggedError> logged;

}  // namespace

void QmtSent(const SentRequest* request) {
  const std::lock_guard lock(mutex);
  sent.push_back(*request);
}

void QmtLogged(const LoggedError* error) {
  const std::lock_guard lock(mutex);
  logged.push_back(*error);
}

size_t QmtSentCount() {
  const std::lock_guard lock(mutex);
  return sent.size();
}

void QmtSentAt(size_t index, SentRequest* request) {
  const std::lock_guard lock(mutex);
  *request = sent.at(index);
}

size_t QmtLoggedCount() {
  const std::lock_guard lock(mutex);
  return logged.size();
}

void QmtLoggedAt(size_t index, LoggedError* error) {
  const std::lock_guard lock(mutex);
  *error = logged.at(index);
}

void QmtForget() {
  const std::lock_guard lock(mutex);
  sent.clear();
  logged.clear();
}
