#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

// The audit log viewer, a program of its own beside this one.
namespace qm::netadmin {

// The argument tail that hands `argument` over as one argument, whatever it holds: blanks and
// quotes are quoted one by one, so that no backslash of a path can escape a closing quote.
std::string QuoteArgument(std::string_view argument);

// Starts the viewer on the control directory without waiting for it. Its name is looked up
// among the system's programs; nothing passes through a command processor.
Status StartAuditViewer(std::string_view control_dir);

}  // namespace qm::netadmin
