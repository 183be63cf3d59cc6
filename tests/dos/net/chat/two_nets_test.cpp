// Two NETs on two workstations chat with each other: this process is NET on WS1, and NET on WS2
// runs as a user starts it, `qmesh run NET CHAT` in a real terminal. Both have a voice card on
// ALSA's file device, so that they can also talk: what one hears arrives at the other and is
// played there. The desktop chat on WS2 greets without voice, which leaves voice unavailable.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dos/net/frame/functions.h"
#include "platform/os2/machine.h"
#include "tests/platform/dos/voice/sound_files.h"
#include "tests/support/net_rig.h"
#include "tests/support/tmux_pane.h"
#include "tests/system/network_rig.h"
#include "tests/tools/utilities/chat/line_process.h"

namespace qm::net {
namespace {

using namespace std::chrono_literals;
using dos::testing::SoundFiles;
using test::NetRig;
using test::TmuxPane;

constexpr uint16_t kInsKey = 0x5200, kDelKey = 0x5300, kF2Key = 0x3C00, kF3Key = 0x3D00;
constexpr uint16_t kCtrlDKey = 0x2004;

std::unique_ptr<test::Network> network;
std::string failure;

class TwoNets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network = std::make_unique<test::Network>(test::Network::Options{.workstations = 2});
    failure = network->failure();
    if (!failure.empty()) return;
    for (size_t index = 0; index < 2; ++index) {
      test::TestMachine& workstation = network->workstation(index);
      workstation.Down();
      workstation.AddConfigLines(
          std::string("DEVICE=VDMRDIR.SYS\nDEVICE=VDMNET.SYS\nDEVICE=QMVOICE.SYS ") +
          dos::testing::kTestSound + "\nRUN=QMDAEMON\n");
      const test::Outcome up = workstation.Up();
      if (up.exit_code != 0) {
        failure = up.output + workstation.Log();
        return;
      }
    }
    ::setenv("QMESH_MACHINE", network->workstation(0).directory().c_str(), 1);
    os2::SetMachineDirectory(network->workstation(0).directory());
  }
  static void TearDownTestSuite() { network.reset(); }

  void SetUp() override { ASSERT_EQ(failure, "") << "the network did not start"; }

  // NET's chat on WS2 in a terminal, with its own sound files; `peer_sound` must be made before
  // this process's own, whose configuration this process then reads.
  static std::unique_ptr<TmuxPane> PeerNet(const SoundFiles& peer_sound) {
    const std::string command =
        "ALSA_CONFIG_PATH=" + test::ShellQuote(peer_sound.directory() + "/asound.conf") + " " +
        test::ShellQuote(test::BinDirectory() + "/qmesh") + " -m " +
        test::ShellQuote(network->workstation(1).directory()) + " run NET CHAT; echo \"NET ended\"";
    return std::make_unique<TmuxPane>(80, 25, command);
  }
};

// The peer's thread: fails the test for a text that does not come.
#define PEER_WAITS(pane, text, limit)                                          \
  if (!(pane).WaitFor(text, limit)) {                                          \
    ADD_FAILURE() << "WS2 did not show " << (text) << "\n" << (pane).Screen(); \
    return;                                                                    \
  }

