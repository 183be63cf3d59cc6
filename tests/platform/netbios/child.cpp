// The other processes of the NetBIOS tests, each with its own context on a machine:
//   QMTNBCHILD DIR listen NAME   LISTENs on NAME, answers one message with "PID:message", ends
//   QMTNBCHILD DIR hold NAME     adds NAME and ends without giving it back

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/netbios/engine.h"

using namespace qm::netbios;

namespace {

void SetName(char (&field)[16], const char* text) {
  std::memset(field, ' ', 16);
  std::memcpy(field, text, std::min<size_t>(std::strlen(text), 15));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  qm::Result<std::unique_ptr<Context>> context = Context::Open(argv[1]);
  if (!context.ok()) {
    std::printf("no context: %u\n", context.status());
    return 1;
  }
  const std::string mode = argv[2];
  Ncb ncb;
  SetName(ncb.name, argv[3]);
  if (mode == "hold") {
    ncb.command = kAddName;
    const uint8_t code = (*context)->Submit(&ncb);
    std::printf("added %u\n", code);
    std::fflush(stdout);
    ::_exit(code);  // no RESET: the machine must notice that the process has gone
  }
  ncb.command = kListen;
  SetName(ncb.callname, "*");
  std::printf("listening\n");
  std::fflush(stdout);
  if (const uint8_t code = (*context)->Submit(&ncb)) {
    std::printf("listen %u\n", code);
    return 1;
  }
  uint8_t buffer[64];
  Ncb receive;
  receive.command = kReceive;
  receive.lsn = ncb.lsn;
  receive.buffer = buffer;
  receive.length = sizeof buffer;
  if (const uint8_t code = (*context)->Submit(&receive)) {
    std::printf("receive %u\n", code);
    return 1;
  }
  std::string answer = std::to_string(::getpid()) + ":" +
                       std::string(reinterpret_cast<char*>(buffer), receive.length);
  Ncb send;
  send.command = kSend;
  send.lsn = ncb.lsn;
  send.buffer = reinterpret_cast<uint8_t*>(answer.data());
  send.length = static_cast<uint16_t>(answer.size());
  const uint8_t code = (*context)->Submit(&send);
  // The caller hangs up once it has the answer.
  receive.length = sizeof buffer;
  const uint8_t end = (*context)->Submit(&receive);
  std::printf("sent %u, then %u\n", code, end);
  return code;
}
