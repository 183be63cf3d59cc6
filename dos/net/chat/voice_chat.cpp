/*
 * Runs the voice half of a chat session inside one block of DOS memory. Two recordings alternate:
 * Record queues an activation and a recording, the driver's completion calls Recorded, and
 * SendRecorded copies the sound into a packet, sends it without waiting and records again. A
 * buffer whose earlier packet is still being sent is held until Service, which the caller must
 * keep calling, finds that send ended. Play feeds received sound through a ring of three requests.
 * Progress is judged by the status and completion bytes in DOS memory.
 */
#include "dos/net/chat/voice_chat.h"

#include <algorithm>
#include <cstring>

#include "dos/net/voice/voice.h"
#include "formats/chat.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

// The request blocks, 35 bytes apart: each recording with the activation that goes before it,
// the ring of playing requests, the cushion of silence ahead of them and a cancel.
enum Request : int {
  kRecord0,
  kActivate0,
  kRecord1,
  kActivate1,
  kPlay0,
  kPlay1,
  kPlay2,
  kCushion,
  kCancelRequest,
  kRequestCount,
};
constexpr int kRecordRequest[2] = {kRecord0, kRecord1};
constexpr int kActivationRequest[2] = {kActivate0, kActivate1};
constexpr int kPlayRing = 3;

constexpr uint16_t kPacketLength = 3 + kVoiceChunk;  // type, compression word, sound

// Where everything lies in the block: the five 2 KB buffers (two recordings, three playing),
// the two outgoing voice packets, the control packet, the request blocks, the network control
// blocks and the completion routines' addresses.
constexpr uint32_t kRecordBuffer = 0;
constexpr uint32_t kPlayBuffer = 2 * kVoiceChunk;
constexpr uint32_t kPacketAt = 5 * kVoiceChunk;
constexpr uint32_t kControlAt = kPacketAt + 2 * kPacketLength;
constexpr uint32_t kRequestsAt = kControlAt + 2;
constexpr uint32_t kBlocksAt = kRequestsAt + kRequestCount * sizeof(VoiceRequest);
constexpr uint32_t kCodeAt = kBlocksAt + 4 * sizeof(NetworkControlBlock);
// With 2048-byte chunks and 35-byte requests, the packets lie at 10240, the control packet at
// 14342, the requests at 14344, the network blocks at 14659 and the routine addresses at 14915,
// ending at 14923.
constexpr uint32_t kMemorySize = kCodeAt + 2 * 4;
static_assert(kMemorySize < 0x10000, "one segment");

FarPointer Offset(DosBlock block, uint32_t offset) { return block + offset; }

}  // namespace

uint32_t VoiceChatMemorySize() { return kMemorySize; }

VoiceChat::VoiceChat(Dos& dos, VoiceDriver& driver, DosBlock memory)
    : dos_(dos),
      driver_(driver),
      memory_(memory),
      sends_{NetbiosBlock(dos, memory + kBlocksAt),
             NetbiosBlock(dos, memory + (kBlocksAt + sizeof(NetworkControlBlock)))},
      control_(dos, memory + (kBlocksAt + 2 * sizeof(NetworkControlBlock))),
      cancel_(dos, memory + (kBlocksAt + 3 * sizeof(NetworkControlBlock))) {
  // Nothing runs yet: every block starts out ended.
  if (auto bytes = dos_.At(Offset(memory_, 0), kMemorySize)) {
    std::fill(bytes->begin(), bytes->end(), uint8_t{0});
  }
  for (int which = 0; which < 2; ++which) {
    dos_.session().InstallCode(Offset(memory_, kCodeAt + static_cast<uint32_t>(which) * 4),
                               [this, which](dos::Session&, Registers&) { Recorded(which); });
  }
}

// The recordings have to end before their completion routines are removed, because those routines
// call into this object.
VoiceChat::~VoiceChat() {
  EndSession();
  StopPlayback();
  for (uint32_t which = 0; which < 2; ++which) {
    dos_.session().RemoveCode(Offset(memory_, kCodeAt + which * 4));
  }
}

FarPointer VoiceChat::Request(int index) const {
  return memory_ + (kRequestsAt + static_cast<uint32_t>(index) * sizeof(VoiceRequest));
}

