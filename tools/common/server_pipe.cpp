#include "tools/common/server_pipe.h"

#include <array>

#include "client/api/nos.h"
#include "formats/control_pipe.h"
#include "platform/os2/pipes.h"

namespace qm::tools {
namespace {

// A machine name and its number, only to learn whether the workstation is started.
bool WorkstationRuns() {
  std::array<char, 16> name{};
  uint8_t number = 0;
  bool started = false;
  const Status status = NOSGetMachineName(name.data(), name.size(), &number, &started);
  return status == NO_ERROR && started;
}

}  // namespace

Status CallServerPipe(Bytes request, MutableBytes reply, uint32_t* count) {
  if (!WorkstationRuns()) return ERROR_NOT_READY;
  return os2::DosCallNPipe(kControlPipeName, request, reply, count, kControlPipeTimeoutMs);
}

}  // namespace qm::tools
