// The network as ordinary tools see it. Two machines on the standard ports, in a network
// namespace of this test's own: the name service tool of another system finds the server's
// name and reads its node status, and a packet analyser, capturing all that passes, dissects
// the name, datagram and session packets without finding one malformed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "tests/support/machine_rig.h"

extern char** environ;

namespace qm::netbios {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kServerMachine = "QMSERVER";
constexpr const char* kClientMachine = "QMCLIENT";
constexpr const char* kChatName = "QMCHAT";
// Where every machine of the namespace hears broadcasts.
constexpr const char* kBroadcast = "127.255.255.255";

void SetName(char (&field)[16], std::string_view text, char last = ' ') {
  std::memset(field, ' ', 16);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 15));
  field[15] = last;
}

// Why this process cannot have a network of its own, or empty once it has one.
std::string OwnNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return std::string("network namespaces: ") + std::strerror(errno);
  }
  const test::Outcome up = test::RunCommand({"ip", "link", "set", "lo", "up"});
  if (up.exit_code != 0) return "the loopback device of a new network namespace: " + up.output;
  return {};
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A packet capture on the namespace's loopback device, from its start to Stop().
class Capture {
 public:
  explicit Capture(const std::string& directory)
      : file_(directory + "/network.pcapng"), log_(directory + "/capture.log") {
    const std::vector<std::string> command = {
        "tshark", "-i",  "lo", "-q",
        "-w",     file_, "-f", "udp port 137 or udp port 138 or tcp port 139"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> arguments;
    for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    if (posix_spawnp(&pid_, "tshark", &actions, nullptr, arguments.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Capture() { Stop(); }

  // Waits until packets are being captured; false when the capture did not start.
  bool Started() {
    const auto deadline = Clock::now() + 20s;
    while (pid_ != 0 && Clock::now() < deadline) {
      if (ReadFile(log_).find("Capturing on") != std::string::npos) return true;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Ends the capture once what was sent has been written.
  void Stop() {
    if (pid_ == 0) return;
    std::this_thread::sleep_for(1s);
    ::kill(pid_, SIGINT);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }
  const std::string& file() const { return file_; }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::string file_;
  std::string log_;
  pid_t pid_ = 0;
};

uint8_t Submit(Context& context, Ncb& ncb) { return context.Submit(&ncb); }

TEST(NetworkYardsticks, OrdinaryToolsFindTheServerAndReadEveryPacket) {
  QM_REQUIRE_HOST(OwnNetwork());
  char pattern[] = "/tmp/qmesh-yardsticks-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string scratch = pattern;
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remove{scratch};

  Capture capture(scratch);
  ASSERT_TRUE(capture.Started()) << capture.Log();

  test::TestMachine server(
      test::TestMachine::Options{.name = kServerMachine, .standard_ports = true});
  test::TestMachine client(
      test::TestMachine::Options{.name = kClientMachine, .standard_ports = true});
  ASSERT_TRUE(server.created()) << server.init_outcome().output;
  ASSERT_TRUE(client.created()) << client.init_outcome().output;
  ASSERT_EQ(server.port_base(), 0u);
  ASSERT_EQ(server.Up().exit_code, 0) << server.Log();
  ASSERT_EQ(client.Up().exit_code, 0) << client.Log();
  Result<std::unique_ptr<Context>> on_server = Context::Open(server.directory());
  Result<std::unique_ptr<Context>> on_client = Context::Open(client.directory());
  ASSERT_TRUE(on_server.ok() && on_client.ok());
  Context& serving = **on_server;
  Context& calling = **on_client;

  // The server's name: blank-padded, 0x01 as its sixteenth byte.
  Ncb add;
  add.command = kAddName;
  SetName(add.name, kServerMachine, '\x01');
  ASSERT_EQ(Submit(serving, add), kGood);
  const uint8_t server_number = add.num;
  Ncb group;
  group.command = kAddGroupName;
  SetName(group.name, "QMGROUP");
  ASSERT_EQ(Submit(serving, group), kGood);
  Ncb chat;
  chat.command = kAddName;
  SetName(chat.name, kChatName);
  ASSERT_EQ(Submit(calling, chat), kGood);

  // The other system's tool asks by broadcast, as it asks any node.
  const std::string config = scratch + "/smb.conf";
  std::ofstream(config) << "[global]\n  interfaces = lo\n  bind interfaces only = no\n";
  const std::string wanted = std::string(kServerMachine) + "#01";
  const test::Outcome lookup =
      test::RunCommand({"nmblookup", "-s", config, "-B", kBroadcast, wanted}, {}, 30);
  EXPECT_EQ(lookup.exit_code, 0) << lookup.output;
  EXPECT_NE(lookup.output.find(server.address() + " " + kServerMachine + "<01>"), std::string::npos)
      << lookup.output;
  const test::Outcome status =
      test::RunCommand({"nmblookup", "-s", config, "-B", kBroadcast, "-S", wanted}, {}, 30);
  EXPECT_EQ(status.exit_code, 0) << status.output;
  EXPECT_NE(status.output.find("QMGROUP"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("<GROUP>"), std::string::npos) << status.output;

  // A session: called by name, carrying messages both ways, the empty one and a long one.
  Ncb listen;
  listen.command = kListen | kNoWait;
  SetName(listen.name, kServerMachine, '\x01');
  SetName(listen.callname, "*");
  ASSERT_EQ(Submit(serving, listen), kGood);
  Ncb call;
  call.command = kCall;
  SetName(call.name, kChatName);
  SetName(call.callname, kServerMachine, '\x01');
  ASSERT_EQ(Submit(calling, call), kGood);
  WaitForCompletion(listen);
  ASSERT_EQ(listen.retcode, kGood);

  std::vector<uint8_t> big(60000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> tail(9000, 0x5A);
  std::string hello = "hello, server";
  std::vector<uint8_t> room(65535);
  const auto receive = [&](Context& context, uint8_t lsn) {
    Ncb ncb;
    ncb.command = kReceive;
    ncb.lsn = lsn;
    ncb.buffer = room.data();
    ncb.length = static_cast<uint16_t>(room.size());
    EXPECT_EQ(Submit(context, ncb), kGood);
    return std::vector<uint8_t>(room.begin(), room.begin() + ncb.length);
  };
  Ncb send;
  send.command = kSend;
  send.lsn = call.lsn;
  send.buffer = reinterpret_cast<uint8_t*>(hello.data());
  send.length = static_cast<uint16_t>(hello.size());
  ASSERT_EQ(Submit(calling, send), kGood);
  EXPECT_EQ(receive(serving, listen.lsn), std::vector<uint8_t>(hello.begin(), hello.end()));
  send.length = 0;
  ASSERT_EQ(Submit(calling, send), kGood);
  EXPECT_TRUE(receive(serving, listen.lsn).empty());
  Ncb chain;
  chain.command = kChainSend;
  chain.lsn = call.lsn;
  chain.buffer = big.data();
  chain.length = static_cast<uint16_t>(big.size());
  chain.chain = {static_cast<uint16_t>(tail.size()), tail.data()};
  ASSERT_EQ(Submit(calling, chain), kGood);
  // 69,000 bytes: a full buffer with code 6, then the rest.
  Ncb first;
  first.command = kReceive;
  first.lsn = listen.lsn;
  first.buffer = room.data();
  first.length = static_cast<uint16_t>(room.size());
  EXPECT_EQ(Submit(serving, first), kMessageIncomplete);
  EXPECT_EQ(receive(serving, listen.lsn).size(), big.size() + tail.size() - room.size());
  std::string answer = "hello, client";
  send.lsn = listen.lsn;
  send.buffer = reinterpret_cast<uint8_t*>(answer.data());
  send.length = static_cast<uint16_t>(answer.size());
  ASSERT_EQ(Submit(serving, send), kGood);
  EXPECT_EQ(receive(calling, call.lsn), std::vector<uint8_t>(answer.begin(), answer.end()));

  // A datagram to the server's name and one to all, and the server's status from afar.
  std::vector<uint8_t> datagram_room(512);
  Ncb wait_datagram;
  wait_datagram.command = kReceiveDatagram | kNoWait;
  wait_datagram.num = server_number;
  wait_datagram.buffer = datagram_room.data();
  wait_datagram.length = static_cast<uint16_t>(datagram_room.size());
  ASSERT_EQ(Submit(serving, wait_datagram), kGood);
  std::string note = "a note for the server";
  Ncb datagram;
  datagram.command = kSendDatagram;
  datagram.num = chat.num;
  SetName(datagram.callname, kServerMachine, '\x01');
  datagram.buffer = reinterpret_cast<uint8_t*>(note.data());
  datagram.length = static_cast<uint16_t>(note.size());
  ASSERT_EQ(Submit(calling, datagram), kGood);
  WaitForCompletion(wait_datagram);
  EXPECT_EQ(wait_datagram.retcode, kGood);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(datagram_room.data()), wait_datagram.length), note);
  datagram.command = kSendBroadcastDatagram;
  ASSERT_EQ(Submit(calling, datagram), kGood);
  std::vector<uint8_t> status_room(1024);
  Ncb remote_status;
  remote_status.command = kAdapterStatus;
  SetName(remote_status.callname, kServerMachine, '\x01');
  remote_status.buffer = status_room.data();
  remote_status.length = static_cast<uint16_t>(status_room.size());
  EXPECT_EQ(Submit(calling, remote_status), kGood);

  Ncb hang_up;
  hang_up.command = kHangUp;
  hang_up.lsn = call.lsn;
  EXPECT_EQ(Submit(calling, hang_up), kGood);
  // The server's end of the session, which its peer has closed.
  hang_up.lsn = listen.lsn;
  const uint8_t closed = Submit(serving, hang_up);
  EXPECT_TRUE(closed == kGood || closed == kSessionClosed) << int{closed};
  Ncb release;
  release.command = kDeleteName;
  SetName(release.name, kServerMachine, '\x01');
  EXPECT_EQ(Submit(serving, release), kGood);
  EXPECT_EQ(client.Down().exit_code, 0);
  EXPECT_EQ(server.Down().exit_code, 0);
  capture.Stop();

  // Every packet dissected, none malformed, each service seen.
  const auto read = [&](const std::vector<std::string>& options) {
    std::vector<std::string> command = {"tshark", "-n", "-r", capture.file()};
    command.insert(command.end(), options.begin(), options.end());
    return test::RunCommand(command, {}, 120);
  };
  const test::Outcome malformed = read({"-Y", "_ws.malformed || _ws.expert.severity >= error"});
  EXPECT_EQ(malformed.exit_code, 0) << malformed.output;
  EXPECT_EQ(malformed.output.find("NBNS"), std::string::npos) << malformed.output;
  EXPECT_EQ(malformed.output.find("NBSS"), std::string::npos) << malformed.output;
  EXPECT_EQ(malformed.output.find("NBDS"), std::string::npos) << malformed.output;
  EXPECT_EQ(malformed.output.find("Malformed"), std::string::npos) << malformed.output;
  const test::Outcome summary = read({});
  for (const char* seen :
       {"Registration NB ", "Name query NB QMSERVER<01>", "Name query response NB",
        "Release NB QMSERVER<01>", "Session request", "Positive session response",
        "Session message", "Direct_unique datagram", "Broadcast datagram", "NBSTAT"}) {
    EXPECT_NE(summary.output.find(seen), std::string::npos) << seen << "\n" << summary.output;
  }
  if (const char* keep = std::getenv("QM_KEEP_CAPTURE"); keep && *keep) {
    std::filesystem::copy_file(capture.file(), keep,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace qm::netbios