uint8_t VoiceChat::Status(int index) const {
  VoiceRequest block;
  // An unreadable request counts as ended, not as running.
  if (!dos_.memory().Read(Request(index), &block)) return 0;
  return block.status;
}

// Idle requests are skipped, so callers may pass any index. One cancel request serves them all,
// since each call waits before the next can use it.
void VoiceChat::Cancel(int index) {
  if (Status(index) == voice::kRunning)
    driver_.CancelAndWait(Request(kCancelRequest), Request(index));
}

void VoiceChat::Record(int which) {
  // Never a block that the driver still holds.
  if (Status(kActivationRequest[which]) == voice::kRunning ||
      Status(kRecordRequest[which]) == voice::kRunning) {
    return;
  }
  VoiceRequest activation;
  activation.command = voice::kActivation;
  // The count falls as the threshold rises: 0 gives 255, 1 gives 254.
  activation.count = static_cast<uint16_t>(255 - threshold_);
  activation.compression = compression_;
  static_cast<void>(dos_.memory().Write(Request(kActivationRequest[which]), activation));
  driver_.Call(Request(kActivationRequest[which]));

  VoiceRequest recording;
  recording.command = voice::kRecord;
  recording.buffer = memory_ + (kRecordBuffer + static_cast<uint32_t>(which) * kVoiceChunk);
  recording.count = kVoiceChunk;
  recording.compression = compression_;
  recording.completion = memory_ + (kCodeAt + static_cast<uint32_t>(which) * 4);
  static_cast<void>(dos_.memory().Write(Request(kRecordRequest[which]), recording));
  driver_.Call(Request(kRecordRequest[which]));
}

void VoiceChat::Enable(uint8_t lsn) {
  if (enabled_) return;
  lsn_ = lsn;
  enabled_ = true;
  held_ = {};
  // Both are queued, so the driver has a second buffer waiting while the first one is being sent.
  for (int which = 0; which < 2; ++which) Record(which);
}

void VoiceChat::Disable() {
  if (!enabled_) return;
  // Set before the cancels: a completion arriving during them could otherwise send its sound and
  // start a new recording.
  switching_off_ = true;
  for (int which = 0; which < 2; ++which) {
    // The activation goes first, since cancelling it lets the recording behind it start; the next
    // cancel then ends that one.
    Cancel(kActivationRequest[which]);
    Cancel(kRecordRequest[which]);
  }
  held_ = {};
  enabled_ = false;
  switching_off_ = false;
}

void VoiceChat::SetThreshold(uint8_t threshold) {
  threshold_ = std::min(threshold, kVoiceThresholdMax);
  // The recording behind a cancelled activation starts at once; its end issues the next
  // activation with the new threshold.
  for (int which = 0; which < 2; ++which) Cancel(kActivationRequest[which]);
}

// The driver's completion routine of a recording, in one of its interrupts.
void VoiceChat::Recorded(int which) {
  if (switching_off_ || !enabled_ || Status(kRecordRequest[which]) != 0) {
    return;  // switched off, cancelled, or the sound device failed
  }
  if (sends_[static_cast<size_t>(which)].pending()) {
    // The previous packet of this buffer is still on its way: this one waits for it.
    held_[static_cast<size_t>(which)] = true;
    return;
  }
  SendRecorded(which);
}

void VoiceChat::SendRecorded(int which) {
  VoiceRequest recording;
  const uint32_t packet = kPacketAt + static_cast<uint32_t>(which) * kPacketLength;
  auto bytes = dos_.At(Offset(memory_, packet), kPacketLength);
  auto sound = dos_.At(Offset(memory_, kRecordBuffer + static_cast<uint32_t>(which) * kVoiceChunk),
                       kVoiceChunk);
  if (!dos_.memory().Read(Request(kRecordRequest[which]), &recording) || !bytes || !sound) return;
  // Capped so that the copy fits the packet: 500 recorded bytes make a packet of 503. With no
  // bytes nothing is sent, but recording goes on.
  const uint16_t done = std::min<uint16_t>(recording.done, kVoiceChunk);
  if (done > 0) {
    (*bytes)[0] = kChatVoiceData;
    (*bytes)[1] = static_cast<uint8_t>(recording.compression & 0xFF);
    (*bytes)[2] = static_cast<uint8_t>(recording.compression >> 8);
    std::memcpy(bytes->data() + 3, sound->data(), done);
    (void)sends_[static_cast<size_t>(which)].Submit(ncb::kSend | ncb::kNoWait, lsn_,
                                                    Offset(memory_, packet),
                                                    static_cast<uint16_t>(3 + done), {}, {});
  }
  // Only now that the sound has been copied to the packet may the driver overwrite the recording
  // buffer.
  Record(which);
}

