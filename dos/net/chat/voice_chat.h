#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "dos/net/chat/netbios.h"
#include "dos/net/system/dos.h"

// Talking over the chat's session: two recordings take turns, each waiting for the voice to
// rise above the threshold before it records 2048 bytes, which then go to the peer as one voice
// packet; the peer's voice packets play through a ring of three requests behind a cushion of
// silence. The driver ends the recordings in its own interrupts, where their completion
// routines send the packets; a packet whose send block is still busy is held (with its
// recording) until the main loop finds the block free again.
namespace qm::net {

class VoiceDriver;

constexpr uint16_t kVoiceChunk = 2048;
constexpr uint8_t kVoiceThresholdMax = 127;
// The DOS memory that a VoiceChat takes.
uint32_t VoiceChatMemorySize();

class VoiceChat {
 public:
  VoiceChat(Dos& dos, VoiceDriver& driver, DosBlock memory);
  ~VoiceChat();
  VoiceChat(const VoiceChat&) = delete;
  VoiceChat& operator=(const VoiceChat&) = delete;

  bool enabled() const { return enabled_; }
  uint16_t compression() const { return compression_; }
  uint8_t threshold() const { return threshold_; }

  // Starts both recordings; what they hear goes out on session `lsn`.
  void Enable(uint8_t lsn);
  // Cancels the recordings; a packet held for sending is dropped.
  void Disable();
  // The compression of the recordings issued from now on.
  void ToggleCompression() { compression_ ^= 1; }
  // The new threshold; listening starts again with it at the next recording.
  void SetThreshold(uint8_t threshold);

  // Tells the peer that voice is on or off (sent as soon as the block is free).
  void SendControl(uint8_t lsn, bool on);
  // Sends what waited for a free block.
  void Service();
  // The session has gone: voice off, every send cancelled.
  void EndSession();

  // A received packet's sound for the speaker; dropped when its slot of the ring still plays.
  void Play(Bytes sound, uint16_t compression);
  // Cancels the cushion and the playing requests.
  void StopPlayback();

 private:
  void Record(int which);
  void Recorded(int which);
  void SendRecorded(int which);
  FarPointer Request(int index) const;
  uint8_t Status(int index) const;
  void Cancel(int index);

  Dos& dos_;
  VoiceDriver& driver_;
  DosBlock memory_;
  std::array<NetbiosBlock, 2> sends_;
  NetbiosBlock control_, cancel_;
  bool enabled_ = false;
  bool switching_off_ = false;  // the recordings' ends are not sent meanwhile
  std::array<bool, 2> held_{};  // a recorded packet waits for its send block
  bool control_due_ = false;
  bool control_on_ = false;
  uint8_t lsn_ = 0;
  uint16_t compression_ = 0;
  uint8_t threshold_ = 10;
  int next_play_ = 0;
};

}  // namespace qm::net
