/*
 * Reads and writes the header of a voice file and moves voice data between the file and the driver
 * through two alternating buffer halves. The caller sets base, length, position and compression
 * and then calls Step repeatedly: the first call submits the requests, and later ones look at the
 * current half and pass it on when it is done. Two file offsets are kept, one for what has gone
 * through the file and one for what the driver has finished; when playing, the first runs ahead.
 * Stop makes the stream idle again, so that Step can start anew.
 */
#include <algorithm>

#include "dos/net/voice/voice.h"

#include "base/endian.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr uint32_t kGranule = 32;  // positions and lengths move in steps of this

#pragma pack(push, 1)
struct VoiceHeader {
  Le16 zero[2];
  Le16 compression;
  Le16 reserved;
};
#pragma pack(pop)
static_assert(sizeof(VoiceHeader) == voice::kHeaderSize);

}  // namespace

DosResult<VoiceFile> ReadVoiceFile(Dos& dos, uint16_t file) {
  // A seek to the end returns the file's size; the next one goes back for the header.
  const DosResult<uint32_t> size = dos.Seek(file, 0, 2);
  if (!size.ok()) return {{}, size.error};
  const DosResult<uint32_t> start = dos.Seek(file, 0, 0);
  if (!start.ok()) return {{}, start.error};
  const FarPointer scratch = dos.scratch().at;
  const DosResult<uint16_t> read = dos.Read(file, scratch, sizeof(VoiceHeader));
  if (!read.ok()) return {{}, read.error};
  VoiceFile layout;
  VoiceHeader header;
  // A file shorter than the header fails the first test and counts as plain data too.
  if (read.value == sizeof header && dos.memory().Read(scratch, &header) && header.zero[0] == 0 &&
      header.zero[1] == 0) {
    layout.base = sizeof header;
    layout.compression = header.compression != 0 ? 1 : 0;
  }
  // A file of 100020 bytes with a header has 100012 bytes of data, cut to 100000; up to 31 bytes
  // at the end are left out.
  layout.length = (size.value - std::min(size.value, layout.base)) & ~(kGranule - 1);
  return {layout};
}

DosError WriteVoiceHeader(Dos& dos, uint16_t file, uint16_t compression) {
  VoiceHeader header;
  header.compression = compression;
  const FarPointer scratch = dos.scratch().at;
  if (!dos.memory().Write(scratch, header)) return dos::kDosInvalidBlock;
  if (const DosResult<uint32_t> start = dos.Seek(file, 0, 0); !start.ok()) return start.error;
  const DosResult<uint16_t> written = dos.Write(file, scratch, sizeof header);
  if (!written.ok()) return written.error;
  // DOS reports a full disk as a successful write of fewer bytes, so the count must be checked as
  // well.
  return written.value == sizeof header ? kNoDosError : dos::kDosGeneralFailure;
}

VoiceStream::VoiceStream(Dos& dos, VoiceDriver& driver, DosBlock memory, uint16_t file, bool record)
    : dos_(dos), driver_(driver), memory_(memory), file_(file), record_(record) {}

FarPointer VoiceStream::request(int which) const {
  return memory_ + voice::kRequestsAt + static_cast<uint32_t>(which) * sizeof(VoiceRequest);
}

VoiceRequest VoiceStream::Block(int which) const {
  VoiceRequest block;
  static_cast<void>(dos_.memory().Read(request(which), &block));
  return block;
}

void VoiceStream::Submit(int which, uint8_t command, uint16_t count) {
  VoiceRequest block;
  block.command = command;
  block.buffer = memory_ + static_cast<uint32_t>(which) * kBufferSize;
  block.count = count;
  block.compression = compression;
  static_cast<void>(dos_.memory().Write(request(which), block));
  driver_.Call(request(which));
}

bool VoiceStream::Refill(int which) {
  const auto wanted = static_cast<uint16_t>(std::min<uint32_t>(kBufferSize, remaining));
  if (wanted == 0) return false;
  const FarPointer buffer = memory_ + static_cast<uint32_t>(which) * kBufferSize;
  const DosResult<uint16_t> read = dos_.Read(file_, buffer, wanted);
  if (!read.ok()) {
    Finish();
    return false;
  }
  // The file ended before the expected length, which counts as nothing left and not as an error.
  if (read.value == 0) return false;
  remaining -= read.value;
  file_position += read.value;
  Submit(which, voice::kPlay, read.value);
  return true;
}

