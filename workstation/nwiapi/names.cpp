#include "workstation/nwiapi/names.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/text.h"
#include "client/api/nos.h"
#include "platform/os2/profile.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::nwiapi {
namespace {

constexpr size_t kLongestServer = 15;
constexpr std::string_view kDevicePrefix = "\\DEV\\";
// More than the logins that the redirector holds; a bound on the scan whatever it answers.
constexpr uint16_t kMostLogins = 256;

// The network's name without its colon.
std::string_view Bare(std::string_view network) {
  return network.ends_with(':') ? network.substr(0, network.size() - 1) : network;
}

bool IsOurs(std::string_view network) {
  return EqualsIgnoreCase(Bare(network), Bare(kNetworkName));
}

bool IsServerName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestServer &&
         std::none_of(name.begin(), name.end(), [](char c) {
           return c == '\\' || c == '/' || c == ':' || c == ' ' || IsControl(c);
         });
}

}  // namespace

std::vector<NetworkEntry> Networks() {
  std::vector<NetworkEntry> networks = {{kNetworkName, true}};
  // A profile that cannot be read leaves this network alone, which needs no registration.
  Result<std::vector<std::string>> registered =
      os2::PrfQueryProfileNames(os2::kUserProfile, kApplication);
  if (!registered.ok()) return networks;
  for (const std::string& name : *registered) {
    if (IsOurs(name)) continue;
    networks.push_back({Concat(Bare(name), ":"), false});
  }
  return networks;
}

Status CheckNetwork(const char* network) {
  if (network == nullptr || *network == '\0') return ERROR_INVALID_PARAMETER;
  return IsOurs(network) ? NO_ERROR : ERROR_NOT_SUPPORTED;
}

Result<std::string> ServerOf(const char* computer) {
  if (computer == nullptr) return ERROR_INVALID_PARAMETER;
  const std::string_view name(computer);
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return ERROR_INVALID_PARAMETER;
  if (!IsOurs(name.substr(0, colon))) return ERROR_NOT_SUPPORTED;
  const std::string_view path = name.substr(colon + 1);
  if (!path.starts_with("\\\\") || !IsServerName(path.substr(2))) return ERROR_INVALID_PARAMETER;
  return ToUpper(path.substr(2));
}

std::string ComputerName(std::string_view server) { return Concat(kNetworkName, "\\\\", server); }

std::string ServerPath(std::string_view server) { return Concat("\\\\", server); }

bool SplitNetworkPath(std::string_view path, std::string* computer, std::string* resource) {
  if (!path.starts_with("\\\\")) return false;
  const std::string_view rest = path.substr(2);
  const size_t slash = rest.find('\\');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return false;
  *computer = ComputerName(rest.substr(0, slash));
  *resource = std::string(rest.substr(slash + 1));
  return true;
}

Result<std::vector<std::string>> LoggedInServers() {
  std::vector<std::string> servers;
  for (uint16_t index = 0; index < kMostLogins; ++index) {
    std::array<char, 32> name{};
    const Status status = NOSGetLogin(index, name.data(), name.size(), nullptr);
    if (status == ERROR_NO_MORE_FILES) break;
    if (status != NO_ERROR) return status;
    servers.emplace_back(TrimRight(name.data()));
  }
  return servers;
}

std::string DeviceName(std::string_view device) {
  if (StartsWithIgnoreCase(device, kDevicePrefix)) device.remove_prefix(kDevicePrefix.size());
  if (device.size() > 2 && device.ends_with(':')) device.remove_suffix(1);
  return ToUpper(device);
}

}  // namespace qm::nwiapi
