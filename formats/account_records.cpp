#include "formats/account_records.h"

#include <algorithm>

namespace qm {

Result<std::vector<std::string>> AliasRecord::Names() const {
  std::vector<std::string> result;
  bool too_long = false;
  ForEachName([&](std::string_view name) {
    too_long = name.size() > kGroupNameMax;
    if (!too_long) result.emplace_back(name);
    return !too_long;
  });
  if (too_long) return ERROR_INVALID_DATA;
  return result;
}

Status AliasRecord::Add(std::string_view name) {
  if (name.empty() || name.size() > kGroupNameMax) return ERROR_INVALID_DATA;
  size_t end = 0;
  ForEachName([&](std::string_view present) {
    end += present.size() + 1;
    return true;
  });
  // The names with their NULs may take 127 bytes; the last byte closes the list.
  if (end + name.size() + 1 > names.size() - 1) return ERROR_BUFFER_OVERFLOW;
  std::copy(name.begin(), name.end(), names.begin() + static_cast<ptrdiff_t>(end));
  names[end + name.size()] = '\0';
  names[end + name.size() + 1] = '\0';
  return NO_ERROR;
}

}  // namespace qm
