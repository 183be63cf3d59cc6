#include "server/core/dbase/record_files.h"

#include "platform/os2/threads.h"
#include "server/core/dbase/dbase.h"

namespace qm::core {
namespace {

constexpr int kOpenTries = 10;
constexpr uint32_t kRetryDelayMs = 100;

// Failures that another try cannot mend.
bool IsFinal(Status status) {
  switch (status) {
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_OPEN_FAILED:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<os2::OwnedFile> OpenDbaseFile(const std::string& path, FileUse use) {
  const uint32_t mode = use == FileUse::kRead
                            ? os2::kAccessRead | os2::kShareDenyWrite | os2::kNoInherit
                            : os2::kAccessReadWrite | os2::kShareDenyReadWrite | os2::kNoInherit;
  Status last = NO_ERROR;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    if (attempt > 0) os2::DosSleep(kRetryDelayMs);
    Result<os2::Opened> opened = os2::DosOpen(path, os2::kOpenIfExists | os2::kFailIfNew, mode);
    if (opened.ok()) return os2::OwnedFile(opened->handle);
    last = opened.status();
    if (IsFinal(last)) break;
  }
  return last;
}

Status ReadRecordAt(os2::HFILE file, uint32_t offset, MutableBytes record) {
  uint32_t position = 0;
  if (os2::DosSetFilePtr(file, offset, 0, &position) != NO_ERROR) return kDbaseFailed;
  uint32_t count = 0;
  if (os2::DosRead(file, record, &count) != NO_ERROR) return kDbaseFailed;
  return count == record.size() ? NO_ERROR : ERROR_HANDLE_EOF;
}

Status WriteRecordAt(os2::HFILE file, uint32_t offset, Bytes record) {
  uint32_t position = 0;
  if (os2::DosSetFilePtr(file, offset, 0, &position) != NO_ERROR) return kDbaseFailed;
  uint32_t count = 0;
  if (os2::DosWrite(file, record, &count) != NO_ERROR) return kDbaseFailed;
  return count == record.size() ? NO_ERROR : kDbaseFailed;
}

Status ReadRecordFile(const std::string& path, uint32_t offset, MutableBytes record) {
  Result<os2::OwnedFile> file = OpenDbaseFile(path, FileUse::kRead);
  if (!file.ok()) return kDbaseFailed;
  return ReadRecordAt(file->get(), offset, record);
}

Status WriteRecordFile(const std::string& path, uint32_t offset, Bytes record) {
  Result<os2::OwnedFile> file = OpenDbaseFile(path, FileUse::kWrite);
  if (!file.ok()) return kDbaseFailed;
  return WriteRecordAt(file->get(), offset, record);
}

}  // namespace qm::core
