/*
 * Appends finished audit lines to the log file in the control directory. Append holds the mutex
 * while it opens the file, seeks to the end, writes and closes, and it logs failures only after
 * letting the mutex go. The path is fixed when Log first builds its object, so the kernel block
 * must hold the control directory by then.
 */
#include "server/modules/audit/audit_log.h"

#include "base/bytes.h"
#include "formats/control_dir.h"
#include "platform/os2/files.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"

namespace qm::audit {
namespace {

constexpr uint32_t kWriteFailureLine = 297;
constexpr uint32_t kFromEnd = 2;

Status Logged(Status status) {
  return Status{core::LogError(status, "AUDIT", kWriteFailureLine, core::kLogGoOn)};
}

}  // namespace

AuditLog::AuditLog()
    : path_(
          Concat(core::pKernInfo->szCtrlDir.view(), "\\", ControlDirMemberPath(kMemberLogsFile))) {
  if (Status status = core::GenInitMutexLock(mutex_)) Ignore(Logged(status));
}

AuditLog::~AuditLog() { Ignore(core::GenMutexClose(mutex_)); }

Status AuditLog::Append(std::string_view line) {
  if (Status status = core::GenMutexWait(mutex_)) return Logged(status);
  // The inner function lets every early return close the file first and still reach the mutex
  // release below.
  Status status = [&]() -> Status {
    Result<os2::Opened> opened =
        os2::DosOpen(path_, os2::kOpenIfExists | os2::kCreateIfNew,
                     os2::kAccessWrite | os2::kShareDenyNone, os2::kAttrNormal);
    if (!opened.ok()) return opened.status();
    const os2::OwnedFile file(opened->handle);
    uint32_t position = 0;
    if (Status moved = os2::DosSetFilePtr(file.get(), 0, kFromEnd, &position)) return moved;
    uint32_t written = 0;
    if (Status wrote = os2::DosWrite(file.get(), AsBytes(line), &written)) return wrote;
    // A write may succeed yet store fewer bytes than asked; that counts as a full disk.
    return written == line.size() ? NO_ERROR : ERROR_DISK_FULL;
  }();
  Ignore(core::GenMutexExit(mutex_));
  return status ? Logged(status) : NO_ERROR;
}

AuditLog& Log() {
  // Built on the first call, and by one thread only, as the language guarantees.
  static AuditLog log;
  return log;
}

}  // namespace qm::audit
