#include "workstation/redirector/files/remote_path.h"

#include <vector>

#include "base/text.h"
#include "formats/snb/wire.h"

namespace qm::redirector {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Characters that no name on the wire may hold; '*' and '?' are checked apart.
bool Forbidden(char c) {
  return IsControl(c) || c == '"' || c == '<' || c == '>' || c == '|' || c == ':';
}

Status CheckComponent(std::string_view name, bool wildcards) {
  if (name.size() > kLongestComponent) return ERROR_INVALID_NAME;
  for (const char c : name) {
    if (Forbidden(c)) return ERROR_INVALID_NAME;
    if ((c == '*' || c == '?') && !wildcards) return ERROR_INVALID_NAME;
  }
  return NO_ERROR;
}

// A server or resource name: one component without wildcards.
Status CheckName(std::string_view name, size_t longest) {
  if (name.empty() || name.size() > longest) return ERROR_INVALID_NAME;
  if (name == "." || name == "..") return ERROR_INVALID_NAME;
  return CheckComponent(name, false);
}

// Splits "\\SERVER\RES<rest>" into its server, resource and rest (which starts at a separator
// or is empty).
Result<RemotePath> SplitUnc(std::string_view text, std::string_view* rest,
                            bool resource_pattern = false) {
  if (text.size() < 2 || !IsSeparator(text[0]) || !IsSeparator(text[1])) {
    return ERROR_BAD_NETPATH;
  }
  text.remove_prefix(2);
  size_t cut = 0;
  while (cut < text.size() && !IsSeparator(text[cut])) ++cut;
  const std::string_view server = text.substr(0, cut);
  if (cut == text.size()) return ERROR_BAD_NETPATH;  // no resource
  text.remove_prefix(cut + 1);
  cut = 0;
  while (cut < text.size() && !IsSeparator(text[cut])) ++cut;
  const std::string_view resource = text.substr(0, cut);
  *rest = text.substr(cut);
  if (server.empty() || resource.empty()) return ERROR_BAD_NETPATH;
  if (Status status = CheckName(server, kLongestServerName)) return status;
  // A device has nothing below it: a search for one by its name finds its entry among the
  // resources, as a pattern does.
  const bool listing =
      resource_pattern && rest->empty() &&
      (resource.find_first_of("*?") != std::string_view::npos || resource.starts_with('@'));
  if (listing) {
    if (Status status = CheckComponent(resource, true)) return status;
    return RemotePath{ToUpper(server), ToUpper(resource), {}, true};
  }
  if (Status status = CheckName(resource, kLongestComponent)) return status;
  return RemotePath{ToUpper(server), ToUpper(resource), {}};
}

}  // namespace

Result<RemotePath> ParseNetworkPath(std::string_view text) {
  std::string_view rest;
  Result<RemotePath> where = SplitUnc(text, &rest);
  if (!where.ok()) return where;
  if (!rest.empty()) return ERROR_BAD_NETPATH;
  return where;
}

Result<RemotePath> ParseUncPath(std::string_view text, bool pattern) {
  std::string_view rest;
  Result<RemotePath> where = SplitUnc(text, &rest, pattern);
  if (!where.ok() || where->resources) return where;
  Result<std::string> below = BelowResource(rest, pattern);
  if (!below.ok()) return below.status();
  where->rest = std::move(*below);
  return where;
}

Result<std::string> BelowResource(std::string_view text, bool pattern) {
  std::vector<std::string_view> components;
  size_t start = 0;
  // Each component is checked as it stands, ".." included, so that the last one (which alone may
  // hold wildcards) is the one that the program wrote last.
  std::vector<std::string_view> written;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view name = text.substr(start, end - start);
    if (!name.empty()) written.push_back(name);
    start = end + 1;
  }
  for (size_t i = 0; i < written.size(); ++i) {
    const std::string_view name = written[i];
    const bool last = i + 1 == written.size();
    if (Status status = CheckComponent(name, pattern && last)) return status;
    if (name == ".") continue;
    if (name == "..") {
      if (components.empty()) return ERROR_PATH_NOT_FOUND;
      components.pop_back();
      continue;
    }
    components.push_back(name);
  }
  std::string joined;
  for (const std::string_view name : components) {
    joined += '\\';
    joined += name;
  }
  return joined;
}

Result<std::string> WirePath(const RemotePath& where) {
  // The server takes a single name behind the backslash as one of its own directory.
  std::string path = where.resources
                         ? Concat("\\", where.resource)
                         : Concat("\\", where.resource, where.rest.empty() ? "\\." : where.rest);
  if (path.size() > snb::kLongestPath) return ERROR_FILENAME_EXCED_RANGE;
  return path;
}

bool UsableListedName(std::string_view name) {
  if (name.empty() || name.size() > kLongestComponent) return false;
  for (const char c : name) {
    if (c == '\0' || IsSeparator(c)) return false;
  }
  return true;
}

std::string DeviceName(std::string_view name) {
  if (name.size() == 2 && name[1] == ':' && IsLetter(name[0])) {
    return std::string{ToUpper(name[0]), ':'};
  }
  if (StartsWithIgnoreCase(name, "\\DEV\\")) name.remove_prefix(5);
  if (name.ends_with(':')) name.remove_suffix(1);
  if (name.size() == 4 &&
      (StartsWithIgnoreCase(name, "LPT") || StartsWithIgnoreCase(name, "COM")) && name[3] >= '1' &&
      name[3] <= '9') {
    return Concat("\\DEV\\", ToUpper(name));
  }
  return {};
}

}  // namespace qm::redirector
