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

void DaemonRendezvous::ClearSlot() {
  Wipe(parameter_slot_);
  Wipe(data_slot_);
}

void DaemonRendezvous::EndLoan() {
  lender_ = 0;
  lent_ = nullptr;
}

bool DaemonRendezvous::ServesRequest(int32_t daemon) {
  const std::lock_guard lock(mutex_);
  return daemon != 0 && serving_ == daemon;
}

Status DaemonRendezvous::LentFile(int32_t daemon, const os2::RemoteFiles* owner, uint32_t number,
                                  uint64_t* file) {
  // Held across the look-up: the lender's files stay while its process has not ended, which
  // ends the loan first under this lock.
  const std::lock_guard lock(mutex_);
  if (daemon == 0 || serving_ != daemon || lent_ == nullptr) return ERROR_INVALID_HANDLE;
  Result<uint64_t> found = lent_->FileOf(owner, number);
  if (!found.ok()) return ERROR_INVALID_HANDLE;
  *file = *found;
  return NO_ERROR;
}

Status DaemonRendezvous::Request(const os2::Caller& caller, MutableBytes parameters,
                                 MutableBytes data) {
  Result<Lengths> lengths = LengthsOf(parameters, data);
  if (!lengths.ok()) return lengths.status();
  std::unique_lock lock(mutex_);
  // Only a daemon that waits takes a request; anything else leaves the slot and the
  // requester's buffers alone.
  if (!saved_ || !saved_->daemon) return kNotTaken;
  ClearSlot();
  CopyBytes(Bytes(parameters).first(lengths->parameter), parameter_slot_);
  CopyBytes(Bytes(data).first(lengths->data), data_slot_);
  RequestParm slot = ParmOf(parameter_slot_);
  slot.code = static_cast<uint16_t>(slot.code & ~kDaemonBit);
  CopyBytes(BytesOf(slot), parameter_slot_);

  Party me{.process = caller.process_id};
  Party* daemon = std::exchange(saved_, &me);
  serving_ = daemon->process;
  lender_ = caller.process_id;
  lent_ = caller.files;
  daemon->woken = true;
  daemon->wake.notify_one();
  Wait(lock, me);
  if (!me.woken) {
    Leave(me);
    return me.dropped ? kNotTaken : ERROR_INTERRUPT;
  }
  CopyBytes(Bytes(parameter_slot_).first(lengths->parameter), parameters);
  CopyBytes(Bytes(data_slot_).first(lengths->data), data);
  const Status status = ResultStatus(ParmOf(parameter_slot_).result);
  ClearSlot();
  return status;
}

Status DaemonRendezvous::Exchange(const os2::Caller& caller, MutableBytes parameters,
                                  MutableBytes data) {
  Result<Lengths> lengths = LengthsOf(parameters, data);
  if (!lengths.ok()) return lengths.status();
  std::unique_lock lock(mutex_);
  // One daemon waits or serves a request already.
  if ((saved_ && saved_->daemon) || (serving_ != 0 && serving_ != caller.process_id)) {
    return ERROR_ACCESS_DENIED;
  }
  // Whatever the daemon does next, the request it served is over.
  serving_ = 0;
  EndLoan();
  if (ParmOf(parameters).code != 0 && saved_) {
    // The answer goes to the requester that waits for it. One that no longer waits has left
    // the slot empty; the daemon then simply waits for the next request.
    CopyBytes(Bytes(parameters).first(lengths->parameter), parameter_slot_);
    CopyBytes(Bytes(data).first(lengths->data), data_slot_);
    Party* requester = std::exchange(saved_, nullptr);
    requester->woken = true;
    requester->wake.notify_one();
  } else {
    // An answer that nobody waits for any more, or a daemon that comes back without one: its
    // requester gets none.
    if (saved_) {
      saved_->dropped = true;
      saved_->wake.notify_one();
      saved_ = nullptr;
    }
    ClearSlot();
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
    EndLoan();
    ClearSlot();
  }
  if (lender_ == caller.process_id) EndLoan();
  for (Party* party : parties_) {
    if (party->process != caller.process_id) continue;
    party->gone = true;
    Leave(*party);
    party->wake.notify_one();
  }
}

}  // namespace qm::fslink
