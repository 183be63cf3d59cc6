#include "workstation/drivers/fslink/rendezvous.h"

#include <algorithm>

#include "base/bytes.h"

namespace qm::fslink {
namespace {

// The lengths that a RequestParm names, clamped to the slots and to the caller's buffers.
struct Lengths {
  size_t parameter = 0;
  size_t data = 0;
};
RequestParm ParmOf(Bytes bytes) { return ByteReader(bytes).Read<RequestParm>(); }

Result<Lengths> LengthsOf(MutableBytes parameters, MutableBytes data) {
  if (parameters.size() < sizeof(RequestParm)) return ERROR_INVALID_PARAMETER;
  const RequestParm parm = ParmOf(parameters);
  return Lengths{.parameter = std::min<size_t>(parm.parameter_length, sizeof(RequestParm)),
                 .data = std::min<size_t>({parm.data_length, kRequestDataSize, data.size()})};
}

}  // namespace

Status ResultStatus(uint32_t result) {
  if (result == 0) return NO_ERROR;
  const auto low = static_cast<uint8_t>(result);
  return DeviceError(low != 0 ? low : static_cast<uint8_t>(ERROR_GEN_FAILURE));
}

void DaemonRendezvous::Wait(std::unique_lock<std::mutex>& lock, Party& party) {
  parties_.push_back(&party);
  party.wake.wait(lock, [&] { return party.woken || party.gone || party.dropped; });
  parties_.remove(&party);
}

void DaemonRendezvous::Leave(Party& party) {
  if (saved_ == &party) saved_ = nullptr;
}

Status DaemonRendezvous::Request(const os2::Caller& caller, MutableBytes parameters,
                                 MutableBytes data) {
  Result<Lengths> lengths = LengthsOf(parameters, data);
  if (!lengths.ok()) return lengths.status();
  std::unique_lock lock(mutex_);
  // Only a daemon that waits takes a request; anything else leaves the slot and the
  // requester's buffers alone.
  if (!saved_ || !saved_->daemon) return kNotTaken;
  CopyBytes(Bytes(parameters).first(lengths->parameter), parameter_slot_);
  CopyBytes(Bytes(data).first(lengths->data), data_slot_);
  RequestParm slot = ParmOf(parameter_slot_);
  slot.code = static_cast<uint16_t>(slot.code & ~kDaemonBit);
  CopyBytes(BytesOf(slot), parameter_slot_);

  Party me{.process = caller.process_id};
  Party* daemon = std::exchange(saved_, &me);
  serving_ = daemon->process;
  daemon->woken = true;
  daemon->wake.notify_one();
  Wait(lock, me);
  if (!me.woken) {
    Leave(me);
    return me.dropped ? kNotTaken : ERROR_INTERRUPT;
  }
  CopyBytes(Bytes(parameter_slot_).first(lengths->parameter), parameters);
  CopyBytes(Bytes(data_slot_).first(lengths->data), data);
  return ResultStatus(ParmOf(parameter_slot_).result);
}

Status DaemonRendezvous::Exchange(const os2::Caller& caller, MutableBytes parameters,
                                  MutableBytes data) {
  Result<Lengths> lengths = LengthsOf(parameters, data);
  if (!lengths.ok()) return lengths.status();
  std::unique_lock lock(mutex_);
  if (saved_ && saved_->daemon) return ERROR_ACCESS_DENIED;  // one daemon waits already
  if (ParmOf(parameters).code != 0 && saved_) {
    // The answer goes to the requester that waits for it. One that no longer waits has left
    // the slot empty; the daemon then simply waits for the next request.
    CopyBytes(Bytes(parameters).first(lengths->parameter), parameter_slot_);
    CopyBytes(Bytes(data).first(lengths->data), data_slot_);
    Party* requester = std::exchange(saved_, nullptr);
    serving_ = 0;
    requester->woken = true;
    requester->wake.notify_one();
  }
  Party me{.process = caller.process_id, .daemon = true};
  saved_ = &me;
  Wait(lock, me);
  if (!me.woken) {
    Leave(me);
    return ERROR_INTERRUPT;
  }
  CopyBytes(Bytes(parameter_slot_).first(lengths->parameter), parameters);
  CopyBytes(Bytes(data_slot_).first(lengths->data), data);
  return NO_ERROR;
}

void DaemonRendezvous::ProcessEnded(const os2::Caller& caller) {
  const std::lock_guard lock(mutex_);
  // A requester whose daemon ended before it answered gets no answer.
  if (serving_ == caller.process_id && saved_ && !saved_->daemon) {
    saved_->dropped = true;
    saved_->wake.notify_one();
    saved_ = nullptr;
    serving_ = 0;
  }
  for (Party* party : parties_) {
    if (party->process != caller.process_id) continue;
    party->gone = true;
    Leave(*party);
    party->wake.notify_one();
  }
}

}  // namespace qm::fslink
