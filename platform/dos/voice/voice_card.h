#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/dos/memory.h"
#include "platform/dos/registers.h"
#include "platform/dos/session.h"
#include "platform/dos/virtual_driver.h"
#include "platform/dos/voice.h"
#include "platform/dos/voice/sound_channel.h"

// QMVOICE, the voice card's resident driver in a DOS session (see platform/dos/voice.h for what
// programs see of it). It stands in the session's memory as a resident program would: its
// handlers of INT 2Fh, INT 16h and INT 28h, the "VPID" mark and its entry point. Requests run
// on the sound device's threads; their status bytes, bytes done and captured data reach DOS
// memory, and completion routines are called, only on the session's thread, inside one of the
// driver's interrupts or its entry point: never in the middle of the program's own code.
namespace qm::dos {

// The line "DEVICE=QMVOICE.SYS [pcm]": the ALSA pcm that the card plays and records on.
constexpr const char* kDefaultSoundDevice = "default";

class VoiceCard {
 public:
  // Puts the card into `session` when `device` opens for playing or recording; nothing (and no
  // failure) when it opens for neither: the session then has no voice driver.
  static Result<std::unique_ptr<VoiceCard>> Install(Session& session, const std::string& device);
  // Takes the driver out of the session's vectors (where nothing hooked over it) and cancels
  // what runs.
  ~VoiceCard();
  VoiceCard(const VoiceCard&) = delete;
  VoiceCard& operator=(const VoiceCard&) = delete;

  uint8_t multiplex_id() const { return id_; }
  uint8_t capabilities() const { return capabilities_; }
  FarPointer entry_point() const;

 private:
  struct Running {
    FarPointer request;
    FarPointer buffer;
    FarPointer completion;
    std::shared_ptr<VoiceTransfer> transfer;
    SoundChannel* channel = nullptr;
    uint32_t copied = 0;  // of a capture: bytes already in DOS memory
  };

  VoiceCard(Session& session, std::string device, uint8_t capabilities, FarPointer image);
  Status Hook();

  void Multiplex(Registers& registers);
  void Keyboard(Registers& registers);
  void Idle(Registers& registers);
  void Entry(Registers& registers);
  // Passes a call on to the vector that the driver saved at `saved`.
  void PassOn(size_t saved, Registers& registers);

  void Serve(FarPointer request_at, VoiceRequest& request);
  // Brings the running requests' blocks up to date and calls the completion routines of those
  // that ended.
  void Pump();
  void Update(Running& running, const SoundChannel::Progress& progress);
  void End(FarPointer request, FarPointer completion, uint8_t status, uint16_t done);
  void CallCompletions();
  SoundChannel& ChannelFor(bool capture);

  Session& session_;
  const std::string device_;
  const uint8_t capabilities_;
  const FarPointer image_;
  uint8_t id_ = 0;
  std::unique_ptr<SoundChannel> player_, recorder_;
  std::vector<Running> running_;
  struct Completion {
    FarPointer request, routine;
  };
  std::deque<Completion> completions_;
  bool calling_ = false;           // inside a completion routine
  uint16_t release_delay_ = 2000;  // milliseconds
};

// The virtual driver: one card in each DOS session of the process.
class VoiceCardDriver {
 public:
  explicit VoiceCardDriver(std::string device) : device_(std::move(device)) {}
  Status CreateSession(Session& session);
  void EndSession(Session& session);

 private:
  const std::string device_;
  std::mutex mutex_;  // guards cards_
  std::map<uint32_t, std::unique_ptr<VoiceCard>> cards_;
};

// The entry of the DEVICE=QMVOICE.SYS line (a VirtualDriverEntry).
Status StartVoiceCard(VirtualDriverHost& host, const std::vector<std::string>& arguments);

}  // namespace qm::dos
