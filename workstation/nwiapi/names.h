#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// The names that the connection library takes and gives: networks, computers and devices.
namespace qm::nwiapi {

// The networks of the machine: this one first, then each other one registered in the profile
// under its name with a colon behind it.
struct NetworkEntry {
  std::string name;  // "Quillmesh:", "OTHERNET:"
  bool ours = false;
};
std::vector<NetworkEntry> Networks();

// Whether a network name given by a caller (with or without its colon) is this network's:
// NO_ERROR; ERROR_NOT_SUPPORTED for another network, which cannot be reached from here;
// ERROR_INVALID_PARAMETER for no name.
Status CheckNetwork(const char* network);

// The server of a computer name of this network, "Quillmesh:\\SRV" (case ignored): "SRV".
// ERROR_NOT_SUPPORTED for a computer of another network, ERROR_INVALID_PARAMETER for a name
// that is none.
Result<std::string> ServerOf(const char* computer);
// "Quillmesh:\\SRV" of the server "SRV".
std::string ComputerName(std::string_view server);
// "\\SRV".
std::string ServerPath(std::string_view server);

// A network path that the redirector gives, "\\SRV\DATA", as its computer name and its resource;
// false when it is not of that form.
bool SplitNetworkPath(std::string_view path, std::string* computer, std::string* resource);

// The servers that the workstation is logged in to (deferred logins included), in the order of
// the logins; the redirector's error when it gives none, such as a workstation not started.
Result<std::vector<std::string>> LoggedInServers();

// A device as the redirector lists it: "X:" for a drive letter, "LPT1" for "lpt1:" or
// "\DEV\LPT1". Empty for no name.
std::string DeviceName(std::string_view device);

}  // namespace qm::nwiapi
