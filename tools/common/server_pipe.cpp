/*
 * Checks that the workstation runs before it tries the control pipe, so a stopped workstation gets
 * its own status.
 */
#include "tools/common/server_pipe.h"

#include "formats/control_pipe.h"
#include "platform/os2/pipes.h"
#include "tools/common/workstation_start.h"

namespace qm::tools {

Status CallServerPipe(Bytes request, MutableBytes reply, uint32_t* count) {
  if (!WorkstationStarted()) return ERROR_NOT_READY;
  return os2::DosCallNPipe(kControlPipeName, request, reply, count, kControlPipeTimeoutMs);
}

}  // namespace qm::tools
