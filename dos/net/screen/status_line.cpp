/*
 * Builds status-line text in which a key's two code bytes follow its name; they may be zero (F1
 * gives 0x00, 0x3B), so the length must travel along.
 */
#include "dos/net/screen/status_line.h"

namespace qm::net {

std::string KeyArea(std::string_view name, Key key) {
  std::string area = "|";
  area += name;
  area += '\x01';
  area += static_cast<char>(key.character);
  area += static_cast<char>(key.scan);
  area += '|';
  return area;
}

std::string StatusLine(std::span<const StatusKey> keys) {
  std::string line;
  for (const StatusKey& entry : keys) {
    if (!line.empty()) line += ", ";
    line += KeyArea(entry.name, entry.key);
    line += entry.label;
  }
  return line;
}

}  // namespace qm::net
