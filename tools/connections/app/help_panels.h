#pragma once

#include <cstdint>

// The help panels of the connections tool's frame.
namespace qm::connections {

constexpr uint32_t kContentsHelpPanel = 1;
constexpr uint32_t kGeneralHelpPanel = 2;
constexpr uint32_t kKeysHelpPanel = 3000;

}  // namespace qm::connections
