// The networks of the machine and the servers of this one.

#include <string>
#include <vector>

#include "workstation/nwiapi/listing.h"
#include "workstation/nwiapi/names.h"
#include "workstation/nwiapi/nwiapi.h"

using namespace qm;
using namespace qm::nwiapi;

Status NetworkEnumNetwork(uint32_t level, void* buffer, uint32_t buffer_size, uint32_t* count,
                          uint32_t* available, uint32_t* needed) {
  if (count == nullptr || available == nullptr || needed == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (level != 1) return ERROR_INVALID_LEVEL;
  Listing<NETWORKINFO1> listing;
  for (const NetworkEntry& network : Networks()) {
    listing.Add({nullptr, network.ours ? kCanEnumerateServers : 0},
                {{&NETWORKINFO1::pszNetworkName, network.name}});
  }
  return listing.Write(buffer, buffer_size, count, available, needed);
}

Status NetworkEnumServer(const char* network, uint32_t type, uint32_t level, void* buffer,
                         uint32_t buffer_size, uint32_t* count, uint32_t* available,
                         uint32_t* needed, void* reserved1, void* reserved2) {
  if (count == nullptr || available == nullptr || needed == nullptr || reserved1 != nullptr ||
      reserved2 != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (level != 2) return ERROR_INVALID_LEVEL;
  if (Status status = CheckNetwork(network)) return status;
  if (type != kLoggedInServers) return ERROR_INVALID_PARAMETER;
  Result<std::vector<std::string>> servers = LoggedInServers();
  if (!servers.ok()) return servers.status();
  Listing<SERVERINFO2> listing;
  for (const std::string& server : *servers) {
    listing.Add({nullptr, nullptr}, {{&SERVERINFO2::pszComputerName, ComputerName(server)},
                                     {&SERVERINFO2::pszComment, ""}});
  }
  return listing.Write(buffer, buffer_size, count, available, needed);
}
