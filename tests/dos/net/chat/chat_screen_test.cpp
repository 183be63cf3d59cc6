// The chat screen against the desktop chat engine of another workstation and against itself,
// driven by keys, with the panes read back from the screen.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/net/frame/functions.h"
#include "tests/support/net_network.h"
#include "tests/support/net_rig.h"
#include "tests/system/network_rig.h"
#include "tests/tools/utilities/chat/line_process.h"

namespace qm::net {
namespace {

using chat::testing::LineProcess;
using std::chrono::milliseconds;
using namespace std::chrono_literals;
using test::NetRig;

constexpr uint16_t kInsKey = 0x5200, kDelKey = 0x5300;
constexpr int kRemoteFirstRow = 15;  // the remote pane's first text row

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The rows of the remote pane, as the last screen showed them.
std::string RemotePane(const NetRig::Outcome& seen) {
  const std::vector<std::string> lines = Lines(seen.screen);
  std::string pane;
  for (int row = kRemoteFirstRow; row < kRemoteFirstRow + 6 && row < int(lines.size()); ++row) {
    pane += lines[static_cast<size_t>(row)] + "\n";
  }
  return pane;
}

// NET's workstation gives DOS sessions the network; the other one runs the desktop chat.
[[maybe_unused]] const test::NetNetwork* const kNetwork =
    test::NetNetwork::Register({.workstations = 2});

class ChatScreen : public test::NetNetworkTest {
 protected:
  std::unique_ptr<LineProcess> Peer() {
    const std::vector<std::string> argv = {test::BinDirectory() + "/qmesh", "-m",
                                           network().workstation(1).directory(), "run", "QMTCHAT"};
    auto peer = std::make_unique<LineProcess>(argv, std::vector<std::string>{});
    EXPECT_TRUE(peer->running());
    EXPECT_NE(peer->WaitFor("started", milliseconds(10000)), "");
    return peer;
  }

  // The characters that the peer received, joined, once `count` have come.
  static std::string Received(LineProcess& peer, size_t count) {
    std::string text;
    while (text.size() < count) {
      const std::string line = peer.WaitFor("received ", milliseconds(5000));
      if (line.empty()) break;
      text += line.substr(9);
    }
    return text;
  }
};

TEST_F(ChatScreen, CallsTheDesktopChatAndTheyTypeEditAndHangUp) {
  std::unique_ptr<LineProcess> peer = Peer();
  ASSERT_TRUE(peer->running());
  std::string peer_saw;
  std::thread other([&] {
    if (peer->WaitFor("connected WS1", milliseconds(10000)).empty()) return;
    peer_saw = Received(*peer, 6);  // "hi", backspace as \8, "o!"
    peer->Send("type yo|u");
    peer->Send("key 8");
    peer->Send("type !");
  });
  const NetRig::Outcome seen =
      rig_->RunMenuFunction(MenuFunction::kChat,
                            {{"Ins-Call", "", {kInsKey}},
                             {"Enter the Name of the Computer You Want to Call:", "ws2\r"},
                             {"Remote Machine: WS2", "hi\bo!"},
                             {"yo|!", ""}},
                            20s);
  other.join();
  EXPECT_TRUE(seen.done) << seen.failed << "\n" << seen.screen;
  EXPECT_EQ(peer_saw, "hi\\8o!");
  // The peer's "|" is a glyph, not a colour switch; its backspace took the "u" away.
  EXPECT_NE(RemotePane(seen).find("<< Connect >>"), std::string::npos) << seen.screen;
  EXPECT_NE(RemotePane(seen).find("yo|!"), std::string::npos) << seen.screen;
  // Leaving hangs up, which the peer sees.
  EXPECT_TRUE(seen.returned);
  EXPECT_NE(peer->WaitFor("ended", milliseconds(5000)), "");
}

TEST_F(ChatScreen, AnswersTheDesktopChatAndSeesItHangUp) {
  std::unique_ptr<LineProcess> peer = Peer();
  ASSERT_TRUE(peer->running());
  std::thread other([&] {
    peer->Send("call WS1");
    if (peer->WaitFor("connected WS1", milliseconds(10000)).empty()) return;
    peer->Send("type hello");
    peer->Send("key 12");
    peer->Send("type again");
    std::this_thread::sleep_for(milliseconds(500));
    peer->Send("hangup");
  });
  const NetRig::Outcome seen = rig_->RunMenuFunction(
      MenuFunction::kChat, {{"Remote Machine: WS2", ""}, {"<< Disconnect >>", ""}}, 20s);
  other.join();
  EXPECT_TRUE(seen.done) << seen.failed << "\n" << seen.screen;
  // The clear took "hello" and the connect notice away.
  const std::string pane = RemotePane(seen);
  EXPECT_EQ(pane.find("hello"), std::string::npos) << seen.screen;
  EXPECT_NE(pane.find("again"), std::string::npos) << seen.screen;
  EXPECT_NE(seen.screen.find("Unconnected..."), std::string::npos) << seen.screen;
  EXPECT_NE(seen.screen.find("Ins-Call"), std::string::npos) << seen.screen;
}

TEST_F(ChatScreen, CallingTheOwnNameChatsWithItselfAndDelHangsUp) {
  const NetRig::Outcome seen = rig_->RunMenuFunction(
      MenuFunction::kChat,
      {{"Ins-Call", "", {kInsKey}},
       {"Enter the Name", "WS1\r"},
       // The first character goes at once and the rest wait for it:
       // Del only once all four came round, below the connect notice
       // of the remote pane.
       {"Remote Machine: WS1", "loop"},
       {"<< Connect >>" + std::string(63, ' ') + "\u2551  \n\u2551loop", "", {kDelKey}},
       {"<< Disconnect >>", ""}},
      20s);
  EXPECT_TRUE(seen.done) << seen.failed << "\n" << seen.screen;
  const std::string pane = RemotePane(seen);
  EXPECT_NE(pane.find("loop"), std::string::npos) << seen.screen;
  // Listening again after the hang-up: a second loop-back connects as well.
  const NetRig::Outcome again = rig_->RunMenuFunction(
      MenuFunction::kChat,
      {{"Ins-Call", "", {kInsKey}}, {"Enter the Name", "WS1\r"}, {"Remote Machine: WS1", ""}}, 20s);
  EXPECT_TRUE(again.done) << again.failed << "\n" << again.screen;
}

TEST_F(ChatScreen, AnUnknownNameIsReportedAndTheScreenListensOn) {
  const NetRig::Outcome seen = rig_->RunMenuFunction(MenuFunction::kChat,
                                                     {{"Ins-Call", "", {kInsKey}},
                                                      {"Enter the Name", "NOBODY\r"},
                                                      {"Name not found on network", "\x1b"},
                                                      {"Unconnected...", ""}},
                                                     30s);
  EXPECT_TRUE(seen.done) << seen.failed << "\n" << seen.screen;
}

}  // namespace
}  // namespace qm::net
