#include "tools/utilities/audit/trail.h"

#include <new>

#include "formats/control_dir.h"
#include "platform/os2/files.h"
#include "platform/os2/records.h"
#include "tools/common/ctrl_dir_names.h"
#include "tools/netadmin/store/members.h"

namespace qm::audit {
namespace {

// What the workstation's resolution of a name may hold.
constexpr size_t kResolvedMax = 324;

}  // namespace

std::optional<std::string> ResolveControlDir(std::string_view typed) {
  if (std::optional<std::string> share = tools::AppendCtrlDirName(typed)) return share;
  return tools::ValidateDirPath(typed, kResolvedMax);
}

std::string TrailPath(std::string_view control_dir) {
  return netadmin::BuildControlDirPath(control_dir, kMemberLogsFile);
}

bool TrailExists(std::string_view control_dir) {
  const Result<os2::FileStatus3> status = os2::QueryPathStatus(TrailPath(control_dir));
  return status.ok() && (status->attributes & os2::kAttrDirectory) == 0;
}

Result<ByteVector> ReadTrail(std::string_view control_dir, TrailFailure* failure) {
  const auto fail = [failure](TrailStep step, Status status) {
    if (failure != nullptr) *failure = {step, status};
    return status;
  };
  Result<os2::Opened> opened = os2::DosOpen(TrailPath(control_dir), os2::kOpenIfExists,
                                            os2::kAccessRead | os2::kShareDenyNone);
  if (!opened.ok()) return fail(TrailStep::kOpen, opened.status());
  const os2::OwnedFile file(opened->handle);
  const Result<os2::FileStatus3> status = os2::QueryFileStatus(file.get());
  if (!status.ok()) return fail(TrailStep::kSize, status.status());
  const uint32_t size = status->size;
  if (size > kTrailMax) return fail(TrailStep::kMemory, ERROR_NOT_ENOUGH_MEMORY);
  ByteVector text;
  try {
    text.resize(size);
  } catch (const std::bad_alloc&) {
    return fail(TrailStep::kMemory, ERROR_NOT_ENOUGH_MEMORY);
  }
  // The server may append while we read: what was there when the size was taken is the trail.
  uint32_t done = 0;
  while (done < size) {
    uint32_t count = 0;
    if (Status read = os2::DosRead(file.get(), MutableBytes(text).subspan(done), &count)) {
      return fail(TrailStep::kRead, read);
    }
    if (count == 0) break;
    done += count;
  }
  text.resize(done);
  return text;
}

Status ClearTrail(std::string_view control_dir) { return os2::DosDelete(TrailPath(control_dir)); }

Status WriteTextFile(std::string_view path, Bytes text, SaveStep* failed) {
  Result<os2::Opened> opened = os2::DosOpen(path, os2::kReplaceIfExists | os2::kCreateIfNew,
                                            os2::kAccessWrite | os2::kShareDenyNone);
  if (!opened.ok()) {
    if (failed != nullptr) *failed = SaveStep::kOpen;
    return opened.status();
  }
  os2::OwnedFile file(opened->handle);
  uint32_t written = 0;
  Status status = os2::DosWrite(file.get(), text, &written);
  if (status == NO_ERROR && written != text.size()) status = ERROR_DISK_FULL;
  if (status != NO_ERROR && failed != nullptr) *failed = SaveStep::kWrite;
  return status;
}

}  // namespace qm::audit
