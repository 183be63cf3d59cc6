#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/export.h"
#include "client/api/records.h"

// What the stand-ins of the protocol module and the error log were handed, kept by the library
// QMTSENT, which the test program and the stand-ins share. Thread-safe.
struct SentRequest {
  uint32_t type = 0;  // of DoSNBRq
  uint32_t sxbClass = 0;
  uint32_t function = 0;
  uint32_t flags = 0;
  uint32_t adapter = 0;
  uint32_t session = 0;
  uint32_t length = 0;
  bool withMessage = false;
  qm::message_block message{};
};

struct LoggedError {
  uint32_t code = 0;
  std::array<char, 16> module{};  // NUL-terminated
  uint32_t line = 0;
};

QM_EXPORT void QmtSent(const SentRequest* request);
QM_EXPORT void QmtLogged(const LoggedError* error);
QM_EXPORT size_t QmtSentCount();
QM_EXPORT void QmtSentAt(size_t index, SentRequest* request);
QM_EXPORT size_t QmtLoggedCount();
QM_EXPORT void QmtLoggedAt(size_t index, LoggedError* error);
QM_EXPORT void QmtForget();

inline std::vector<SentRequest> QmtSentRequests() {
  std::vector<SentRequest> sent(QmtSentCount());
  for (size_t i = 0; i < sent.size(); ++i) QmtSentAt(i, &sent[i]);
  return sent;
}
inline std::vector<LoggedError> QmtLoggedErrors() {
  std::vector<LoggedError> logged(QmtLoggedCount());
  for (size_t i = 0; i < logged.size(); ++i) QmtLoggedAt(i, &logged[i]);
  return logged;
}
