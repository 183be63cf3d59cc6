#pragma once

#include <cstdint>

#include "tools/common/tool.h"

namespace qm::config {

// The help panels of the program beside those of its dialogs.
constexpr uint32_t kContentsHelpPanel = 1;
constexpr uint32_t kGeneralHelpPanel = 2;
constexpr uint32_t kKeysHelpPanel = 10;

// PMQMCFG's title, error log, profile application and help.
const tools::ToolIdentity& ConfigurationIdentity();

}  // namespace qm::config
