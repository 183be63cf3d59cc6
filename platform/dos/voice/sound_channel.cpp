#include "platform/dos/voice/sound_channel.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/dos/voice.h"
#include "platform/dos/voice/adpcm.h"

namespace qm::dos {
namespace {

// Samples handed to the device at a time: 32 ms, so that a cancel waits no longer.
constexpr size_t kChunk = 256;
constexpr unsigned kLatencyMicroseconds = 250000;
constexpr uint8_t kSilence = 0x80;

// ALSA reports its troubles on standard error, which is the program's screen: they are read
// from the return codes instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}
void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(Quiet); });
}

snd_pcm_stream_t StreamOf(bool capture) {
  return capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

}  // namespace

class SoundChannel::Device {
 public:
  static std::unique_ptr<Device> Open(const std::string& name, bool capture) {
    SilenceAlsa();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), StreamOf(capture), 0) < 0) return nullptr;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kVoiceRate, 1,
                           kLatencyMicroseconds) < 0) {
      snd_pcm_close(pcm);
      return nullptr;
    }
    return std::unique_ptr<Device>(new Device(pcm));
  }
  ~Device() { snd_pcm_close(pcm_); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool Write(Bytes samples) {
    while (!samples.empty()) {
      const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data(), samples.size());
      if (written < 0) {
        // An underrun between two requests is the usual case: start again.
        if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return false;
        continue;
      }
      samples = samples.subspan(static_cast<size_t>(written));
    }
    return true;
  }

  bool Read(MutableBytes samples) {
    // A device that has no more to give (the end of a file device's input) leaves silence.
    std::fill(samples.begin(), samples.end(), kSilence);
    while (!samples.empty()) {
      const snd_pcm_sframes_t read = snd_pcm_readi(pcm_, samples.data(), samples.size());
      if (read < 0) {
        if (snd_pcm_recover(pcm_, static_cast<int>(read), 1) < 0) return false;
        continue;
      }
      samples = samples.subspan(static_cast<size_t>(read));
    }
    return true;
  }

  // Stops at once, forgetting what the device holds, and makes it ready for more.
  void Drop() {
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
  }
  void Drain() { snd_pcm_drain(pcm_); }

 private:
  explicit Device(snd_pcm_t* pcm) : pcm_(pcm) {}
  snd_pcm_t* pcm_;
};

bool SoundChannel::Opens(const std::string& device, bool capture) {
  SilenceAlsa();
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device.c_str(), StreamOf(capture), SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(pcm);
  return true;
}

SoundChannel::SoundChannel(std::string device, bool capture)
    : device_name_(std::move(device)), capture_(capture) {}

SoundChannel::~SoundChannel() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const std::shared_ptr<VoiceTransfer>& transfer : queue_) {
      if (!transfer->ended) Finish(*transfer, kVoiceCancelled);
    }
    queue_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SoundChannel::Submit(std::shared_ptr<VoiceTransfer> transfer) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(transfer));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
}

void SoundChannel::Cancel(const std::shared_ptr<VoiceTransfer>& transfer) {
  {
    const std::lock_guard lock(mutex_);
    if (transfer->ended) return;
    Finish(*transfer, kVoiceCancelled);
    if (!transfer->started) {
      std::erase(queue_, transfer);
      return;
    }
    // The thread lets it go at its next chunk; nothing behind it: silence now.
    if (queue_.size() <= 1) flush_ = true;
  }
  changed_.notify_all();
}

SoundChannel::Progress SoundChannel::Look(const VoiceTransfer& transfer) {
  const std::lock_guard lock(mutex_);
  return {transfer.done, transfer.status, transfer.ended};
}

void SoundChannel::set_release_delay(std::chrono::milliseconds delay) {
  const std::lock_guard lock(mutex_);
  release_delay_ = delay;
}

void SoundChannel::Finish(VoiceTransfer& transfer, uint8_t status) {
  transfer.status = status;
  transfer.ended = true;
}

bool SoundChannel::Abandoned(const VoiceTransfer& transfer) {
  const std::lock_guard lock(mutex_);
  return transfer.ended;
}

