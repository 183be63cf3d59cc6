#pragma once

#include "tools/common/tool.h"

namespace qm::connections {

// What the connections tool is to the tools' shared routines.
const tools::ToolIdentity& ConnectionsIdentity();

}  // namespace qm::connections
