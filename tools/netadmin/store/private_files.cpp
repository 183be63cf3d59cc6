/*
 * Creates files and then restricts them to their owner, as far as this machine's host holds them.
 */
#include "tools/netadmin/store/private_files.h"

#include "platform/os2/owner_only.h"
#include "tools/netadmin/store/file_records.h"

namespace qm::netadmin {

Status KeepToOwner(std::string_view path) {
  // Paths such as \\SRV\NET count as success, so callers need not tell them apart.
  if (path.starts_with("\\\\") || !os2::HostPathOf(path).ok()) return NO_ERROR;
  return os2::RestrictToOwner(path);
}

Status CreatePrivateFile(std::string_view path, Bytes data) {
  uint32_t written = 0;
  if (Status status = CreateFileWithData(path, data, &written)) return status;
  if (Status status = KeepToOwner(path)) return status;
  // A short write is reported only after the file has been restricted.
  return written == data.size() ? NO_ERROR : ERROR_DISK_FULL;
}

Status CreatePrivateRecordFile(std::string_view path, uint32_t count, size_t size) {
  if (GetPathKind(path) != PathKind::kMissing) return NO_ERROR;
  return CreatePrivateFile(path, ByteVector(size_t{count} * size));
}

}  // namespace qm::netadmin
