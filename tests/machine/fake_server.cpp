// A stand-in for SERVER in tests of `qmesh up`: after the delay its first argument gives (in
// milliseconds), it answers status requests on the control pipe until it is ended. With the
// argument "exit" it ends at once, without answering.

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/text.h"
#include "formats/control_pipe.h"
#include "platform/os2/files.h"
#include "platform/os2/pipes.h"

int main(int argc, char** argv) {
  using namespace qm;
  if (argc > 1 && std::strcmp(argv[1], "exit") == 0) return 3;
  const uint32_t delay = argc > 1 ? ParseUnsigned(argv[1]).value_or(0) : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  os2::HPIPE pipe = 0;
  if (os2::DosCreateNPipe(kControlPipeName, &pipe, os2::NP_ACCESS_DUPLEX,
                          os2::NP_TYPE_MESSAGE | os2::NP_READMODE_MESSAGE | 1, 512, 512,
                          kControlPipeTimeoutMs) != NO_ERROR) {
    return 1;
  }
  for (;;) {
    if (os2::DosConnectNPipe(pipe) != NO_ERROR) return 1;
    ControlPipeRequest request{};
    uint32_t count = 0;
    if (os2::DosRead(pipe, MutableBytesOf(request), &count) == NO_ERROR &&
        request.command == kControlStatus) {
      const ServerStatus status{.logins = 0, .open_files = 0, .shutdown_seconds = 0xFFFFFFFF};
      Ignore(os2::DosWrite(pipe, BytesOf(status), &count));
    }
    Ignore(os2::DosDisConnectNPipe(pipe));
  }
}
