#pragma once

#include <cstdint>
#include <optional>

#include "dos/net/system/dos.h"

// The resident voice driver as NET finds and calls it (INT 2Fh multiplex ids C0h..FFh, the
// "VPID" mark before its entry point), the double-buffered transfer between a voice file and
// the driver, and the "Voice Message Recorder" window.
namespace qm::net {

struct Net;

#pragma pack(push, 1)
struct VoiceRequest {
  uint8_t command = 0;
  dos::StoredFarPointer buffer;
  Le16 count;
  Le16 done;
  dos::StoredFarPointer completion;
  uint8_t channel = 0;
  uint8_t status = 0;  // 0xFF running, 0 done, else an error (4: no driver)
  Le16 compression;
  Le16 value;
  uint8_t reserved[16] = {};  // request blocks stand 35 bytes apart
};
#pragma pack(pop)
static_assert(sizeof(VoiceRequest) == 35);

namespace voice {
constexpr uint8_t kQuery = 0x00, kCancel = 0x03, kControl = 0x04, kPlay = 0x84,
                  kPlaybackStart = 0x85, kRecord = 0x86, kActivation = 0x87;
constexpr uint8_t kRunning = 0xFF, kNoDriver = 4;
constexpr uint8_t kCanPlay = 0x01, kCanRecord = 0x02, kCanChat = 0x04;
}  // namespace voice

class VoiceDriver {
 public:
  explicit VoiceDriver(Dos& dos) : dos_(dos) {}
  // Looks once per run; every request made while it is absent ends at once with status 4.
  bool present();
  // Passes the request block at `request` (in the session's memory) to the driver.
  void Call(FarPointer request);
  // The capability byte of the query (0 without a driver).
  uint8_t capabilities();
  bool can_play() { return (capabilities() & voice::kCanPlay) != 0; }
  bool can_record() { return (capabilities() & voice::kCanRecord) != 0; }

 private:
  Dos& dos_;
  enum class Found : uint8_t { kNotLooked, kAbsent, kPresent } found_ = Found::kNotLooked;
  FarPointer entry_;
  std::optional<uint8_t> capabilities_;
};

// The recorder window in record mode on an open file: the compression mode, the file holding
// the header and the data (or nothing, after Esc or Del).
uint16_t RecordVoice(Net& net, VoiceDriver& driver, uint16_t file);
// The recorder window in play mode.
void PlayVoice(Net& net, VoiceDriver& driver, uint16_t file);

}  // namespace qm::net