void SoundChannel::Run() {
  std::unique_lock lock(mutex_);
  const auto wanted = [this] { return !queue_.empty() || stopping_ || flush_; };
  for (;;) {
    if (flush_) {
      flush_ = false;
      if (device_ && queue_.empty()) {
        lock.unlock();
        device_->Drop();
        spill_.clear();
        lock.lock();
      }
      continue;
    }
    if (queue_.empty()) {
      if (stopping_) break;
      if (!device_) {
        changed_.wait(lock, wanted);
      } else if (!changed_.wait_for(lock, release_delay_, wanted)) {
        // Idle for long enough: the device is let go for other programs.
        lock.unlock();
        if (!capture_) device_->Drain();
        device_.reset();
        lock.lock();
      }
      continue;
    }
    const std::shared_ptr<VoiceTransfer> transfer = queue_.front();
    transfer->started = true;
    lock.unlock();

    if (!device_) device_ = Device::Open(device_name_, capture_);
    bool working = device_ != nullptr;
    if (working) {
      switch (transfer->kind) {
        case VoiceTransfer::Kind::kPlay:
          working = Play(*transfer);
          break;
        case VoiceTransfer::Kind::kRecord:
          working = Record(*transfer);
          break;
        case VoiceTransfer::Kind::kActivation:
          working = Listen(*transfer);
          break;
      }
    }
    if (!working) device_.reset();  // opened afresh for the next request

    lock.lock();
    if (!working && !transfer->ended) Finish(*transfer, kVoiceDeviceError);
    if (!queue_.empty() && queue_.front() == transfer) queue_.pop_front();
    // Capture stops while nothing asks for it, so that the next request hears the present.
    if (capture_ && device_ && queue_.empty()) {
      lock.unlock();
      device_->Drop();
      spill_.clear();
      lock.lock();
    }
  }
}

bool SoundChannel::Play(VoiceTransfer& transfer) {
  std::vector<uint8_t> expanded;
  Bytes samples = transfer.data;
  size_t per_byte = 1;
  if (transfer.compressed) {
    expanded.resize(transfer.data.size() * 2);
    AdpcmCoder coder;
    coder.Expand(transfer.data, expanded);
    samples = expanded;
    per_byte = 2;
  }
  for (size_t offset = 0; offset < samples.size();) {
    const size_t chunk = std::min(kChunk, samples.size() - offset);
    if (!device_->Write(samples.subspan(offset, chunk))) return false;
    offset += chunk;
    const std::lock_guard lock(mutex_);
    if (transfer.ended) return true;
    transfer.done = static_cast<uint32_t>(offset / per_byte);
  }
  const std::lock_guard lock(mutex_);
  if (!transfer.ended) Finish(transfer, kVoiceDone);
  return true;
}

bool SoundChannel::Record(VoiceTransfer& transfer) {
  AdpcmCoder coder;
  const size_t per_byte = transfer.compressed ? 2 : 1;
  const size_t wanted = transfer.data.size() * per_byte;
  std::vector<uint8_t> samples;
  for (size_t got = 0; got < wanted;) {
    const size_t chunk = std::min(kChunk, wanted - got);
    if (!Capture(samples, chunk)) return false;
    // Bytes at and above `done` are the thread's until it moves `done` past them.
    const MutableBytes into = MutableBytes(transfer.data).subspan(got / per_byte, chunk / per_byte);
    if (transfer.compressed) {
      coder.Compress(samples, into);
    } else {
      std::copy(samples.begin(), samples.end(), into.begin());
    }
    got += chunk;
    const std::lock_guard lock(mutex_);
    if (transfer.ended) return true;
    transfer.done = static_cast<uint32_t>(got / per_byte);
  }
  const std::lock_guard lock(mutex_);
  if (!transfer.ended) Finish(transfer, kVoiceDone);
  return true;
}

bool SoundChannel::Listen(VoiceTransfer& transfer) {
  std::vector<uint8_t> samples;
  for (;;) {
    if (!Capture(samples, kChunk)) return false;
    const auto loud = std::find_if(samples.begin(), samples.end(), [&](uint8_t sample) {
      return std::abs(int{sample} - 128) > transfer.threshold;
    });
    if (loud != samples.end()) {
      spill_.assign(loud, samples.end());
      const std::lock_guard lock(mutex_);
      if (!transfer.ended) Finish(transfer, kVoiceDone);
      return true;
    }
    if (Abandoned(transfer)) return true;
  }
}

bool SoundChannel::Capture(std::vector<uint8_t>& samples, size_t count) {
  samples.resize(count);
  const size_t from_spill = std::min(count, spill_.size());
  std::copy_n(spill_.begin(), from_spill, samples.begin());
  spill_.erase(spill_.begin(), spill_.begin() + static_cast<std::ptrdiff_t>(from_spill));
  if (from_spill == count) return true;
  return device_->Read(MutableBytes(samples).subspan(from_spill));
}

}  // namespace qm::dos
