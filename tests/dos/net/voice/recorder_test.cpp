// The "Voice Message Recorder" window in record and play mode, on the voice card's file device:
// its screens, its keys, and what it leaves in the voice file and plays.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dos/net/frame/net.h"
#include "dos/net/voice/voice.h"
#include "platform/dos/voice/voice_card.h"
#include "tests/dos/net/voice/voice_rig.h"
#include "tests/platform/dos/voice/sound_files.h"
#include "tests/platform/os2/temp_drive.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

using Step = test::NetRig::Step;
using testing::Ramp;

constexpr const char* kF1 = "\x1bOP";
constexpr const char* kF2 = "\x1bOQ";
constexpr const char* kDel = "\x1b[3~";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kEnd = "\x1b[F";
constexpr const char* kLeft = "\x1b[D";
constexpr const char* kRight = "\x1b[C";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kPgUp = "\x1b[5~";
constexpr const char* kPgDn = "\x1b[6~";

// The rows of the window as they read.
std::string Position(uint32_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "Position: %8u bytes", bytes);
  return text;
}
std::string Length(uint32_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "Length:   %8u bytes", bytes);
  return text;
}
// The bar with its marker at `cell`, as the screen shows it (UTF-8).
std::string Bar(int cell) {
  std::string bar;
  for (int i = 0; i < 33; ++i) bar += i == cell ? "\u2191" : "\u00b7";
  return bar;
}

// NET with the voice card in its session and a drive T: for voice files.
class RecorderRig {
 public:
  RecorderRig() {
    if (!net_rig.ok()) {
      ADD_FAILURE() << net_rig.error();
      return;
    }
    Result<std::unique_ptr<dos::VoiceCard>> installed =
        dos::VoiceCard::Install(net_rig.session(), dos::testing::kTestSound);
    EXPECT_TRUE(installed.ok());
    card = std::move(*installed);
  }
  ~RecorderRig() { card.reset(); }

  uint16_t File(const std::string& name, const std::vector<uint8_t>& bytes) {
    drive.Write(name, AsText(bytes));
    const DosResult<uint16_t> opened = net_rig.net().dos.Open(drive(name), 2);
    EXPECT_TRUE(opened.ok()) << opened.error;
    return opened.value;
  }
  std::vector<uint8_t> Contents(const std::string& name) const {
    const std::string text = drive.Read(name);
    return {text.begin(), text.end()};
  }
  dos::testing::WaveFile Played() {
    card.reset();
    return sound.Played();
  }

  dos::testing::SoundFiles sound;
  os2::TempDrive drive;
  test::NetRig net_rig;
  std::unique_ptr<dos::VoiceCard> card;
};