bool VoiceStream::Save(int which) {
  const uint16_t done = Block(which).done;
  // This return is needed: a DOS write of zero bytes would cut the file off at the file pointer.
  if (done == 0) return true;
  const FarPointer buffer = memory_ + static_cast<uint32_t>(which) * kBufferSize;
  const DosResult<uint16_t> written = dos_.Write(file_, buffer, done);
  if (!written.ok() || written.value != done) return false;
  file_position += done;
  return true;
}

void VoiceStream::Finish() {
  state_ = State::kFinished;
  // Taken from what the driver has finished, because file data read ahead has not been heard yet.
  position = transferred - base;
}

void VoiceStream::Start() {
  position &= ~(kGranule - 1);
  length &= ~(kGranule - 1);
  file_position = transferred = base + position;
  current_ = 0;
  // The unsigned subtraction below would wrap for a position beyond the length.
  if (position > length) {
    remaining = 0;
    state_ = State::kFinished;
    return;
  }
  remaining = length - position;
  if (!dos_.Seek(file_, static_cast<int32_t>(file_position), 0).ok()) {
    state_ = State::kFinished;
    return;
  }
  if (!record_) {
    if (!Refill(0)) {
      state_ = State::kFinished;
      return;
    }
    state_ = Refill(1) ? State::kBoth : State::kLast;
    // A read that failed on the second half has finished the stream already.
    return;
  }
  // With 20000 bytes to go, the halves get 16384 and 3616 bytes and both are in use; with 16384 or
  // fewer, the first request is also the last.
  for (int which = 0; which < 2; ++which) {
    const auto count = static_cast<uint16_t>(std::min<uint32_t>(kBufferSize, remaining));
    if (count == 0) break;
    remaining -= count;
    Submit(which, voice::kRecord, count);
    state_ = which == 0 ? State::kLast : State::kBoth;
  }
  // Nothing was submitted because no room is left. Left idle, the stream would be started again at
  // each Step and never report its end.
  if (state_ == State::kIdle) state_ = State::kFinished;
}

void VoiceStream::Service() {
  // A single copy is used throughout, since the driver may change the block in DOS memory between
  // two reads.
  const VoiceRequest block = Block(current_);
  if (block.status == voice::kRunning) {
    position = transferred + block.done - base;
    return;
  }
  transferred += block.done;
  if (block.status != 0) {
    // The driver failed the transfer.
    Finish();
    return;
  }
  if (state_ == State::kLast) {
    if (record_ && !Save(current_)) transferred = file_position;
    Finish();
    return;
  }
  if (record_) {
    if (!Save(current_)) {
      // Data that did not reach the file must not count, so the position falls back to what was
      // saved.
      transferred = file_position;
      Finish();
      return;
    }
    const auto count = static_cast<uint16_t>(std::min<uint32_t>(kBufferSize, remaining));
    if (count > 0) {
      remaining -= count;
      Submit(current_, voice::kRecord, count);
    } else {
      state_ = State::kLast;
    }
  } else if (!Refill(current_)) {
    if (state_ == State::kFinished) return;  // the read failed
    state_ = State::kLast;
  }
  // The other half is next even when nothing was submitted, for it holds the last request. Of
  // 40000 bytes, the halves take 16384 each and half 0 then the other 7232; when half 1 ends,
  // nothing is left, and half 0 finishes the stream.
  current_ ^= 1;
  position = transferred - base;
}

bool VoiceStream::Step() {
  if (state_ == State::kIdle) {
    Start();
  } else if (running()) {
    Service();
  }
  return state_ == State::kFinished;
}

bool VoiceStream::Stop() {
  if (state_ == State::kIdle) return false;
  const bool was_running = running();
  // The other request first, so that the driver does not move on to it. A stream that
  // finished on a failed read may still have one running.
  const FarPointer cancel = request(2);
  for (const int which : {current_ ^ 1, current_}) {
    if (Block(which).status == voice::kRunning) driver_.CancelAndWait(cancel, request(which));
  }
  if (was_running) {
    // The count is read after the cancel, when the driver no longer changes it. Only the current
    // half is added, as the other had not had its turn.
    position = transferred + Block(current_).done - base;
    if (record_ && !Save(current_)) position = file_position - base;
  }
  state_ = State::kIdle;
  return was_running;
}

}  // namespace qm::net
