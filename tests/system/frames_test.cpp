// Two machines without any IP address, each in a network namespace of this test's own and
// joined by a veth pair: a workstation mounts the server's share and copies a file in and out
// through it, in frames of type 0x81D7 that the test watches on the wire; then the same over
// cards that drop, repeat and reorder frames.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "tests/support/frame_wire.h"
#include "tests/support/machine_rig.h"

namespace qm::test {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Counts the frames on one end of the wire by their Ethernet type, from a thread of its own.
class Watch {
 public:
  Watch(const VethWire& wire, int side) {
    wire.Enter(side);
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_ALL);
    where.sll_ifindex = static_cast<int>(::if_nametoindex(wire.link(side).c_str()));
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    wire.Leave();
    if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~Watch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::map<uint16_t, size_t> Types() {
    const std::lock_guard lock(mutex_);
    return types_;
  }

 private:
  void Run() {
    uint8_t frame[2048];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) != 1) continue;
      const ssize_t count = ::recv(fd_, frame, sizeof frame, 0);
      if (count < 14) continue;
      const std::lock_guard lock(mutex_);
      ++types_[static_cast<uint16_t>(frame[12] << 8 | frame[13])];
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::map<uint16_t, size_t> types_;
};

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A server on one side of the wire and a workstation on the other, both up.
class Pair {
 public:
  Pair(const VethWire& wire, const std::string& faults) {
    const char* temporary = std::getenv("TMPDIR");
    scratch_ = std::string(temporary && *temporary ? temporary : "/tmp") + "/qmesh-frames-XXXXXX";
    if (!::mkdtemp(scratch_.data())) {
      failure_ = "no temporary directory";
      scratch_.clear();
      return;
    }
    data_ = scratch_ + "/data";
    std::filesystem::create_directory(data_);
    server_.emplace(TestMachine::Options{
        .name = "FSRV",
        .init_arguments = {"--drive", "D=" + data_, "--share", "DATA=D:\\", "--user", "ADMIN"},
        .init_input = std::string(kPassword) + "\n"});
    workstation_.emplace(TestMachine::Options{.name = "FWS"});
    if (!server_->created() || !workstation_->created()) {
      failure_ = server_->init_outcome().output + workstation_->init_outcome().output;
      return;
    }
    PutOnFrames(*server_, wire.link(0), faults);
    PutOnFrames(*workstation_, wire.link(1), faults);
    // Each machine's qmeshd starts in its side's namespace.
    wire.Enter(0);
    const Outcome server_up = server_->Up();
    wire.Enter(1);
    const Outcome workstation_up = workstation_->Up();
    wire.Leave();
    if (server_up.exit_code != 0) failure_ = "server: " + server_up.output + server_->Log();
    if (workstation_up.exit_code != 0) {
      failure_ += "workstation: " + workstation_up.output + workstation_->Log();
    }
  }
  ~Pair() {
    workstation_.reset();
    server_.reset();
    if (!scratch_.empty()) {
      std::error_code error;
      std::filesystem::remove_all(scratch_, error);
    }
  }
  const std::string& failure() const { return failure_; }
  TestMachine& server() { return *server_; }
  TestMachine& workstation() { return *workstation_; }
  const std::string& data() const { return data_; }

  static constexpr const char* kPassword = "FRAMES42";

 private:
  std::string scratch_, data_, failure_;
  std::optional<TestMachine> server_, workstation_;
};

