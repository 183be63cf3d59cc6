/*
 * Recognises, reads and writes small files that are marked only by an exact size and last-write
 * stamp. CreateIndirect writes the contents first and the stamp afterwards through the same
 * handle. Both readers test size and stamp by path before they open anything, so an ordinary file
 * is turned away unread.
 */
#include "server/core/filereq/indirect.h"

#include <array>

#include "server/core/filereq/file_requests.h"
#include "server/core/filereq/request.h"
#include "server/core/files/files.h"

namespace qm::core::filereq {
namespace {

// Reads up to `buffer` bytes of a file, opened for reading and letting others do anything.
Status ReadStart(os2::PathIn path, MutableBytes buffer, uint32_t* count) {
  *count = 0;
  os2::HFILE handle = os2::kNoHandle;
  if (Status status = GenOpenFile(path, os2::kAccessRead, os2::kShareDenyNone, 0, nullptr, {},
                                  nullptr, &handle)) {
    return status;
  }
  const Status status = GenReadFile(handle, buffer, count);
  const Status closed = GenCloseFile(handle);
  // The first error wins: a failed close is reported only when the read itself went well.
  return status ? status : closed;
}

}  // namespace

bool IsIndirect(const os2::FileStatus3& status) {
  return status.size == kIndirectFileSize && status.times.write_date.bits == kIndirectDate.bits &&
         status.times.write_time.bits == kIndirectTime.bits;
}

// A failed status query answers false, but once the file has matched, a failed read is an error.
// `contents` changes only on success.
Result<bool> ReadIndirectFile(os2::PathIn path, std::string* contents) {
  Result<os2::FileStatus3> status = os2::QueryPathStatus(path);
  if (!status.ok() || !IsIndirect(*status)) return false;
  std::array<uint8_t, kIndirectFileSize> record{};
  uint32_t count = 0;
  if (Status failed = ReadStart(path, record, &count)) return failed;
  // Only the bytes really read count. If they hold no NUL, find gives npos and substr takes them
  // all.
  const std::string_view text = AsText(Bytes(record).first(count));
  *contents = std::string(text.substr(0, text.find('\0')));
  return true;
}

Status CreateIndirect(Request& request) {
  SxbFileParams& params = request.sxb.file;
  params.fileSize = params.length;
  const os2::PathIn path = LocalPath(request.file.body());
  os2::HFILE handle = os2::kNoHandle;
  // Nobody else can open the file while it is still unstamped.
  if (Status status = CreateFile(path, os2::kAccessReadWrite, os2::kShareDenyReadWrite,
                                 os2::kAttrNormal, false, &handle)) {
    return status;
  }
  uint32_t written = 0;
  Status status = GenWriteFile(handle, BytesAt(params.data, params.length), &written);
  // A short write without an error, say 100 of 128 bytes, counts as a full disk and also leaves
  // the file unstamped.
  if (status == NO_ERROR && written != params.length) status = ERROR_DISK_FULL;
  if (status == NO_ERROR) {
    status = SetFileDates(handle, sxb_flag::kDosDateTime, kIndirectDate, kIndirectTime, 0);
  }
  const Status closed = GenCloseFile(handle);
  return status ? status : closed;
}

Status GetIndirect(Request& request) {
  SxbFileParams& params = request.sxb.file;
  const os2::PathIn path = LocalPath(request.file.body());
  Result<os2::FileStatus3> status = os2::QueryPathStatus(path);
  if (!status.ok()) return status.status();
  if (!IsIndirect(*status)) return ERROR_INVALID_DATA;
  return ReadStart(path, BufferAt(params.data, params.length), &params.done);
}

}  // namespace qm::core::filereq