TEST_F(TwoNets, CallAnswerTypeBothWaysClearAndHangUp) {
  SoundFiles peer_sound;
  SoundFiles sound;
  std::unique_ptr<TmuxPane> pane = PeerNet(peer_sound);
  START_TMUX_PANE(*pane, "Local Machine: WS2");
  NetRig rig(NetRig::Options{.machine_drivers = true});
  ASSERT_TRUE(rig.ok()) << rig.error();

  std::thread peer([&] {
    PEER_WAITS(*pane, "Remote Machine: WS1", 15s);
    PEER_WAITS(*pane, "<< Connect >>", 5s);
    // WS1's backspace took the "o" away.
    PEER_WAITS(*pane, "hellp!", 10s);
    EXPECT_NE(pane->Screen().find("Voice Chat is disabled"), std::string::npos) << pane->Screen();
    pane->Keys("wavx");
    pane->Keys("BSpace");
    pane->Keys("es");
    PEER_WAITS(*pane, "F2-Enable Voice", 5s);
    // Home clears the own pane here and the copy on WS1.
    std::this_thread::sleep_for(1s);
    pane->Keys("Home");
    pane->Keys("bye");
    PEER_WAITS(*pane, "<< Disconnect >>", 15s);
    PEER_WAITS(*pane, "Unconnected...", 5s);
    PEER_WAITS(*pane, "Ins-Call", 5s);
    pane->Keys("Escape");
    PEER_WAITS(*pane, "NET ended", 10s);
  });
  const NetRig::Outcome seen = rig.RunMenuFunction(MenuFunction::kChat,
                                                   {{"Ins-Call", "", {kInsKey}},
                                                    {"Enter the Name", "ws2\r"},
                                                    {"Remote Machine: WS2", "hello\bp!"},
                                                    {"waves", ""},
                                                    {"bye", "", {kDelKey}},
                                                    {"<< Disconnect >>", ""}},
                                                   40s);
  peer.join();
  EXPECT_TRUE(seen.done) << seen.failed << "\n" << seen.screen;
  // The clear took "waves" and the connect notice away.
  EXPECT_EQ(seen.screen.find("waves"), std::string::npos) << seen.screen;
  EXPECT_EQ(seen.screen.find("<< Connect >>"), std::string::npos) << seen.screen;
  EXPECT_NE(seen.screen.find("Unconnected..."), std::string::npos) << seen.screen;
}