// A file copied in and out through the workstation's mount of the server's share comes out as
// it went in.
void CopyOverFrames(const VethWire& wire, const std::string& faults) {
  Pair pair(wire, faults);
  ASSERT_EQ(pair.failure(), "");
  TestMachine& workstation = pair.workstation();
  const Outcome used = workstation.Qmesh({"use", "X:", "\\\\FSRV\\DATA", "--user", "ADMIN"},
                                         std::string(Pair::kPassword) + "\n");
  ASSERT_EQ(used.exit_code, 0) << used.output << workstation.Log() << pair.server().Log();
  const std::string mount = workstation.Path("drives/X");

  const std::string in = RandomBytes(700 * 1024, 1);
  WriteText(mount + "/IN.BIN", in);
  EXPECT_EQ(ReadText(pair.data() + "/IN.BIN"), in) << "copied in";
  const std::string out = RandomBytes(900 * 1024 + 7, 2);
  WriteText(pair.data() + "/OUT.BIN", out);
  EXPECT_EQ(ReadText(mount + "/OUT.BIN"), out) << "copied out";
  std::error_code error;
  std::filesystem::copy_file(mount + "/OUT.BIN", mount + "/COPY.BIN", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(ReadText(pair.data() + "/COPY.BIN"), out) << "copied on the server";
  EXPECT_EQ(workstation.Qmesh({"use", "X:", "--delete"}).exit_code, 0);
}

TEST(Frames, MachinesWithoutAddressesShareFilesOverAVethPair) {
  VethWire wire;
  QM_REQUIRE_HOST(wire.denied());
  Watch watch(wire, 1);
  ASSERT_TRUE(watch.ok()) << std::strerror(errno);
  CopyOverFrames(wire, "");
  const std::map<uint16_t, size_t> types = watch.Types();
  std::string seen;
  for (const auto& [type, count] : types) seen += Format(" %04X:%zu", type, count);
  // More than the frames that the file data alone fills, and nothing else on the wire.
  ASSERT_TRUE(types.contains(0x81D7)) << seen;
  EXPECT_GT(types.at(0x81D7), 1600u * 1024 / 1500) << seen;
  EXPECT_EQ(types.size(), 1u) << seen;
}

TEST(Frames, MachinesShareFilesOverCardsThatDropRepeatAndReorder) {
  VethWire wire;
  QM_REQUIRE_HOST(wire.denied());
  CopyOverFrames(wire,
                 "  FAULT_SEED = 5\n  FAULT_DROP = 5\n  FAULT_REPEAT = 3\n"
                 "  FAULT_REORDER = 5\n");
}

namespace netbios_on_frames {

using netbios::Ncb;

void SetName(char (&field)[16], std::string_view text, char last = ' ') {
  std::memset(field, ' ', 16);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 15));
  field[15] = last;
}

uint8_t Submit(netbios::Context& context, Ncb& ncb) {
  context.Submit(&ncb);
  if (ncb.command & netbios::kNoWait) netbios::WaitForCompletion(ncb);
  return ncb.retcode;
}

uint8_t AddName(netbios::Context& context, std::string_view name, bool group, uint8_t* number) {
  Ncb ncb;
  ncb.command = group ? netbios::kAddGroupName : netbios::kAddName;
  SetName(ncb.name, name);
  const uint8_t code = Submit(context, ncb);
  *number = ncb.num;
  return code;
}

