#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "dos/net/screen/screen.h"

// Status lines of the program's own windows: each key's name in the hot-letter colour and
// clickable for that key, then its label ("-Exit"), the keys separated by ", ".
namespace qm::net {

struct StatusKey {
  std::string_view name;
  Key key;
  std::string_view label;
};

inline std::string StatusLine(std::initializer_list<StatusKey> keys) {
  std::string line;
  for (const StatusKey& entry : keys) {
    if (!line.empty()) line += ", ";
    line += '|';
    line += entry.name;
    line += '\x01';
    line += static_cast<char>(entry.key.character);
    line += static_cast<char>(entry.key.scan);
    line += '|';
    line += entry.label;
  }
  return line;
}

constexpr Key kEnterKey{kEnter, 0};
constexpr Key kEscKey{kEsc, 0};
constexpr Key kF1Key{0, scan::kF1};

// The lines of an error box that shows only the text of its DOS error.
constexpr std::string_view kNoMessage = "\xFF";

}  // namespace qm::net
