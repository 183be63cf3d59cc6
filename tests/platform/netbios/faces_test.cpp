// The faces of the engine as their callers use them: the NETBIOS call of ACSNETB as the chat
// calls it, the Tarnbus devices and their direct entries as a link driver finds them, and
// NETBIOS$ as a link driver claims adapters through it. The other end of each session is a
// context on a second machine.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/netbios/engine.h"
#include "platform/netbios/faces.h"
#include "platform/netbios/ncb.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/support/machine_rig.h"

namespace qm::netbios {
namespace {

using namespace std::chrono_literals;

std::string N(std::string_view base) {
  static const std::string tag = [] {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(::getpid()) & 0xFFFF);
    return std::string(text);
  }();
  return std::string(base) + tag;
}

void SetName(char (&field)[16], std::string_view text) {
  std::memset(field, ' ', 16);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 15));
}

Ncb Command(uint8_t command, std::string_view name = {}, std::string_view callname = {}) {
  Ncb ncb;
  ncb.command = command;
  if (!name.empty()) SetName(ncb.name, name);
  if (!callname.empty()) SetName(ncb.callname, callname);
  return ncb;
}

// ALPHA is the machine of this process (QMESH_MACHINE); BETA is the other end.
uint32_t AddressOf(const test::TestMachine& machine) {
  in_addr address{};
  ::inet_pton(AF_INET, machine.address().c_str(), &address);
  return ntohl(address.s_addr);
}

struct Network {
  test::TestMachine alpha{test::TestMachine::Options{.name = N("FALPHA")}};
  std::unique_ptr<test::TestMachine> beta;
  std::unique_ptr<Context> far;
  std::string why;

  Network() {
    beta = std::make_unique<test::TestMachine>(
        test::TestMachine::Options{.name = N("FBETA"), .port_base = alpha.port_base()});
    // A link driver of the tests that claims adapters through NETBIOS$.
    alpha.AddConfigLines("DEVICE=QMTNBLINK.SYS\n");
    for (test::TestMachine* machine : {&alpha, beta.get()}) {
      if (!machine->created()) why += machine->init_outcome().output;
      const test::Outcome up = machine->Up();
      if (up.exit_code != 0) why += up.output + machine->Log();
    }
    os2::SetMachineDirectory(alpha.directory());
    Result<std::unique_ptr<Context>> context = Context::Open(beta->directory());
    if (context.ok()) {
      far = std::move(*context);
      Ncb add = Command(kAddName, N("FAR"));
      if (far->Submit(&add) != kGood) why += "no name on BETA";
    } else {
      why += "no context on BETA";
    }
  }
};

Network& Machines() {
  static Network network;
  return network;
}

class NetbiosFaces : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Machines().why, ""); }
  Context& far() { return *Machines().far; }
};

// BETA calls `name` on ALPHA, sends `text` and waits for the answer of the other side.
struct FarCall {
  Ncb call;
  std::thread thread;
  std::string answer;
  uint8_t code = 0xFF;

  FarCall(Context& far, std::string_view name, std::string text) {
    call = Command(kCall, N("FAR"), name);
    thread = std::thread([this, &far, text]() mutable {
      // ALPHA's LISTEN may not have reached its name service yet.
      for (int i = 0; i < 50 && far.Submit(&call) != kGood; ++i) {
        std::this_thread::sleep_for(100ms);
      }
      if (call.retcode != kGood) return;
      Ncb send = Command(kSend);
      send.lsn = call.lsn;
      send.buffer = reinterpret_cast<uint8_t*>(text.data());
      send.length = static_cast<uint16_t>(text.size());
      if (far.Submit(&send) != kGood) return;
      uint8_t room[64];
      Ncb receive = Command(kReceive);
      receive.lsn = call.lsn;
      receive.buffer = room;
      receive.length = sizeof room;
      code = far.Submit(&receive);
      answer.assign(reinterpret_cast<char*>(room), receive.length);
      Ncb hang_up = Command(kHangUp);
      hang_up.lsn = call.lsn;
      static_cast<void>(far.Submit(&hang_up));
    });
  }
  ~FarCall() {
    if (thread.joinable()) thread.join();
  }
  void Join() { thread.join(); }
};

std::atomic<int> chat_posts = 0;
void ChatPosted(Ncb*) { ++chat_posts; }

