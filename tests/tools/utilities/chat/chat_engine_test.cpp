// The chat engine between two machines on loopback: this test program is a program of WS1 and
// runs one engine itself; the other end is QMTCHAT on WS2.
#include "tools/utilities/chat/engine/chat_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os2/machine.h"
#include "platform/os2/memory.h"
#include "platform/os2/queues.h"
#include "tests/support/machine_rig.h"
#include "tests/tools/utilities/chat/line_process.h"
#include "tools/utilities/chat/engine/instances.h"

namespace qm::chat {
namespace {

using std::chrono::milliseconds;
using testing::LineProcess;

class Recorder : public ChatWindow {
 public:
  void Connected(std::string_view peer) override {
    events.push_back("connected " + std::string(peer));
  }
  void Ended(bool notice) override { events.push_back(notice ? "ended 1" : "ended 0"); }
  void Received(std::string_view characters) override {
    received += characters;
    packets.emplace_back(characters);
  }
  void Report(const ChatReport& report) override { reports.push_back(report); }
  void CloseWindow() override { events.emplace_back("close"); }
  void Wake() override { woken = true; }

  std::vector<std::string> events;
  std::string received;
  std::vector<std::string> packets;
  std::vector<ChatReport> reports;
  std::atomic<bool> woken = false;
};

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

class ChatEngineTest : public ::testing::Test {
 protected:
  static Machines& machines() {
    static auto* held = new Machines;  // removed at exit
    return *held;
  }
  void SetUp() override {
    ASSERT_EQ(machines().failure, "");
    os2::SetMachineDirectory(machines().ws1.directory());
    engine_ = std::make_unique<ChatEngine>(window_);
    ASSERT_TRUE(engine_->Start());
    ASSERT_EQ(engine_->state(), ChatState::kWaiting);
    ASSERT_EQ(engine_->own_name(), "WS1");
  }

