#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "server/core/gen/gen.h"

// The audit trail of the control directory: SYSTEM.NET\LOGS, opened for each record only, so
// that the audit log viewer, a backup or an administrator who clears it never finds it held.
//
// Thread safety: every writer of the server process (request threads, the timer loop, the
// server program) goes through Append, which keeps the records apart with the module's mutex.
namespace qm::audit {

class AuditLog {
 public:
  // The trail of the server's control directory; the module's mutex is made here, when the
  // module is loaded, and closed when it is freed.
  AuditLog();
  ~AuditLog();
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  // Appends one whole line, creating the file when there is none. A failure is logged and
  // returned.
  [[nodiscard]] Status Append(std::string_view line);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  core::GenMutex mutex_;
};

// The module's one trail.
AuditLog& Log();

}  // namespace qm::audit