TEST_F(NetbiosFaces, ProgramsCallNetbiosOfAcsnetb) {
  void* module = ::dlopen((test::LibDirectory() + "/libACSNETB.so").c_str(), RTLD_NOW);
  ASSERT_TRUE(module) << ::dlerror();
  using Netbios = uint16_t (*)(Ncb*);
  const auto netbios = reinterpret_cast<Netbios>(::dlsym(module, "NETBIOS"));
  ASSERT_TRUE(netbios);

  // The chat's start: the probe, then a RESET of every adapter, which ends past the last.
  Ncb probe = Command(kInvalidCommand);
  EXPECT_EQ(netbios(&probe), kIllegalCommand);
  for (uint8_t lana = 0; lana < 3; ++lana) {
    Ncb reset = Command(kReset);
    reset.lana_num = lana;
    reset.reset = {1, 16, 1, 0};
    EXPECT_EQ(netbios(&reset), lana == 0 ? kGood : kInvalidAdapter) << int{lana};
  }
  // It listens on the machine's name, which the machine holds, and posts when called.
  Ncb listen = Command(kListen | kNoWait, N("FALPHA"), "*");
  listen.callname[0] = '*';
  listen.post = ChatPosted;
  chat_posts = 0;
  ASSERT_EQ(netbios(&listen), kGood);
  FarCall caller(far(), N("FALPHA"), std::string("\0\0", 2));
  WaitForCompletion(listen);
  ASSERT_EQ(listen.retcode, kGood);
  EXPECT_EQ(std::string(listen.callname, N("FAR").size()), N("FAR"));
  const Result<PeerAddress> peer = ProcessPeerOf(0, listen.lsn);
  ASSERT_TRUE(peer.ok());
  EXPECT_EQ(peer->address, AddressOf(*Machines().beta));

  // The greeting, two bytes each way.
  uint8_t greeting[2] = {0xEE, 0xEE};
  Ncb receive = Command(kReceive | kNoWait);
  receive.lsn = listen.lsn;
  receive.buffer = greeting;
  receive.length = sizeof greeting;
  ASSERT_EQ(netbios(&receive), kGood);
  WaitForCompletion(receive);
  EXPECT_EQ(receive.retcode, kGood);
  EXPECT_EQ(receive.length, 2);
  EXPECT_EQ(greeting[0], 0);
  uint8_t answer[2] = {1, 0};
  Ncb send = Command(kSend);
  send.lsn = listen.lsn;
  send.buffer = answer;
  send.length = sizeof answer;
  EXPECT_EQ(netbios(&send), kGood);
  caller.Join();
  EXPECT_EQ(caller.code, kGood);
  EXPECT_EQ(caller.answer, std::string("\1\0", 2));
  for (int i = 0; i < 100 && chat_posts == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(chat_posts, 1);
  // The other side hung up.
  Ncb after = Command(kReceive);
  after.lsn = listen.lsn;
  after.buffer = greeting;
  after.length = sizeof greeting;
  EXPECT_EQ(netbios(&after), kSessionClosed);
  EXPECT_EQ(netbios(nullptr), kInvalidNcbAddress);
}

TEST_F(NetbiosFaces, TarnbusDevicesGiveEachAdapterItsDirectEntry) {
  Result<os2::HFILE> device = os2::OpenDevice("OVTARN$", 0);
  ASSERT_TRUE(device.ok()) << device.status();
  TarnbusLinkParameter parameter;
  TarnbusLinkReply reply;
  uint32_t parameter_length = sizeof parameter, data_length = sizeof reply;
  ASSERT_EQ(os2::DosDevIOCtl(*device, kTarnbusCategory, kTarnbusLink, MutableBytesOf(parameter),
                             &parameter_length, MutableBytesOf(reply), &data_length),
            NO_ERROR);
  EXPECT_EQ(data_length, sizeof reply);
  EXPECT_EQ(reply.adapter, 0);
  EXPECT_EQ(reply.device.trimmed(), "OVTARN$");
  uint32_t short_data = 20;
  EXPECT_NE(os2::DosDevIOCtl(*device, kTarnbusCategory, kTarnbusLink, MutableBytesOf(parameter),
                             &parameter_length,
                             MutableBytes(reinterpret_cast<uint8_t*>(&reply), 20), &short_data),
            NO_ERROR);
  EXPECT_NE(os2::DosDevIOCtl(*device, kTarnbusCategory, 0x64, MutableBytesOf(parameter),
                             &parameter_length, MutableBytesOf(reply), &data_length),
            NO_ERROR);
  EXPECT_EQ(os2::DosClose(*device), NO_ERROR);
  // The machine has one adapter.
  EXPECT_FALSE(os2::OpenDevice("OVTARN2$", 0).ok());

  const DirectEntry entry = DirectEntryOf(reply.entry);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(DirectEntryOf(reply.entry + 7));
  Ncb reset = Command(kReset);
  EXPECT_EQ(entry(kTarnbusIdentification + 1, &reset), kSystemError) << "not its caller";
  reset.lana_num = 1;
  EXPECT_EQ(entry(kTarnbusIdentification, &reset), kInvalidAdapter) << "not its adapter";
  reset.lana_num = 0;
  // The link driver never resets the Tarnbus driver: its own limits hold a server's pending
  // commands, one on every session and more.
  std::vector<Ncb> waiting(40, Command(kReceiveBroadcastDatagram | kNoWait));
  uint8_t ignored[4];
  for (Ncb& datagram : waiting) {
    datagram.num = 0xFF;
    datagram.buffer = ignored;
    datagram.length = sizeof ignored;
    EXPECT_EQ(entry(kTarnbusIdentification, &datagram), kGood);
  }
  reset.reset = {20, 30, 0, 0};
  ASSERT_EQ(entry(kTarnbusIdentification, &reset), kGood);
  for (Ncb& datagram : waiting) EXPECT_EQ(Completion(datagram), kCommandCancelled);
  Ncb add = Command(kAddName, N("TBSRV"));
  ASSERT_EQ(entry(kTarnbusIdentification, &add), kGood);

  // A session through the entry, its data on the calling thread.
  Ncb listen = Command(kListen | kNoWait, N("TBSRV"), "*");
  listen.callname[0] = '*';
  ASSERT_EQ(entry(kTarnbusIdentification, &listen), kGood);
  FarCall caller(far(), N("TBSRV"), "request");
  WaitForCompletion(listen);
  ASSERT_EQ(listen.retcode, kGood);
  uint8_t room[32];
  Ncb receive = Command(kReceive);
  receive.lsn = listen.lsn;
  receive.buffer = room;
  receive.length = sizeof room;
  ASSERT_EQ(entry(kTarnbusIdentification, &receive), kGood);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room), receive.length), "request");
  const Result<PeerAddress> peer = DirectPeerOf(0, listen.lsn);
  ASSERT_TRUE(peer.ok());
  EXPECT_EQ(peer->address, AddressOf(*Machines().beta));
  EXPECT_FALSE(DirectPeerOf(0, static_cast<uint8_t>(listen.lsn + 1)).ok());
  uint8_t text[] = {'r', 'e', 'p', 'l', 'y'};
  Ncb send = Command(kSend);
  send.lsn = listen.lsn;
  send.buffer = text;
  send.length = sizeof text;
  EXPECT_EQ(entry(kTarnbusIdentification, &send), kGood);
  caller.Join();
  EXPECT_EQ(caller.answer, "reply");
  reset.lsn = 1;  // given back
  EXPECT_EQ(entry(kTarnbusIdentification, &reset), kGood);
}

