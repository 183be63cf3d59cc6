#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"

// One direction of the machine's sound device (an ALSA pcm) with a thread of its own that works
// through the voice card's requests in the order they came: playing the samples that a request
// brought, or capturing into a buffer of the request's own. The thread never touches DOS
// memory; the card copies in and out on the session's thread.
namespace qm::dos {

struct VoiceTransfer {
  enum class Kind : uint8_t { kPlay, kRecord, kActivation };
  Kind kind = Kind::kPlay;
  bool compressed = false;
  uint8_t threshold = 0;  // activation: the distance from the middle to rise above
  // Playing: the request's bytes, sent as they stand or expanded. Recording: the request's
  // bytes as captured so far, sized to its count; bytes below `done` no longer change.
  std::vector<uint8_t> data;

  // Guarded by the channel.
  uint32_t done = 0;  // bytes of `data` that went through
  uint8_t status = 0xFF;
  bool started = false;
  bool ended = false;
};

class SoundChannel {
 public:
  // True when `device` opens for the direction: the card offers only what opens.
  static bool Opens(const std::string& device, bool capture);

  SoundChannel(std::string device, bool capture);
  ~SoundChannel();
  SoundChannel(const SoundChannel&) = delete;
  SoundChannel& operator=(const SoundChannel&) = delete;

  void Submit(std::shared_ptr<VoiceTransfer> transfer);
  // Ends a transfer as cancelled with what went through so far: one that waits is taken out,
  // one that runs is let go where it stands (a playback that leaves nothing behind stops the
  // sound at once).
  void Cancel(const std::shared_ptr<VoiceTransfer>& transfer);

  struct Progress {
    uint32_t done = 0;
    uint8_t status = 0xFF;
    bool ended = false;
  };
  Progress Look(const VoiceTransfer& transfer);

  // How long the device stays open once nothing waits.
  void set_release_delay(std::chrono::milliseconds delay);

 private:
  class Device;
  void Run();
  // Plays or captures one transfer; false when the device failed.
  bool Play(VoiceTransfer& transfer);
  bool Record(VoiceTransfer& transfer);
  bool Listen(VoiceTransfer& transfer);
  // Samples for a capture: what a listen left over first, then the device's. Fills `samples`
  // whole; false when the device failed.
  bool Capture(std::vector<uint8_t>& samples, size_t count);
  // Under the lock: true when the transfer was cancelled meanwhile.
  bool Abandoned(const VoiceTransfer& transfer);
  void Finish(VoiceTransfer& transfer, uint8_t status);

  const std::string device_name_;
  const bool capture_;
  std::unique_ptr<Device> device_;  // the thread's alone
  std::vector<uint8_t> spill_;      // captured beyond a listen's trigger; the thread's alone

  std::mutex mutex_;  // guards what follows and the transfers' shared fields
  std::condition_variable changed_;
  std::deque<std::shared_ptr<VoiceTransfer>> queue_;
  bool stopping_ = false;
  bool flush_ = false;  // a cancel left the queue empty: stop the sound now
  std::chrono::milliseconds release_delay_{2000};
  std::thread thread_;
};

}  // namespace qm::dos
