#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The sound device of the voice card's tests: ALSA's file device, through an ALSA configuration
// of the test's own. The pcm "qmtest" writes what is played, as a WAV file, to played.wav and
// reads what is recorded from heard.raw (silence once that ends); no pcm is called "nosound".
namespace qm::dos::testing {

constexpr const char* kTestSound = "qmtest";
constexpr const char* kNoSound = "nosound";

struct WaveFile {
  bool valid = false;
  uint16_t channels = 0, bits = 0;
  uint32_t rate = 0;
  std::vector<uint8_t> data;
};

class SoundFiles {
 public:
  SoundFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmvoice.XXXXXX").string();
    directory_ = ::mkdtemp(pattern.data()) ? pattern : "";
    SetHeard({});
    const std::string config = directory_ + "/asound.conf";
    std::ofstream(config) << "pcm." << kTestSound << " {\n"
                          << "  type asym\n"
                          << "  playback.pcm { type file slave.pcm { type null } file \""
                          << played_path() << "\" format \"wav\" }\n"
                          << "  capture.pcm { type file slave.pcm { type null } file \"/dev/null\""
                          << " infile \"" << directory_ << "/heard.raw\" format \"raw\" }\n"
                          << "}\n";
    // Each test's configuration has a path of its own, so that ALSA reads it afresh.
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  ~SoundFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  SoundFiles(const SoundFiles&) = delete;
  SoundFiles& operator=(const SoundFiles&) = delete;

  const std::string& directory() const { return directory_; }
  std::string played_path() const { return directory_ + "/played.wav"; }

  // What a recording hears; set before the card's first recording.
  void SetHeard(const std::vector<uint8_t>& samples) const {
    std::ofstream out(directory_ + "/heard.raw", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size()));
  }

  // What was played: complete once the card let the device go.
  WaveFile Played() const {
    WaveFile wave;
    std::ifstream in(played_path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto word = [&](size_t at) {
      return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
    };
    const auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
    if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return wave;
    wave.channels = static_cast<uint16_t>(word(22));
    wave.rate = dword(24);
    wave.bits = static_cast<uint16_t>(word(34));
    const uint32_t length = dword(40);
    if (44 + size_t{length} > bytes.size()) return wave;
    wave.data.assign(bytes.begin() + 44, bytes.begin() + 44 + length);
    wave.valid = true;
    return wave;
  }

 private:
  std::string directory_;
};

}  // namespace qm::dos::testing
