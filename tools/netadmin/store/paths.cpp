/*
 * Works on path text alone, without asking the file system. JoinPath copies its first argument and
 * leaves the separator to AppendPath.
 */
#include "tools/netadmin/store/paths.h"

namespace qm::netadmin {

size_t CountPathComponents(std::string_view path) {
  size_t count = 0;
  bool inside = false;
  for (const char c : path) {
    if (c == '\\') {
      inside = false;
    } else if (!inside) {
      inside = true;
      ++count;
    }
  }
  return count;
}

std::string_view SkipBackslashes(std::string_view path) {
  const size_t first = path.find_first_not_of('\\');
  // Text of backslashes alone gives an empty view.
  return first == std::string_view::npos ? std::string_view{} : path.substr(first);
}

void AddBackslash(std::string& path, bool force) {
  if (force || path.empty() || path.back() != '\\') path += '\\';
}

void AppendPath(std::string& path, std::string_view name) {
  AddBackslash(path);
  path += SkipBackslashes(name);
}

std::string JoinPath(std::string_view path, std::string_view name) {
  std::string joined(path);
  AppendPath(joined, name);
  return joined;
}

}  // namespace qm::netadmin
