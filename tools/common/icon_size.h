#pragma once

#include <cstdint>

// The icon sizes of the network manager's three containers (0 none, 1 small, 2 large), kept in
// the user profile as "ICONS" of the tool's application.
namespace qm::tools {

struct IconSizes {
  int16_t accounts = 1;
  int16_t groups = 1;
  int16_t resources = 2;
};

IconSizes GetIconSize();
bool SetIconSize(IconSizes sizes);

}  // namespace qm::tools