// The engine's commands on a machine without addresses: names are defended across the wire,
// datagrams reach names and every machine, a remote adapter status comes back, and a session's
// peer is known by its station address.
TEST(Frames, NamesDatagramsAndSessionsOfTheEngine) {
  VethWire wire;
  QM_REQUIRE_HOST(wire.denied());
  Pair pair(wire, "");
  ASSERT_EQ(pair.failure(), "");
  Result<std::unique_ptr<netbios::Context>> a = netbios::Context::Open(pair.server().directory());
  Result<std::unique_ptr<netbios::Context>> b =
      netbios::Context::Open(pair.workstation().directory());
  ASSERT_TRUE(a.ok() && b.ok());
  netbios::Context& server = **a;
  netbios::Context& workstation = **b;

  uint8_t unique = 0, team_a = 0, team_b = 0, other = 0;
  ASSERT_EQ(AddName(server, "UNIQUE", false, &unique), netbios::kGood);
  EXPECT_EQ(AddName(workstation, "UNIQUE", false, &other), netbios::kNameInUse);
  EXPECT_EQ(AddName(workstation, "FSRV", false, &other), netbios::kNameInUse);
  ASSERT_EQ(AddName(server, "TEAM", true, &team_a), netbios::kGood);
  ASSERT_EQ(AddName(workstation, "TEAM", true, &team_b), netbios::kGood);

  // A datagram to the group, and a broadcast, from the server to the workstation.
  for (const bool broadcast : {false, true}) {
    SCOPED_TRACE(broadcast ? "broadcast" : "to the group");
    uint8_t room[600] = {};
    Ncb receive;
    receive.command = static_cast<uint8_t>(
        (broadcast ? netbios::kReceiveBroadcastDatagram : netbios::kReceiveDatagram) |
        netbios::kNoWait);
    receive.num = team_b;
    receive.buffer = room;
    receive.length = sizeof room;
    ASSERT_EQ(workstation.Submit(&receive), netbios::kGood);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string text = broadcast ? "to all" : std::string(512, 'g');
    Ncb send;
    send.command = broadcast ? netbios::kSendBroadcastDatagram : netbios::kSendDatagram;
    send.num = unique;
    SetName(send.callname, "TEAM");
    send.buffer = reinterpret_cast<uint8_t*>(text.data());
    send.length = static_cast<uint16_t>(text.size());
    ASSERT_EQ(Submit(server, send), netbios::kGood);
    netbios::WaitForCompletion(receive);
    EXPECT_EQ(receive.retcode, netbios::kGood);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(room), receive.length), text);
    EXPECT_EQ(std::string(receive.callname, 6), "UNIQUE");
  }

  // The server's adapter status, asked from the workstation: its unit id is its station.
  uint8_t status[600] = {};
  Ncb adapter;
  adapter.command = netbios::kAdapterStatus;
  SetName(adapter.callname, "FSRV");
  adapter.buffer = status;
  adapter.length = sizeof status;
  ASSERT_EQ(Submit(workstation, adapter), netbios::kGood);
  std::string unit;
  for (int i = 0; i < 6; ++i) unit += Format("%02X", status[i]);
  EXPECT_EQ(unit, wire.Station(0));

  // A session from the workstation to UNIQUE: its peer is the server's station.
  Ncb listen;
  listen.command = netbios::kListen | netbios::kNoWait;
  SetName(listen.name, "UNIQUE");
  SetName(listen.callname, "*");
  ASSERT_EQ(server.Submit(&listen), netbios::kGood);
  uint8_t own = 0;
  ASSERT_EQ(AddName(workstation, "CALLER", false, &own), netbios::kGood);
  Ncb call;
  call.command = netbios::kCall;
  SetName(call.name, "CALLER");
  SetName(call.callname, "UNIQUE");
  ASSERT_EQ(Submit(workstation, call), netbios::kGood);
  netbios::WaitForCompletion(listen);
  ASSERT_EQ(listen.retcode, netbios::kGood);
  EXPECT_EQ(std::string(listen.callname, 6), "CALLER");
  const Result<netbios::PeerAddress> peer = workstation.PeerOf(0, call.lsn);
  ASSERT_TRUE(peer.ok());
  EXPECT_EQ(netbios::AddressText(*peer), wire.Station(0));
  const Result<netbios::PeerAddress> caller = server.PeerOf(0, listen.lsn);
  ASSERT_TRUE(caller.ok());
  EXPECT_EQ(netbios::AddressText(*caller), wire.Station(1));

  std::string message = "over the frames";
  Ncb send;
  send.command = netbios::kSend;
  send.lsn = call.lsn;
  send.buffer = reinterpret_cast<uint8_t*>(message.data());
  send.length = static_cast<uint16_t>(message.size());
  ASSERT_EQ(Submit(workstation, send), netbios::kGood);
  uint8_t room[64] = {};
  Ncb receive;
  receive.command = netbios::kReceive;
  receive.lsn = listen.lsn;
  receive.buffer = room;
  receive.length = sizeof room;
  ASSERT_EQ(Submit(server, receive), netbios::kGood);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room), receive.length), message);
  Ncb hang_up;
  hang_up.command = netbios::kHangUp;
  hang_up.lsn = call.lsn;
  EXPECT_EQ(Submit(workstation, hang_up), netbios::kGood);
  receive.length = sizeof room;
  EXPECT_EQ(Submit(server, receive), netbios::kSessionClosed);

  // A call to a name that no machine has.
  Ncb nobody;
  nobody.command = netbios::kCall;
  SetName(nobody.name, "CALLER");
  SetName(nobody.callname, "NOBODY");
  EXPECT_EQ(Submit(workstation, nobody), netbios::kNoAnswer);
}

}  // namespace netbios_on_frames

}  // namespace
}  // namespace qm::test
