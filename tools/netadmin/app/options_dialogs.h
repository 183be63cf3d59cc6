#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "tools/common/options_dialogs.h"

// The ids of the Options menu's dialogs, and the About box.
namespace qm::netadmin::app {

constexpr uint32_t kHintOptionsDialog = 1800;
constexpr uint32_t kEnableHints = 1810;
constexpr uint32_t kHintDelay = 1811;
constexpr uint32_t kHintDelayLabel = 1812;
constexpr uint32_t kAboutDialog = 3600;
constexpr uint32_t kAboutVersion = 3610;
constexpr uint32_t kIconOptionsDialog = 3700;
// The first radio button of the icon sizes: accounts none, small, large, then groups (3713 to
// 3715) and resources (3716 to 3718).
constexpr uint32_t kFirstIconSize = 3710;

constexpr tools::HintOptionIds kHintOptionIds{kHintOptionsDialog, kEnableHints, kHintDelay,
                                              kHintDelayLabel};

// The containers whose icon sizes the Icons dialog sets, in the order of "ICONS".
enum IconContainer : size_t { kAccountIcons, kGroupIcons, kResourceIcons };
constexpr tools::IconSizes kDefaultIconSizes = {1, 1, 2};
constexpr tools::IconOptionIds kIconOptionIds{
    kIconOptionsDialog, kFirstIconSize, {"~Accounts", "~Groups", "~Resources"}, kDefaultIconSizes};
// The stored icon size of one container.
inline int16_t IconSize(IconContainer container) {
  return tools::QueryIconSizes(kDefaultIconSizes)[container];
}

void RunAbout(QWidget* owner);

}  // namespace qm::netadmin::app