  std::unique_ptr<LineProcess> Peer(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv = {test::BinDirectory() + "/qmesh", "-m",
                                     machines().ws2.directory(), "run", "QMTCHAT"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto peer = std::make_unique<LineProcess>(argv, std::vector<std::string>{});
    EXPECT_TRUE(peer->running());
    return peer;
  }

  // Ticks every `interval`, or sooner when a command woke the engine, until `done` holds; the
  // number of ticks taken, or -1 after `limit` ticks.
  int TickUntil(const std::function<bool()>& done, int limit,
                milliseconds interval = milliseconds(50)) {
    for (int ticks = 0; ticks < limit; ++ticks) {
      if (done()) return ticks;
      for (auto slept = milliseconds(0); slept < interval && !window_.woken;
           slept += milliseconds(5)) {
        std::this_thread::sleep_for(milliseconds(5));
      }
      window_.woken = false;
      engine_->Tick();
    }
    return done() ? limit : -1;
  }
  void TickOnce() {
    EXPECT_EQ(TickUntil([] { return false; }, 1), -1);
  }
  bool Saw(const std::string& event) const {
    return std::find(window_.events.begin(), window_.events.end(), event) != window_.events.end();
  }

  // Calls WS2, where an engine answers.
  void Connect(LineProcess& peer) {
    ASSERT_NE(peer.WaitFor("started", milliseconds(10000)), "");
    engine_->Call("WS2");
    ASSERT_EQ(engine_->state(), ChatState::kCalling);
    ASSERT_GE(TickUntil([&] { return engine_->state() == ChatState::kConnected; }, 400), 0);
    EXPECT_TRUE(Saw("connected WS2"));
    EXPECT_NE(peer.WaitFor("connected WS1", milliseconds(5000)), "");
  }

  // What the peer received, joined, once it has `count` characters.
  static std::string PeerReceived(LineProcess& peer, size_t count,
                                  std::vector<size_t>* sizes = nullptr) {
    std::string all;
    while (all.size() < count) {
      const std::string line = peer.WaitFor("received ", milliseconds(5000));
      if (line.empty()) break;
      const std::string text = line.substr(9);
      if (sizes != nullptr) sizes->push_back(text.size());
      all += text;
    }
    return all;
  }

  Recorder window_;
  std::unique_ptr<ChatEngine> engine_;
};

TEST_F(ChatEngineTest, TwoMachinesChatBothWaysHangUpAndListenAgain) {
  auto peer = Peer();
  Connect(*peer);

  // Characters both ways, with a backspace, a new line and a clear.
  for (char c : std::string("hi")) engine_->SendCharacter(c);
  engine_->SendCharacter(kChatBackspace);
  engine_->SendCharacter(kChatNewLine);
  engine_->SendCharacter(kChatClear);
  std::string sent;
  while (sent.size() < std::string("hi\\8\\13\\12").size()) {
    TickOnce();
    const std::string line = peer->WaitFor("received ", milliseconds(2000));
    ASSERT_NE(line, "") << sent;
    sent += line.substr(9);
  }
  EXPECT_EQ(sent, "hi\\8\\13\\12");

  peer->Send("type hello");
  peer->Send("key 8");
  ASSERT_GE(TickUntil([&] { return window_.received.size() >= 6; }, 100), 0);
  EXPECT_EQ(window_.received, "hello\b");

  // The peer hangs up: this end says so and listens again, and a call from the peer reaches it.
  peer->Send("hangup");
  ASSERT_GE(TickUntil([&] { return engine_->state() == ChatState::kWaiting; }, 100), 0);
  EXPECT_TRUE(Saw("ended 1"));
  window_.events.clear();
  ASSERT_NE(peer->WaitFor("ended 1", milliseconds(5000)), "");
  peer->Send("call WS1");
  ASSERT_GE(TickUntil([&] { return engine_->state() == ChatState::kConnected; }, 400), 0);
  EXPECT_TRUE(Saw("connected WS2"));
  ASSERT_NE(peer->WaitFor("connected WS1", milliseconds(5000)), "");
  engine_->SendCharacter('!');
  EXPECT_EQ(PeerReceived(*peer, 1), "!");

  // This end hangs up: the peer sees the end and listens again.
  engine_->HangUp();
  EXPECT_EQ(engine_->state(), ChatState::kWaiting);
  EXPECT_TRUE(Saw("ended 1"));
  EXPECT_NE(peer->WaitFor("ended 1", milliseconds(5000)), "");
  peer->Send("state");
  EXPECT_EQ(peer->WaitFor("state ", milliseconds(5000)), "state 0");
}

TEST_F(ChatEngineTest, PasteGoesInPacketsOf511AndTypingWaitsBehindIt) {
  auto peer = Peer();
  Connect(*peer);
  const std::string paste(1300, 'p');
  engine_->SendText(paste);
  for (char c : std::string("after")) engine_->SendCharacter(c);
  std::vector<size_t> sizes;
  std::string got;
  while (got.size() < paste.size() + 5) {
    TickOnce();
    const std::string line = peer->WaitFor("received ", milliseconds(2000));
    ASSERT_NE(line, "") << got.size();
    sizes.push_back(line.size() - 9);
    got += line.substr(9);
  }
  EXPECT_EQ(got, paste + "after");
  EXPECT_GE(sizes.size(), 3u);
  for (size_t size : sizes) EXPECT_LE(size, kChatCharactersMax);
  EXPECT_TRUE(window_.reports.empty());

  // And the other way: the peer's paste arrives whole.
  peer->Send("paste 1200 q");
  ASSERT_GE(TickUntil([&] { return window_.received.size() >= 1200; }, 200), 0);
  EXPECT_EQ(window_.received, std::string(1200, 'q'));
  for (const std::string& packet : window_.packets) EXPECT_LE(packet.size(), kChatCharactersMax);
}

TEST_F(ChatEngineTest, PacketsWithoutCharactersAreDropped) {
  auto peer = Peer({"odd"});
  ASSERT_NE(peer->WaitFor("listening", milliseconds(10000)), "");
  engine_->Call("WS2");
  ASSERT_GE(TickUntil([&] { return engine_->state() == ChatState::kConnected; }, 400), 0);
  ASSERT_NE(peer->WaitFor("sent", milliseconds(5000)), "");
  ASSERT_GE(TickUntil([&] { return window_.received.size() >= 2; }, 100), 0);
  EXPECT_EQ(window_.received, "ok");
  EXPECT_EQ(engine_->state(), ChatState::kConnected);
  EXPECT_TRUE(window_.reports.empty());
}

TEST_F(ChatEngineTest, SilentPeerIsGivenUpAfterTwentyTicks) {
  auto peer = Peer({"silent"});
  ASSERT_NE(peer->WaitFor("listening", milliseconds(10000)), "");
  engine_->Call("WS2");
  ASSERT_GE(TickUntil([&] { return engine_->state() == ChatState::kGreeting; }, 400), 0);
  EXPECT_NE(peer->WaitFor("listened WS1", milliseconds(5000)), "");
  // The greeting is sent at once; the answer that never comes is waited for 20 ticks, while the
  // engine goes on ticking.
  const int ticks =
      TickUntil([&] { return engine_->state() != ChatState::kGreeting; }, 60, milliseconds(20));
  EXPECT_GE(ticks, 20);
  EXPECT_LE(ticks, 24);
  EXPECT_EQ(engine_->state(), ChatState::kWaiting);
  EXPECT_TRUE(Saw("ended 0"));
  EXPECT_FALSE(Saw("connected WS2"));
  EXPECT_TRUE(window_.reports.empty());
}

TEST_F(ChatEngineTest, CallerThatNeverGreetsIsDroppedSilently) {
  auto peer = Peer({"mute", "WS1"});
  ASSERT_GE(TickUntil([&] { return engine_->state() == ChatState::kAnswering; }, 400), 0);
  EXPECT_NE(peer->WaitFor("called", milliseconds(5000)), "");
  const int ticks =
      TickUntil([&] { return engine_->state() != ChatState::kAnswering; }, 60, milliseconds(20));
  EXPECT_GE(ticks, 20);
  EXPECT_LE(ticks, 24);
  EXPECT_EQ(engine_->state(), ChatState::kWaiting);
  EXPECT_TRUE(window_.events.empty());
  EXPECT_TRUE(window_.reports.empty());
}

TEST_F(ChatEngineTest, RefusedCallIsRetriedAndTheInvitationStillGoesOut) {
  // WS2 runs, but nothing listens there: each CALL is refused after a while and issued again.
  machines().ws2.Run({"QMTNOTES", "get", "1"});  // what arrived before
  engine_->Call("WS2");
  const int ticks = TickUntil([] { return false; }, 46, milliseconds(250));
  EXPECT_EQ(ticks, -1);
  EXPECT_EQ(engine_->state(), ChatState::kCalling);
  EXPECT_TRUE(window_.reports.empty());
  const test::Outcome notes = machines().ws2.Run({"QMTNOTES", "get", "1"});
  size_t invitations = 0;
  for (size_t at = 0; (at = notes.output.find(kInvitationText, at)) != std::string::npos;
       at += kInvitationText.size()) {
    ++invitations;
  }
  EXPECT_EQ(invitations, 2u) << notes.output;
  EXPECT_NE(notes.output.find("type 1 server [] to [WS2             ]"), std::string::npos)
      << notes.output;

  engine_->HangUp();
  EXPECT_EQ(engine_->state(), ChatState::kWaiting);
  EXPECT_TRUE(Saw("ended 1"));
}

TEST_F(ChatEngineTest, UnknownMachineIsReportedAndListeningGoesOn) {
  engine_->Call("NOBODYHERE");
  ASSERT_GE(TickUntil([&] { return !window_.reports.empty(); }, 200, milliseconds(100)), 0);
  EXPECT_EQ(window_.reports[0].id, kMsgNotFound);
  EXPECT_EQ(window_.reports[0].name, "NOBODYHERE");
  EXPECT_EQ(engine_->state(), ChatState::kWaiting);
  EXPECT_TRUE(Saw("ended 0"));

  // Still called by others.
  auto peer = Peer();
  ASSERT_NE(peer->WaitFor("started", milliseconds(10000)), "");
  peer->Send("call WS1");
  ASSERT_GE(TickUntil([&] { return engine_->state() == ChatState::kConnected; }, 400), 0);
}

// The table of running copies, as copies that start, end and die find it. Each object stands for
// one copy; the test's own queues stand for other copies' windows.
TEST_F(ChatEngineTest, CopiesBeyondTheTableRunUnlinked) {
  std::vector<std::unique_ptr<ChatInstances>> copies;
  copies.push_back(std::make_unique<ChatInstances>());
  ASSERT_TRUE(copies[0]->has_slot());
  EXPECT_EQ(copies[0]->copies(), 1u);

  // A copy that died without counting itself out leaves a slot that the next start frees.
  void* base = nullptr;
  ASSERT_EQ(
      os2::DosGetNamedSharedMem(&base, "\\SHAREMEM\\PMQMCHAT.TBL", os2::PAG_READ | os2::PAG_WRITE),
      NO_ERROR);
  auto* table = static_cast<InstanceTable*>(base);
  table->windows[kInstanceSlots - 1] = 0x7FFFFFF0;
  table->copies = table->copies + 1;
  copies.push_back(std::make_unique<ChatInstances>());
  EXPECT_EQ(copies[1]->copies(), 2u);
  EXPECT_EQ(table->windows[kInstanceSlots - 1], 0u);

  // Fill the table with live windows of other copies (queues of this test's).
  std::vector<os2::OwnedQueue> windows;
  const auto free_slot = [&] {
    return std::find_if(table->windows.begin(), table->windows.end(),
                        [](const Le32& window) { return window == 0; });
  };
  for (uint32_t handle = 0x7FFFFF00; free_slot() != table->windows.end(); ++handle) {
    char name[40];
    std::snprintf(name, sizeof name, "\\QUEUES\\PMQMCHAT\\%08X", handle);
    os2::HQUEUE queue = 0;
    ASSERT_EQ(os2::DosCreateQueue(&queue, os2::QUE_FIFO, name), NO_ERROR);
    windows.emplace_back(queue);
    *free_slot() = handle;
    table->copies = table->copies + 1;
  }
  // The 33rd copy runs, counted, but without a slot: it reaches nobody, and nobody reaches it.
  copies.push_back(std::make_unique<ChatInstances>());
  EXPECT_FALSE(copies.back()->has_slot());
  EXPECT_EQ(copies.back()->copies(), kInstanceSlots + 1);
  copies.back()->SendToOthers(kMsgLinkedChar, 'x');
  EXPECT_FALSE(copies[0]->Next().has_value());
  // The others reach each other.
  copies[1]->SendToOthers(kMsgLinkedChar, 'y');
  const std::optional<InstanceMessage> got = copies[0]->Next();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->message, kMsgLinkedChar);
  EXPECT_EQ(got->character, 'y');

  // Link All is one flag for all.
  copies[0]->SetLinkAll(true);
  EXPECT_TRUE(copies.back()->link_all());
  copies[0]->SetLinkAll(false);

  // Once a copy ends, the next one gets its slot.
  copies.erase(copies.begin());
  copies.push_back(std::make_unique<ChatInstances>());
  EXPECT_TRUE(copies.back()->has_slot());
  windows.clear();
  copies.clear();
  Ignore(os2::DosFreeMem(base));
}

}  // namespace
}  // namespace qm::chat
