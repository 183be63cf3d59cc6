/*
 * Carries out requests that name a path instead of an open handle. The handlers turn the FILE
 * object into a host path with LocalPath, pass it with the request's fields to the file helpers,
 * and leave results in the same request block. Delete and Move also hand over a check, because a
 * pattern can match names to which other rights apply than to the pattern itself.
 */
#include "formats/resource_record.h"
#include "server/core/filereq/request.h"
#include "server/core/files/files.h"
#include "server/core/resources/resources.h"

// Requests on paths: deletes and moves by pattern, attributes, directories, information and
// the drive's allocation.
namespace qm::core::filereq {

Status Delete(Request& request) {
  const SXB& sxb = request.sxb;
  const FileBody& file = request.file.body();
  // The attributes field counts only when the flag says so; otherwise the mask is 0, whatever the
  // client left in the field.
  const uint32_t mask = (sxb.dwFlags & sxb_flag::kDeleteWithMask) ? sxb.file.attributes : 0;
  return GenDeleteFile(LocalPath(file), sxb.file.nameLength, mask,
                       ResourceMatchCheck(file, kRightDelete));
}

Status SetAttributes(Request& request) {
  return GenSetFileAttrib(LocalPath(request.file.body()), request.sxb.file.attributes);
}

Status MakeDir(Request& request) {
  SxbFileParams& params = request.sxb.file;
  const bool form16 = params.callForm16 != 0;
  return MakeDirectory(LocalPath(request.file.body()), ListAt(params.eaList), form16,
                       &params.eaErrorOffset);
}

Status RemoveDir(Request& request) { return RemoveDirectory(LocalPath(request.file.body())); }

Status Move(Request& request) {
  const SXB& sxb = request.sxb;
  const FileBody& source = request.file.body();
  const FileBody& target = request.target.body();
  const os2::PathIn to = LocalPath(target);
  // Each file moved and each name that it gets must be one that the connection may rename;
  // the move walk gives the target's names below the target's own view of its root.
  const MatchCheck source_check = ResourceMatchCheck(source, kRightRename);
  const MatchCheck target_check = ResourceMatchCheck(target, kRightRename);
  // The roots are compared by address, not by text, so two roots that read the same are still told
  // apart. A copy of the target's root made on the way would send its names to source_check. The
  // lambda refers to locals and must not outlive this call.
  const MatchCheck check = [&](const os2::PathIn& match) {
    return match.root.data() == to.root.data() ? target_check(match) : source_check(match);
  };
  return MoveFiles(LocalPath(source), to, sxb.file.attributes, sxb.file.nameLength, check);
}

Status DiskInfo(Request& request) {
  SxbFileParams& params = request.sxb.file;
  const FileBody& file = request.file.body();
  params.driveNumber = DriveNumberOf(file);
  os2::FsAllocate allocation{};
  if (Status status = QueryDiskInfo(LocalPath(file), &allocation)) return status;
  // Filled by position: these five values must keep the order of the fields in params.disk.
  params.disk = {allocation.file_system_id, allocation.bytes_per_sector,
                 allocation.sectors_per_unit, allocation.units, allocation.units_free};
  return NO_ERROR;
}

Status QueryPath(Request& request) {
  return QueryPathIntoSxb(LocalPath(request.file.body()), request.sxb);
}

Status CheckDir(Request& request) {
  return GenCheckDir(LocalPath(request.file.body()), &request.sxb.file.attributes);
}

Status QueryPathInformation(Request& request) {
  SxbFileParams& params = request.sxb.file;
  const bool form16 = params.callForm16 != 0;
  // `done` brings the buffer's size in and takes the result's size out, so it is read before the
  // call that overwrites it.
  const uint32_t size = params.done;
  // ListAt reads a size from the memory it is given, so eaList is touched only at the level that
  // carries a name list.
  const Bytes names = params.level == os2::kLevelEasFromList ? ListAt(params.eaList) : Bytes();
  return QueryPathInfo(LocalPath(request.file.body()), params.level,
                       BufferAt(params.ioBuffer, size), names, form16, &params.done);
}

Status SetPathInformation(Request& request) {
  SxbFileParams& params = request.sxb.file;
  const bool form16 = params.callForm16 != 0;
  // For a set, eaList holds the information itself at whatever level, and its size comes from
  // `length`, not from the data.
  return SetPathInfo(LocalPath(request.file.body()), params.level,
                     BytesAt(params.eaList, params.length), form16, &params.eaErrorOffset);
}

Status QueryFsInformation(Request& request) {
  SxbFileParams& params = request.sxb.file;
  const MutableBytes buffer = BufferAt(params.ioBuffer, params.done);
  if (Status status = QueryFsInfo(LocalPath(request.file.body()), params.level, buffer)) {
    return status;
  }
  // Level 1 is the allocation record; level 2 the serial number, the label's length, the label
  // and a NUL.
  constexpr uint32_t kLabelHeader = 5;
  if (params.level == 1) {
    params.done = sizeof(os2::FsAllocate);
  } else if (buffer.size() > kLabelHeader) {
    // The length byte is at index 4, so a label of 4 characters gives 5 + 4 + 1 = 10 bytes. With a
    // buffer of 5 bytes or fewer, `done` keeps the size that came in.
    params.done = kLabelHeader + buffer[kLabelHeader - 1] + 1;
  }
  return NO_ERROR;
}

}  // namespace qm::core::filereq