// Only the latest state is kept: on, then off, while an earlier control packet is pending sends
// just the off.
void VoiceChat::SendControl(uint8_t lsn, bool on) {
  lsn_ = lsn;
  control_on_ = on;
  control_due_ = true;
  Service();
}

void VoiceChat::Service() {
  // All control sends share the same two packet bytes, so these may change only after the previous
  // send has ended.
  if (control_due_ && !control_.pending()) {
    const uint8_t packet[2] = {kChatVoiceControl, control_on_ ? uint8_t{0xFF} : uint8_t{0}};
    static_cast<void>(dos_.memory().Put(Offset(memory_, kControlAt), packet));
    control_due_ = false;
    (void)control_.Submit(ncb::kSend | ncb::kNoWait, lsn_, Offset(memory_, kControlAt),
                          sizeof packet, {}, {});
  }
  for (int which = 0; which < 2; ++which) {
    if (!held_[static_cast<size_t>(which)] || sends_[static_cast<size_t>(which)].pending()) {
      continue;
    }
    held_[static_cast<size_t>(which)] = false;
    if (enabled_) SendRecorded(which);
  }
}

void VoiceChat::EndSession() {
  // Voice goes off first, so that no completion can submit a new send behind the cancels below.
  Disable();
  control_due_ = false;
  for (NetbiosBlock* block : {&sends_[0], &sends_[1], &control_}) CancelIfPending(cancel_, *block);
}

void VoiceChat::Play(Bytes sound, uint16_t compression) {
  if (sound.empty()) return;
  // Slots are filled in turn, so the next one is the oldest; if it still runs, the others are
  // taken too. A dropped packet leaves next_play_ where it was.
  const int slot = kPlay0 + next_play_;
  if (Status(slot) == voice::kRunning) return;  // the ring is full: the packet is dropped
  bool playing = false;
  for (int ring = 0; ring < kPlayRing; ++ring) playing |= Status(kPlay0 + ring) == voice::kRunning;
  // When playback has run dry, a chunk of silence goes ahead of the sound, which gives later
  // packets time to arrive. A cushion that is still running is not written over.
  if (!playing && Status(kCushion) != voice::kRunning) {
    VoiceRequest cushion;
    cushion.command = voice::kPlaybackStart;
    cushion.count = kVoiceChunk;
    static_cast<void>(dos_.memory().Write(Request(kCushion), cushion));
    driver_.Call(Request(kCushion));
  }
  // Longer sound is cut to the slot's buffer: of 5000 bytes the first 2048 are played.
  const uint16_t count = static_cast<uint16_t>(std::min<size_t>(sound.size(), kVoiceChunk));
  const FarPointer buffer =
      memory_ + (kPlayBuffer + static_cast<uint32_t>(next_play_) * kVoiceChunk);
  static_cast<void>(dos_.memory().Put(buffer, sound.first(count)));
  VoiceRequest request;
  request.command = voice::kPlay;
  request.buffer = buffer;
  request.count = count;
  // The peer's word is reduced to 0 or 1 before the driver sees it.
  request.compression = compression != 0 ? 1 : 0;
  static_cast<void>(dos_.memory().Write(Request(slot), request));
  driver_.Call(Request(slot));
  next_play_ = (next_play_ + 1) % kPlayRing;
}

void VoiceChat::StopPlayback() {
  Cancel(kCushion);
  // next_play_ keeps its place: once every slot has ended, the ring can go on from any of them.
  for (int ring = 0; ring < kPlayRing; ++ring) Cancel(kPlay0 + ring);
}

}  // namespace qm::net
