// NetBIOS of a DOS session (INT 5Ch): the program's blocks carried out by the machine's engine,
// between two machines on loopback. This test program is a program of WS1; on WS2 stand another
// DOS program (QMTDOSNB) and the desktop chat engine (QMTCHAT).

#include "platform/dos/netbios.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "formats/chat.h"
#include "platform/dos/session.h"
#include "platform/os2/machine.h"
#include "tests/support/machine_rig.h"
#include "tests/tools/utilities/chat/line_process.h"

namespace qm::dos {
namespace {

using chat::testing::LineProcess;
using std::chrono::milliseconds;

constexpr uint8_t kNoWait = 0x80;
constexpr uint16_t kNcb = 0x0000;
constexpr uint16_t kOtherNcb = 0x0040;
constexpr uint16_t kBuffer = 0x0100;
constexpr FarPointer kPostRoutine{0x0000, 0x9000};

// A name of this test program, so that other programs of the host never hold the same.
std::string Tagged(std::string_view base) {
  char tag[8];
  std::snprintf(tag, sizeof tag, "%04X", static_cast<unsigned>(::getpid()) & 0xFFFF);
  return std::string(base) + tag;
}

void SetName(char (&field)[16], std::string_view name) {
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), 15));
}

struct Machines {
  test::TestMachine ws1{test::TestMachine::Options{.name = "WS1"}};
  test::TestMachine ws2{test::TestMachine::Options{.name = "WS2", .port_base = ws1.port_base()}};
  std::string failure;
  Machines() {
    for (test::TestMachine* machine : {&ws1, &ws2}) {
      if (!machine->created()) {
        failure = machine->init_outcome().output;
      } else if (const test::Outcome up = machine->Up(); up.exit_code != 0) {
        failure = up.output + machine->Log();
      }
    }
  }
};

class DosNetbios : public ::testing::Test {
 protected:
  static Machines& machines() {
    static auto* held = new Machines;  // removed at exit
    return *held;
  }

  void SetUp() override {
    ASSERT_EQ(machines().failure, "");
    os2::SetMachineDirectory(machines().ws1.directory());
    Result<std::unique_ptr<Session>> made = Session::Create(false);
    ASSERT_TRUE(made.ok()) << made.status();
    session_ = std::move(*made);
    Registers block{.ax = 0x4800, .bx = 0x100};
    session_->Interrupt(0x21, block);
    ASSERT_FALSE(block.carry());
    data_ = block.ax;
    session_->InstallCode(kPostRoutine, [this](Session&, Registers& r) {
      posts_.push_back({FarPointer{r.bx, r.es}, r.al(), inside_});
    });
  }

  // A program on WS2, talked to in lines.
  std::unique_ptr<LineProcess> OnWs2(const std::vector<std::string>& program) {
    std::vector<std::string> argv = {test::BinDirectory() + "/qmesh", "-m",
                                     machines().ws2.directory(), "run"};
    argv.insert(argv.end(), program.begin(), program.end());
    auto peer = std::make_unique<LineProcess>(argv, std::vector<std::string>{});
    EXPECT_TRUE(peer->running());
    return peer;
  }

