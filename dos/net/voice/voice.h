#pragma once

#include <cstdint>
#include <optional>

#include "dos/net/system/dos.h"
#include "platform/dos/voice.h"

// The resident voice driver as NET finds and calls it (INT 2Fh multiplex ids C0h..FFh, the
// "VPID" mark before its entry point), the double-buffered transfer between a voice file and
// the driver, and the "Voice Message Recorder" window.
namespace qm::net {

struct Net;
class Dialogs;

// The request block that the driver takes (35 bytes apart in the program's tables).
using VoiceRequest = dos::VoiceRequest;

namespace voice {
constexpr uint8_t kQuery = dos::kVoiceQuery, kCancel = dos::kVoiceCancel,
                  kControl = dos::kVoiceControl, kPlay = dos::kVoicePlay,
                  kPlaybackStart = dos::kVoicePlaybackStart, kRecord = dos::kVoiceRecord,
                  kActivation = dos::kVoiceActivation;
constexpr uint8_t kRunning = dos::kVoiceRunning, kNoDriver = dos::kVoiceNoDriver;
constexpr uint8_t kCanPlay = dos::kVoiceCanPlay, kCanRecord = dos::kVoiceCanRecord,
                  kCanChat = dos::kVoiceCanChat;
// The query's information buffer; its last byte holds the capabilities.
constexpr uint16_t kInformationSize = 69;
// A voice file's header: four 16-bit words {0, 0, compression, 0}.
constexpr uint16_t kHeaderSize = 8;
// Bytes a second, and what four minutes hold, without and with compression.
constexpr uint32_t kBytesPerSecond[2] = {7990, 3995};
constexpr uint32_t kLengthLimit[2] = {1917613, 958807};
// The value of the control request sent when a key interrupts a running transfer.
constexpr uint16_t kInterruptedValue = 300;
// The memory of the recorder: the two 16 KB halves of the buffer, four request blocks (the
// two halves', a cancel and a control request) and the record that the window shows.
constexpr uint32_t kRequestsAt = 2 * 16384;
constexpr uint32_t kViewAt = kRequestsAt + 4 * sizeof(VoiceRequest);
constexpr uint32_t kStreamMemorySize = kViewAt + 128;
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

  // Sends the request at `request` that names `target` (a cancel, or a control request), and
  // waits until the driver has let `target` go.
  void CancelAndWait(FarPointer cancel, FarPointer target);
  // Calls the idle interrupt until the block's status is no longer "running".
  void WaitWhileRunning(FarPointer request);

  // The memory of the recorder, taken once a run (see voice::kStreamMemorySize).
  std::optional<DosBlock> StreamMemory();

 private:
  void Find();

  Dos& dos_;
  enum class Found : uint8_t { kNotLooked, kAbsent, kPresent } found_ = Found::kNotLooked;
  FarPointer entry_;
  std::optional<uint8_t> capabilities_;
  std::optional<DosBlock> stream_memory_;
};

// One transfer between a voice file and the driver through two requests whose buffers are the
// halves of one 32 KB buffer: while one plays (or records), the other is refilled (or
// written). Positions are file offsets from `base`, in steps of 32 bytes.
class VoiceStream {
 public:
  enum class State : uint8_t { kIdle = 0, kBoth = 1, kLast = 2, kFinished = 3 };
  static constexpr uint16_t kBufferSize = voice::kRequestsAt / 2;

  // `memory` as StreamMemory gives it.
  VoiceStream(Dos& dos, VoiceDriver& driver, DosBlock memory, uint16_t file, bool record);

  // Starts the transfer when idle, else services it; true when the stream has finished.
  bool Step();
  // Cancels both requests and waits until the driver has let them go; when recording, the
  // data of the request in hand goes to the file. A finished stream becomes idle. Returns
  // whether the stream was running (its transfer was interrupted).
  bool Stop();

  State state() const { return state_; }
  bool running() const { return state_ == State::kBoth || state_ == State::kLast; }
  uint16_t file() const { return file_; }
  bool record() const { return record_; }

  uint32_t base = 0;         // file offset where the voice data starts
  uint32_t length = 0;       // bytes of voice data (or the recording's limit)
  uint32_t position = 0;     // offset within the data
  uint16_t compression = 0;  // of the requests
  uint32_t file_position = 0;
  uint32_t transferred = 0;
  uint32_t remaining = 0;

  FarPointer request(int which) const;

 private:
  void Start();
  void Service();
  // Plays: reads the next chunk into request `which` and submits it; false when nothing was
  // left (or the read failed: then the stream has finished).
  bool Refill(int which);
  // Records: writes what request `which` holds to the file; false on a failed or short write.
  bool Save(int which);
  void Submit(int which, uint8_t command, uint16_t count);
  VoiceRequest Block(int which) const;
  void Finish();

  Dos& dos_;
  VoiceDriver& driver_;
  DosBlock memory_;
  uint16_t file_;
  bool record_;
  int current_ = 0;
  State state_ = State::kIdle;
};

// Where a voice file's data lies: behind the header {0, 0, compression, 0}, or, for a file that
// does not start with two zero words, the whole file as uncompressed data. The length is cut
// to a multiple of 32.
struct VoiceFile {
  uint32_t base = 0;
  uint32_t length = 0;
  uint16_t compression = 0;
};
DosResult<VoiceFile> ReadVoiceFile(Dos& dos, uint16_t file);
// Writes the header at the file's start.
DosError WriteVoiceHeader(Dos& dos, uint16_t file, uint16_t compression);

// The recorder window in record mode on an open file: the compression mode, the file holding
// the header and the data (or nothing, after Esc or Del).
uint16_t RecordVoice(Net& net, VoiceDriver& driver, uint16_t file);
// The recorder window in play mode.
void PlayVoice(Net& net, VoiceDriver& driver, uint16_t file);
// The same on the screen engine alone.
uint16_t RecordVoice(Dialogs& dialogs, VoiceDriver& driver, uint16_t file);
void PlayVoice(Dialogs& dialogs, VoiceDriver& driver, uint16_t file);

}  // namespace qm::net
