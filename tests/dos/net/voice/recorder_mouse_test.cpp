// The voice message recorder on a real terminal, worked with the mouse alone: the keys of its
// status line are clickable, and a click on the window's rows is no choice.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/dos/voice/sound_files.h"
#include "tests/support/machine_rig.h"
#include "tests/support/tmux_pane.h"

namespace qm::net {
namespace {

using namespace std::chrono_literals;
using test::ShellQuote;
using test::TmuxPane;

// Rows count from 0, so this is the last row of the 25-row pane that Recorder opens.
constexpr int kStatusRow = 24;

class RecorderMouse : public ::testing::Test {
 protected:
  // QMTVOICE on the test's sound files, with the voice file in the sound files' directory.
  std::unique_ptr<TmuxPane> Recorder(const std::string& mode) {
    // The variable stands before the program in the command, so ALSA reads the test's own
    // asound.conf in this one process only. The paths are quoted because the command is one string
    // for a shell.
    const std::string program = test::BinDirectory() + "/QMTVOICE";
    const std::string command =
        "ALSA_CONFIG_PATH=" + ShellQuote(sound_.directory() + "/asound.conf") + " " +
        ShellQuote(program) + " " + mode + " " + ShellQuote(file_) + " --pcm " +
        dos::testing::kTestSound;
    return std::make_unique<TmuxPane>(80, 25, command);
  }

  // A click on the status line's key `name`.
  static void ClickKey(const TmuxPane& pane, const std::string& name) {
    std::string screen = pane.Screen();
    // The search starts before the last character, so a newline that ends the screen text is
    // passed over: in "a\nb\n" it finds index 1, and the status line starts at 2.
    const size_t start = screen.rfind('\n', screen.size() - 2) + 1;
    const std::string status = screen.substr(start);
    // The dash belongs to the match, so "F1" cannot hit a label such as "F10-". The offset found
    // is used as the column, which needs one byte per cell in front of the key. A failed assertion
    // leaves only this helper, and the calling test goes on.
    const size_t at = status.find(name + "-");
    ASSERT_NE(at, std::string::npos) << name << " in " << status;
    pane.Click(static_cast<int>(at), kStatusRow);
  }

  // A file that cannot be opened gives an empty vector.
  std::vector<uint8_t> Contents() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Declared before file_, whose initializer asks it for the directory.
  dos::testing::SoundFiles sound_;
  const std::string file_ = sound_.directory() + "/HELLO.VOC";
};

TEST_F(RecorderMouse, RecordsPausesClearsAndSavesWithClicks) {
  sound_.SetHeard(std::vector<uint8_t>(40000, 0x90));
  std::unique_ptr<TmuxPane> pane = Recorder("record");
  START_TMUX_PANE(*pane, "Voice Message Recorder");
  ASSERT_TRUE(pane->WaitFor("(PAUSED)")) << pane->Screen();
  // Clicks on the panel's rows change nothing, not even twice on one row.
  for (int row : {6, 6, 10, 4}) pane->Click(30, row);
  // "(PAUSED)" is on the screen already, so waiting for it proves nothing by itself. The pause
  // gives a click that was wrongly taken time to show.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(pane->WaitFor("(PAUSED)")) << pane->Screen();
  EXPECT_NE(pane->Screen().find("Voice Message Recorder"), std::string::npos) << pane->Screen();

  ClickKey(*pane, "F2");
  ASSERT_TRUE(pane->WaitFor("Compression: ON")) << pane->Screen();
  ClickKey(*pane, "Space");
  ASSERT_TRUE(pane->WaitGone("(PAUSED)")) << pane->Screen();
  std::this_thread::sleep_for(1s);
  ClickKey(*pane, "Space");
  ASSERT_TRUE(pane->WaitFor("(PAUSED)")) << pane->Screen();
  // The number is padded to eight places, so this text matches a position of exactly 0 and not one
  // of 10.
  EXPECT_EQ(pane->Screen().find("Position:        0 bytes"), std::string::npos) << pane->Screen();
  // Compression stays as the recording began; Del clears, and then it may change.
  ClickKey(*pane, "F2");
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(pane->Screen().find("Compression: ON"), std::string::npos) << pane->Screen();
  // The wait for position 0 shows that Del has been handled before F2 is clicked; F2 is refused
  // while something is recorded.
  ClickKey(*pane, "Del");
  ASSERT_TRUE(pane->WaitFor("Position:        0 bytes")) << pane->Screen();
  ClickKey(*pane, "F2");
  ASSERT_TRUE(pane->WaitFor("Compression: OFF")) << pane->Screen();

  ClickKey(*pane, "F1");
  ASSERT_TRUE(pane->WaitFor("records a spoken message")) << pane->Screen();
  pane->Keys("Escape");
  ASSERT_TRUE(pane->WaitGone("records a spoken message")) << pane->Screen();

  ClickKey(*pane, "Space");
  ASSERT_TRUE(pane->WaitGone("(PAUSED)")) << pane->Screen();
  std::this_thread::sleep_for(700ms);
  // Enter is clicked while the recording still runs, so saving must also work without a pause
  // first.
  ClickKey(*pane, "Enter");
  ASSERT_TRUE(pane->WaitFor("ended")) << pane->Screen();
  const std::vector<uint8_t> saved = Contents();
  // Eight bytes of header and more than 1000 of sound.
  ASSERT_GT(saved.size(), 8u + 1000u);
  // The fifth byte holds the compression. It is 0 here because F2 switched compression off again
  // after Del.
  EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 8),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  pane->ExpectRestored();
}

TEST_F(RecorderMouse, PlaysPausesRewindsAndLeavesWithClicks) {
  {
    std::vector<uint8_t> message(8, 0);
    message.resize(8 + 7990 * 6, 0x70);  // six seconds
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program opens it.
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(message.data()),
               static_cast<std::streamsize>(message.size()));
  }
  std::unique_ptr<TmuxPane> pane = Recorder("play");
  START_TMUX_PANE(*pane, "Message Position:");
  // Playing starts without a click. The wait lets the position leave 0, so that Home has something
  // to rewind.
  std::this_thread::sleep_for(1s);
  ClickKey(*pane, "Space");
  ASSERT_TRUE(pane->WaitFor("(PAUSED)")) << pane->Screen();
  EXPECT_EQ(pane->Screen().find("Position:        0 bytes"), std::string::npos) << pane->Screen();
  ClickKey(*pane, "Home");
  ASSERT_TRUE(pane->WaitFor("Position:        0 bytes")) << pane->Screen();
  EXPECT_NE(pane->Screen().find("(PAUSED)"), std::string::npos) << pane->Screen();
  ClickKey(*pane, "Esc");
  ASSERT_TRUE(pane->WaitFor("ended")) << pane->Screen();
  pane->ExpectRestored();
}

}  // namespace
}  // namespace qm::net
