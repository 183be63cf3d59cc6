#pragma once

#include <optional>
#include <string_view>

#include "dos/net/jobs/start_time.h"

// The window " Start Time for Printing" of a new print job: a clock time and date, or a delay
// from now, stepped with Tab and Shift-Tab or typed after E.
namespace qm::net {

struct Net;

// The start that the user confirmed, when it lies after now; nothing after Esc or for a start
// of now. "Now" is the clock of the server on `server_path`, or the local one.
std::optional<StartTime> EditStartTime(Net& net, std::string_view server_path);

}  // namespace qm::net
