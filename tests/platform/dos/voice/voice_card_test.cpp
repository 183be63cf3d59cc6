// The voice card's resident driver on ALSA's file device: how a DOS program finds it, what
// playing and recording leave in the files, voice activation, cancelling, bad requests, and
// its absence without a sound device.

#include "platform/dos/voice/voice_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/dos/voice/adpcm.h"
#include "tests/platform/dos/voice/sound_files.h"

namespace qm::dos {
namespace {

using testing::kNoSound;
using testing::kTestSound;
using testing::SoundFiles;

constexpr FarPointer kRequestAt{0x0000, 0x3000};
constexpr FarPointer kSecondAt{0x0040, 0x3000};
constexpr FarPointer kBufferAt{0x0000, 0x4000};
constexpr FarPointer kCompletionAt{0x0000, 0x3800};

// A DOS session with the card (when it installs), driven as a program drives it.
class VoiceRig {
 public:
  explicit VoiceRig(const std::string& device) {
    Result<std::unique_ptr<Session>> made = Session::Create(false);
    EXPECT_TRUE(made.ok());
    session = std::move(*made);
    Result<std::unique_ptr<VoiceCard>> installed = VoiceCard::Install(*session, device);
    EXPECT_TRUE(installed.ok());
    card = std::move(*installed);
    session->InstallCode(kCompletionAt, [this](Session&, Registers& r) {
      completed.push_back(FarPointer{r.bx, r.es});
      completed_inside_interrupt.push_back(inside_);
    });
  }
  ~VoiceRig() { card.reset(); }

  // INT 2Fh installation checks of ids C0h..FFh, as a program looks for the driver.
  std::optional<FarPointer> Find() {
    for (unsigned id = 0xC0; id <= 0xFF; ++id) {
      Registers r;
      r.ax = static_cast<uint16_t>(id << 8);
      Interrupt(0x2F, r);
      const FarPointer entry{r.bx, r.cx};
      if (r.al() == 0 || entry.null()) continue;
      const std::optional<Bytes> mark =
          session->memory().At({uint16_t(entry.offset - 4), entry.segment}, 4);
      if (mark && AsText(*mark) == "VPID") return entry;
    }
    return std::nullopt;
  }

  void Interrupt(uint8_t number, Registers& r) {
    inside_ = true;
    session->Interrupt(number, r);
    inside_ = false;
  }

  VoiceRequest Request(uint8_t command, uint16_t count, uint16_t compression = 0,
                       FarPointer buffer = kBufferAt) {
    VoiceRequest request;
    request.command = command;
    request.buffer = buffer;
    request.count = count;
    request.completion = kCompletionAt;
    request.compression = compression;
    return request;
  }
  // Far-calls the entry point with ES:BX at the block.
  void Send(const VoiceRequest& request, FarPointer at = kRequestAt) {
    ASSERT_TRUE(session->memory().Write(at, request));
    Registers r;
    r.es = at.segment;
    r.bx = at.offset;
    inside_ = true;
    ASSERT_EQ(session->Call(card->entry_point(), r), NO_ERROR);
    inside_ = false;
  }
  VoiceRequest Block(FarPointer at = kRequestAt) {
    VoiceRequest request;
    EXPECT_TRUE(session->memory().Read(at, &request));
    return request;
  }
  // Polls through INT 2Fh (a call for another id) until the block's status leaves 0xFF.
  VoiceRequest Wait(FarPointer at = kRequestAt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Block(at).status == kVoiceRunning && std::chrono::steady_clock::now() < deadline) {
      Registers r;
      r.ax = 0x1200;
      Interrupt(0x2F, r);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Block(at);
  }
  // Polls for a while and reports whether the block is still running.
  bool StillRunningAfter(std::chrono::milliseconds time, FarPointer at = kRequestAt) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      Registers r;
      r.ax = 0x1200;
      Interrupt(0x2F, r);
      if (Block(at).status != kVoiceRunning) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void Put(const std::vector<uint8_t>& bytes, FarPointer at = kBufferAt) {
    ASSERT_TRUE(session->memory().Put(at, bytes));
  }
  std::vector<uint8_t> Get(uint32_t count, FarPointer at = kBufferAt) {
    const std::optional<Bytes> bytes = session->memory().At(at, count);
    return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
  }

  std::unique_ptr<Session> session;
  std::unique_ptr<VoiceCard> card;
  std::vector<FarPointer> completed;
  std::vector<bool> completed_inside_interrupt;

 private:
  bool inside_ = false;
};

std::vector<uint8_t> Ramp(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

std::vector<uint8_t> Tone(size_t count, int amplitude) {
  std::vector<uint8_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<uint8_t>(128 + std::lround(amplitude * std::sin(double(i) * 0.3)));
  }
  return samples;
}

TEST(VoiceCard, IsFoundThroughTheMultiplexInterruptAndDescribesItself) {
  SoundFiles files;
  VoiceRig rig(kTestSound);
  ASSERT_TRUE(rig.card);
  const std::optional<FarPointer> entry = rig.Find();
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, rig.card->entry_point());
  EXPECT_GE(rig.card->multiplex_id(), 0xC0);

