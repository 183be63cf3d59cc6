#include "tools/common/icon_size.h"

#include <cstdio>
#include <string>

#include "platform/os2/profile.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

constexpr const char* kIconsKey = "ICONS";

// A size that is none of the three is not one the containers can show: the default stands.
void Take(int16_t value, int16_t& size) {
  if (value >= 0 && value <= 2) size = value;
}

}  // namespace

IconSizes GetIconSize() {
  IconSizes sizes;
  Result<std::string> stored =
      os2::PrfQueryProfileString(os2::kUserProfile, Tool().profile_app, kIconsKey);
  if (!stored.ok()) return sizes;
  short accounts = -1;
  short groups = -1;
  short resources = -1;
  // What parses is taken; a short value keeps the defaults of the rest.
  (void)std::sscanf(stored->c_str(), "%hd, %hd, %hd", &accounts, &groups, &resources);
  Take(accounts, sizes.accounts);
  Take(groups, sizes.groups);
  Take(resources, sizes.resources);
  return sizes;
}

bool SetIconSize(IconSizes sizes) {
  char text[32];
  std::snprintf(text, sizeof text, "%hd, %hd, %hd", sizes.accounts, sizes.groups, sizes.resources);
  return os2::PrfWriteProfileString(os2::kUserProfile, Tool().profile_app, kIconsKey, text) ==
         NO_ERROR;
}

}  // namespace qm::tools
