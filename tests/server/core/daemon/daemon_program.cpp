// A server process for the tests of shutting down from another process: QMTDAEMON serve runs
// the timer loop (with idle measurement) until the server terminates; QMTDAEMON remove N and
// QMTDAEMON quiet N call RemoveServer(N) or RemoveServerQuietly(N), as SERVER /REMOVE does.
// Each prints "flags F minutes M" of its own kernel block when it is done.
#include <cstdio>
#include <cstring>
#include <string>

#include "server/core/daemon/daemon.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/objects.h"
#include "server/core/security/security.h"

int main(int argc, char** argv) {
  using namespace qm::core;
  if (argc < 2) return 2;
  ResetKernelInfo();
  const std::string mode = argv[1];
  int result = 0;
  if (mode == "serve") {
    uint32_t connections = 0;
    if (OSDepInit() != qm::NO_ERROR || ObjInitModule(ServerAccessControl(), 64) != qm::NO_ERROR ||
        ObjCreateObjectDirectory(&connections, "\\CONNECTIONS") != qm::NO_ERROR) {
      return 3;
    }
    result = static_cast<int>(DaemonProcessing(false));
  } else if ((mode == "remove" || mode == "quiet") && argc == 3) {
    const auto minutes = static_cast<uint32_t>(std::stoul(argv[2]));
    if (mode == "remove") {
      RemoveServer(minutes);
    } else {
      RemoveServerQuietly(minutes);
    }
  } else {
    return 2;
  }
  std::printf("flags %u minutes %u\n", pKernInfo->dwShutdownFlags.load(),
              pKernInfo->dwShutdownMinutes.load());
  return result;
}