  rig.Send(rig.Request(kVoiceQuery, 69));
  const VoiceRequest answered = rig.Block();
  EXPECT_EQ(answered.status, kVoiceDone);
  EXPECT_EQ(answered.done, 69);
  VoiceInformation information;
  ASSERT_TRUE(rig.session->memory().Read(kBufferAt, &information));
  EXPECT_EQ(information.capabilities, kVoiceCanPlay | kVoiceCanRecord | kVoiceCanChat);
  EXPECT_EQ(information.rate, 7990);
  EXPECT_EQ(information.compressed_bytes_per_second, 3995);
  EXPECT_EQ(information.device.view(), kTestSound);
  // Even an immediate request ends through its completion routine, inside the call.
  ASSERT_EQ(rig.completed.size(), 1u);
  EXPECT_EQ(rig.completed[0], kRequestAt);
}

TEST(VoiceCard, IsAbsentWithoutASoundDevice) {
  SoundFiles files;
  VoiceRig rig(kNoSound);
  EXPECT_FALSE(rig.card);
  EXPECT_FALSE(rig.Find());
  // The driver's line on a machine without sound does not stop its sessions either.
  VoiceCardDriver driver(kNoSound);
  EXPECT_EQ(driver.CreateSession(*rig.session), NO_ERROR);
}

TEST(VoiceCard, PlayedBuffersLandInTheDeviceInOrderAtTheVoiceRate) {
  SoundFiles files;
  std::vector<uint8_t> first = Ramp(3000), second(1000, 0x20);
  {
    VoiceRig rig(kTestSound);
    ASSERT_TRUE(rig.card);
    rig.Put(first);
    rig.Put(second, {0, 0x5000});
    rig.Send(rig.Request(kVoicePlay, 3000));
    rig.Send(rig.Request(kVoicePlay, 1000, 0, {0, 0x5000}), kSecondAt);
    EXPECT_EQ(rig.Wait().status, kVoiceDone);
    EXPECT_EQ(rig.Block().done, 3000);
    EXPECT_EQ(rig.Wait(kSecondAt).status, kVoiceDone);
    EXPECT_EQ(rig.Block(kSecondAt).done, 1000);
    ASSERT_EQ(rig.completed.size(), 2u);
    EXPECT_EQ(rig.completed[0], kRequestAt);
    EXPECT_EQ(rig.completed[1], kSecondAt);
    // Completion routines run on the program's thread, inside its calls, never elsewhere.
    EXPECT_EQ(rig.completed_inside_interrupt, std::vector<bool>({true, true}));
  }
  const testing::WaveFile played = files.Played();
  ASSERT_TRUE(played.valid);
  EXPECT_EQ(played.rate, 7990u);
  EXPECT_EQ(played.channels, 1);
  EXPECT_EQ(played.bits, 8);
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(played.data, both);
}

TEST(VoiceCard, RecordsWhatTheDeviceHearsAndCompressesToHalf) {
  SoundFiles files;
  const std::vector<uint8_t> heard = Tone(12000, 60);
  files.SetHeard(heard);
  std::vector<uint8_t> compressed;
  {
    VoiceRig rig(kTestSound);
    ASSERT_TRUE(rig.card);
    rig.Send(rig.Request(kVoiceRecord, 4000));
    const VoiceRequest recorded = rig.Wait();
    EXPECT_EQ(recorded.status, kVoiceDone);
    EXPECT_EQ(recorded.done, 4000);
    EXPECT_EQ(rig.Get(4000), std::vector<uint8_t>(heard.begin(), heard.begin() + 4000));

    // Two requests queued back to back hear the sound without a gap: the next 8,000 samples
    // as 4,000 compressed bytes.
    rig.Send(rig.Request(kVoiceRecord, 4000, 1));
    EXPECT_EQ(rig.Wait().status, kVoiceDone);
    compressed = rig.Get(4000);
    // Played back compressed, they come out as the samples (within the coding's error).
    rig.Send(rig.Request(kVoicePlay, 4000, 1));
    EXPECT_EQ(rig.Wait().status, kVoiceDone);
  }
  const testing::WaveFile played = files.Played();
  ASSERT_TRUE(played.valid);
  ASSERT_EQ(played.data.size(), 8000u);
  double error = 0;
  for (size_t i = 0; i < 8000; ++i) error += std::abs(int{played.data[i]} - int{heard[4000 + i]});
  EXPECT_LT(error / 8000, 4.0);
}

TEST(VoiceCard, ActivationEndsOnLoudInputOnlyAndTheRecordingStartsThere) {
  SoundFiles files;
  std::vector<uint8_t> heard = Tone(3000, 8);  // quiet
  const std::vector<uint8_t> loud = Tone(3000, 100);
  heard.insert(heard.end(), loud.begin(), loud.end());
  files.SetHeard(heard);
  VoiceRig rig(kTestSound);
  ASSERT_TRUE(rig.card);
  // Threshold 20 (count 235): the quiet part passes, the first loud sample ends it.
  rig.Send(rig.Request(kVoiceActivation, 255 - 20));
  rig.Send(rig.Request(kVoiceRecord, 500), kSecondAt);
  EXPECT_EQ(rig.Wait().status, kVoiceDone);
  EXPECT_EQ(rig.Wait(kSecondAt).status, kVoiceDone);
  const std::vector<uint8_t> recorded = rig.Get(500);
  size_t first_loud = 3000;
  while (std::abs(int{heard[first_loud]} - 128) <= 20) ++first_loud;
  EXPECT_EQ(recorded, std::vector<uint8_t>(heard.begin() + static_cast<long>(first_loud),
                                           heard.begin() + static_cast<long>(first_loud) + 500));
}

TEST(VoiceCard, ActivationWaitsThroughQuietInput) {
  SoundFiles files;
  files.SetHeard(Tone(20000, 20));  // never further than 20 from the middle
  VoiceRig rig(kTestSound);
  ASSERT_TRUE(rig.card);
  rig.Send(rig.Request(kVoiceActivation, 255 - 20));
  EXPECT_TRUE(rig.StillRunningAfter(std::chrono::milliseconds(150)));
  EXPECT_TRUE(rig.completed.empty());
}

TEST(VoiceCard, CancelEndsARunningAndAWaitingRequestWithTheirCompletions) {
  SoundFiles files;  // hears silence only
  VoiceRig rig(kTestSound);
  ASSERT_TRUE(rig.card);
  constexpr FarPointer kCancelAt{0x0080, 0x3000};
  rig.Send(rig.Request(kVoiceActivation, 255 - 20));
  rig.Send(rig.Request(kVoiceRecord, 1000), kSecondAt);  // waits behind it
  EXPECT_TRUE(rig.StillRunningAfter(std::chrono::milliseconds(50)));
  EXPECT_EQ(rig.Block(kSecondAt).status, kVoiceRunning);

  VoiceRequest cancel = rig.Request(kVoiceCancel, 0, 0, kSecondAt);
  cancel.completion = FarPointer{};
  rig.Send(cancel, kCancelAt);
  EXPECT_EQ(rig.Block(kCancelAt).status, kVoiceDone);
  EXPECT_EQ(rig.Block(kSecondAt).status, kVoiceCancelled);
  EXPECT_EQ(rig.Block(kSecondAt).done, 0);
  EXPECT_EQ(rig.completed, std::vector<FarPointer>({kSecondAt}));

  cancel.buffer = kRequestAt;
  rig.Send(cancel, kCancelAt);
  EXPECT_EQ(rig.Block().status, kVoiceCancelled);
  EXPECT_EQ(rig.completed, std::vector<FarPointer>({kSecondAt, kRequestAt}));
  // The device goes on serving what comes next.
  rig.Send(rig.Request(kVoiceRecord, 1000));
  EXPECT_EQ(rig.Wait().status, kVoiceDone);
  EXPECT_EQ(rig.Get(1000), std::vector<uint8_t>(1000, 0x80));
}

TEST(VoiceCard, RefusesWhatItCannotServe) {
  SoundFiles files;
  VoiceRig rig(kTestSound);
  ASSERT_TRUE(rig.card);
  struct Case {
    uint8_t command;
    uint16_t count;
    FarPointer buffer;
  } cases[] = {
      {0x55, 10, kBufferAt},                // no such command
      {kVoicePlay, 100, {0xFFF0, 0xFFFF}},  // a buffer that leaves the memory
      {kVoiceRecord, 100, {0xFFF0, 0xFFFF}},
      {kVoiceQuery, 69, {0xFFF0, 0xFFFF}},
  };
  for (const Case& c : cases) {
    rig.Send(rig.Request(c.command, c.count, 0, c.buffer));
    EXPECT_EQ(rig.Block().status, kVoiceBadRequest) << int{c.command};
  }
}

TEST(VoiceCompression, CodesHalveTheSizeAndFollowTheSignal) {
  const std::vector<uint8_t> samples = Tone(2000, 90);
  std::vector<uint8_t> codes(1000), back(2000);
  AdpcmCoder coder;
  coder.Compress(samples, codes);
  coder.Reset();
  coder.Expand(codes, back);
  double error = 0;
  for (size_t i = 0; i < samples.size(); ++i) error += std::abs(int{samples[i]} - int{back[i]});
  EXPECT_LT(error / 2000, 3.0);
  // Expanded from the middle, the missed start no longer shows after a few dozen samples.
  AdpcmCoder late;
  std::vector<uint8_t> tail(1000);
  late.Expand(Bytes(codes).subspan(500), tail);
  double late_error = 0;
  for (size_t i = 400; i < 1000; ++i) late_error += std::abs(int{samples[1000 + i]} - int{tail[i]});
  EXPECT_LT(late_error / 600, 3.0);
}

}  // namespace
}  // namespace qm::dos