// A link driver as NETBIOS$ sees it: its completion entry counts what comes back.
struct TestLink : NetbiosCompletion {
  std::atomic<int> completions = 0;
  std::atomic<uint16_t> last_word = 0;
  TestLink() {
    completed = [](NetbiosCompletion* self, uint16_t word, Ncb*) {
      auto* link = static_cast<TestLink*>(self);
      link->last_word = word;
      ++link->completions;
      link->completions.notify_all();
    };
  }
};

TEST_F(NetbiosFaces, DriversClaimAdaptersThroughNetbiosDevice) {
  TestLink link;
  NetbiosDriver driver(Machines().alpha.directory(), [&link](std::string_view device) {
    return device == "QMTLINK$" ? static_cast<NetbiosCompletion*>(&link) : nullptr;
  });
  NetbiosDriverEntry* entry = driver.entry();
  char device_name[] = "QMTLINK$";
  const auto claim = [&](char* name) {
    Ncb reset = Command(kReset);
    reset.buffer = reinterpret_cast<uint8_t*>(name);
    const uint8_t code = entry->submit(entry, &reset);
    return std::pair{code, reset.driver_post.handle};
  };
  const auto [code, handle] = claim(device_name);
  ASSERT_EQ(code, kGood);
  const auto [other_code, other] = claim(device_name);
  ASSERT_EQ(other_code, kGood);
  EXPECT_NE(handle, other) << "each claim is a client of its own";
  char stranger[] = "NOBODY$ ";
  EXPECT_EQ(claim(stranger).first, kSystemError);

  Ncb add = Command(kAddName | kNoWait, N("DDSRV"));
  add.driver_post = {3, handle};
  ASSERT_EQ(entry->submit(entry, &add), kGood);
  link.completions.wait(0);
  EXPECT_EQ(add.retcode, kGood);
  EXPECT_EQ(link.last_word, 3);

  Ncb listen = Command(kListen | kNoWait, N("DDSRV"), "*");
  listen.callname[0] = '*';
  listen.driver_post = {7, handle};
  ASSERT_EQ(entry->submit(entry, &listen), kGood);
  FarCall caller(far(), N("DDSRV"), "via dd");
  link.completions.wait(1);
  EXPECT_EQ(listen.retcode, kGood);
  EXPECT_EQ(link.last_word, 7);
  uint8_t room[32];
  Ncb receive = Command(kReceive | kNoWait);
  receive.lsn = listen.lsn;
  receive.buffer = room;
  receive.length = sizeof room;
  receive.driver_post = {9, handle};
  ASSERT_EQ(entry->submit(entry, &receive), kGood);
  link.completions.wait(2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room), receive.length), "via dd");
  EXPECT_EQ(link.last_word, 9);
  const Result<PeerAddress> peer = driver.PeerOf(handle, 0, listen.lsn);
  ASSERT_TRUE(peer.ok());
  EXPECT_EQ(peer->address, AddressOf(*Machines().beta));
  EXPECT_FALSE(driver.PeerOf(other, 0, listen.lsn).ok()) << "another claim's session";
  uint8_t text[] = {'o', 'k'};
  Ncb send = Command(kSend | kNoWait);
  send.lsn = listen.lsn;
  send.buffer = text;
  send.length = sizeof text;
  send.driver_post = {11, handle};
  ASSERT_EQ(entry->submit(entry, &send), kGood);
  caller.Join();
  EXPECT_EQ(caller.answer, "ok");

  // A command for a claim that is not there is refused at once; a release gives the claim back.
  Ncb stray = Command(kSend | kNoWait);
  stray.driver_post = {1, 999};
  EXPECT_EQ(entry->submit(entry, &stray), kInvalidAdapter);
  Ncb release = Command(kReset);
  release.lsn = 1;
  release.driver_post = {0, other};
  EXPECT_EQ(entry->submit(entry, &release), kGood);
  EXPECT_EQ(entry->submit(entry, &release), kInvalidAdapter) << "given back already";
  // The other claim's name is still there.
  Ncb again = Command(kAddName, N("DDSRV"));
  again.driver_post = {0, handle};
  EXPECT_EQ(entry->submit(entry, &again), kDuplicateName);
}

TEST_F(NetbiosFaces, ALinkDriverOfTheMachineClaimsThroughNetbiosDevice) {
  Result<os2::HFILE> device = os2::OpenDevice("QMTLINK$", 0);
  ASSERT_TRUE(device.ok()) << device.status();
  char name[16];
  SetName(name, N("LINKSRV"));
  uint32_t length = sizeof name;
  ASSERT_EQ(os2::DosDevIOCtl(*device, 0x80, 1, {}, nullptr,
                             MutableBytes(reinterpret_cast<uint8_t*>(name), sizeof name), &length),
            NO_ERROR);
  FarCall caller(far(), N("LINKSRV"), "through the kernel");
  uint8_t back[64];
  uint32_t back_length = 0;
  ASSERT_EQ(os2::DosDevIOCtl(*device, 0x80, 2, {}, nullptr, back, &back_length), NO_ERROR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), back_length), "through the kernel");
  caller.Join();
  EXPECT_EQ(caller.answer, "echo:through the kernel");
  EXPECT_EQ(os2::DosClose(*device), NO_ERROR);
}

}  // namespace
}  // namespace qm::netbios
