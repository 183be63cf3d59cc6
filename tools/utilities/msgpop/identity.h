#pragma once

#include <cstdint>

#include "tools/common/tool.h"

// The message pop-up program's identity and the ids of its window.
namespace qm::msgpop {

const tools::ToolIdentity& MessagePopupIdentity();

// The message window and its items; its help panel has the window's id.
constexpr uint32_t kMessageWindow = 200;
constexpr uint32_t kSenderLine = 210;
constexpr uint32_t kMessageText = 212;
constexpr uint32_t kOkButton = 1;

constexpr uint32_t kContentsHelpPanel = 220;
constexpr uint32_t kKeysHelpPanel = 230;

// Strings.
constexpr uint16_t kTitleString = 200;
constexpr uint16_t kFromString = 201;
constexpr uint16_t kOkString = 202;
constexpr uint16_t kHelpTitleString = 203;

}  // namespace qm::msgpop
