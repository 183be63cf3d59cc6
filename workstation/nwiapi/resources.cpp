// A server's resources, and the login that reaches them.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/fixed_text.h"
#include "base/text.h"
#include "client/api/nos.h"
#include "platform/os2/files.h"
#include "platform/os2/records.h"
#include "workstation/nwiapi/listing.h"
#include "workstation/nwiapi/names.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::nwiapi {
namespace {

// What the server tells of a resource: the caller's rights and the description, then for a
// device the fields of its record from byte 66 on, among them its kind at 154.
constexpr uint16_t kResourceInfoSize = 180;
constexpr size_t kDescriptionAt = 2;
constexpr size_t kDescriptionSize = 64;
constexpr size_t kDeviceKindAt = 154;
// Devices that are no printers: a server's screen and keyboard.
constexpr uint16_t kScreenDevice = 0xFFFC;
constexpr uint16_t kKeyboardDevice = 0xFFFD;

constexpr std::string_view kMailDevice = "@MAIL";
constexpr size_t kLongestPassword = 16;

constexpr uint32_t kAnyAttributes =
    os2::kAttrReadOnly | os2::kAttrHidden | os2::kAttrSystem | os2::kAttrArchived;

struct Found {
  std::string name;
  uint32_t type = 0;
  std::string description;
};

// The description within its field: a full one has no NUL.
std::string DescriptionOf(Bytes info) {
  if (info.size() < kDescriptionAt) return {};
  const Bytes field = info.subspan(kDescriptionAt, std::min(kDescriptionSize, info.size() - 2));
  return std::string(TrimRight(UpToNul(AsText(field))));
}

// The resources of the server whose names a search of its own directory gives: what the
// server answers for as a resource is one.
void AddResources(std::string_view server, std::string_view pattern, uint32_t attributes,
                  bool devices, std::vector<Found>* into, Status* failure) {
  Result<std::vector<os2::FoundEntry>> names =
      os2::FindAll(Concat(ServerPath(server), "\\", pattern), attributes);
  if (!names.ok()) {
    if (names.status() != ERROR_NO_MORE_FILES) *failure = names.status();
    return;
  }
  for (const os2::FoundEntry& entry : *names) {
    const std::string name = ToUpper(entry.name);
    if (name.starts_with('.') || name.starts_with('@') != devices || name == kMailDevice) {
      continue;
    }
    std::array<uint8_t, kResourceInfoSize> info{};
    uint16_t filled = 0;
    const std::string path = Concat(ServerPath(server), "\\", name);
    if (NOSGetResourceInfo(info.data(), path.c_str(), kResourceInfoSize, &filled) != NO_ERROR) {
      continue;
    }
    const Bytes given = Bytes(info).first(std::min<size_t>(filled, info.size()));
    if (devices && given.size() >= kDeviceKindAt + 2) {
      ByteReader kind(given.subspan(kDeviceKindAt));
      const uint16_t code = kind.U16();
      if (code == kScreenDevice || code == kKeyboardDevice) continue;
    }
    into->push_back({name, devices ? kPrintResource : kDiskResource, DescriptionOf(given)});
  }
}

// Whether the login reaches the resource: the redirector's answer for it, or for a path too
// long for that question, the server's answer for the resource.
Result<bool> Reached(const std::string& path) {
  std::array<char, 17> user{};
  uint16_t flags = 0;
  Status status = NOSAuthenticateResource(user.data(), user.size(), path.c_str(), &flags);
  if (status == nos::NOS_BAD_ARGUMENT) {
    RESOURCE_DESCRIPTION description;
    uint16_t rights = 0;
    status = NOSGetDirInfo(&description, path.c_str(), &rights);
    flags = 1;
  }
  if (status != NO_ERROR) return status;
  return (flags & 1) != 0;
}

}  // namespace
}  // namespace qm::nwiapi

using namespace qm;
using namespace qm::nwiapi;

Status NetworkEnumResource(const char* computer, uint32_t type, uint32_t level, void* buffer,
                           uint32_t buffer_size, uint32_t* count, uint32_t* available,
                           uint32_t* needed, void* reserved) {
  if (count == nullptr || available == nullptr || needed == nullptr || reserved != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (level != 2) return ERROR_INVALID_LEVEL;
  Result<std::string> server = ServerOf(computer);
  if (!server.ok()) return server.status();
  std::vector<Found> found;
  Status failure = NO_ERROR;
  if ((type & kDiskResource) != 0) {
    AddResources(*server, "*", kAnyAttributes | uint32_t{os2::kAttrDirectory} << 8, false, &found,
                 &failure);
  }
  if ((type & kPrintResource) != 0 && failure == NO_ERROR) {
    AddResources(*server, "@*", kAnyAttributes, true, &found, &failure);
  }
  if (failure != NO_ERROR) return failure;
  Listing<RESOURCEINFO2> listing;
  for (Found& resource : found) {
    std::string path = Concat(ServerPath(*server), "\\", resource.name);
    listing.Add({nullptr, resource.type, nullptr, nullptr},
                {{&RESOURCEINFO2::pszResourceName, std::move(resource.name)},
                 {&RESOURCEINFO2::pszPathName, std::move(path)},
                 {&RESOURCEINFO2::pszComment, std::move(resource.description)}});
  }
  return listing.Write(buffer, buffer_size, count, available, needed);
}

Status NetworkQueryResource(const char* computer, const char* resource, uint32_t type,
                            uint32_t level, void* buffer, uint32_t buffer_size, uint32_t* needed) {
  if (resource == nullptr || *resource == '\0' || needed == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (level != 1) return ERROR_INVALID_LEVEL;
  Result<std::string> server = ServerOf(computer);
  if (!server.ok()) return server.status();
  const std::string name = ToUpper(resource);
  // Every resource of this network needs a login to its server. Without one the server serves
  // nothing, so it is not asked; with one, the redirector says whether the login reaches it.
  uint32_t info = kResourceNeedsAuthentication;
  Result<std::vector<std::string>> servers = LoggedInServers();
  if (!servers.ok()) return servers.status();
  if (std::find(servers->begin(), servers->end(), *server) != servers->end()) {
    Result<bool> reached = Reached(Concat(ServerPath(*server), "\\", name));
    if (!reached.ok()) return reached.status();
    if (*reached) info |= kResourceAuthenticated;
  }
  Listing<RESOURCEINFO1> listing;
  listing.Add({nullptr, type, info}, {{&RESOURCEINFO1::pszResourceName, name}});
  uint32_t count = 0;
  uint32_t available = 0;
  return listing.Write(buffer, buffer_size, &count, &available, needed);
}

Status NetworkAuthenticateResource(const char* computer, const char* /*resource*/,
                                   uint32_t /*type*/, const char* user, const char* password) {
  Result<std::string> server = ServerOf(computer);
  if (!server.ok()) return server.status();
  if (user == nullptr || *user == '\0' || std::strchr(user, '\\') != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  // The server reads no more of a password than this; a longer one cannot be the account's.
  if (password != nullptr && std::strlen(password) > kLongestPassword) {
    return ERROR_INVALID_PASSWORD;
  }
  // Logins are per server: the login serves every resource of it.
  const std::string login = Concat(ServerPath(*server), "\\", user);
  return NOSLogin(login.c_str(), password, nos::kAnyAdapter);
}
