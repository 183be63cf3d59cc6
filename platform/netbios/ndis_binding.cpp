/*
 * Joins a frame link to OV-NDIS: the constructor fills the tables that Register hands to the
 * Protocol Manager, and a later bind request comes in through SystemRequest and completes the
 * binding. After that, Send copies each outgoing frame into one of a fixed set of slots, and
 * Transmitted frees the slot. Incoming frames pass Accept, then FramesWaiting copies them and
 * gives them to the link. The link must be set before Register and stay alive until Detach has
 * returned.
 */
#include "platform/netbios/ndis_binding.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "platform/ndis/protocol_manager.h"

namespace qm::netbios {

namespace {

// Cuts a name that is too long, so that at least one zero byte always ends the field.
void CopyName(const std::string& name, char (&field)[ndis::kNameSize]) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

}  // namespace

// The tables hold pointers to this object and its members, so it must stay at one address for as
// long as OV-NDIS or the Protocol Manager may use them.
NdisBinding::NdisBinding(const std::string& module, const std::string& target) {
  own_.size = 64;
  own_.module_major = 1;
  own_.module_flags = ndis::kBindsAtLowerEdge;
  CopyName(module, own_.module_name);
  own_.upper_level = ndis::kLevelNone;
  own_.lower_level = ndis::kLevelNone;  // above a protocol driver, not a card
  own_.data = this;
  own_.system_request = &NdisBinding::SystemRequest;
  own_.lower_dispatch = &callbacks_;
  callbacks_.transmitted = &NdisBinding::Transmitted;
  callbacks_.frames_waiting = &NdisBinding::FramesWaiting;
  callbacks_.indication_complete = &NdisBinding::IndicationComplete;
  callbacks_.info = &info_;
  callbacks_.accept = &NdisBinding::Accept;
  bindings_.count = 1;
  CopyName(target, bindings_.names[0]);
}

NdisBinding::~NdisBinding() { Detach(); }

// May run more than once: detached_ keeps the second call, such as the destructor's, from
// attaching again. A binding that never bound has no entries_ and skips that step.
void NdisBinding::Detach() {
  // Cleared first, so that a Send that starts from here on returns false.
  ready_.store(false, std::memory_order_release);
  // Attaching again puts OV-NDIS's own callbacks in place of ours: it refuses frames from now on.
  if (entries_ && !detached_) entries_->attach(sizeof(frames::Header), lower_->data);
  detached_ = true;
  const ndis::InterruptGuard interrupts_off;  // an indication under way has ended
  link_ = nullptr;
}

Status NdisBinding::Register(os2::DriverHost& host) {
  ndis::RequestBlock block;
  block.opcode = ndis::kRegisterModule;
  block.pointer1 = &own_;
  block.pointer2 = &bindings_;
  os2::Device* protman = host.FindDevice(ndis::kProtocolManagerDevice);
  // A machine without the Protocol Manager's device takes the same failure path as a refused
  // registration.
  const uint16_t status =
      protman ? ndis::CallProtocolManager(*protman, block) : uint16_t{ndis::kGeneralFailure};
  if (status != ndis::kSuccess) {
    host.Log(Format("netbios: %s cannot register with the Protocol Manager (status 0x%04X)",
                    own_.module_name, status));
    return ERROR_NOT_READY;
  }
  return NO_ERROR;
}

uint16_t NdisBinding::SystemRequest(void* parameter1, void* parameter2, uint16_t parameter3,
                                    uint16_t opcode, void* data) {
  static_cast<void>(parameter1), static_cast<void>(parameter3);
  // The pointer that the constructor put in own_.data comes back here.
  auto* self = static_cast<NdisBinding*>(data);
  switch (opcode) {
    case ndis::kInitiateBind:
      return self->InitiateBind(static_cast<ndis::CommonCharacteristics*>(parameter2));
    default:
      return ndis::kInvalidFunction;
  }
}

uint16_t NdisBinding::InitiateBind(ndis::CommonCharacteristics* target) {
  if (!target || !target->system_request) return ndis::kIncompleteBinding;
  // Only one bind can succeed. lower_ is set only after every check below has passed, so a failed
  // attempt leaves the object unbound.
  if (lower_) return ndis::kAlreadyStarted;
  ndis::CommonCharacteristics* bound = nullptr;
  const uint16_t status = target->system_request(&own_, &bound, 0, ndis::kBind, target->data);
  if (status != ndis::kSuccess) return status;
  if (!bound) bound = target;
  const auto* entries = static_cast<const ndis::upper::UpperEntries*>(bound->upper_dispatch);
  // Checked once here, so that the other methods can call these entries without a test of their
  // own.
  if (!entries || !entries->transmit || !entries->copy || !entries->release || !entries->attach ||
      !entries->open) {
    return ndis::kIncompleteBinding;
  }
  lower_ = bound;
  entries_ = entries;
  entries_->attach(sizeof(frames::Header), lower_->data);
  std::copy_n(info_.station_address, station_.size(), station_.begin());
  // A header and its piece must fit one slot: 4500 - 28 leaves 4472 bytes, so a largest_data of
  // 5000 is cut to 4472, while 1400 stays as it is.
  piece_size_ = static_cast<uint16_t>(
      std::min<size_t>(info_.largest_data, slots_[0].size() - sizeof(frames::Header)));
  entries_->open(lower_->data);
  // Stored last, with release order: a thread that sees ready() true also sees the entries, the
  // station and the piece size written above.
  ready_.store(true, std::memory_order_release);
  if (link_) link_->Poke();
  return ndis::kSuccess;
}

bool NdisBinding::Send(const frames::Station& to, Bytes header, Bytes data) {
  if (!ready() || header.size() + data.size() > slots_[0].size()) return false;
  size_t slot = kSlots;
  {
    // The lock covers only the claim. Once busy_ is set the slot belongs to this call, which fills
    // it unlocked.
    const std::lock_guard lock(slots_mutex_);
    for (size_t i = 0; i < kSlots; ++i) {
      if (!busy_[i]) {
        busy_[i] = true;
        slot = i;
        break;
      }
    }
  }
  if (slot == kSlots) {
    const std::lock_guard lock(slots_mutex_);
    starved_ = true;
    return false;
  }
  // One piece, by reference: the frame stays in its slot until OV-NDIS has sent it.
  uint8_t* frame = slots_[slot].data();
  std::memcpy(frame, header.data(), header.size());
  if (!data.empty()) std::memcpy(frame + header.size(), data.data(), data.size());
  const ndis::upper::Piece pieces[2] = {{static_cast<uint16_t>(header.size() + data.size()), frame},
                                        {0, nullptr}};
  ndis::upper::TransmitRequest request;
  // Handles are slot numbers plus one, since Transmitted ignores handle 0: slot 0 goes out as 1,
  // slot 31 as 32.
  request.handle = static_cast<uint16_t>(slot + 1);
  std::copy(to.begin(), to.end(), request.destination);
  request.copy_mask = 0;
  request.pieces = pieces;
  bool sent = false;
  {
    // slots_mutex_ is not held here, because Transmitted takes it too and would deadlock if it ran
    // within this call.
    const ndis::InterruptGuard interrupts_off;
    sent = entries_->transmit(request, lower_->data);
  }
  // A frame that was not taken gives its slot back here, and starved_ asks the next completion to
  // poke the link.
  if (!sent) {
    const std::lock_guard lock(slots_mutex_);
    busy_[slot] = false;
    starved_ = true;
  }
  return sent;
}

void NdisBinding::Transmitted(uint16_t handle, uint8_t flags, void* upper) {
  static_cast<void>(flags);
  auto* self = static_cast<NdisBinding*>(upper);
  if (handle == 0 || handle > kSlots) return;
  bool starved = false;
  {
    const std::lock_guard lock(self->slots_mutex_);
    self->busy_[handle - 1] = false;
    // Read and cleared in one step under the lock, so one shortage leads to one Poke, made after
    // the lock is released.
    starved = std::exchange(self->starved_, false);
  }
  // The link is told only when it has frames that found no room.
  if (starved && self->link_) self->link_->Poke();
}

void NdisBinding::FramesWaiting(void* upper) {
  auto* self = static_cast<NdisBinding*>(upper);
  if (!self->entries_) return;
  uint16_t length = 0;
  uint8_t header[ndis::upper::kNormalisedHeaderSize] = {};
  const ndis::upper::DestinationPiece pieces[2] = {
      {static_cast<uint16_t>(self->received_.size()), self->received_.data()}, {0, nullptr}};
  ndis::upper::CopyRequest request;
  request.data_length = &length;
  request.header = header;
  request.pieces = pieces;
  self->entries_->copy(request, 0, self->lower_->data);
  frames::Station from;
  // The sender's address is the second six bytes of the header, behind the destination.
  std::copy_n(header + 6, from.size(), from.begin());
  if (self->link_) {
    // Delivery comes before the release, because the next frame is copied into the same received_
    // buffer. The length is capped at the buffer's size, so the view cannot run past it.
    self->link_->Deliver(
        from, Bytes(self->received_).first(std::min<size_t>(length, self->received_.size())));
  }
  // Releasing tells of the next frame, if one waits.
  self->entries_->release(self->lower_->data);
}

// Nothing is left to do here: FramesWaiting copies and releases each frame itself.
void NdisBinding::IndicationComplete(void* upper) { static_cast<void>(upper); }

bool NdisBinding::Accept(const uint8_t* data, uint16_t header_length, void* upper) {
  static_cast<void>(header_length), static_cast<void>(upper);
  return data && frames::LooksOurs(data);
}

}  // namespace qm::netbios
