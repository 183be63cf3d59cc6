#pragma once

#include <memory>

#include "platform/pm/help.h"

namespace qm::tools {

// The help instance of the tool: its title is the tool's string help_title.
std::unique_ptr<pm::HelpInstance> InitHelp();

}  // namespace qm::tools
