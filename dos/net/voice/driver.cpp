/*
 * Finds the resident voice driver through the DOS multiplex interrupt and hands it request blocks
 * that lie in DOS memory. The outcome of a request comes back in the block's status, which the
 * sender reads to learn when the request has ended. The search runs when the driver is first
 * needed and its result is kept, as are the capabilities and the recorder's memory.
 */
#include <cstddef>
#include <string_view>

#include "dos/net/voice/voice.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr std::string_view kMark = "VPID";
constexpr uint8_t kFirstId = 0xC0;

}  // namespace

void VoiceDriver::Find() {
  found_ = Found::kAbsent;
  // The counter is wider than a byte, because a uint8_t would wrap from FFh to 0 and the loop
  // would not end.
  for (unsigned id = kFirstId; id <= 0xFF; ++id) {
    Registers r;
    r.ax = static_cast<uint16_t>(id << 8);
    r.bx = 0;
    r.cx = 0;
    dos_.Int(0x2F, r);
    const FarPointer entry{r.bx, r.cx};
    if (r.al() == 0 || entry.null()) continue;
    // The mark stands in the four bytes right before the entry point.
    const uint32_t mark_at = entry.linear() - 4;
    // Stepping back in linear addresses also works for an entry offset below 4: linear 12345h
    // gives 12341h, read as segment 1234h, offset 1.
    const std::optional<MutableBytes> mark =
        dos_.At({static_cast<uint16_t>(mark_at & 0x0F), static_cast<uint16_t>(mark_at >> 4)}, 4);
    if (mark && AsText(*mark) == kMark) {
      entry_ = entry;
      found_ = Found::kPresent;
      return;
    }
  }
}

bool VoiceDriver::present() {
  if (found_ == Found::kNotLooked) Find();
  return found_ == Found::kPresent;
}

void VoiceDriver::Call(FarPointer request) {
  if (!present()) {
    const uint8_t no_driver = voice::kNoDriver;
    // The status has to be set here, or a WaitWhileRunning that follows would depend on what the
    // block held before.
    static_cast<void>(dos_.memory().Write(request + offsetof(VoiceRequest, status), no_driver));
    return;
  }
  Registers r;
  r.es = request.segment;
  r.bx = request.offset;
  if (dos_.session().Call(entry_, r) != NO_ERROR) {
    // The entry point went away: the driver counts as absent for the rest of the run.
    found_ = Found::kAbsent;
    const uint8_t no_driver = voice::kNoDriver;
    static_cast<void>(dos_.memory().Write(request + offsetof(VoiceRequest, status), no_driver));
  }
}

void VoiceDriver::WaitWhileRunning(FarPointer request) {
  VoiceRequest block;
  while (dos_.memory().Read(request, &block) && block.status == voice::kRunning) {
    Registers r;
    dos_.Int(0x28, r);
  }
}

void VoiceDriver::CancelAndWait(FarPointer cancel, FarPointer target) {
  VoiceRequest named;
  if (!dos_.memory().Read(target, &named)) return;
  VoiceRequest request;
  request.command = voice::kCancel;
  request.buffer = target;
  request.channel = named.channel;
  if (!dos_.memory().Write(cancel, request)) return;
  Call(cancel);
  // The wait is on the target and not on the cancel request, since it is the target's buffer that
  // the caller wants back.
  WaitWhileRunning(target);
}

uint8_t VoiceDriver::capabilities() {
  if (capabilities_) return *capabilities_;
  // Stored before the query, so that a missing driver or a failed query is remembered as 0 and not
  // tried again.
  capabilities_ = 0;
  if (!present()) return 0;
  // The block and its information buffer in the scratch area, for this one call.
  const DosBlock scratch = dos_.scratch();
  const FarPointer request_at = scratch.at;
  const FarPointer information = scratch + sizeof(VoiceRequest);
  VoiceRequest request;
  request.command = voice::kQuery;
  request.buffer = information;
  request.count = voice::kInformationSize;
  if (!dos_.memory().Write(request_at, request)) return 0;
  Call(request_at);
  WaitWhileRunning(request_at);
  VoiceRequest answered;
  const std::optional<MutableBytes> bytes = dos_.At(information, voice::kInformationSize);
  if (dos_.memory().Read(request_at, &answered) && answered.status == 0 && bytes) {
    capabilities_ = bytes->back();
  }
  return *capabilities_;
}

std::optional<DosBlock> VoiceDriver::StreamMemory() {
  if (!stream_memory_) stream_memory_ = dos_.Allocate(voice::kStreamMemorySize);
  return stream_memory_;
}

}  // namespace qm::net
