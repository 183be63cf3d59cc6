#pragma once

#include <cstdint>

// The item ids of the Connect Computer dialog.
namespace qm::connections {

constexpr uint32_t kConnectDialog = 600;
// The available computers: the entry field and the list below it share the id.
constexpr uint32_t kAvailableComputers = 610;
constexpr uint32_t kConnectButton = 612;
constexpr uint32_t kDisconnectButton = 614;
constexpr uint32_t kConnectedComputers = 616;
constexpr uint32_t kUseDefaultNames = 620;
constexpr uint32_t kDefaultsButton = 622;
constexpr uint32_t kTimeAlways = 626;
constexpr uint32_t kTimeNever = 628;
constexpr uint32_t kTimePrompt = 630;

}  // namespace qm::connections
