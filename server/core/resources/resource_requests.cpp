/*
 * Answers the resource requests of a connection and opens files by their share paths. DoResourceRq
 * picks a handler by sxb.dwFunction; except for the close, each handler opens a RESOURCE object
 * through OpenedResource, which gives up its reference and handle when the handler returns, unless
 * the handle is released to the connection. NewResourceObject opens file objects, with auditing on
 * request, and OpenFullPathFile goes through it before opening the host file. ResourceMatchCheck
 * makes a check that applies PathRights to each path it is given.
 */
#include <cstring>
#include <string>

#include "base/text.h"
#include "platform/os2/files.h"
#include "server/core/common/paths.h"
#include "server/core/filereq/file_requests.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/resources/path_rights.h"
#include "server/core/resources/resources.h"
#include "server/core/resources/shares.h"

namespace qm::core {
namespace {

constexpr std::string_view kResourcePrefix = "\\RESOURCE\\";
constexpr std::string_view kCtrlDirShare = "LAN-CTRL.DIR";
constexpr uint32_t kUnknownFunctionLine = 328;

// A resource's name as a request gives it: one component, of any length.
bool ValidResourceName(std::string_view name) {
  // The length 2 is given because the set holds a NUL, at which a plain literal would end.
  return !name.empty() && name.find_first_of(std::string_view("\\\0", 2)) == std::string_view::npos;
}

void Audit(std::string_view path, uint32_t owner, uint32_t rights, char kind) {
  const std::string text(path);
  ModuleRequest request;
  request.text = text.c_str();
  request.hConnection = owner;
  request.rights = rights;
  request.kind = kind;
  // A failed audit does not change the outcome of the open.
  Ignore(static_cast<Status>(DoAuditRequest(&request, kAuditAccess)));
}

// An open RESOURCE object of a request's name, for the connection.
class OpenedResource {
 public:
  Status Open(std::string_view name, uint32_t connection) {
    if (!ValidResourceName(name)) return ERROR_PATH_NOT_FOUND;
    uint32_t handle = 0;
    if (Status status =
            ObjOpenObjectForClient(&handle, Concat(kResourcePrefix, name), 0, connection)) {
      return status;
    }
    handle_.reset(handle);
    void* body = nullptr;
    if (Status status = ObjReferenceObjectByHandle(&body, handle, 0, kObjectResource)) {
      return status;
    }
    body_.reset(body);
    return ObjGetHandleAttributes(handle, &access_, nullptr);
  }
  uint32_t handle() const { return handle_.get(); }
  const ResourceBody& body() const { return *body_.as<ResourceBody>(); }
  uint32_t access() const { return access_; }
  // Another server's resource: only an alias has a network path.
  bool alias() const { return body().path.starts_with("\\\\"); }
  uint32_t release() { return handle_.release(); }

