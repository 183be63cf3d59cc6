#pragma once

#include <cstdint>

#include "base/bytes.h"

// What the workstation daemon does for a DOS session: the requests that the DOS-session bridge
// hands it through the link driver, each made with the workstation's programming interface in
// the daemon's own process.
namespace qm::daemon {

// Serves one request, whose code has no daemon bit, on the 300 bytes that the link driver
// brought, and returns the result (the low 16 bits of the call's). The bytes then hold the
// answer: a list's or a copy's answer; for a request that is answered by its result alone,
// zeros, so that nothing of the request (a password) goes back or stays; for a failed list or
// copy and for a code that is not served (result 1), the request as it came.
uint16_t Serve(uint16_t code, MutableBytes data);

}  // namespace qm::daemon
