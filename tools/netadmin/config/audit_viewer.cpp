/*
 * Starts the audit log viewer as a separate program, with the control directory quoted into its
 * argument string.
 */
#include "tools/netadmin/config/audit_viewer.h"

#include "platform/os2/sessions.h"

namespace qm::netadmin {
namespace {

constexpr std::string_view kViewerProgram = "pmqmaud.exe";

}  // namespace

std::string QuoteArgument(std::string_view argument) {
  if (argument.empty()) return "\"\"";
  std::string tail;
  // Only the blank itself stands in quotes: C:\MY DIR becomes C:\MY" "DIR.
  for (const char c : argument) {
    if (c == ' ' || c == '\t') {
      tail += '"';
      tail += c;
      tail += '"';
    } else if (c == '"') {
      tail += "\"\\\"\"";
    } else {
      tail += c;
    }
  }
  return tail;
}

Status StartAuditViewer(std::string_view control_dir) {
  // DosExecPgm takes the program name, a null, the arguments and two nulls at the end.
  std::string arguments(kViewerProgram);
  arguments += '\0';
  arguments += QuoteArgument(control_dir);
  arguments += '\0';
  arguments += '\0';
  return os2::DosExecPgm(os2::kExecAsync, arguments, {}, kViewerProgram).status();
}

}  // namespace qm::netadmin
