// The connections of this network: the redirector's drives and ports, whoever made them.

#include <array>
#include <string>
#include <vector>

#include "base/text.h"
#include "client/api/nos.h"
#include "workstation/nwiapi/listing.h"
#include "workstation/nwiapi/names.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::nwiapi {
namespace {

// More than the drives and ports that the redirector can hold; a bound on the scan whatever
// it answers.
constexpr uint16_t kMostRedirections = 64;

struct Redirection {
  std::string device;  // "X:", "LPT1"
  std::string path;    // "\\SRV\DATA"
  uint32_t type = 0;   // kDiskResource or kPrintResource
};

Result<std::vector<Redirection>> Redirections() {
  std::vector<Redirection> found;
  for (uint16_t index = 0; index < kMostRedirections; ++index) {
    std::array<char, nos::kPacketSize> device{};
    std::array<char, nos::kPacketSize> path{};
    uint16_t type = 0;
    const Status status =
        NOSGetRedirDevice(index, device.data(), device.size(), path.data(), path.size(), &type);
    if (status == nos::NOS_NO_MORE_REDIRECTIONS) break;
    if (status != NO_ERROR) return status;
    found.push_back({DeviceName(device.data()), path.data(),
                     type == nos::kDriveRedirection ? kDiskResource : kPrintResource});
  }
  return found;
}

void AddConnection(Listing<CONNECTINFO1>& listing, const Redirection& redirection) {
  std::string computer;
  std::string resource;
  if (!SplitNetworkPath(redirection.path, &computer, &resource)) {
    // Not a path that the redirector would take; shown as it stands rather than hidden.
    computer = Concat(kNetworkName, redirection.path);
  }
  listing.Add({nullptr, nullptr, nullptr, redirection.type},
              {{&CONNECTINFO1::pszComputerName, std::move(computer)},
               {&CONNECTINFO1::pszResourceName, std::move(resource)},
               {&CONNECTINFO1::pszConnectName, redirection.device}});
}

}  // namespace
}  // namespace qm::nwiapi

using namespace qm;
using namespace qm::nwiapi;

Status NetworkEnumConnection(const char* network, uint32_t type, uint32_t level, void* buffer,
                             uint32_t buffer_size, uint32_t* count, uint32_t* available,
                             uint32_t* needed, void* reserved) {
  if (count == nullptr || available == nullptr || needed == nullptr || reserved != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (level != 1) return ERROR_INVALID_LEVEL;
  if (network != nullptr) {
    if (Status status = CheckNetwork(network)) return status;
  }
  Result<std::vector<Redirection>> redirections = Redirections();
  if (!redirections.ok()) return redirections.status();
  Listing<CONNECTINFO1> listing;
  for (const Redirection& redirection : *redirections) {
    if ((redirection.type & type) != 0) AddConnection(listing, redirection);
  }
  return listing.Write(buffer, buffer_size, count, available, needed);
}

Status NetworkQueryConnection(const char* device, uint32_t level, void* buffer,
                              uint32_t buffer_size, uint32_t* needed) {
  if (device == nullptr || needed == nullptr) return ERROR_INVALID_PARAMETER;
  if (level != 1) return ERROR_INVALID_LEVEL;
  const std::string wanted = DeviceName(device);
  if (wanted.empty()) return ERROR_INVALID_PARAMETER;
  Result<std::vector<Redirection>> redirections = Redirections();
  if (!redirections.ok()) return redirections.status();
  for (const Redirection& redirection : *redirections) {
    if (redirection.device != wanted) continue;
    Listing<CONNECTINFO1> listing;
    AddConnection(listing, redirection);
    uint32_t count = 0;
    uint32_t available = 0;
    return listing.Write(buffer, buffer_size, &count, &available, needed);
  }
  return ERROR_NOT_CONNECTED;
}

Status NetworkAddConnection(const char* computer, const char* resource, const char* device,
                            uint32_t type) {
  Result<std::string> server = ServerOf(computer);
  if (!server.ok()) return server.status();
  if (resource == nullptr || *resource == '\0' || device == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::string name = DeviceName(device);
  const bool drive = name.size() == 2 && name[1] == ':' && IsLetter(name[0]);
  if ((type == kDiskResource) != drive || (type != kDiskResource && type != kPrintResource)) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::string path = Concat(ServerPath(*server), "\\", resource);
  // The login to the server (or the redirector's default login) serves; no password goes
  // with the connection.
  return NOSRedirDevice(drive ? nos::kDriveRedirection : nos::kPrinterRedirection, name.c_str(),
                        path.c_str(), nullptr);
}

Status NetworkDelConnection(const char* /*computer*/, const char* /*resource*/, const char* device,
                            uint32_t /*type*/) {
  if (device == nullptr) return ERROR_INVALID_PARAMETER;
  const std::string name = DeviceName(device);
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  const Status status = NOSCancelRedir(name.c_str());
  if (status == NO_ERROR) return NO_ERROR;
  Result<std::vector<Redirection>> redirections = Redirections();
  if (!redirections.ok()) return status;
  for (const Redirection& redirection : *redirections) {
    if (redirection.device == name) return status;
  }
  return ERROR_NOT_CONNECTED;
}
