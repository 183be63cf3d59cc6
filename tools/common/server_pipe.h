#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/status.h"

// The control pipe of the server that runs on this computer, as the tools reach it.
namespace qm::tools {

// One transaction on the local server's control pipe, waiting up to its time-out. `count`
// receives the bytes of the reply. ERROR_NOT_READY when the workstation is not started (no
// server can run then).
Status CallServerPipe(Bytes request, MutableBytes reply, uint32_t* count);

}  // namespace qm::tools
