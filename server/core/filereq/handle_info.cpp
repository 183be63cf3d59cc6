#include "server/core/filereq/request.h"
#include "server/core/files/files.h"

// Information and device I/O control by handle. A print job's handle is the print module's
// object; it has no file information, and its printer is not driven from here.
namespace qm::core::filereq {
namespace {

bool IsPrintJob(const SXB& sxb) { return (sxb.dwFlags & sxb_flag::kPrintJobHandle) != 0; }

// A print job of the connection, or none.
Status CheckPrintJob(const SXB& sxb) {
  void* body = nullptr;
  if (Status status =
          ObjReferenceOwnedObject(&body, sxb.file.hFile, sxb.hConnection, 0, kObjectSpool)) {
    return status;
  }
  ObjDereferenceObject(body);
  return NO_ERROR;
}

}  // namespace

Status QueryFileInformation(Request& request) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  if (IsPrintJob(sxb)) {
    if (Status status = CheckPrintJob(sxb)) return status;
    return ERROR_NOT_SUPPORTED;
  }
  const bool form16 = params.callForm16 != 0;
  const uint32_t size = params.done;
  const Bytes names = params.level == os2::kLevelEasFromList ? ListAt(params.eaList) : Bytes();
  return QueryFileInfo(request.file.body().handle.load(), params.level,
                       BufferAt(params.ioBuffer, size), names, form16, &params.done);
}

Status SetFileInformation(Request& request) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  // Nothing of a print job can be set; the client is told that it was.
  if (IsPrintJob(sxb)) return CheckPrintJob(sxb);
  const bool form16 = params.callForm16 != 0;
  return SetFileInfo(request.file.body().handle.load(), params.level,
                     BytesAt(params.eaList, params.length), form16, &params.eaErrorOffset);
}

Status DevIOCtl(Request& request) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  params.done = 0;
  if (IsPrintJob(sxb)) {
    if (Status status = CheckPrintJob(sxb)) return status;
    return ERROR_NOT_SUPPORTED;
  }
  return ClientDevIOCtl(request.file.body().handle.load(), params.ioctlCategory,
                        params.ioctlFunction);
}

}  // namespace qm::core::filereq
