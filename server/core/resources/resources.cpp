/*
 * Turns the resource records of the control directory into named objects below "\RESOURCE" and
 * supplies the callbacks that turn a client path below one of them into a FILE object.
 * InitResourceModule creates the directory, then the recorded resources, then the built-in control
 * directory and pipe shares. When a path is opened, the parse callback of the resource's type
 * normalises the rest of the path, settles the rights where it has to, and calls MakeFile. The
 * FILE then holds a reference to its resource, so a rebuild through UpdateResources does not pull
 * the resource from under an open file. The handle of the present tree and the control directory's
 * path are shared state behind one mutex.
 */
#include "server/core/resources/resources.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "formats/control_pipe.h"
#include "formats/resource_record.h"
#include "server/core/common/messages.h"
#include "server/core/dbase/dbase.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/resources/path_rights.h"
#include "server/core/resources/shares.h"

namespace qm::core {
namespace {

constexpr std::string_view kResourceRoot = "\\RESOURCE";
// The server's control pipe, which serves the local tools only.
constexpr std::string_view kControlPipe = std::string_view(kControlPipeName).substr(6);
constexpr std::string_view kCtrlDirShare = "LAN-CTRL.DIR";
constexpr std::string_view kPipeShare = "PIPE";
constexpr std::string_view kPipeRoot = "\\PIPE";
constexpr std::string_view kSpoolShare = "SPOOL.NET";
constexpr uint32_t kSpoolDirectoryFunction = 23;

// What outlives a single build: UpdateResources needs the handle to drop the old tree, and
// ResourceControlDirectory hands out the path.
struct Shares {
  std::mutex mutex;       // a leaf: nothing else is taken while it is held
  // Zero means that there is no tree to drop, either before the first build or once
  // UpdateResources has taken the handle out.
  uint32_t directory{0};  // the handle of the present "\RESOURCE"
  std::string controlDirectory;
};

Shares& shares() {
  static Shares instance;
  return instance;
}

// ---------------------------------------------------------------------------------------------
// FILE objects

void CloseFile(void* body) {
  auto* file = static_cast<FileBody*>(body);
  // The exchange lets one caller alone win the handle. A second call, such as the one from
  // ReleaseFile after an ordinary close, finds kNoHandle and neither closes nor counts again.
  const os2::HFILE handle = file->handle.exchange(FileBody::kNoHandle);
  if (handle == FileBody::kNoHandle) return;
  Ignore(os2::DosClose(handle));
  uint32_t open = pKernInfo->dwOpenFiles.load();
  // Counts down without passing zero: a failed exchange reloads `open` and the test runs again.
  // From 1 the count goes to 0; from 0 the loop does not run, where a plain decrement would wrap
  // to the largest value.
  while (open != 0 && !pKernInfo->dwOpenFiles.compare_exchange_weak(open, open - 1)) {
  }
}

// Closes first, because CloseFile still reads the body. The destructor is called by hand since
// MakeFile constructed the body in place, in memory that the object manager provides.
void ReleaseFile(void* body) {
  CloseFile(body);
  static_cast<FileBody*>(body)->~FileBody();
}

// Makes an unnamed FILE object of `type` for `resource`, its body filled by `fill`, owned by
// nobody yet: the object manager gives it its owner and access once the rights are settled.
Status MakeFile(const ObjectType& type, void* resource, const TokenRef& token, uint32_t access,
                const std::function<void(FileBody&)>& fill, uint32_t* handle) {
  return ObjCreateObjectWith(handle, type, 0, [&](void* body) {
    auto* file = new (body) FileBody;
    // The reference is taken before the body adopts the pointer, so the FILE owns a count of its
    // own and the resource lives at least as long as the file.
    ObjReferenceObject(resource);
    file->resource.reset(resource);
    file->token = token;
    file->resourceAccess = access;
    fill(*file);
  });
}

// ---------------------------------------------------------------------------------------------
// Parse callbacks: the FILE object for the path below a resource

Status ParseDirectory(void* body, std::string_view rest, const TokenRef& token, uint32_t* handle,
                      uint32_t* access) {
  const auto& resource = *static_cast<const ResourceBody*>(body);
  // A device's "path" is its name behind a blank: nothing lies below it.
  if (resource.kind != kResourceDirectory || resource.path.empty() ||
      resource.path.front() == ' ') {
    return ERROR_PATH_NOT_FOUND;
  }
  std::string path;
  if (Status status = NormaliseClientPath(rest, &path)) return status;
  // The rights are worked out on the normalised path, before the lambda below moves `path` into
  // the body.
  const uint32_t granted = PathRights(resource, token.get(), *access, resource.path, path);
  if (granted == 0) return ERROR_NETWORK_ACCESS_DENIED;
  // The body records `*access` as it came in, the rights on the resource itself. The narrower
  // `granted` goes back to the caller, and only once the object exists, so a failure leaves
  // `*access` untouched.
  if (Status status = MakeFile(
          kFileType, body, token, *access,
          [&](FileBody& file) {
            file.root = resource.path;
            file.path = std::move(path);
          },
          handle)) {
    return status;
  }
  *access = granted;
  return NO_ERROR;
}

Status ParsePipe(void* body, std::string_view rest, const TokenRef& token, uint32_t* handle,
                 uint32_t* access) {
  const auto& resource = *static_cast<const ResourceBody*>(body);
  std::string name;
  if (Status status = NormaliseClientPath(rest, &name)) return status;
  if (name.empty()) return ERROR_PATH_NOT_FOUND;
  // Compared after normalising, so that different spellings of the same name, with doubled
  // backslashes or another case, are all refused here.
  if (EqualsIgnoreCase(name, kControlPipe)) return ERROR_NETWORK_ACCESS_DENIED;
  // The name comes without a leading backslash, so the separator is added: "\SQL\QUERY" is
  // normalised to "SQL\QUERY" and becomes "\PIPE\SQL\QUERY".
  const std::string path = Concat(kPipeRoot, "\\", name);
  // TemplateRights takes the token by reference, so a connection without one has to be turned away
  // first.
  if (!token) return ERROR_NETWORK_ACCESS_DENIED;
  const uint32_t granted = TemplateRights(resource, *token, *access, name);
  if (granted == 0) return ERROR_NETWORK_ACCESS_DENIED;
  if (Status status = MakeFile(
          kPipeFileType, body, token, *access, [&](FileBody& file) { file.path = path; }, handle)) {
    return status;
  }
  *access = granted;
  return NO_ERROR;
}

// Works out no rights of its own, unlike the two callbacks above: `*access` goes back as the
// caller passed it.
Status ParseAlias(void* body, std::string_view rest, const TokenRef& token, uint32_t* handle,
                  uint32_t* access) {
  const auto& resource = *static_cast<const ResourceBody*>(body);
  std::string path;
  if (Status status = NormaliseClientPath(rest, &path)) return status;
  if (!token) return ERROR_NETWORK_ACCESS_DENIED;
  return MakeFile(
      kOtherServerFileType, body, token, *access,
      [&](FileBody& file) { file.path = resource.path; }, handle);
}

void ReleaseResource(void* body) { static_cast<ResourceBody*>(body)->~ResourceBody(); }

constexpr uint32_t kTemporary = object_flag::kTemporary;

// The last three members are the parse, close and release callbacks. A resource has no close step;
// its body is just destroyed at release.
const ObjectType kDirectoryResourceType = {kTemporary | object_flag::kAclProtected,
                                           kObjectResource,
                                           sizeof(ResourceBody),
                                           ParseDirectory,
                                           nullptr,
                                           ReleaseResource};
// The access list that an administrator gives an alias applies before the client is sent on.
const ObjectType kAliasResourceType = {
    kTemporary | object_flag::kAclProtected | object_flag::kOtherServer,
    kObjectResource,
    sizeof(ResourceBody),
    ParseAlias,
    nullptr,
    ReleaseResource};
// For the share that InitResourceModule makes without a record. Its body gets a path but no
// templates, and the type lacks kAclProtected; paths below it still go through ParseDirectory like
// those of any directory.
const ObjectType kCtrlDirResourceType = {
    kTemporary | object_flag::kRestricted | object_flag::kPrivileged,
    kObjectResource,
    sizeof(ResourceBody),
    ParseDirectory,
    nullptr,
    ReleaseResource};
const ObjectType kPipeResourceType = {
    kTemporary | object_flag::kRestricted | object_flag::kNamedPipe,
    kObjectResource,
    sizeof(ResourceBody),
    ParsePipe,
    nullptr,
    ReleaseResource};

// ---------------------------------------------------------------------------------------------
// Building the resources

ResourceKind KindOf(std::string_view name) {
  // Tested before the general "@" rule, which would match it too. The comparison is exact: "@MAIL"
  // is mail, "@LPT1" a device and "DATA" a directory.
  if (name == "@MAIL") return kResourceMail;
  return name.starts_with('@') ? kResourceDevice : kResourceDirectory;
}

// The print module's spool directory, or nothing when it cannot say.
std::optional<std::string> SpoolDirectory() {
  std::array<char, kResourcePathMax + 1> path{};
  SXB sxb{};
  sxb.dwClass = kSxbPrint;
  sxb.dwFunction = kSpoolDirectoryFunction;
  sxb.print.reply = path.data();
  sxb.print.length = static_cast<uint32_t>(path.size());
  // A zero result is not enough: the module must also have set directoryKnown to 1, otherwise the
  // buffer is not used.
  if (DoPrintRequest(&sxb, 0) != 0 || sxb.print.directoryKnown != 1) return std::nullopt;
  // The module was offered the whole buffer, so a reply that fills it could lack a NUL. Ending the
  // last byte keeps the string construction inside the array.
  path.back() = '\0';
  return std::string(path.data());
}

Status CreateResource(uint32_t directory, std::string_view name, const ObjectType& type,
                      ResourceBody contents) {
  uint32_t handle = 0;
  return ObjCreateObjectInWith(&handle, kResourceRoot, name, type, directory,
                               [&](void* body) { new (body) ResourceBody(std::move(contents)); });
}

// A failure to list the names or to create an object ends the build with its status, while a
// single record that cannot be read is reported and skipped, so one bad record does not cost the
// others. `control_directory` is written only when a "." record is met.
Status CreateRecordResources(uint32_t directory, std::string* control_directory) {
  Result<std::vector<std::string>> names = DbaseResourceNames();
  if (!names.ok()) {
    static_cast<void>(NLSPrintf("SRV", 42, "%u", {static_cast<uint32_t>(names.status())}));
    return names.status();
  }
  for (const std::string& name : *names) {
    ResourceRecord record;
    ResourceBody contents;
    if (Status status = DbaseGetResource(record, name, &contents.templates)) {
      static_cast<void>(NLSPrintf("SRV", 43, "%s%u", {name, static_cast<uint32_t>(status)}));
      continue;
    }
    contents.description.Assign(record.description.view());
    contents.path = std::string(record.path_text());
    contents.pathArea = record.path;
    contents.kind = KindOf(name);
    // The spool share takes its path from the print module instead of its record. When the module
    // gives none, the share is left out and the build goes on.
    if (EqualsIgnoreCase(name, kSpoolShare)) {
      std::optional<std::string> spool = SpoolDirectory();
      if (!spool) continue;
      contents.path = std::move(*spool);
    }
    // Has to copy the path before `contents` is moved into the new object below.
    if (name == ".") *control_directory = contents.path;
    // Two leading backslashes mark a path on another server: "\\SRV\DATA" makes an alias,
    // "C:\DATA" a directory resource. Devices and mail get the directory type as well, and
    // ParseDirectory refuses paths below them by their kind.
    const bool alias = contents.path.starts_with("\\\\");
    if (Status status =
            CreateResource(directory, name, alias ? kAliasResourceType : kDirectoryResourceType,
                           std::move(contents))) {
      static_cast<void>(NLSPrintf("SRV", 44, "%s%u", {name, static_cast<uint32_t>(status)}));
      return status;
    }
  }
  return NO_ERROR;
}

}  // namespace

const ObjectType kFileType = {
    object_flag::kTemporary, kObjectFile, sizeof(FileBody), nullptr, CloseFile, ReleaseFile};
const ObjectType kPipeFileType = {object_flag::kTemporary | object_flag::kNamedPipe,
                                  kObjectFile,
                                  sizeof(FileBody),
                                  nullptr,
                                  CloseFile,
                                  ReleaseFile};
const ObjectType kOtherServerFileType = {object_flag::kTemporary | object_flag::kOtherServer,
                                         kObjectFile,
                                         sizeof(FileBody),
                                         nullptr,
                                         CloseFile,
                                         ReleaseFile};

// Returns a copy made under the lock, since a rebuild may replace the string at any later moment.
std::string ResourceControlDirectory() {
  Shares& s = shares();
  const std::lock_guard lock(s.mutex);
  return s.controlDirectory;
}

Status InitResourceModule() {
  uint32_t directory = 0;
  if (Status status = ObjCreateObjectDirectory(&directory, kResourceRoot)) {
    static_cast<void>(NLSPrintf("SRV", 41, "%s%u", {kResourceRoot, static_cast<uint32_t>(status)}));
    return status;
  }
  {
    Shares& s = shares();
    const std::lock_guard lock(s.mutex);
    // Stored before any resource is created, so that if a later step fails, the next
    // UpdateResources still finds the partly built tree and drops it.
    s.directory = directory;
  }
  std::string dot_path;
  if (Status status = CreateRecordResources(directory, &dot_path)) return status;

  // The control directory as a share of its own, for supervisors; without the "." record it is
  // the server's own, and without either there is none.
  const std::string server_ctrl_dir = pKernInfo->szCtrlDir.str();
  const std::string ctrl_dir = dot_path.empty() ? server_ctrl_dir : dot_path;
  {
    Shares& s = shares();
    const std::lock_guard lock(s.mutex);
    // Until this point a rebuild leaves the former path in place, so a failure while creating the
    // recorded resources does not empty it.
    s.controlDirectory = ctrl_dir;
  }
  // Both directories are passed on, not just the chosen one: with "D:\CTL" in the "." record and
  // "C:\NET" as the server's own, the share shows "D:\CTL" but both are registered.
  SetProtectedDirectories({server_ctrl_dir, dot_path});
  if (!ctrl_dir.empty()) {
    ResourceBody contents;
    contents.path = ctrl_dir;
    if (Status status =
            CreateResource(directory, kCtrlDirShare, kCtrlDirResourceType, std::move(contents))) {
      static_cast<void>(
          NLSPrintf("SRV", 44, "%s%u", {kCtrlDirShare, static_cast<uint32_t>(status)}));
      return status;
    }
  }
  ResourceBody pipe;
  pipe.path = std::string(kPipeRoot);
  if (Status status = CreateResource(directory, kPipeShare, kPipeResourceType, std::move(pipe))) {
    static_cast<void>(NLSPrintf("SRV", 44, "%s%u", {kPipeShare, static_cast<uint32_t>(status)}));
    return status;
  }
  return NO_ERROR;
}

Status UpdateResources() {
  uint32_t directory = 0;
  {
    Shares& s = shares();
    const std::lock_guard lock(s.mutex);
    // Taking the handle out under the lock means that it is dropped once. The object manager is
    // called after the lock is left, because nothing else may be taken while this mutex is held.
    directory = std::exchange(s.directory, 0);
  }
  if (directory != 0) {
    // The old tree has to give up its name before InitResourceModule creates "\RESOURCE" again, so
    // a failure here returns without building.
    if (Status status = ObjMakeObjectTemporary(directory)) return status;
    Ignore(ObjCloseObject(directory));
  }
  return InitResourceModule();
}

}  // namespace qm::core
