#pragma once

#include <cstdint>

#include "tools/common/tool.h"

namespace qm::send {

constexpr uint32_t kContentsHelpPanel = 1;
constexpr uint32_t kKeysHelpPanel = 10;

// PMQMSEND's title, error log, profile application and help.
const tools::ToolIdentity& SendMessageIdentity();

}  // namespace qm::send
