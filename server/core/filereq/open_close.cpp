/*
 * Turns a request's path object into an open file or pipe that the client owns, and undoes that on
 * close. Opens and creates first get a host handle, then do the checks, stamps and queries that
 * can still fail, and only then call Hand, which publishes the handle and raises the open-file
 * count. A failure in between closes the host handle, so the FILE object never shows a half-opened
 * file. Close takes the handle out of the object before it does anything else with it.
 */
#include "server/core/filereq/file_requests.h"
#include "server/core/filereq/request.h"
#include "server/core/files/files.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/resources/resources.h"

// Opens, creates and the close of files.
namespace qm::core::filereq {
namespace {

constexpr uint32_t kExecute = 0x0004;

// Close consults the stored result before it stamps a file, so an access value that is neither
// write nor read-write counts as reading only.
uint32_t OpenedAccessOf(uint32_t open_mode) {
  switch (open_mode & os2::kAccessMask) {
    case os2::kAccessWrite:
      return opened_access::kWrite;
    case os2::kAccessReadWrite:
      return opened_access::kRead | opened_access::kWrite;
    default:
      return opened_access::kRead;
  }
}

// The open file becomes the client's: its handle goes into the FILE object, whose handle the
// client gets.
void Hand(Request& request, os2::HFILE handle, uint32_t opened) {
  FileBody& file = request.file.body();
  file.processId = request.sxb.dwProcessID;
  file.openedAccess = opened;
  file.handle.store(handle);  // last: from now on requests by handle may use the file
  // Close lowers this count again, so only a handle that was really published may raise it.
  pKernInfo->dwOpenFiles.fetch_add(1);
  request.sxb.file.hFile = request.file.Keep();
}

// Either open: an existing file or pipe, or with the flags of a multi-mode open.
Status OpenFile(Request& request, bool multi_mode) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  if (params.openMode & kExecute) {
    // Execution reads the file, and lets nobody change it meanwhile.
    params.openMode = os2::kAccessRead;
    // The request's own fields are overwritten, so all that follows, down to OpenedAccessOf, sees
    // a plain read open.
    params.openFlags = 0;
    params.sharing = os2::kShareDenyWrite;
  }
  const bool pipe = request.file.isPipe();
  const os2::PathIn path = LocalPath(request.file.body());
  if (pipe) {
    sxb.dwFlags |= sxb_flag::kNamedPipe;
  } else {
    params.driveNumber = DriveNumberOf(request.file.body());
    Result<os2::FileStatus3> status = os2::QueryPathStatus(path);
    // Only a sharing mode of 0 is replaced; one that the client chose stays. A failed query is
    // passed over here, and the open below gives the answer.
    if (params.sharing == 0 && status.ok() && (status->attributes & os2::kAttrReadOnly)) {
      params.sharing = os2::kShareDenyWrite;
    }
  }
  os2::HFILE handle = os2::kNoHandle;
  Status status = NO_ERROR;
  if (multi_mode) {
    // One variable serves both ways: it goes in as the 16-bit form flag, and what the open leaves
    // in it is the EA error offset, stored even when the open fails.
    uint32_t form16 = params.callForm16;
    status = GenOpenFile(path, params.openMode, params.sharing, params.attributes,
                         &params.openFlags, ListAt(params.eaList), &form16, &handle);
    params.eaErrorOffset = form16;
    // The open got openFlags by address; what it left there goes back as the action.
    if (status == NO_ERROR && params.action) *params.action = params.openFlags;
  } else {
    status = GenOpenFile(path, params.openMode, params.sharing, 0, nullptr, {}, nullptr, &handle);
  }
  if (status) return status;
  if (!pipe) {
    if (Status failed = QueryFileIntoSxb(handle, sxb)) {
      // Hand has not run yet, so nothing else knows this handle and it would stay open for good.
      Ignore(GenCloseFile(handle));
      return failed;
    }
  }
  Hand(request, handle, OpenedAccessOf(params.openMode));
  return NO_ERROR;
}

Status CreateOrReplace(Request& request, bool create_only) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  // Refused before CreateFile runs, so a bad access value cannot cost an existing file its
  // contents.
  if ((params.openMode & os2::kAccessMask) > os2::kAccessReadWrite) return ERROR_INVALID_ACCESS;
  const bool pipe = request.file.isPipe();
  const os2::PathIn path = LocalPath(request.file.body());
  if (!pipe) params.driveNumber = DriveNumberOf(request.file.body());
  params.fileSize = 0;
  if (params.openMode == 0 && params.sharing == 0) params.sharing = os2::kShareDenyWrite;
  os2::HFILE handle = os2::kNoHandle;
  if (Status status = CreateFile(path, params.openMode, params.sharing, params.attributes,
                                 create_only, &handle)) {
    return status;
  }
  Status status = NO_ERROR;
  if (pipe) {
    sxb.dwFlags |= sxb_flag::kNamedPipe;
  } else {
    // The stamp comes before the query, so that the details returned to the client already show
    // it.
    if (sxb.dwFlags & sxb_flag::kSetDateTime) status = SetFileDatesFromSxb(handle, sxb);
    if (status == NO_ERROR) status = QueryPathIntoSxb(path, sxb);
  }
  if (status) {
    // Only the handle is given up here; CreateUnique also deletes its file.
    Ignore(GenCloseFile(handle));
    return status;
  }
  // A create opens for reading and writing unless only writing was asked for.
  const uint32_t access = params.openMode & os2::kAccessMask;
  // An access of 0 is recorded as read and write here, where OpenedAccessOf would say read; Close
  // will therefore accept a stamp.
  Hand(request, handle,
       access == os2::kAccessWrite ? opened_access::kWrite
                                   : opened_access::kRead | opened_access::kWrite);
  return NO_ERROR;
}

}  // namespace

