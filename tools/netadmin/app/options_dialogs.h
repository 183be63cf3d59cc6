#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "tools/common/icon_size.h"

// The Options menu's dialogs and the About box.
namespace qm::netadmin::app {

constexpr uint32_t kHintOptionsDialog = 1800;
constexpr uint32_t kEnableHints = 1810;
constexpr uint32_t kHintDelay = 1811;
constexpr uint32_t kAboutDialog = 3600;
constexpr uint32_t kAboutVersion = 3610;
constexpr uint32_t kIconOptionsDialog = 3700;
// The first radio button of the icon sizes: accounts none, small, large, then groups (3713 to
// 3715) and resources (3716 to 3718).
constexpr uint32_t kFirstIconSize = 3710;

// The hint delay chosen, in ticks (kHintsOff when hints were switched off); none on Cancel.
std::optional<uint16_t> RunHintOptions(QWidget* owner, uint16_t delay);
// The icon sizes chosen and stored; none on Cancel.
std::optional<tools::IconSizes> RunIconOptions(QWidget* owner);
void RunAbout(QWidget* owner);

}  // namespace qm::netadmin::app
