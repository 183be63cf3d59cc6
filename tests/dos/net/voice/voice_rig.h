#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/net/system/dos.h"
#include "dos/net/voice/voice.h"
#include "platform/dos/session.h"
#include "platform/dos/voice/voice_card.h"
#include "tests/platform/dos/voice/sound_files.h"
#include "tests/platform/os2/temp_drive.h"

// A DOS session with the voice card on ALSA's file device and a drive T: for voice files, as
// NET sees them.
namespace qm::net::testing {

class VoiceRig {
 public:
  explicit VoiceRig(const std::string& device = dos::testing::kTestSound) {
    Result<std::unique_ptr<dos::Session>> made = dos::Session::Create(false);
    EXPECT_TRUE(made.ok());
    session = std::move(*made);
    Result<std::unique_ptr<dos::VoiceCard>> installed = dos::VoiceCard::Install(*session, device);
    EXPECT_TRUE(installed.ok());
    card = std::move(*installed);
    dos = std::make_unique<Dos>(*session);
    driver = std::make_unique<VoiceDriver>(*dos);
  }
  ~VoiceRig() {
    // The card lets the device go, so that what was played is complete in its file.
    driver.reset();
    dos.reset();
    card.reset();
  }

  // A file of T: with `bytes`, opened for reading and writing.
  uint16_t File(const std::string& name, const std::vector<uint8_t>& bytes) {
    drive.Write(name, AsText(bytes));
    const DosResult<uint16_t> opened = dos->Open(drive(name), 2);
    EXPECT_TRUE(opened.ok()) << opened.error;
    return opened.value;
  }
  std::vector<uint8_t> Contents(const std::string& name) const {
    const std::string text = drive.Read(name);
    return {text.begin(), text.end()};
  }
  // The card as it stops: what it played is then in the sound file.
  dos::testing::WaveFile Played() {
    card.reset();
    return sound.Played();
  }

  dos::testing::SoundFiles sound;
  os2::TempDrive drive;
  std::unique_ptr<dos::Session> session;
  std::unique_ptr<dos::VoiceCard> card;
  std::unique_ptr<Dos> dos;
  std::unique_ptr<VoiceDriver> driver;
};

inline std::vector<uint8_t> Ramp(size_t count, uint8_t first = 1) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 3 + i / 251);
  return bytes;
}

}  // namespace qm::net::testing
