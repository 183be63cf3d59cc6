#pragma once

#include "tools/common/tool.h"

namespace qm::netadmin {

// The network manager among the tools: its title, error log, profile application and help.
const tools::ToolIdentity& NetworkManagerIdentity();

}  // namespace qm::netadmin
