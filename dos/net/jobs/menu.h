#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "dos/net/system/dos.h"

// The small menus of the print job screens: items whose texts mark their hot letter with "|",
// each chosen by that letter or by Enter on it.
namespace qm::net {

struct Net;

struct MenuItem {
  char key;
  std::string_view text;
};

// A menu of `items` (their texts laid out in the block at `at`, at most 512 bytes) centred at
// `row`; the chosen item's index, or nothing after Esc. F6 starts the DOS shell.
std::optional<size_t> RunMenu(Net& net, FarPointer at, std::string_view title,
                              std::string_view help_id, const std::vector<MenuItem>& items,
                              uint8_t width, uint8_t row);

}  // namespace qm::net
