#pragma once

#include <cstdint>
#include <string>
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
  std::string module;
  uint32_t line = 0;
};

QM_EXPORT void QmtSent(const SentRequest& request);
QM_EXPORT void QmtLogged(const LoggedError& error);
QM_EXPORT std::vector<SentRequest> QmtSentRequests();
QM_EXPORT std::vector<LoggedError> QmtLoggedErrors();
QM_EXPORT void QmtForget();
