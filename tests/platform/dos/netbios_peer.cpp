// A DOS program for the NetBIOS tests, run on a machine of the test's: in a DOS session of its
// own, through INT 5Ch with wait commands alone, it adds NAME, says "listening", listens on it,
// takes one message, sends it back with "echo " in front, waits for the caller to hang up and
// deletes the name again. One line a step, each with the return code:
//
//   added 0 | listening | listened 0 CALLER | received 0 TEXT | sent 0 | ended 10 | deleted 0
//
// It exits 0 when every step did what it should.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/text.h"
#include "platform/dos/netbios.h"
#include "platform/dos/session.h"

namespace qm::dos {
namespace {

constexpr uint16_t kNcb = 0x0000;
constexpr uint16_t kBuffer = 0x0100;

void SetName(char (&field)[16], std::string_view name) {
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), 15));
}

int Main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string name = argv[1];
  Result<std::unique_ptr<Session>> made = Session::Create();
  if (!made.ok()) return 1;
  Session& session = **made;
  Registers block{.ax = 0x4800, .bx = 0x40};
  session.Interrupt(0x21, block);
  if (block.carry()) return 1;
  const uint16_t data = block.ax;
  const auto run = [&](DosNcb ncb) {
    static_cast<void>(session.memory().Write({kNcb, data}, ncb));
    Registers r{.bx = kNcb, .es = data};
    session.Interrupt(0x5C, r);
    static_cast<void>(session.memory().Read({kNcb, data}, &ncb));
    return ncb;
  };
  bool good = true;
  const auto step = [&good](const char* what, const DosNcb& ncb, uint8_t wanted,
                            const std::string& more = {}) {
    std::printf("%s %u%s%s\n", what, ncb.retcode, more.empty() ? "" : " ", more.c_str());
    std::fflush(stdout);
    good = good && ncb.retcode == wanted && ncb.cmd_cplt == wanted;
  };

  DosNcb add;
  add.command = 0x30;
  SetName(add.name, name);
  step("added", run(add), 0);
  std::printf("listening\n");
  std::fflush(stdout);
  DosNcb listen;
  listen.command = 0x11;
  SetName(listen.name, name);
  SetName(listen.callname, "*");
  const DosNcb listened = run(listen);
  step("listened", listened, 0,
       std::string(TrimRight({listened.callname, sizeof listened.callname}, " ")));

  DosNcb receive;
  receive.command = 0x15;
  receive.lsn = listened.lsn;
  receive.buffer = FarPointer{kBuffer, data};
  receive.length = 200;
  const DosNcb received = run(receive);
  const std::string text(
      reinterpret_cast<const char*>(session.memory().At({kBuffer, data}, received.length)->data()),
      received.length);
  step("received", received, 0, text);

  const std::string answer = "echo " + text;
  static_cast<void>(session.memory().Put({kBuffer, data}, AsBytes(answer)));
  DosNcb send;
  send.command = 0x14;
  send.lsn = listened.lsn;
  send.buffer = FarPointer{kBuffer, data};
  send.length = static_cast<uint16_t>(answer.size());
  step("sent", run(send), 0);

  // The caller hangs up: the next receive ends with "session closed".
  step("ended", run(receive), 0x0A);
  DosNcb remove;
  remove.command = 0x31;
  SetName(remove.name, name);
  step("deleted", run(remove), 0);
  return good ? 0 : 1;
}

}  // namespace
}  // namespace qm::dos

int main(int argc, char** argv) { return qm::dos::Main(argc, argv); }