 private:
  ObjectHandle handle_;
  // Declared after handle_, so it is destroyed first: the reference goes before the handle is
  // closed.
  ObjectRef body_;
  uint32_t access_ = 0;
};

uint16_t ReplyRights(uint32_t access) {
  uint16_t rights = static_cast<uint16_t>(access);
  if ((pKernInfo->dwOptions.load() & option::kResourceAcls) == 0) rights |= kRightsWithoutAcls;
  return rights;
}

// Turns a client's network path into the form that the flags ask for. The resource is opened for
// the connection before any result is built, so a connection that cannot open it gets the error
// and no path.
Status ResolvePath(SXB& sxb) {
  if (sxb.resource.networkPath == nullptr || sxb.resource.pathText == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  NetworkPath split = SplitNetworkPath(sxb.resource.networkPath);
  if ((sxb.dwFlags & sxb_flag::kFollowIndirect) != 0) {
    std::string resolved;
    const Status status = RecurseIndirectFile(
        BuildFullPath({}, split.resource, split.directory, split.file), &resolved, sxb);
    // A bare resource names no file to follow.
    if (status == NO_ERROR) {
      split = SplitNetworkPath(resolved);
    } else if (status != ERROR_INVALID_HANDLE) {
      return status;
    }
  }
  std::string directory;
  std::string file;
  if (Status status = NormaliseClientPath(split.directory, &directory)) return status;
  if (Status status = NormaliseClientPath(split.file, &file)) return status;
  if (file.find('\\') != std::string::npos) return ERROR_PATH_NOT_FOUND;
  if (!directory.empty()) directory = Concat("\\", directory, "\\");

  OpenedResource resource;
  if (Status status = resource.Open(split.resource, sxb.hConnection)) return status;
  const ResourceBody& body = resource.body();
  std::string result;
  if ((sxb.dwFlags & sxb_flag::kLocalPathForm) != 0) {
    // Without a file the local form stands for the resource itself, not a directory in it:
    // LAN-CTRL.DIR gives its own path, any other resource a path under ResourceControlDirectory()
    // with the resource's name as the file part.
    if (!file.empty()) {
      result = BuildFullPath({}, body.path, directory, file);
    } else if (split.resource == kCtrlDirShare) {
      result = body.path;
    } else {
      result = BuildFullPath({}, ResourceControlDirectory(), directory, split.resource);
    }
  } else if (resource.alias() && (!file.empty() || split.resource.starts_with('@'))) {
    // The other server's resource, with the directory and file below it.
    result = BuildFullPath({}, body.path, directory, file);
  } else {
    result = BuildFullPath(pKernInfo->szServerName.view(), split.resource, directory, file);
  }
  // An equal size is too long as well, since the copy includes the NUL: the longest text that fits
  // has kResolvedPathSize - 1 characters.
  if (result.size() >= kResolvedPathSize) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(sxb.resource.pathText, result.c_str(), result.size() + 1);
  return NO_ERROR;
}

Status CloseResource(SXB& sxb) {
  void* body = nullptr;
  if (Status status =
          ObjReferenceOwnedObject(&body, sxb.hResource, sxb.hConnection, 0, kObjectResource)) {
    return status;
  }
  // The reference was needed only to check that the handle is a resource of this connection; it is
  // dropped before the handle is closed.
  ObjDereferenceObject(body);
  Ignore(ObjCloseObject(sxb.hResource));
  return NO_ERROR;
}

Status OpenResource(SXB& sxb) {
  if (sxb.resource.networkPath == nullptr) return ERROR_INVALID_PARAMETER;
  OpenedResource resource;
  // networkPath holds a bare resource name here: SALES can be opened, while \SALES fails with
  // ERROR_PATH_NOT_FOUND.
  if (Status status = resource.Open(sxb.resource.networkPath, sxb.hConnection)) return status;
  // Without the release, the destructor would close the handle on return and hResource would name
  // a closed one.
  const uint32_t handle = resource.release();
  // The handle is the connection's now, and goes with it.
  sxb.hResource = handle;
  return NO_ERROR;
}

Status ResourceInfo(SXB& sxb) {
  if (sxb.resource.networkPath == nullptr || sxb.resource.reply == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenedResource resource;
  if (Status status = resource.Open(sxb.resource.networkPath, sxb.hConnection)) return status;
  const ResourceBody& body = resource.body();
  ResourceInfoReply reply{};
  uint16_t rights = ReplyRights(resource.access());
  if (resource.alias()) rights |= kAliasMark;
  reply.rights = rights;
  reply.description = body.description;
  // A path longer than the field is cut, and pathLength holds the cut length. The path may fill
  // the field, so a reader needs pathLength rather than a NUL.
  const size_t length = std::min(body.path.size(), reply.path.size());
  std::memcpy(reply.path.data(), body.path.data(), length);
  reply.pathLength = static_cast<uint16_t>(length);
  reply.kind = static_cast<uint16_t>(body.kind);
  std::memcpy(sxb.resource.reply, &reply, sizeof reply);
  return NO_ERROR;
}

Status ResourceAccess(SXB& sxb) {
  if (sxb.resource.networkPath == nullptr || sxb.resource.reply == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenedResource resource;
  if (Status status = resource.Open(sxb.resource.networkPath, sxb.hConnection)) return status;
  ResourceAccessReply reply{};
  reply.rights = ReplyRights(resource.access());
  std::memcpy(reply.fields.data(), &resource.body().pathArea, reply.fields.size());
  std::memcpy(sxb.resource.reply, &reply, sizeof reply);
  return NO_ERROR;
}

}  // namespace

// On success the caller owns both the handle and the reference in `file`; on failure neither
// output is set.
Status NewResourceObject(std::string_view path, uint32_t rights, uint32_t owner, uint32_t* handle,
                         ObjectRef* file, bool audit) {
  if (path.starts_with('\\')) path.remove_prefix(1);
  uint32_t opened = 0;
  const Status status =
      ObjOpenObjectForClient(&opened, Concat(kResourcePrefix, path), rights, owner);
  if (audit && (pKernInfo->dwOptions.load() & option::kAuditing) != 0) {
    // A denial is recorded when a requested right is in the denied mask: with mask 2, rights 3 are
    // recorded and rights 1 are not. Other errors leave no record.
    if (status == ERROR_NETWORK_ACCESS_DENIED &&
        (rights & pKernInfo->dwAuditDeniedMask.load()) != 0) {
      Audit(path, owner, rights, 'D');
    } else if (status == NO_ERROR && (rights & pKernInfo->dwAuditGrantedMask.load()) != 0) {
      Audit(path, owner, rights, 'A');
    }
  }
  if (status != NO_ERROR) return status;
  pKernInfo->dwResourceOpens.fetch_add(1);
  void* body = nullptr;
  // Only a file object is accepted; for any other kind the new handle is closed again.
  if (ObjReferenceObjectByHandle(&body, opened, 0, kObjectFile) != NO_ERROR) {
    Ignore(ObjCloseObject(opened));
    return ERROR_INVALID_HANDLE;
  }
  file->reset(body);
  *handle = opened;
  return NO_ERROR;
}

MatchCheck ResourceMatchCheck(const FileBody& file, uint32_t rights) {
  // `file` is captured by reference, so the FileBody must outlive the returned check; `rights` is
  // copied.
  return [&file, rights](const os2::PathIn& path) -> Status {
    std::string normalised;
    if (Status status = NormaliseClientPath(path.path, &normalised)) return status;
    // Only files of a directory share are walked, each below the share's own root.
    if (!file.resource || file.root.empty() || path.root != file.root) {
      return ERROR_NETWORK_ACCESS_DENIED;
    }
    const uint32_t granted = PathRights(*file.resource.as<ResourceBody>(), file.token.get(),
                                        file.resourceAccess, file.root, normalised);
    // All requested rights must be granted: rights 3 with granted 1 leave 2 and are refused. The
    // test for 0 also refuses a check that asks for no rights.
    if (granted == 0 || (rights & ~granted) != 0) return ERROR_NETWORK_ACCESS_DENIED;
    return NO_ERROR;
  };
}

Status OpenFullPathFile(std::string_view network_path, uint32_t owner, uint32_t open_mode,
                        os2::HFILE* file) {
  const NetworkPath split = SplitNetworkPath(network_path);
  const uint32_t access = open_mode & os2::kAccessMask;
  uint32_t rights = kRightRead;
  if (access == os2::kAccessWrite) rights = kRightWrite;
  if (access == os2::kAccessReadWrite) rights = kRightRead | kRightWrite;
  if (access > os2::kAccessReadWrite) return ERROR_INVALID_ACCESS;
  uint32_t handle = 0;
  ObjectRef body;
  if (Status status =
          NewResourceObject(BuildFullPath({}, split.resource, split.directory, split.file), rights,
                            owner, &handle, &body, true)) {
    return status;
  }
  // Closes the resource handle on every return, so the caller gets only the host file. `body`
  // still holds the object while its root and path are read.
  const ObjectHandle closer(handle);
  const auto& opened = *body.as<FileBody>();
  if (opened.root.empty()) return ERROR_PATH_NOT_FOUND;  // a pipe or another server's file
  // These flags open an existing file and fail for a missing one, so no file is created here.
  Result<os2::Opened> result = os2::DosOpen(os2::PathIn(opened.root, opened.path),
                                            os2::kOpenIfExists | os2::kFailIfNew, open_mode);
  if (!result.ok()) return result.status();
  *file = result->handle;
  return NO_ERROR;
}

Status DoResourceRq(SXB& sxb) {
  switch (sxb.dwFunction) {
    case kResResolvePath:
      return ResolvePath(sxb);
    case kResClose:
      return CloseResource(sxb);
    case kResOpen:
      return OpenResource(sxb);
    case kResInfo:
      return ResourceInfo(sxb);
    case kResAccess:
      return ResourceAccess(sxb);
    default:
      return static_cast<Status>(
          LogError(kUnknownResourceFunction, "RESOURCE", kUnknownFunctionLine, kLogGoOn));
  }
}

}  // namespace qm::core