  DosNcb Block(uint8_t command, std::string_view name = {}, std::string_view callname = {}) {
    DosNcb ncb;
    ncb.command = command;
    if (!name.empty()) SetName(ncb.name, name);
    if (!callname.empty()) SetName(ncb.callname, callname);
    return ncb;
  }
  // Submits the block at `at`; AL and the block as it stands afterwards.
  uint8_t Submit(DosNcb& ncb, uint16_t at = kNcb) {
    EXPECT_TRUE(session_->memory().Write({at, data_}, ncb));
    Registers r{.bx = at, .es = data_};
    Interrupt(0x5C, r);
    ncb = ReadBlock(at);
    return r.al();
  }
  DosNcb ReadBlock(uint16_t at = kNcb) {
    DosNcb ncb;
    EXPECT_TRUE(session_->memory().Read({at, data_}, &ncb));
    return ncb;
  }
  void Interrupt(uint8_t number, Registers& r) {
    inside_ = number;
    session_->Interrupt(number, r);
    inside_ = 0;
  }
  void Interrupt(uint8_t number) {
    Registers r;
    Interrupt(number, r);
  }
  // Calls INT `number` until the block at `at` has completed; false after `limit`.
  bool WaitWith(uint8_t number, uint16_t at, milliseconds limit = milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ReadBlock(at).cmd_cplt == netbios::kReturnPending) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(milliseconds(10));
      Interrupt(number);
    }
    return true;
  }

  void PutBuffer(std::string_view bytes) {
    ASSERT_TRUE(session_->memory().Put({kBuffer, data_}, AsBytes(bytes)));
  }
  std::string BufferText(size_t length) {
    const std::optional<Bytes> bytes = session_->memory().At({kBuffer, data_}, length);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : "";
  }
  uint8_t Send(uint8_t lsn, std::string_view bytes) {
    PutBuffer(bytes);
    DosNcb send = Block(netbios::kSend);
    send.lsn = lsn;
    send.buffer = FarPointer{kBuffer, data_};
    send.length = static_cast<uint16_t>(bytes.size());
    return Submit(send);
  }
  // A wait RECEIVE; the message, or "(code N)".
  std::string Receive(uint8_t lsn) {
    DosNcb receive = Block(netbios::kReceive);
    receive.lsn = lsn;
    receive.buffer = FarPointer{kBuffer, data_};
    receive.length = 512;
    receive.rto = 20;
    const uint8_t code = Submit(receive);
    if (code != netbios::kGood) return "(code " + std::to_string(code) + ")";
    return BufferText(receive.length);
  }

  struct Post {
    FarPointer block;
    uint8_t code;
    uint8_t inside;  // the interrupt that the test had called, 0 for none
  };
  std::unique_ptr<Session> session_;
  uint16_t data_ = 0;
  uint8_t inside_ = 0;
  std::vector<Post> posts_;
};

TEST_F(DosNetbios, CallsADosProgramOfAnotherMachineAndTheyTalk) {
  const std::string name = Tagged("ECHO");
  auto peer = OnWs2({"QMTDOSNB", name});
  ASSERT_NE(peer->WaitFor("listening", milliseconds(10000)), "") << "the peer did not start";

  DosNcb call = Block(netbios::kCall, "WS1", name);
  ASSERT_EQ(Submit(call), netbios::kGood);
  EXPECT_EQ(call.cmd_cplt, netbios::kGood);
  ASSERT_NE(call.lsn, 0);
  EXPECT_NE(peer->WaitFor("listened 0 WS1", milliseconds(5000)), "");

  // A no-wait SEND with a post routine: the outcome comes with the next interrupt.
  PutBuffer("hello");
  DosNcb send = Block(netbios::kSend | kNoWait);
  send.lsn = call.lsn;
  send.buffer = FarPointer{kBuffer, data_};
  send.length = 5;
  send.post = kPostRoutine;
  EXPECT_EQ(Submit(send, kOtherNcb), netbios::kGood);
  ASSERT_TRUE(WaitWith(0x28, kOtherNcb));
  EXPECT_EQ(ReadBlock(kOtherNcb).cmd_cplt, netbios::kGood);
  EXPECT_NE(peer->WaitFor("received 0 hello", milliseconds(5000)), "");
  ASSERT_EQ(posts_.size(), 1u);
  EXPECT_EQ(posts_[0].block, (FarPointer{kOtherNcb, data_}));
  EXPECT_EQ(posts_[0].code, netbios::kGood);

  EXPECT_EQ(Receive(call.lsn), "echo hello");
  DosNcb hang_up = Block(netbios::kHangUp);
  hang_up.lsn = call.lsn;
  EXPECT_EQ(Submit(hang_up), netbios::kGood);
  EXPECT_NE(peer->WaitFor("ended 10", milliseconds(5000)), "");
  EXPECT_NE(peer->WaitFor("deleted 0", milliseconds(5000)), "");
  // The peer's name went with it: nobody answers it now.
  DosNcb again = Block(netbios::kCall, "WS1", name);
  EXPECT_EQ(Submit(again), netbios::kNoAnswer);
}

