#pragma once

#include "tools/common/tool.h"

namespace qm::server_panel {

// The server control panel's identity: its boxes are titled with the session's title.
const tools::ToolIdentity& ServerPanelIdentity();

}  // namespace qm::server_panel
