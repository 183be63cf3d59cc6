#include "workstation/redirector/files/drives.h"

#include <algorithm>

#include "formats/snb/requests.h"
#include "workstation/redirector/files/drives_state.h"

// The attachments of drives and devices.
namespace qm::redirector {

using State = Drives::State;
using Reply = ServerSession::Reply;

Drives::Drives(Servers& servers) : state_(std::make_unique<State>(servers)) {}
Drives::~Drives() = default;

Status Drives::Attach(std::string_view device_name, Bytes attach_data) {
  const std::string device = DeviceName(device_name);
  if (device.empty()) return ERROR_INVALID_DRIVE;
  ByteReader reader(attach_data);
  const std::string_view network_path = reader.CString();
  if (!reader.ok()) return ERROR_INVALID_PARAMETER;
  std::string_view password = reader.CString();
  if (!reader.ok()) password = {};
  Result<RemotePath> where = ParseNetworkPath(network_path);
  if (!where.ok()) return where.status();
  const bool printer = where->resource.starts_with('@');
  if (printer == IsDrive(device)) return ERROR_BAD_DEV_TYPE;
  {
    const std::lock_guard lock(state_->mutex);
    const bool used = IsDrive(device)
                          ? state_->drives.contains(device)
                          : std::any_of(state_->devices.begin(), state_->devices.end(),
                                        [&](const auto& entry) { return entry.first == device; });
    if (used) return ERROR_ALREADY_ASSIGNED;
  }
  Servers& servers = state_->servers_;
  // A password logs in as the user of the server's login, or else as the default user.
  if (!password.empty()) {
    std::string user;
    uint8_t adapter = 255;
    for (const Servers::LoginEntry& login : servers.Logins()) {
      if (login.server == where->server) {
        user = login.user;
        adapter = login.adapter;
      }
    }
    if (user.empty()) user = servers.default_login().user;
    if (user.empty()) return ERROR_INVALID_PASSWORD;
    if (Status status = servers.Login(where->server, user, password, adapter)) return status;
  }
  // The resource must exist: the server tells what it is.
  Result<SessionPtr> session = servers.SessionOf(where->server);
  if (!session.ok()) return session.status();
  snb::NamedResourceRequest fixed{HeaderOf(snb::SNB_GET_LINK_INFO), 1};
  Result<Reply> reply = (*session)->Call(PathMessage(fixed, where->resource));
  if (!reply.ok()) return reply.status();
  switch (reply->status) {
    case NO_ERROR:
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NET_NAME:
      return ERROR_BAD_NET_NAME;
    default:
      return reply->status;
  }
  const std::lock_guard lock(state_->mutex);
  if (IsDrive(device)) {
    if (!state_->drives.emplace(device, *where).second) return ERROR_ALREADY_ASSIGNED;
  } else {
    for (const auto& entry : state_->devices) {
      if (entry.first == device) return ERROR_ALREADY_ASSIGNED;
    }
    state_->devices.emplace_back(device, *where);
  }
  return NO_ERROR;
}

Status Drives::Detach(std::string_view device_name) {
  const std::string device = DeviceName(device_name);
  const std::lock_guard lock(state_->mutex);
  if (IsDrive(device)) return state_->drives.erase(device) ? NO_ERROR : ERROR_INVALID_DRIVE;
  auto& devices = state_->devices;
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const auto& entry) { return entry.first == device; });
  if (device.empty() || found == devices.end()) return ERROR_INVALID_DRIVE;
  devices.erase(found);
  return NO_ERROR;
}

Result<std::string> Drives::NetworkPathOf(std::string_view device_name) const {
  const std::string device = DeviceName(device_name);
  const std::lock_guard lock(state_->mutex);
  const RemotePath* where = nullptr;
  if (IsDrive(device)) {
    const auto found = state_->drives.find(device);
    if (found != state_->drives.end()) where = &found->second;
  } else {
    for (const auto& entry : state_->devices) {
      if (entry.first == device) where = &entry.second;
    }
  }
  if (where == nullptr) return ERROR_INVALID_DRIVE;
  return Concat("\\\\", where->server, "\\", where->resource);
}

std::vector<Drives::Attached> Drives::List() const {
  const std::lock_guard lock(state_->mutex);
  std::vector<Attached> list;
  auto add = [&](const std::string& device, const RemotePath& where) {
    list.push_back({device, Concat("\\\\", where.server, "\\", where.resource)});
  };
  for (const auto& [device, where] : state_->drives) add(device, where);
  for (const auto& [device, where] : state_->devices) add(device, where);
  return list;
}

bool Drives::Owns(std::string_view path) {
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
      (path[1] == '\\' || path[1] == '/')) {
    return true;
  }
  const std::string device = DeviceName(
      path.size() >= 2 && path[1] == ':' && IsLetter(path[0]) ? path.substr(0, 2) : path);
  if (device.empty()) return false;
  const std::lock_guard lock(state_->mutex);
  if (IsDrive(device)) return state_->drives.contains(device);
  return std::any_of(state_->devices.begin(), state_->devices.end(),
                     [&](const auto& entry) { return entry.first == device; });
}

void Drives::Cancel(const os2::Caller& caller) { state_->Cancel(caller); }

}  // namespace qm::redirector
