#include <string>
#include <string_view>

#include "base/text.h"
#include "server/core/resources/resources.h"

namespace qm::core {

Status NormaliseClientPath(std::string_view text, std::string* normalised) {
  std::string out;
  out.reserve(text.size());
  for (const std::string_view component : Split(text, '\\')) {
    // Empty components come from doubled and outer backslashes; "." names the directory it is
    // in (the protocol module appends it to bare resource names).
    if (component.empty() || component == ".") continue;
    if (component == "..") return ERROR_PATH_NOT_FOUND;
    for (const char c : component) {
      if (c == ':' || c == '/' || IsControl(c)) return ERROR_PATH_NOT_FOUND;
    }
    if (!out.empty()) out += '\\';
    out += component;
  }
  *normalised = std::move(out);
  return NO_ERROR;
}

}  // namespace qm::core
