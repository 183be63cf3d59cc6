// NET, the text-mode connection manager: a DOS program of the machine. Its session gives it its
// arguments as the command tail, as DOS's loader would.

#include <cstdio>
#include <memory>

#include "dos/net/frame/program.h"
#include "platform/dos/session.h"

int main() {
  qm::Result<std::unique_ptr<qm::dos::Session>> session = qm::dos::Session::Create();
  if (!session.ok()) {
    std::fprintf(stderr, "NET: the DOS session could not be made (error %u)\n",
                 static_cast<unsigned>(session.status()));
    return 1;
  }
  qm::net::Program program(**session);
  return program.Run();
}
