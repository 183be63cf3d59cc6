#pragma once

#include "tools/common/tool.h"

namespace qm::chat {

// The chat as the tools' shared routines know it.
const tools::ToolIdentity& ChatIdentity();

}  // namespace qm::chat
