#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "dos/net/screen/screen.h"

// Status lines of the program's own windows: each key's name in the hot-letter colour and
// clickable for that key, then its label ("-Exit").
namespace qm::net {

struct StatusKey {
  std::string_view name;
  Key key;
  std::string_view label;
};

// A key's name that a click presses: "|Enter" + {0x01, character, scan} + "|".
std::string KeyArea(std::string_view name, Key key);

// The keys with their labels, one after the other, separated by ", ".
std::string StatusLine(std::span<const StatusKey> keys);
inline std::string StatusLine(std::initializer_list<StatusKey> keys) {
  return StatusLine(std::span(keys.begin(), keys.size()));
}

}  // namespace qm::net