Status Open(Request& request) { return OpenFile(request, false); }
Status OpenExt(Request& request) { return OpenFile(request, true); }
Status Create(Request& request) { return CreateOrReplace(request, false); }
Status CreateNew(Request& request) { return CreateOrReplace(request, true); }

// The request's object names a directory at first. The file's name is known only after the file
// exists, so the rights check comes after the creation and a refusal has to remove the file again.
Status CreateUnique(Request& request) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  FileBody& file = request.file.body();
  params.driveNumber = DriveNumberOf(file);
  os2::HFILE handle = os2::kNoHandle;
  std::string name;
  if (Status status = CreateUniqueFile(LocalPath(file), params.attributes, &handle, &name)) {
    return status;
  }
  const os2::PathIn created(file.root, name);
  // The new name may fall under a template that the directory does not.
  Status status = ResourceMatchCheck(file, request.rights)(created);
  if (status == NO_ERROR && (sxb.dwFlags & sxb_flag::kSetDateTime)) {
    status = SetFileDatesFromSxb(handle, sxb);
  }
  if (status == NO_ERROR) status = QueryFileIntoSxb(handle, sxb);
  if (status) {
    // The close must come before the delete, as an open file cannot be deleted.
    Ignore(GenCloseFile(handle));
    Ignore(os2::DosDelete(created));
    return status;
  }
  // From here the object stands for the new file and no longer for its directory.
  file.path = std::move(name);
  Hand(request, handle, opened_access::kRead | opened_access::kWrite);
  return NO_ERROR;
}

Status Close(Request& request) {
  SXB& sxb = request.sxb;
  FileBody& file = request.file.body();
  // The exchange lets one caller only have the handle: of two closes at the same time, the second
  // finds kNoHandle and gets ERROR_INVALID_HANDLE.
  const os2::HFILE handle = file.handle.exchange(FileBody::kNoHandle);
  if (handle == FileBody::kNoHandle) return ERROR_INVALID_HANDLE;
  Status stamped = NO_ERROR;
  if ((sxb.dwFlags & sxb_flag::kSetDateTime) && !request.file.isPipe()) {
    // A stamp changes the file: only an open for writing may leave one.
    stamped = (file.openedAccess & opened_access::kWrite) ? SetFileDatesFromSxb(handle, sxb)
                                                          : ERROR_ACCESS_DENIED;
  }
  // A refused or failed stamp does not keep the file open; it is reported once the close has
  // succeeded.
  const Status closed = GenCloseFile(handle);
  if (closed == NO_ERROR) pKernInfo->dwOpenFiles.fetch_sub(1);
  Ignore(ObjCloseObject(request.file.number()));
  return closed ? closed : stamped;
}

}  // namespace qm::core::filereq
