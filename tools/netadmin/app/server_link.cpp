#include "tools/netadmin/app/server_link.h"

#include "base/bytes.h"
#include "formats/control_pipe.h"
#include "platform/os2/pipes.h"

namespace qm::netadmin {

bool IsServerRunning() {
  const Status waited = os2::DosWaitNPipe(kControlPipeName, 0);
  return waited == NO_ERROR || waited == ERROR_PIPE_BUSY || waited == ERROR_SEM_TIMEOUT;
}

Status NotifyServerChange() {
  ControlPipeRequest request{};
  request.command = kControlDirectoryChanged;
  ControlWordReply reply{};
  uint32_t count = 0;
  return os2::DosCallNPipe(kControlPipeName, BytesOf(request), MutableBytesOf(reply), &count,
                           kControlPipeTimeoutMs);
}

}  // namespace qm::netadmin
