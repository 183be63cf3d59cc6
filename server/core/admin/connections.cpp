// The MODULE and CONNECTION objects: their types, their making and closing, the per-connection
// counters, the list of connections and the disconnection of users.

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "server/core/admin/admin.h"
#include "server/core/admin/admin_internal.h"
#include "server/core/admin/admin_records.h"
#include "server/core/daemon/daemon.h"
#include "server/core/dbase/dbase.h"
#include "server/core/files/files.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/security/security.h"

namespace qm::core {
namespace admin {
namespace {

constexpr std::string_view kUnknownMachine = "Unknown";

void DestroyModule(void* body) { static_cast<ModuleBody*>(body)->~ModuleBody(); }
void DestroyConnection(void* body) { static_cast<ConnectionBody*>(body)->~ConnectionBody(); }

// Runs at every close of a handle of the connection, after the handles that it owns (its files,
// print jobs) are closed: the connection still has its name and login here.
void CloseConnectionObject(void* body) {
  CloseOwnerSearches(ObjGetHandleFromObject(body));
  const bool terminating = (pKernInfo->dwShutdownFlags.load() & shutdown_flag::kTerminating) != 0;
  EndLogin(*static_cast<ConnectionBody*>(body), !terminating);
}

// Makes an object of `type` named `name` (data, never a path) in `directory`, its body built
// before anyone can meet it there.
template <typename Body, typename Fill>
Status MakeObject(uint32_t* handle, std::string_view directory, std::string_view name,
                  const ObjectType& type, uint32_t owner, Fill fill) {
  return ObjCreateObjectInWith(handle, directory, name, type, owner,
                               [&](void* body) { fill(*new (body) Body); });
}

// Whether the handle is an object of `type`.
bool IsObjectOfType(uint32_t handle, uint32_t type) {
  void* body = nullptr;
  if (ObjReferenceObjectByHandle(&body, handle, 0, type) != NO_ERROR) return false;
  ObjDereferenceObject(body);
  return true;
}

bool NameMatches(std::string_view value, std::string_view pattern, bool prefix) {
  return value.starts_with(pattern) && (prefix || value.size() == pattern.size());
}

struct CloseFilesContext {
  uint32_t connection = 0;
  uint32_t process = 0;
  uint32_t count = 0;
};

uint32_t CloseProcessFile(void* body, void* context, void*) {
  auto& ctx = *static_cast<CloseFilesContext*>(context);
  const uint32_t type = ObjGetObjectType(body);
  if (type == kObjectFile) {
    if ((static_cast<const FileBody*>(body)->processId & 0xFFFF) != ctx.process) return 0;
  } else if (type != kObjectSpool) {
    return 0;
  }
  // The handle may have been closed meanwhile and given to another object: close it only while
  // it still stands for this one, for this connection.
  const uint32_t handle = ObjGetHandleFromObject(body);
  void* now = nullptr;
  if (ObjReferenceOwnedObject(&now, handle, ctx.connection, 0, type) != NO_ERROR) return 0;
  ObjDereferenceObject(now);
  if (now == body && ObjCloseObject(handle) == NO_ERROR) ++ctx.count;
  return 0;
}

struct TerminateContext {
  SXB* request = nullptr;
  std::string_view userPattern;
  std::string_view machinePattern;
  bool userPrefix = false;
  bool machinePrefix = false;
};

uint32_t TerminateIfMatching(void* body, void* context, void*) {
  auto& ctx = *static_cast<TerminateContext*>(context);
  if (ObjGetObjectType(body) != kObjectConnection) return 0;
  if (ObjGetHandleFromObject(body) == ctx.request->hConnection) return 0;
  auto& connection = *static_cast<ConnectionBody*>(body);
  if (!ctx.machinePattern.empty() &&
      !NameMatches(connection.machineName.view(), ctx.machinePattern, ctx.machinePrefix)) {
    return 0;
  }
  if (!ctx.userPattern.empty()) {
    // Only a login names a user: a machine may call itself anything.
    if (!ObjCheckLoggedIn(body)) return 0;
    if (!NameMatches(ObjGetObjectNameFromAccessToken(body), ctx.userPattern, ctx.userPrefix)) {
      return 0;
    }
  }
  const uint32_t minutes = ctx.request->admin.minutes;
  if (minutes == 0) {
    connection.logoutReason = kLogoutTerminated;
    // The request's own block goes on to its reply, so the service request is a copy of it.
    SXB service = *ctx.request;
    service.pNext = nullptr;
    DoTerminateProcessing(0, connection, service);
    return 0;
  }
  const uint32_t left = connection.minutesLeft;
  if (left == 0 || left > minutes + 1) {
    connection.minutesLeft = minutes + 1;
    connection.logoutReason = kLogoutTimeOut;
  }
  return 0;
}

}  // namespace

const ObjectType kModuleType = {
    object_flag::kTemporary, kObjectModule, sizeof(ModuleBody), nullptr, nullptr, DestroyModule};
const ObjectType kConnectionType = {object_flag::kTemporary, kObjectConnection,
                                    sizeof(ConnectionBody),  nullptr,
                                    CloseConnectionObject,   DestroyConnection};

Status ReferenceConnection(uint32_t connection, uint32_t desired, ObjectRef* body) {
  void* found = nullptr;
  if (Status status = ObjReferenceObjectByHandle(&found, connection, desired, kObjectConnection)) {
    return status;
  }
  body->reset(found);
  return NO_ERROR;
}

void EndLogin(ConnectionBody& connection, bool report) {
  if (!ObjCheckLoggedIn(&connection)) return;
  if (report) {
    ModuleRequest request;
    request.connection = &connection;
    static_cast<void>(DoAuditRequest(&request, kAuditLogout));
    static_cast<void>(DoNotifyRequest(&request, kNotifyLogout));
  }
  const TokenRef token = ObjTakeAccessToken(&connection);
  if (!token) return;  // another thread ended this login first
  KernelInfo& kernel = *pKernInfo;
  const std::lock_guard lock(kernel.hmtxKernel);
  if (kernel.dwCurrNumLogins.load() > 0) kernel.dwCurrNumLogins.fetch_sub(1);
}

Status CallerName(uint32_t connection, std::string* name) {
  name->clear();
  ObjectRef body;
  if (ReferenceConnection(connection, 0, &body) != NO_ERROR) return ERROR_NETWORK_ACCESS_DENIED;
  if (!ObjCheckLoggedIn(body.get())) return ERROR_NETWORK_ACCESS_DENIED;
  *name = ObjGetObjectNameFromAccessToken(body.get());
  return NO_ERROR;
}

Status OpenModule(SXB& sxb) {
  if (sxb.admin.name == nullptr) return ERROR_INVALID_PARAMETER;
  const uint32_t id = sxb.dwModuleID;
  uint32_t handle = 0;
  if (Status status = MakeObject<ModuleBody>(&handle, kModulesDirectory, sxb.admin.name,
                                             kModuleType, hModuleDir.load(),
                                             [&](ModuleBody& module) { module.moduleId = id; })) {
    return status;
  }
  sxb.hModuleObj = handle;
  return NO_ERROR;
}

Status CloseModule(SXB& sxb) {
  if (!IsObjectOfType(sxb.hModuleObj, kObjectModule)) return ERROR_INVALID_HANDLE;
  return ObjCloseObject(sxb.hModuleObj);
}

Status OpenConnection(SXB& sxb) {
  if (!IsObjectOfType(sxb.hModuleObj, kObjectModule)) return ERROR_INVALID_HANDLE;
  const std::string_view machine = sxb.admin.name != nullptr ? sxb.admin.name : "";
  const uint32_t first = sxb.admin.firstSessionId;
  const uint32_t second = sxb.admin.secondSessionId;
  uint32_t handle = 0;
  if (Status status = MakeObject<ConnectionBody>(
          &handle, kConnectionsDirectory, machine, kConnectionType, sxb.hModuleObj,
          [&](ConnectionBody& connection) {
            connection.firstSessionId = first;
            connection.secondSessionId = second;
            connection.machineName.AssignTerminated(machine.empty() ? kUnknownMachine : machine);
            connection.logoutReason = kLogoutNormal;
          })) {
    return status;
  }
  sxb.hConnection = handle;
  return NO_ERROR;
}

Status CloseConnection(SXB& sxb) {
  // A module closes only the connections that it opened.
  uint32_t owner = 0;
  if (!IsObjectOfType(sxb.hConnection, kObjectConnection) ||
      ObjGetHandleAttributes(sxb.hConnection, nullptr, &owner) != NO_ERROR ||
      owner != sxb.hModuleObj) {
    return ERROR_INVALID_HANDLE;
  }
  return ObjCloseObject(sxb.hConnection);
}

Status CloseProcessFiles(SXB& sxb) {
  ObjectRef connection;
  if (Status status = ReferenceConnection(sxb.hConnection, 0, &connection)) return status;
  CloseFilesContext context{sxb.hConnection, sxb.dwProcessID & 0xFFFF, 0};
  static_cast<void>(ObjDoPerOwnedObject(sxb.hConnection, &context, nullptr, CloseProcessFile));
  sxb.admin.count = context.count;
  return NO_ERROR;
}

Status EnumConnections(SXB& sxb) {
  if (sxb.admin.reply == nullptr) return ERROR_INVALID_PARAMETER;
  void* found = nullptr;
  uint32_t position = 0;
  if (Status status =
          ObjGetNextDirEntry(&found, kConnectionsDirectory, sxb.admin.index, &position)) {
    return status;
  }
  const ObjectRef held(found);
  if (ObjGetObjectType(found) != kObjectConnection) return ERROR_NO_MORE_FILES;
  const auto& connection = *static_cast<const ConnectionBody*>(found);
  const uint32_t privileges = ObjGetPrivilegesFromObject(found);
  ConnectionRecord record{};
  record.position = static_cast<uint16_t>(position);
  record.firstSessionId = static_cast<uint8_t>(connection.firstSessionId);
  record.secondSessionId = static_cast<uint8_t>(connection.secondSessionId);
  record.privileges = static_cast<uint8_t>(privileges);
  record.bytes = connection.bytes.load();
  record.requests = connection.requests.load() & 0xFFFFFF;
  record.userName.Assign(ObjGetObjectNameFromObject(found));
  record.machineName.Assign(connection.machineName.view());
  record.extendedPrivileges = static_cast<uint8_t>(privileges >> 8);
  record.minutesLeft = static_cast<uint16_t>(connection.minutesLeft.load());
  std::memcpy(sxb.admin.reply, &record, sizeof record);
  return NO_ERROR;
}

Status TerminateUsers(SXB& sxb) {
  TerminateContext context;
  context.request = &sxb;
  if (sxb.admin.name != nullptr) context.userPattern = sxb.admin.name;
  if (sxb.admin.machinePattern != nullptr) context.machinePattern = sxb.admin.machinePattern;
  context.userPrefix = (sxb.dwFlags & sxb_flag::kUserPrefix) != 0;
  context.machinePrefix = (sxb.dwFlags & sxb_flag::kMachinePrefix) != 0;
  static_cast<void>(ObjDoPerObject(kConnectionsDirectory, &context, nullptr, TerminateIfMatching));
  return NO_ERROR;
}

std::atomic<uint32_t>& ServerStateWord() {
  static std::atomic<uint32_t> state{0};
  return state;
}

}  // namespace admin

uint32_t AdminServerState() { return admin::ServerStateWord().load(); }

Status InitAdminModule() {
  KernelInfo& kernel = *pKernInfo;
  kernel.dtStarted = GetDateTime();
  admin::ServerStateWord() = 0;
  // The print module tells its spool path once it runs; the reload compares against it then.
  DbaseInitModule(kernel.szCtrlDir.view(), kernel.dwOptions.load(), "");
  uint32_t resources = kUncountedResources;
  if (const Result<std::vector<std::string>> names = DbaseResourceNames(); names.ok()) {
    resources = static_cast<uint32_t>(names->size());
  }
  if (Status status = ObjInitModule(
          ServerAccessControl(),
          ObjHandleTableSize(kernel.dwMaxFiles.load(), resources, kernel.dwMaxLogins.load()))) {
    return status;
  }
  static_cast<void>(DbaseGetStatus(""));
  uint32_t modules = 0;
  if (Status status = ObjCreateObjectDirectory(&modules, admin::kModulesDirectory)) return status;
  hModuleDir = modules;
  uint32_t connections = 0;
  if (Status status = ObjCreateObjectDirectory(&connections, admin::kConnectionsDirectory)) {
    return status;
  }
  // A directory stays in the tree without a handle.
  return ObjCloseObject(connections);
}

Status AdminUpdateRequests(uint32_t connection) {
  ObjectRef body;
  if (Status status = admin::ReferenceConnection(connection, kAccessWrite, &body)) return status;
  body.as<ConnectionBody>()->requests.fetch_add(1);
  return NO_ERROR;
}

Status AdminUpdateIOBytes(uint32_t connection, uint32_t bytes) {
  ObjectRef body;
  if (Status status = admin::ReferenceConnection(connection, kAccessWrite, &body)) return status;
  body.as<ConnectionBody>()->bytes.fetch_add(bytes);
  return NO_ERROR;
}

Status AdminGetMachineName(std::string* name, uint32_t connection) {
  name->clear();
  ObjectRef body;
  if (Status status = admin::ReferenceConnection(connection, kAccessRead, &body)) return status;
  *name = body.as<ConnectionBody>()->machineName.view();
  return NO_ERROR;
}

Status AdminGetUserName(std::string* name, uint32_t connection) {
  return admin::CallerName(connection, name);
}

}  // namespace qm::core
