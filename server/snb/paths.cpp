/*
 * Reshapes text and keeps no state of its own: a client's path goes into a caller's buffer as a
 * null-terminated string, a path becomes a blank-padded 8.3 name, and a peer list becomes its
 * addresses.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "server/snb/commands.h"

namespace qm::snb {

// The buffer must have room for the path, what is added to it and the null. An empty path gives
// ".", "\\SRV\A" gives "\SRV\A" and "\NAME" gives ".\NAME".
Status TranslatePath(std::string_view path, char* into) {
  if (path.size() > kLongestPath) return ERROR_BAD_FORMAT;
  std::string prefix;
  std::string_view suffix;
  if (path.empty()) {
    path = ".";
  } else if (path == "\\LAN-CTRL.DIR") {
    suffix = "\\.";
  } else if (path.size() >= 2) {
    if (path.starts_with("\\\\")) path.remove_prefix(1);
    // A backslash and a single name stand for a name in the server's own directory.
    if (path.starts_with('\\') && path.find('\\', 1) == std::string_view::npos) prefix = ".";
  }
  char* end = std::copy(prefix.begin(), prefix.end(), into);
  end = std::copy(path.begin(), path.end(), end);
  end = std::copy(suffix.begin(), suffix.end(), end);
  *end = '\0';
  return NO_ERROR;
}

std::array<char, 11> EightDotThree(std::string_view path) {
  std::array<char, 11> result;
  result.fill(' ');
  const size_t cut = path.find_last_of("\\:");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  // The first dot ends the name: "C:\A.B.TXT" gives "A", seven blanks and "B.T".
  const size_t dot = path.find('.');
  const std::string_view name = path.substr(0, std::min(dot, size_t{8}));
  std::copy(name.begin(), name.end(), result.begin());
  if (dot != std::string_view::npos) {
    const std::string_view extension = path.substr(dot + 1, 3);
    std::copy(extension.begin(), extension.end(), result.begin() + 8);
  }
  return result;
}

std::vector<std::string> ParseLanPeers(std::string_view list) {
  std::vector<std::string> addresses;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // "A@1, B@ 2 ,C" gives "1" and "2"; an entry without "@" is skipped.
    const size_t at = entry.find('@');
    if (at == std::string_view::npos) continue;
    std::string_view address = entry.substr(at + 1);
    while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
    while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
    if (!address.empty()) addresses.emplace_back(address);
  }
  return addresses;
}

}  // namespace qm::snb
