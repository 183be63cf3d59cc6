// QMDAEMON, the workstation daemon: started by a RUN= line of CONFIG.SYS, it serves, for as
// long as the machine runs, the requests of DOS sessions that the redirector cannot serve in
// their own context. It registers the network with NWIAPI, waits in the link driver's exchange
// and answers each request there.

#include <cstdio>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/fslink.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/modules.h"
#include "workstation/daemon/requests.h"

namespace qm::daemon {
namespace {

constexpr const char* kWorker = "QMWORKER";
constexpr const char* kNetwork = "Quillmesh";

using RegisterNetwork = Status (*)(const char* worker, const char* network);

Status Register() {
  const Result<os2::HMODULE> module = os2::DosLoadModule("NWIAPI");
  if (!module.ok()) return module.status();
  const Result<RegisterNetwork> enter =
      os2::QueryProc<RegisterNetwork>(*module, 0, "NetworkRegisterNetwork");
  if (!enter.ok()) return enter.status();
  // What the registration answers changes nothing here.
  Ignore((*enter)(kWorker, kNetwork));
  return NO_ERROR;
}

// Runs until the exchange fails, and returns its error.
Status Exchange(os2::HFILE link) {
  fslink::RequestParm parm{
      .code = 0, .parameter_length = 8, .data_length = fslink::kRequestDataSize, .result = 0};
  uint8_t data[fslink::kRequestDataSize] = {};
  for (;;) {
    uint32_t parameter_length = sizeof parm;
    uint32_t data_length = sizeof data;
    if (Status status =
            os2::DosDevIOCtl(link, fslink::kIoctlCategory, fslink::kDaemonExchange,
                             MutableBytesOf(parm), &parameter_length, data, &data_length)) {
      Wipe(data);
      return status;
    }
    // An answer that its requester no longer waits for is dropped by the driver, which then
    // brings the next request: every return is a new request.
    const uint16_t result = Serve(parm.code, data);
    parm = {.code = 1,
            .parameter_length = 8,
            .data_length = fslink::kRequestDataSize,
            .result = result};
  }
}

int Main() {
  if (Status status = Register()) return static_cast<int>(status);
  const Result<os2::Opened> link =
      os2::DosOpen(fslink::kDeviceName, os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
  if (!link.ok()) {
    std::printf("\n\aERROR: Opening %s (%d)", fslink::kDeviceName, static_cast<int>(link.status()));
    std::fflush(stdout);
    return static_cast<int>(link.status());
  }
  const Status status = Exchange(link->handle);
  Ignore(os2::DosClose(link->handle));
  std::printf("\n\aERROR: Communicating with %s (%d)", fslink::kDeviceName,
              static_cast<int>(status));
  std::fflush(stdout);
  return static_cast<int>(status);
}

}  // namespace
}  // namespace qm::daemon

int main() { return qm::daemon::Main(); }
