#include <string>
#include <string_view>

#include "base/text.h"
#include "dos/net/files/files.h"

namespace qm::net {

std::optional<std::string> SpooledFilePath(std::string_view server_path, const QUEUE_ENTRY& entry) {
  // The server writes the field; it may fill all 48 bytes without a NUL.
  const std::string_view file = entry.QE_spooled_file.view();
  // Without its backslash the name would run on into the server's name.
  if (file.size() < 2 || file[0] != '\\' || file[1] == '\\') return std::nullopt;
  size_t start = 1;
  while (start <= file.size()) {
    size_t end = file.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = file.size();
    if (file.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  return Concat(server_path, file);
}

}  // namespace qm::net
