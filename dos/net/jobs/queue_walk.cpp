#include "dos/net/jobs/queue_walk.h"

#include <algorithm>
#include <string>

namespace qm::net {
namespace {

std::string_view AsName(std::string_view name) {
  const size_t nul = name.find('\0');
  if (nul != std::string_view::npos) name = name.substr(0, nul);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  a = AsName(a);
  b = AsName(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool FilterMatches(std::string_view filter, std::string_view destination) {
  filter = AsName(filter);
  destination = AsName(destination);
  if (filter.empty()) return true;
  size_t i = 0;
  for (; i < filter.size(); ++i) {
    if (filter[i] == '*') return true;
    if (i >= destination.size()) return false;
    if (filter[i] != '?' && Upper(filter[i]) != Upper(destination[i])) return false;
  }
  return i == destination.size();
}

std::string FilterForThisSystem(std::string_view typed) {
  std::string filter(AsName(typed));
  if (filter.empty()) return filter;
  if (filter.front() != '@') filter.insert(filter.begin(), '@');
  const size_t dot = filter.find('.');
  if (dot != std::string::npos) filter.resize(std::min(filter.size(), dot + 4));
  return filter;
}

}  // namespace qm::net
