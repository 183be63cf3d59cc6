#include "tools/netadmin/store/group_names.h"

#include <algorithm>

namespace qm::netadmin {

bool HasGroupName(const AliasRecord& alias, std::string_view name) {
  bool found = false;
  alias.ForEachName([&](std::string_view present) {
    found = present == name;
    return !found;
  });
  return found;
}

size_t GroupNameCount(const AliasRecord& alias) {
  size_t count = 0;
  alias.ForEachName([&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

bool RemoveGroupName(AliasRecord& alias, std::string_view name) {
  size_t offset = 0;
  bool found = false;
  alias.ForEachName([&](std::string_view present) {
    found = present == name;
    if (!found) offset += present.size() + 1;
    return !found;
  });
  if (!found) return false;
  auto& bytes = alias.names;
  const size_t removed = std::min(bytes.size() - offset, name.size() + 1);
  std::copy(bytes.begin() + static_cast<ptrdiff_t>(offset + removed), bytes.end(),
            bytes.begin() + static_cast<ptrdiff_t>(offset));
  std::fill(bytes.end() - static_cast<ptrdiff_t>(removed), bytes.end(), '\0');
  return true;
}

}  // namespace qm::netadmin