TEST_F(DosNetbios, ListensOnTheMachinesNameForTheDesktopChatAndPostsOnlyInsideInterrupts) {
  auto chat = OnWs2({"QMTCHAT"});
  ASSERT_NE(chat->WaitFor("started", milliseconds(10000)), "");

  // As NET waits for a chat: LISTEN on the machine's name, which qmeshd holds, beside it.
  DosNcb listen = Block(netbios::kListen | kNoWait, "WS1", "*");
  listen.post = kPostRoutine;
  ASSERT_EQ(Submit(listen), netbios::kGood);
  EXPECT_EQ(listen.cmd_cplt, netbios::kReturnPending);
  chat->Send("call WS1");

  // Interrupts that do not post bring the block up to date, and no post routine runs.
  ASSERT_TRUE(WaitWith(0x1A, kNcb));
  listen = ReadBlock();
  ASSERT_EQ(listen.cmd_cplt, netbios::kGood);
  EXPECT_EQ(listen.retcode, netbios::kGood);
  EXPECT_EQ(std::string(TrimRight({listen.callname, 16}, " ")), "WS2");
  EXPECT_TRUE(posts_.empty());
  // Not between the program's own instructions either: time passes without an interrupt.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(posts_.empty());
  Interrupt(0x28);
  ASSERT_EQ(posts_.size(), 1u);
  EXPECT_EQ(posts_[0].block, (FarPointer{kNcb, data_}));
  EXPECT_EQ(posts_[0].code, netbios::kGood);
  EXPECT_EQ(posts_[0].inside, 0x28);
  Interrupt(0x28);
  EXPECT_EQ(posts_.size(), 1u) << "a post routine runs once";

  // The greeting of the chat, as the callee, then characters both ways.
  const uint8_t lsn = listen.lsn;
  EXPECT_EQ(Receive(lsn), std::string("\0\0", 2));
  const ChatHandshake answer{.role = kChatFromCallee, .voice = 0};
  EXPECT_EQ(Send(lsn, {reinterpret_cast<const char*>(&answer), sizeof answer}), netbios::kGood);
  EXPECT_NE(chat->WaitFor("connected WS1", milliseconds(5000)), "");
  EXPECT_EQ(Send(lsn, "\x02hi"), netbios::kGood);
  EXPECT_NE(chat->WaitFor("received hi", milliseconds(5000)), "");
  chat->Send("type yo");
  // Typed characters come in packets of type 2, as many as were typed while one was out.
  std::string typed;
  for (int packets = 0; packets < 2 && typed.size() < 2; ++packets) {
    const std::string packet = Receive(lsn);
    ASSERT_TRUE(packet.starts_with('\x02')) << packet;
    typed += packet.substr(1);
  }
  EXPECT_EQ(typed, "yo");
  DosNcb hang_up = Block(netbios::kHangUp);
  hang_up.lsn = lsn;
  EXPECT_EQ(Submit(hang_up), netbios::kGood);
  EXPECT_NE(chat->WaitFor("ended", milliseconds(5000)), "");
}

TEST_F(DosNetbios, ACancelledListenEndsAndPostsAndItsBlockIsFreeAgain) {
  DosNcb listen = Block(netbios::kListen | kNoWait, "WS1", Tagged("NOBODY"));
  listen.post = kPostRoutine;
  ASSERT_EQ(Submit(listen), netbios::kGood);
  // A block that still runs is not taken again, and stays as it is.
  DosNcb twice = listen;
  EXPECT_EQ(Submit(twice), kNcbStillPending);
  EXPECT_EQ(twice.cmd_cplt, netbios::kReturnPending);
  EXPECT_EQ(twice.retcode, netbios::kGood);

  DosNcb cancel = Block(netbios::kCancel);
  cancel.buffer = FarPointer{kNcb, data_};
  EXPECT_EQ(Submit(cancel, kOtherNcb), netbios::kGood);
  // It ended before the CANCEL returned, and INT 5Ch itself posted it.
  EXPECT_EQ(ReadBlock().cmd_cplt, netbios::kCommandCancelled);
  EXPECT_EQ(ReadBlock().retcode, netbios::kCommandCancelled);
  ASSERT_EQ(posts_.size(), 1u);
  EXPECT_EQ(posts_[0].code, netbios::kCommandCancelled);
  EXPECT_EQ(posts_[0].inside, 0x5C);
  // Nothing runs to cancel now; the block may be given again.
  EXPECT_EQ(Submit(cancel, kOtherNcb), netbios::kCompletedWhileCancelling);
  listen = Block(netbios::kListen | kNoWait, "WS1", Tagged("NOBODY"));
  ASSERT_EQ(Submit(listen), netbios::kGood);
  EXPECT_EQ(Submit(cancel, kOtherNcb), netbios::kGood);
}

