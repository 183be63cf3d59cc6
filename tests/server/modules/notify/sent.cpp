#include "tests/server/modules/notify/sent.h"

#include <mutex>

namespace {

std::mutex mutex;
std::vector<SentRequest> sent;
std::vector<LoggedError> logged;

}  // namespace

void QmtSent(const SentRequest& request) {
  const std::lock_guard lock(mutex);
  sent.push_back(request);
}

void QmtLogged(const LoggedError& error) {
  const std::lock_guard lock(mutex);
  logged.push_back(error);
}

std::vector<SentRequest> QmtSentRequests() {
  const std::lock_guard lock(mutex);
  return sent;
}

std::vector<LoggedError> QmtLoggedErrors() {
  const std::lock_guard lock(mutex);
  return logged;
}

void QmtForget() {
  const std::lock_guard lock(mutex);
  sent.clear();
  logged.clear();
}