TEST_F(TwoNets, TalkWhatOneHearsIsPlayedOnTheOther) {
  SoundFiles peer_sound;
  SoundFiles sound;
  // WS1 first hears murmur below the threshold (10 from the middle), which is not sent, then
  // speech; WS2 speech at once.
  std::vector<uint8_t> murmur(3000);
  for (size_t i = 0; i < murmur.size(); ++i) murmur[i] = i % 2 == 0 ? 0x85 : 0x7B;
  std::vector<uint8_t> speech(8192);
  for (size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<uint8_t>(1 + i * 3 + i / 251);
  std::vector<uint8_t> said = murmur;
  said.insert(said.end(), speech.begin(), speech.end());
  const std::vector<uint8_t> answered(speech.rbegin(), speech.rend());
  sound.SetHeard(said);
  peer_sound.SetHeard(answered);
  std::unique_ptr<TmuxPane> pane = PeerNet(peer_sound);
  START_TMUX_PANE(*pane, "Local Machine: WS2");
  auto rig = std::make_unique<NetRig>(NetRig::Options{.machine_drivers = true});
  ASSERT_TRUE(rig->ok()) << rig->error();

  std::thread peer([&] {
    PEER_WAITS(*pane, "Voice Chat is disabled", 15s);
    PEER_WAITS(*pane, "F3-Threshold", 5s);
    // WS1 switched voice on, and so did this end.
    PEER_WAITS(*pane, "Voice Chat is enabled, Compression OFF", 10s);
    PEER_WAITS(*pane, "F2-Disable Voice", 5s);
    // Speech each way, then a word that lets WS1 go on.
    std::this_thread::sleep_for(3s);
    pane->Keys("spoken");
    PEER_WAITS(*pane, "Voice Chat is disabled", 10s);
    // Now this end switches voice on, and hangs up while it is on.
    pane->Keys("F2");
    PEER_WAITS(*pane, "F2-Disable Voice", 10s);
    std::this_thread::sleep_for(500ms);
    pane->Keys("DC");
    PEER_WAITS(*pane, "<< Disconnect >>", 15s);
    PEER_WAITS(*pane, "Ins-Call", 5s);
    EXPECT_EQ(pane->Screen().find("Voice Chat is"), std::string::npos) << pane->Screen();
    pane->Keys("Escape");
    PEER_WAITS(*pane, "NET ended", 10s);
  });
  constexpr uint16_t kDel = 0x5300;
  const NetRig::Outcome seen =
      rig->RunMenuFunction(MenuFunction::kChat,
                           {{"Ins-Call", "", {kInsKey}},
                            {"Enter the Name", "WS2\r"},
                            {"Voice Chat is disabled", "", {kF2Key}},
                            {"Voice Chat is enabled, Compression OFF", "", {kCtrlDKey}},
                            {"Voice Chat is enabled, Compression ON ", "", {kF3Key}},
                            // The same threshold again: listening starts afresh.
                            {"Enter a Voice Chat Threshold (0-127):", "", {kDel, kDel}},
                            {"Enter a Voice Chat Threshold (0-127):", "10\r"},
                            {"spoken", "", {kF2Key}},
                            {"Voice Chat is disabled", ""},
                            {"F2-Disable Voice", ""},
                            {"<< Disconnect >>", ""},
                            {"Ins-Call", ""}},
                           40s);
  peer.join();
  EXPECT_TRUE(seen.done) << seen.failed << "\n" << seen.screen;
  EXPECT_EQ(seen.screen.find("Voice Chat is"), std::string::npos) << seen.screen;
  rig.reset();  // the card lets the sound device go: what it played is complete
  pane.reset();

  const auto contains = [](const dos::testing::WaveFile& wave, const std::vector<uint8_t>& bytes,
                           size_t count) {
    return std::search(wave.data.begin(), wave.data.end(), bytes.begin(),
                       bytes.begin() + static_cast<ptrdiff_t>(count)) != wave.data.end();
  };
  const dos::testing::WaveFile here = sound.Played(), there = peer_sound.Played();
  ASSERT_TRUE(here.valid && there.valid);
  EXPECT_TRUE(contains(there, speech, 2048)) << "WS2 played " << there.data.size() << " bytes";
  EXPECT_FALSE(contains(there, murmur, 64)) << "the murmur went out";
  EXPECT_TRUE(contains(here, answered, 2048)) << "WS1 played " << here.data.size() << " bytes";
}

TEST_F(TwoNets, TheDesktopChatGreetsWithoutVoiceSoVoiceIsNotAvailable) {
  SoundFiles sound;
  const std::vector<std::string> argv = {test::BinDirectory() + "/qmesh", "-m",
                                         network->workstation(1).directory(), "run", "QMTCHAT"};
  chat::testing::LineProcess peer(argv, {});
  ASSERT_NE(peer.WaitFor("started", 10000ms), "");
  NetRig rig(NetRig::Options{.machine_drivers = true});
  ASSERT_TRUE(rig.ok()) << rig.error();
  const NetRig::Outcome seen = rig.RunMenuFunction(MenuFunction::kChat,
                                                   {{"Ins-Call", "", {kInsKey}},
                                                    {"Enter the Name", "WS2\r"},
                                                    {"Remote Machine: WS2", "", {kF2Key}},
                                                    {"Voice Chat is NOT available", "x"},
                                                    {"Local Machine: WS1", ""}},
                                                   20s);
  EXPECT_TRUE(seen.done) << seen.failed << "\n" << seen.screen;
  // F2 did nothing, and neither F2 nor F3 is offered.
  EXPECT_NE(seen.screen.find("Voice Chat is NOT available"), std::string::npos) << seen.screen;
  EXPECT_EQ(seen.screen.find("F2-"), std::string::npos) << seen.screen;
  EXPECT_EQ(seen.screen.find("F3-"), std::string::npos) << seen.screen;
  EXPECT_NE(peer.WaitFor("received x", 5000ms), "");
}

}  // namespace
}  // namespace qm::net
