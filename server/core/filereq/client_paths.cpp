#include <cstring>

#include "formats/resource_record.h"
#include "server/core/admin/admin.h"
#include "server/core/filereq/file_requests.h"
#include "server/core/filereq/indirect.h"
#include "server/core/filereq/request.h"
#include "server/core/files/drive_of.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/resources/resources.h"

// Client paths: their opening through the resources, the answer for a path that lies on
// another server, and indirect files.
namespace qm::core {
namespace filereq {
namespace {

// Tells the client where a path on an alias really lies: the alias's network path followed by
// what the client gave below the resource.
Status AnswerOtherServer(SXB& sxb, std::string_view client_path, const FileBody& alias) {
  std::string normalised;
  if (Status status = NormaliseClientPath(client_path, &normalised)) return status;
  const size_t rest = normalised.find('\\');
  std::string where = alias.path;
  if (rest != std::string::npos) where += normalised.substr(rest);
  if (sxb.pScratch == nullptr || where.size() + 1 > sxb.cbScratch) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  std::memcpy(sxb.pScratch, where.c_str(), where.size() + 1);
  sxb.dwFlags |= sxb_flag::kOtherServer;
  return ERROR_NO_MORE_FILES;
}

}  // namespace

os2::PathIn LocalPath(const FileBody& body) {
  return body.root.empty() ? os2::PathIn(body.path) : os2::PathIn(body.root, body.path);
}

Status OpenClientPath(SXB& sxb, std::string_view path, uint32_t rights, FileObject* file) {
  // Connection 0 is the server itself, never a client.
  if (sxb.hConnection == 0) return ERROR_NETWORK_ACCESS_DENIED;
  uint32_t number = 0;
  ObjectRef body;
  if (Status status = NewResourceObject(path, rights, sxb.hConnection, &number, &body, true)) {
    return status;
  }
  file->Opened(number, std::move(body));
  if (IsOtherServer(file->body())) {
    const Status status = AnswerOtherServer(sxb, path, file->body());
    Ignore(file->Close());
    return status;
  }
  // Without a share's directory as its root a path would be taken on the server's own drives.
  if (!file->isPipe() && file->body().root.empty()) return ERROR_PATH_NOT_FOUND;
  return NO_ERROR;
}

uint32_t DriveNumberOf(const FileBody& body) {
  return (static_cast<uint32_t>(DriveOf(LocalPath(body))) - 0x40) & 0x1F;
}

Bytes ListAt(const void* list) {
  if (list == nullptr) return {};
  // The protocol module hands over lists whose size it has checked against what it received.
  const Le32 size = *static_cast<const Le32*>(list);
  return BytesAt(list, std::min<uint32_t>(size, kLargestList));
}

void CountTransfer(const SXB& sxb, uint32_t bytes) {
  if (bytes != 0) Ignore(AdminUpdateIOBytes(sxb.hConnection, bytes));
}

Status Nothing(Request& request) {
  static_cast<void>(request);
  return NO_ERROR;
}

}  // namespace filereq

Status RecurseIndirectFile(std::string_view path, std::string* resolved, const SXB& sxb) {
  *resolved = std::string(path);
  if (!(pKernInfo->dwOptions.load() & option::kResourceAcls)) return NO_ERROR;
  if (sxb.hConnection == 0) return ERROR_NETWORK_ACCESS_DENIED;
  for (uint32_t step = 0; step < kIndirectDepth; ++step) {
    uint32_t number = 0;
    ObjectRef body;
    const Status status =
        NewResourceObject(*resolved, kRightIndirect, sxb.hConnection, &number, &body, false);
    // Who may not follow indirect files opens the file itself.
    if (status == ERROR_NETWORK_ACCESS_DENIED) return NO_ERROR;
    if (status) return status;
    const ObjectHandle handle(number);
    const FileBody& file = *body.as<FileBody>();
    // A pipe or a path on another server is no file of this server.
    if (file.root.empty()) return NO_ERROR;
    std::string next;
    Result<bool> indirect = filereq::ReadIndirectFile(filereq::LocalPath(file), &next);
    if (!indirect.ok()) return indirect.status();
    if (!*indirect) return NO_ERROR;
    if (Status refused = NormaliseClientPath(next, resolved)) return refused;
  }
  return ERROR_INVALID_DATA;
}

}  // namespace qm::core
