// Finding the voice driver, and the double-buffered transfers between voice files and it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dos/net/voice/voice.h"
#include "tests/dos/net/voice/voice_rig.h"

namespace qm::net {
namespace {

using testing::Ramp;
using testing::VoiceRig;

// Steps the stream until it finishes (or ten seconds pass), looking at the keyboard between
// steps as the recorder does: the driver brings its requests up to date there.
void Drive(VoiceRig& rig, VoiceStream& stream) {
  // When the time runs out the loop just ends without a failure, so callers check the state or the
  // position afterwards.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!stream.Step() && std::chrono::steady_clock::now() < deadline) {
    // Function 01h of INT 16h asks whether a key is waiting and does not take it.
    Registers look;
    look.set_ah(0x01);
    rig.dos->Int(0x16, look);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Takes base, length and compression from the file's own layout and leaves the position to the
// caller, who may change it before the first Step. The file stays open.
VoiceStream PlayStream(VoiceRig& rig, uint16_t file) {
  const DosResult<VoiceFile> layout = ReadVoiceFile(*rig.dos, file);
  EXPECT_TRUE(layout.ok());
  VoiceStream stream(*rig.dos, *rig.driver, *rig.driver->StreamMemory(), file, false);
  stream.base = layout.value.base;
  stream.length = layout.value.length;
  stream.compression = layout.value.compression;
  return stream;
}

TEST(VoiceDriverTest, IsFoundOnceAndAnswersStatusFourWhileAbsent) {
  {
    // This rig is gone before the next one is made, so the two sessions never exist together.
    VoiceRig rig;
    EXPECT_TRUE(rig.driver->present());
    EXPECT_TRUE(rig.driver->can_play());
    EXPECT_TRUE(rig.driver->can_record());
    EXPECT_EQ(rig.driver->capabilities() & voice::kCanChat, voice::kCanChat);
  }
  VoiceRig rig(dos::testing::kNoSound);
  EXPECT_FALSE(rig.driver->present());
  EXPECT_FALSE(rig.driver->can_play());
  EXPECT_FALSE(rig.driver->can_record());
  // The driver is given a far pointer, so the request must lie in DOS memory. It is read back
  // after the call because the status is written into that block.
  const FarPointer block = rig.dos->scratch().at;
  VoiceRequest request;
  request.command = voice::kPlay;
  request.count = 100;
  ASSERT_TRUE(rig.dos->memory().Write(block, request));
  rig.driver->Call(block);
  ASSERT_TRUE(rig.dos->memory().Read(block, &request));
  EXPECT_EQ(request.status, voice::kNoDriver);
}

TEST(VoiceStreamTest, AFileWithoutHeaderPlaysWholeGranulesFromItsStart) {
  VoiceRig rig;
  // 100 bytes hold three whole granules of 32, so 96 are played and the last four are left out.
  // The ramp begins 7, 10, 13, which is no header, so the data starts at 0.
  const std::vector<uint8_t> bytes = Ramp(100, 7);
  const uint16_t file = rig.File("RAW.VOC", bytes);
  VoiceStream stream = PlayStream(rig, file);
  EXPECT_EQ(stream.base, 0u);
  EXPECT_EQ(stream.length, 96u);
  EXPECT_EQ(stream.compression, 0);
  Drive(rig, stream);
  EXPECT_EQ(stream.state(), VoiceStream::State::kFinished);
  EXPECT_EQ(stream.position, 96u);
  EXPECT_FALSE(stream.Stop());  // a finished stream becomes idle
  EXPECT_EQ(stream.state(), VoiceStream::State::kIdle);
  // Played takes the card away, so it comes after the last use of the stream.
  const dos::testing::WaveFile played = rig.Played();
  EXPECT_EQ(played.data, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 96));
}

TEST(VoiceStreamTest, ALongCompressedFilePlaysThroughBothHalvesInTurn) {
  VoiceRig rig;
  // Header {0, 0, 1, 0} and 40,010 bytes: requests of 16 KB halves and the rest.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 1, 0, 0, 0};
  // 40,010 bytes are 1250 granules and ten bytes over, hence the length of 40,000.
  const std::vector<uint8_t> data = Ramp(40010);
  bytes.insert(bytes.end(), data.begin(), data.end());
  const uint16_t file = rig.File("LONG.VOC", bytes);
  VoiceStream stream = PlayStream(rig, file);
  EXPECT_EQ(stream.base, 8u);
  EXPECT_EQ(stream.length, 40000u);
  EXPECT_EQ(stream.compression, 1);
  // From a position inside the data, rounded down to its granule.
  stream.position = 7000 + 17;
  // 7017 is rounded down to 219 * 32 = 7008. That leaves 32,992 bytes: two halves of 16,384 and
  // 224 more.
  Drive(rig, stream);
  EXPECT_EQ(stream.position, 40000u);
  // The position counts from the start of the data, while this count includes the eight header
  // bytes in front of it.
  EXPECT_EQ(stream.transferred, 8u + 40000u);
  const dos::testing::WaveFile played = rig.Played();
  // Each compressed byte is two samples.
  EXPECT_EQ(played.data.size(), 2u * (40000 - 7008));
}

TEST(VoiceStreamTest, RecordingFillsTheFileUpToItsLimit) {
  VoiceRig rig;
  // More sound than the limit of 40,000 set below, so it is the limit that ends the recording.
  const std::vector<uint8_t> heard = Ramp(50000, 40);
  rig.sound.SetHeard(heard);
  const uint16_t file = rig.File("NEW.VOC", {});
  // The header goes in first and base is then set to 8, so the recorded data lands behind it.
  ASSERT_EQ(WriteVoiceHeader(*rig.dos, file, 0), kNoDosError);
  VoiceStream stream(*rig.dos, *rig.driver, *rig.driver->StreamMemory(), file, true);
  stream.base = 8;
  stream.length = 40000;
  Drive(rig, stream);
  EXPECT_EQ(stream.state(), VoiceStream::State::kFinished);
  EXPECT_EQ(stream.position, 40000u);
  EXPECT_FALSE(stream.Stop());
  // Closed before the contents are compared, so that the comparison sees the finished file.
  ASSERT_EQ(rig.dos->Close(file), kNoDosError);
  std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0};
  expected.insert(expected.end(), heard.begin(), heard.begin() + 40000);
  EXPECT_EQ(rig.Contents("NEW.VOC"), expected);
}

TEST(VoiceStreamTest, AFailedReadOrWriteFinishesTheStream) {
  VoiceRig rig;
  rig.drive.Write("DATA.VOC", std::string(5000, 'x'));
  // Opened for writing only, the file cannot be read; for reading only, not written.
  const DosResult<uint16_t> write_only = rig.dos->Open(rig.drive("DATA.VOC"), 1);
  ASSERT_TRUE(write_only.ok());
  VoiceStream play(*rig.dos, *rig.driver, *rig.driver->StreamMemory(), write_only.value, false);
  // The layout is set by hand, as a file open only for writing cannot be asked for it. 4992 is 156
  // granules, the most that fit in 5000 bytes.
  play.length = 4992;
  // The first Step already has to read, so the failure shows at once and the position stays at 0.
  EXPECT_TRUE(play.Step());
  EXPECT_EQ(play.state(), VoiceStream::State::kFinished);
  EXPECT_EQ(play.position, 0u);

  const DosResult<uint16_t> read_only = rig.dos->Open(rig.drive("DATA.VOC"), 0);
  ASSERT_TRUE(read_only.ok());
  VoiceStream record(*rig.dos, *rig.driver, *rig.driver->StreamMemory(), read_only.value, true);
  record.base = 8;
  record.length = 20000;
  // Sound has to arrive before there is anything to write, so this failure may take several steps
  // to appear.
  Drive(rig, record);
  EXPECT_EQ(record.state(), VoiceStream::State::kFinished);
  // Sound that never reached the file does not move the position.
  EXPECT_EQ(record.position, 0u);
  EXPECT_FALSE(record.Stop());
  EXPECT_EQ(rig.drive.Read("DATA.VOC"), std::string(5000, 'x'));
}

}  // namespace
}  // namespace qm::net