TEST(VoiceRecorderTest, RecordsIntoTheFileAndCompressionWaitsForAnEmptyMessage) {
  RecorderRig rig;
  ASSERT_TRUE(rig.card);
  const std::vector<uint8_t> heard = Ramp(200000, 60);
  rig.sound.SetHeard(heard);
  const uint16_t file = rig.File("MSG.VOC", {});
  uint16_t compression = 9;
  const test::NetRig::Outcome outcome = rig.net_rig.Run(
      [&](Net& net) { compression = RecordVoice(net, net.voice, file); },
      {
          {"Voice Message Recorder", ""},
          {"(PAUSED)", " "},
          {" 0:02", " "},  // two seconds in
          {"(PAUSED)", kF2},
          // Something is recorded: compression stays off. Del clears it, and then F2 is taken.
          {"Compression: OFF", kDel},
          {Position(0), kF2},
          {"Compression: ON", ""},
          {Length(958807), " "},
          {" 0:04", "\r"},
      });
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  EXPECT_EQ(compression, 1);
  ASSERT_EQ(rig.net_rig.net().dos.Close(file), kNoDosError);
  // The header of a compressed message, and the data recorded since Del.
  const std::vector<uint8_t> contents = rig.Contents("MSG.VOC");
  ASSERT_GT(contents.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(contents.begin(), contents.begin() + 8),
            std::vector<uint8_t>({0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ((contents.size() - 8) % 32, 0u);
}

TEST(VoiceRecorderTest, EscLeavesAnEmptyFile) {
  RecorderRig rig;
  ASSERT_TRUE(rig.card);
  rig.sound.SetHeard(Ramp(100000));
  const uint16_t file = rig.File("MSG.VOC", {});
  const test::NetRig::Outcome outcome = rig.net_rig.Run(
      [&](Net& net) { RecordVoice(net, net.voice, file); }, {{"(PAUSED)", " "}, {" 0:02", "\x1b"}});
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  ASSERT_EQ(rig.net_rig.net().dos.Close(file), kNoDosError);
  EXPECT_TRUE(rig.Contents("MSG.VOC").empty());
}

TEST(VoiceRecorderTest, ARecordingPlaysBackAsItWasHeard) {
  RecorderRig rig;
  ASSERT_TRUE(rig.card);
  const std::vector<uint8_t> heard = Ramp(100000, 9);
  rig.sound.SetHeard(heard);
  const uint16_t file = rig.File("MSG.VOC", {});
  const test::NetRig::Outcome recorded =
      rig.net_rig.Run([&](Net& net) { RecordVoice(net, net.voice, file); },
                      {{"(PAUSED)", " "}, {" 0:02", " "}, {"(PAUSED)", "\r"}});
  ASSERT_TRUE(recorded.done) << recorded.failed << "\n" << recorded.screen;
  const std::vector<uint8_t> contents = rig.Contents("MSG.VOC");
  ASSERT_GT(contents.size(), 8u);
  const auto length = static_cast<uint32_t>(contents.size() - 8);
  EXPECT_EQ(std::vector<uint8_t>(contents.begin() + 8, contents.end()),
            std::vector<uint8_t>(heard.begin(), heard.begin() + length));

  const std::vector<Step> steps = {
      {"Mode: PLAY", ""}, {Length(length), ""}, {Position(length), ""},
      {Bar(32), ""},      {"(PAUSED)", ""},
  };
  const test::NetRig::Outcome played =
      rig.net_rig.Run([&](Net& net) { PlayVoice(net, net.voice, file); }, steps);
  ASSERT_TRUE(played.done) << played.failed << "\n" << played.screen;
  EXPECT_TRUE(played.returned);
  ASSERT_EQ(rig.net_rig.net().dos.Close(file), kNoDosError);
  EXPECT_EQ(rig.Played().data, std::vector<uint8_t>(heard.begin(), heard.begin() + length));
}

TEST(VoiceRecorderTest, PlayKeysMoveThePositionWithinTheMessage) {
  RecorderRig rig;
  ASSERT_TRUE(rig.card);
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> data = Ramp(80000);
  bytes.insert(bytes.end(), data.begin(), data.end());
  const uint16_t file = rig.File("LONG.VOC", bytes);
  const test::NetRig::Outcome outcome =
      rig.net_rig.Run([&](Net& net) { PlayVoice(net, net.voice, file); },
                      {
                          {Position(80000), kPgUp},   // played through at once: at the end, paused
                          {Position(70000), kRight},  // 10,000 before the end: to the end, paused
                          {Position(80000), kHome},
                          {Bar(0), kDown},           // a thirty-second
                          {Position(2500), kPgDn},   // an eighth
                          {Position(12500), kLeft},  // 16,384 back, but not before the start
                          {Position(0), kEnd},
                          {Bar(32), kF1},
                          {"The recorder records", ""},  // its help, over the window
                      });
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  ASSERT_EQ(rig.net_rig.net().dos.Close(file), kNoDosError);
  EXPECT_EQ(rig.Played().data, data);
}

TEST(VoiceRecorderTest, ShortFilesPlayWholeGranulesAndAnEmptyOneKeepsTheMarkerAtTheStart) {
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t length;
    int marker;
  } cases[] = {
      {Ramp(100, 5), 96, 32},  // no header: the data from the start, cut to 32-byte steps
      {Ramp(20, 5), 0, 0},     // under 32 bytes: nothing to play, no division by zero
  };
  for (const auto& c : cases) {
    RecorderRig rig;
    ASSERT_TRUE(rig.card);
    const uint16_t file = rig.File("SHORT.VOC", c.bytes);
    const test::NetRig::Outcome outcome = rig.net_rig.Run(
        [&](Net& net) { PlayVoice(net, net.voice, file); },
        {{Length(c.length), ""}, {Position(c.length), ""}, {Bar(c.marker), ""}, {"(PAUSED)", ""}});
    ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
    ASSERT_EQ(rig.net_rig.net().dos.Close(file), kNoDosError);
    EXPECT_EQ(rig.Played().data, std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + c.length));
  }
}

}  // namespace
}  // namespace qm::net
