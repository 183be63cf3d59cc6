#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/net/screen/display_program.h"

// Pieces of the frame's own window texts.
namespace qm::net {

// A key name of a status line in the hot-letter colour that a click on it presses:
// "|Enter" + {0x01, character, scan} + "|".
inline std::string KeyArea(std::string_view label, uint8_t character, uint8_t scan) {
  std::string text = "|";
  text += label;
  text += '\x01';
  text += static_cast<char>(character);
  text += static_cast<char>(scan);
  text += '|';
  return text;
}

// Rows of NUL-terminated texts lying one behind the other, up to a byte 0xFF: menu items and
// the lines of explaining windows.
const DisplayProgram& StringRows();

}  // namespace qm::net
