// Session data between two loopback machines, as a file server sees it: round trips of small
// requests with wait commands, the same with no-wait RECEIVEs that complete on the context's
// thread, and round trips of large messages. Then the same between two machines on frames, each
// in a network namespace of its own on a veth pair (where the host allows it, as root), and what
// the frame wire gives against TCP. Prints what it measured.
//
//   build/bench/netbios/netbios_bench [SECONDS]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "tests/support/frame_wire.h"
#include "tests/support/machine_rig.h"

using namespace qm;
using namespace qm::netbios;
using Clock = std::chrono::steady_clock;

namespace {

void SetName(char (&field)[16], std::string_view text) {
  std::memset(field, ' ', 16);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 15));
}

Ncb Data(uint8_t command, uint8_t lsn, uint8_t* buffer, uint16_t length) {
  Ncb ncb;
  ncb.command = command;
  ncb.lsn = lsn;
  ncb.buffer = buffer;
  ncb.length = length;
  return ncb;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

struct Figures {
  double waits = 0;     // 64-byte round trips a second, wait commands
  double no_waits = 0;  // the same with no-wait RECEIVEs
  double mib = 0;       // MiB a second of 57344-byte messages, both ways
};

// Measures a session from `client_machine` to `server_machine`, both up.
std::optional<Figures> Measure(test::TestMachine& server_machine, test::TestMachine& client_machine,
                               double seconds) {
  Result<std::unique_ptr<Context>> server = Context::Open(server_machine.directory());
  Result<std::unique_ptr<Context>> client = Context::Open(client_machine.directory());
  if (!server.ok() || !client.ok()) return std::nullopt;

  Ncb listen;
  listen.command = kListen | kNoWait;
  SetName(listen.name, "BENCHSRV");
  SetName(listen.callname, "*");
  if ((*server)->Submit(&listen) != kGood) return std::nullopt;
  Ncb call;
  call.command = kCall;
  SetName(call.name, "BENCHCLI");
  SetName(call.callname, "BENCHSRV");
  if ((*client)->Submit(&call) != kGood) return std::nullopt;
  WaitForCompletion(listen);
  const uint8_t server_lsn = listen.lsn, client_lsn = call.lsn;

  // The server answers each request with a message of the same size.
  std::atomic<bool> stop = false;
  std::thread answering([&] {
    std::vector<uint8_t> room(65535);
    while (!stop) {
      Ncb receive = Data(kReceive, server_lsn, room.data(), static_cast<uint16_t>(room.size()));
      if ((*server)->Submit(&receive) != kGood) return;
      Ncb send = Data(kSend, server_lsn, room.data(), receive.length);
      if ((*server)->Submit(&send) != kGood) return;
    }
  });

  std::vector<uint8_t> request(64, 'r'), reply(65535);
  const auto round_trips = [&](bool no_wait) {
    uint64_t count = 0;
    const auto start = Clock::now();
    while (Seconds(Clock::now() - start) < seconds) {
      Ncb send = Data(kSend, client_lsn, request.data(), 64);
      if ((*client)->Submit(&send) != kGood) return 0.0;
      Ncb receive = Data(no_wait ? kReceive | kNoWait : kReceive, client_lsn, reply.data(),
                         static_cast<uint16_t>(reply.size()));
      static_cast<void>((*client)->Submit(&receive));
      if (no_wait) WaitForCompletion(receive);
      if (receive.retcode != kGood) return 0.0;
      ++count;
    }
    return count / Seconds(Clock::now() - start);
  };
  Figures figures;
  figures.waits = round_trips(false);
  figures.no_waits = round_trips(true);

  std::vector<uint8_t> large(57344, 'x');
  uint64_t bytes = 0;
  const auto start = Clock::now();
  while (Seconds(Clock::now() - start) < seconds) {
    Ncb send = Data(kSend, client_lsn, large.data(), static_cast<uint16_t>(large.size()));
    if ((*client)->Submit(&send) != kGood) break;
    Ncb answer = Data(kReceive, client_lsn, reply.data(), static_cast<uint16_t>(reply.size()));
    if ((*client)->Submit(&answer) != kGood) break;
    bytes += 2 * large.size();
  }
  figures.mib = bytes / Seconds(Clock::now() - start) / (1 << 20);
  stop = true;
  Ncb hang_up;
  hang_up.command = kHangUp;
  hang_up.lsn = client_lsn;
  static_cast<void>((*client)->Submit(&hang_up));
  answering.join();
  return figures;
}

void Print(const char* what, const Figures& figures) {
  std::printf("%s\n", what);
  std::printf("  64-byte round trips, wait commands:    %8.0f /s\n", figures.waits);
  std::printf("  64-byte round trips, no-wait RECEIVE:  %8.0f /s\n", figures.no_waits);
  std::printf("  57344-byte messages, both ways:        %8.0f MiB/s\n", figures.mib);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  std::optional<Figures> tcp;
  {
    test::TestMachine server_machine(test::TestMachine::Options{.name = "BENCHSRV"});
    test::TestMachine client_machine(
        test::TestMachine::Options{.name = "BENCHCLI", .port_base = server_machine.port_base()});
    if (server_machine.Up().exit_code != 0 || client_machine.Up().exit_code != 0) {
      std::fprintf(stderr, "the machines did not start\n%s", server_machine.Log().c_str());
      return 1;
    }
    tcp = Measure(server_machine, client_machine, seconds);
    if (!tcp) return 1;
    Print("NetBIOS over TCP, two loopback machines:", *tcp);
  }

  const test::VethWire wire;
  if (!wire.denied().empty()) {
    std::printf("The frame wire is not measured: the host denies %s\n", wire.denied().c_str());
    return 0;
  }
  test::TestMachine server_machine(test::TestMachine::Options{.name = "BENCHSRV"});
  test::TestMachine client_machine(test::TestMachine::Options{.name = "BENCHCLI"});
  test::PutOnFrames(server_machine, wire.link(0));
  test::PutOnFrames(client_machine, wire.link(1));
  wire.Enter(0);
  const bool server_up = server_machine.Up().exit_code == 0;
  wire.Enter(1);
  const bool client_up = client_machine.Up().exit_code == 0;
  wire.Leave();
  if (!server_up || !client_up) {
    std::fprintf(stderr, "the machines on frames did not start\n%s%s", server_machine.Log().c_str(),
                 client_machine.Log().c_str());
    return 1;
  }
  const std::optional<Figures> frames = Measure(server_machine, client_machine, seconds);
  if (!frames) return 1;
  Print("NetBIOS on the frame wire, two machines on a veth pair:", *frames);
  std::printf("The frame wire against TCP: %.2f, %.2f and %.2f\n", frames->waits / tcp->waits,
              frames->no_waits / tcp->no_waits, frames->mib / tcp->mib);
  return 0;
}
