#pragma once

#include <cstdint>
#include <string>

// The mouse-clickable area of a status line: the text before it, when clicked, is the key
// {character, scan code}.
namespace qm::net {

inline std::string KeyArea(uint8_t character, uint8_t scan_code) {
  return std::string{'\x01', static_cast<char>(character), static_cast<char>(scan_code)};
}

}  // namespace qm::net