TEST_F(DosNetbios, AnswersAdapterStatusNamesAndRefusals) {
  // The adapter status of another machine: the standard reply, its frame counters at 20 and 24.
  std::vector<uint8_t> filler(64, 0xEE);
  ASSERT_TRUE(session_->memory().Put({kBuffer, data_}, filler));
  DosNcb status = Block(netbios::kAdapterStatus, {}, "WS2");
  status.buffer = FarPointer{kBuffer, data_};
  status.length = 60;
  const uint8_t code = Submit(status);
  EXPECT_TRUE(code == netbios::kGood || code == netbios::kMessageIncomplete) << int{code};
  EXPECT_EQ(status.length, 60);
  const std::optional<Bytes> reply = session_->memory().At({kBuffer, data_}, 64);
  ASSERT_TRUE(reply);
  Le32 sent;
  Le32 received;
  std::memcpy(&sent, reply->data() + 20, 4);
  std::memcpy(&received, reply->data() + 24, 4);
  EXPECT_NE(uint32_t{sent}, 0xEEEEEEEEu);
  EXPECT_NE(uint32_t{received}, 0xEEEEEEEEu);
  EXPECT_EQ((*reply)[60], 0xEE) << "no more than asked for";

  // A name of the session's own, which no other may take.
  const std::string name = Tagged("MINE");
  DosNcb add = Block(netbios::kAddName, name);
  EXPECT_EQ(Submit(add), netbios::kGood);
  EXPECT_NE(add.num, 0);
  DosNcb again = Block(netbios::kAddName, name);
  EXPECT_EQ(Submit(again), netbios::kDuplicateName);
  // A datagram to it reaches its pending receive, with the sender's name.
  DosNcb receive = Block(netbios::kReceiveDatagram | kNoWait);
  receive.num = add.num;
  receive.buffer = FarPointer{kBuffer + 0x100, data_};
  receive.length = 100;
  ASSERT_EQ(Submit(receive, kOtherNcb), netbios::kGood);
  PutBuffer("to myself");
  DosNcb datagram = Block(netbios::kSendDatagram, {}, name);
  datagram.num = add.num;
  datagram.buffer = FarPointer{kBuffer, data_};
  datagram.length = 9;
  EXPECT_EQ(Submit(datagram), netbios::kGood);
  ASSERT_TRUE(WaitWith(0x28, kOtherNcb));
  receive = ReadBlock(kOtherNcb);
  EXPECT_EQ(receive.cmd_cplt, netbios::kGood);
  EXPECT_EQ(receive.length, 9);
  EXPECT_EQ(std::string(TrimRight({receive.callname, 16}, " ")), name);
  const std::optional<Bytes> got = session_->memory().At({kBuffer + 0x100, data_}, 9);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->data()), 9), "to myself");
  DosNcb remove = Block(netbios::kDeleteName, name);
  EXPECT_EQ(Submit(remove), netbios::kGood);

  // The probe for NetBIOS; a buffer that leaves the memory.
  DosNcb probe = Block(netbios::kInvalidCommand);
  EXPECT_EQ(Submit(probe), netbios::kIllegalCommand);
  DosNcb outside = Block(netbios::kAdapterStatus, {}, "*");
  outside.buffer = FarPointer{0xFFF0, 0xFFFF};
  outside.length = 60;
  EXPECT_EQ(Submit(outside), netbios::kIllegalBufferLength);
}

}  // namespace
}  // namespace qm::dos
