/*
 * Links one network card's MAC to the driver above through tables of plain functions, each of
 * which finds the object again from a data pointer. A bind from below copies the MAC's table, and
 * a bind from above copies the upper callbacks, which stay unused until Open. Received frames pass
 * the header check and the upper filter, join one queue, and are read by Copy and dropped by
 * Release from its head. Frames to send occupy one of four buffers until the MAC is done with
 * them. Lists and flags change under InterruptGuard, which nested calls take again, while general
 * requests run outside it because they may have to wait.
 */
#include "workstation/drivers/ndis/protocol.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace qm::ovndis {
namespace {

using ndis::InterruptGuard;
namespace upper = ndis::upper;

constexpr uint8_t kNdisMajor = 2;
constexpr uint8_t kModuleMajor = 2;
constexpr uint8_t kModuleMinor = 9;
constexpr uint16_t kCharacteristicsSize = 64;
constexpr uint32_t kLowerInterfaceFlags = 7;
constexpr char kBanner[] = "OV-NDIS (OVTARNBU to NDIS) driver V2.09";

// The first bytes of a received frame, for its checks and the filter of the driver above. The
// filter reads data behind the header without knowing the frame's length, so it reads this
// copy, which is zero beyond the frame.
struct Head {
  uint8_t bytes[256] = {};
  size_t length = 0;
  Bytes view() const { return {bytes, length}; }
};

// The cast is unchecked, so callers must hand back the pointer to the driver that the constructor
// stored in common_.data and inter_driver_.data.
ProtocolDriver& Self(void* data) { return *static_cast<ProtocolDriver*>(data); }

}  // namespace

// The tables filled here point into the object itself, so it must stay at one address for as long
// as anyone holds them. packet_size_ starts as configured and may be lowered by InitiateBind.
ProtocolDriver::ProtocolDriver(const Settings& settings, std::string_view module_name)
    : settings_(settings), packet_size_(settings.packet_size) {
  common_.size = kCharacteristicsSize;
  common_.ndis_major = kNdisMajor;
  common_.ndis_minor = 0;
  common_.module_major = kModuleMajor;
  common_.module_minor = kModuleMinor;
  common_.module_flags = ndis::kBindsAtUpperEdge | ndis::kBindsAtLowerEdge;
  // A name longer than the field is cut to its size, and the copy adds no NUL.
  std::memcpy(common_.module_name, module_name.data(),
              std::min(module_name.size(), sizeof common_.module_name));
  common_.upper_level = ndis::kLevelNone;
  common_.upper_type = 0;
  common_.lower_level = ndis::kLevelMac;
  common_.lower_type = ndis::kTypeMac;
  common_.data = this;
  common_.system_request = &ProtocolDriver::SystemRequest;
  common_.specific_characteristics = &specific_;
  common_.specific_status = nullptr;
  // Each neighbour gets its own table: the driver above calls through entries_, and the MAC calls
  // through lower_.
  common_.upper_dispatch = &entries_;
  common_.lower_dispatch = &lower_;

  lower_.back = &common_;
  lower_.interface_flags = kLowerInterfaceFlags;
  // The lambdas capture nothing, so they convert to the plain function pointers that the table
  // holds. Unnamed parameters are ignored.
  lower_.request_confirm = [](uint16_t, uint16_t, uint16_t request_handle, uint16_t status,
                              uint16_t, void* data) {
    return Self(data).RequestConfirm(request_handle, status);
  };
  lower_.transmit_confirm = [](uint16_t, uint16_t, uint16_t request_handle, uint16_t, void* data) {
    return Self(data).TransmitConfirm(request_handle);
  };
  lower_.receive_lookahead = [](uint16_t, uint16_t frame_size, uint16_t bytes_available,
                                const uint8_t* lookahead, uint8_t* indicate, void* data) {
    return Self(data).ReceiveLookahead(frame_size, bytes_available, lookahead, indicate);
  };
  lower_.indication_complete = [](uint16_t, void* data) { return Self(data).IndicationComplete(); };
  lower_.receive_chain = [](uint16_t, uint16_t frame_size, uint16_t request_handle,
                            const ndis::RxBufDescriptor* frame, uint8_t*, void* data) {
    return Self(data).ReceiveChain(frame_size, request_handle, frame);
  };
  lower_.status = [](uint16_t, uint16_t, uint8_t*, uint16_t, void*) -> uint16_t {
    return ndis::kSuccess;
  };

  entries_.transmit = [](const upper::TransmitRequest& request, void* data) {
    return Self(data).Transmit(request);
  };
  entries_.nothing = [](void*) {};
  entries_.copy = [](const upper::CopyRequest& request, uint16_t start, void* data) {
    Self(data).Copy(request, start);
  };
  entries_.release = [](void* data) { Self(data).Release(); };
  entries_.attach = [](uint16_t reserved, void* data) { Self(data).Attach(reserved); };
  entries_.open = [](void* data) { Self(data).Open(); };
  entries_.banner = kBanner;
  entries_.return_at_once = [](void*) {};
  entries_.add_multicast = [](const uint8_t* address, void* data) {
    Self(data).Multicast(ndis::kAddMulticastAddress, address);
  };
  entries_.delete_multicast = [](const uint8_t* address, void* data) {
    Self(data).Multicast(ndis::kDeleteMulticastAddress, address);
  };

  inter_driver_.call = [](uint16_t bx, upper::RouteCallback route, void* context, uint16_t* entries,
                          void* data) {
    return Self(data).InterDriverCall(bx, route, context, entries);
  };
  inter_driver_.data = this;

  // Until the driver above opens: frames are refused, and any that wait are let go.
  defaults_.transmitted = [](uint16_t, uint8_t, void*) {};
  // Default callbacks receive the ProtocolDriver itself from callback_data(), which is what makes
  // this cast valid.
  defaults_.frames_waiting = [](void* data) { Self(data).Release(); };
  defaults_.indication_complete = [](void*) {};
  defaults_.info = &default_info_;
  defaults_.accept = [](const uint8_t*, uint16_t, void*) { return false; };

  bindings_.count = 1;
  std::memcpy(bindings_.names[0], settings.bindings.data(),
              std::min(settings.bindings.size(), sizeof bindings_.names[0]));

  framing_.type_field = !settings.ieee;
  framing_.no_multicasts = settings.no_multicasts;
  framing_.SetLlc(settings.ipx_routing, settings.protocol_id);

  // Block 0 points at the buffer's own area for good, and Transmit only sets its length. Each
  // buffer is pushed at the front of the free list, so the last one is used first.
  for (TransmitBuffer& buffer : transmit_) {
    buffer.descriptor.blocks[0] = {ndis::kPhysical, 0, buffer.area};
    FreeTransmitBuffer(&buffer);
  }
  // Buffers lie one configured packet size apart, whatever packet_size_ becomes later: three
  // buffers of 1514 bytes start at 0, 1514 and 3028. The vector is not resized again, so the
  // pointers into it stay valid.
  receive_memory_.resize(size_t{settings.packet_size} * settings.receive_buffers);
  free_receive_.reserve(settings.receive_buffers);
  for (size_t i = 0; i < settings.receive_buffers; ++i) {
    free_receive_.push_back(receive_memory_.data() + i * settings.packet_size);
  }
  // Descriptors are counted apart from receive buffers because a frame lent by the MAC as a chain
  // takes a descriptor but no buffer.
  for (ReceiveDescriptor& descriptor : descriptors_) {
    descriptor.next = free_descriptors_;
    free_descriptors_ = &descriptor;
  }
}

ProtocolDriver::~ProtocolDriver() {
  // The card must not call into a driver that is gone.
  if (bound_ && mac_ && mac_->system_request) {
    mac_->system_request(&common_, nullptr, 0, ndis::kUnbind, mac_data_);
  }
  const InterruptGuard guard;  // an indication under way has ended
}

// Counts the object and the receive buffers, but not the small pointer array behind free_receive_.
size_t ProtocolDriver::resident_bytes() const { return sizeof *this + receive_memory_.size(); }

// --- SystemRequest ---

uint16_t ProtocolDriver::SystemRequest(void* parameter1, void* parameter2, uint16_t,
                                       uint16_t opcode, void* data) {
  ProtocolDriver& self = Self(data);
  // The opcodes use the parameters differently: InitiateBind finds the MAC in the second, while
  // Bind finds the driver above in the first and the place for its answer in the second.
  switch (opcode) {
    case ndis::kInitiateBind:
      return self.InitiateBind(static_cast<ndis::CommonCharacteristics*>(parameter2));
    case ndis::kBind:
      return self.Bind(static_cast<ndis::CommonCharacteristics*>(parameter1),
                       static_cast<ndis::CommonCharacteristics**>(parameter2));
    case ndis::kInitiateUnbind:
      return self.InitiateUnbind();
    default:
      return ndis::kInvalidFunction;
  }
}

// The MAC's table is copied before the MAC is asked to bind, but bound_ is set only at the very
// end. Frames indicated in between are therefore refused, since the framing is not yet settled.
uint16_t ProtocolDriver::InitiateBind(ndis::CommonCharacteristics* mac) {
  if (!mac) return ndis::kIncompleteBinding;
  if (mac->upper_level != ndis::kLevelMac || mac->upper_type != ndis::kTypeMac) {
    return ndis::kIncompatibleMac;
  }
  const auto* dispatch = static_cast<const ndis::MacUpperDispatch*>(mac->upper_dispatch);
  if (!dispatch || !mac->system_request) return ndis::kIncompatibleMac;
  {
    const InterruptGuard guard;
    mac_ = mac;
    mac_data_ = mac->data;
    mac_dispatch_ = *dispatch;
  }
  ndis::CommonCharacteristics* theirs = nullptr;
  // The request is made with the guard released. A nonzero status ends the attempt before bound_
  // is touched.
  if (const uint16_t status = mac->system_request(&common_, &theirs, 0, ndis::kBind, mac->data)) {
    return status;
  }

  auto* specific = static_cast<ndis::MacSpecificCharacteristics*>(mac->specific_characteristics);
  // The type name is a fixed field that may lack a NUL, so the view is bounded by the field before
  // it is cut. A MAC without specific characteristics counts as an unknown kind.
  const std::optional<MacKind> kind =
      specific
          ? MacKindOf(UpToNul(std::string_view(specific->type_name, sizeof specific->type_name)))
          : std::nullopt;
  if (!kind) {
    // A card that the driver cannot frame is not kept bound.
    mac->system_request(&common_, nullptr, 0, ndis::kUnbind, mac->data);
    return ndis::kIncompatibleMac;
  }

  const InterruptGuard guard;
  mac_specific_ = specific;
  mac_status_ = static_cast<ndis::MacSpecificStatus*>(mac->specific_status);
  mac_opens_ = (mac_specific_->service_flags & ndis::kServiceOpenClose) != 0;
  std::memcpy(framing_.station, mac_specific_->current_address, sizeof framing_.station);
  framing_.kind = *kind;
  // Only Token Ring keeps a route callback set through InterDriverCall; binding to another kind of
  // card clears it.
  if (*kind != MacKind::kTokenRing) {
    framing_.route = nullptr;
    framing_.route_context = nullptr;
  }
  // The largest frame of the card's kind, or less where the card says so.
  uint16_t largest = framing_.largest_frame();
  if (mac_specific_->max_frame_size) largest = std::min(largest, mac_specific_->max_frame_size);
  // The smallest of three limits wins: 2000 configured, 1514 for the kind and 1500 from the card
  // give 1500. It never exceeds the configured size, so a frame that passes the check in
  // ReceiveLookahead fits its buffer.
  packet_size_ = std::min(settings_.packet_size, largest);
  bound_ = true;
  return ndis::kSuccess;
}

// Refused until a MAC is bound. The callback table is copied but not made active, so the default
// callbacks keep answering until Open.
uint16_t ProtocolDriver::Bind(ndis::CommonCharacteristics* upper,
                              ndis::CommonCharacteristics** mine) {
  const InterruptGuard guard;
  if (!bound_) return ndis::kIncompleteBinding;
  if (!upper || !upper->lower_dispatch || !mine) return ndis::kInvalidParameter;
  taken_ = *static_cast<const upper::UpperCallbacks*>(upper->lower_dispatch);
  upper_data_ = upper->data;
  upper_bound_ = true;
  *mine = &common_;
  return ndis::kSuccess;
}

uint16_t ProtocolDriver::InitiateUnbind() {
  ndis::CommonCharacteristics* mac = nullptr;
  void* mac_data = nullptr;
  {
    const InterruptGuard guard;
    mac = mac_;
    mac_data = mac_data_;
  }
  if (!mac || !mac->system_request) return ndis::kIncompleteBinding;
  // Only a successful unbind clears bound_; if the MAC refuses, the driver goes on working with
  // it. Clearing it also keeps the destructor from unbinding twice.
  const uint16_t status = mac->system_request(&common_, nullptr, 0, ndis::kUnbind, mac_data);
  if (status == ndis::kSuccess) {
    const InterruptGuard guard;
    bound_ = false;
  }
  return status;
}

// --- General requests ---

uint16_t ProtocolDriver::GeneralRequest(uint16_t opcode, uint16_t parameter1, void* parameter2) {
  // A null pointer here means that no MAC is bound, or that it has no such entry.
  decltype(mac_dispatch_.general_request) request = nullptr;
  void* mac_data = nullptr;
  {
    const InterruptGuard guard;
    if (bound_) request = mac_dispatch_.general_request;
    mac_data = mac_data_;
  }
  if (!request) return ndis::kInvalidFunction;

  // Held through the wait as well, so there is one pending flag, one handle and one status to keep
  // track of.
  const std::lock_guard serial(request_mutex_);
  uint16_t handle = 0;
  {
    const std::lock_guard lock(confirm_mutex_);
    // The pending flag and handle are set before the call because the confirmation may arrive
    // before the call returns. Handle 0 is skipped: after 0xFFFF comes 1.
    request_pending_ = true;
    if (++request_handle_ == 0) request_handle_ = 1;
    handle = request_handle_;
  }
  // confirm_mutex_ must not be held here, since a MAC that confirms from within the call would
  // block in RequestConfirm.
  uint16_t status = request(common_.module_id, handle, parameter1, parameter2, opcode, mac_data);
  std::unique_lock lock(confirm_mutex_);
  if (status == ndis::kRequestQueued) {
    // Returns at once if the confirmation has already come. There is no time limit, so a queued
    // request that is never confirmed holds its caller here.
    confirmed_.wait(lock, [this] { return !request_pending_; });
    status = request_status_;
  }
  request_pending_ = false;
  return status;
}

uint16_t ProtocolDriver::RequestConfirm(uint16_t request_handle, uint16_t status) {
  const std::lock_guard lock(confirm_mutex_);
  // A confirmation with another handle, or one that comes when nothing is pending, changes nothing
  // but is still answered with success.
  if (request_pending_ && request_handle == request_handle_) {
    request_status_ = status;
    request_pending_ = false;
    confirmed_.notify_all();
  }
  return ndis::kSuccess;
}

// --- Transmitting ---

uint16_t ProtocolDriver::HandleOf(const TransmitBuffer* buffer) const {
  // Handles run from 1 to 4, so 0 never names a buffer: the third buffer has handle 3.
  return static_cast<uint16_t>(buffer - transmit_ + 1);
}

ProtocolDriver::TransmitBuffer* ProtocolDriver::BufferOf(uint16_t request_handle) {
  if (request_handle == 0 || request_handle > kTransmitBuffers) return nullptr;
  TransmitBuffer* buffer = &transmit_[request_handle - 1];
  // A buffer on the free list has no valid handle, so a repeated confirmation cannot free it a
  // second time.
  return buffer->in_use ? buffer : nullptr;
}

// Call it once for each buffer taken. Freeing the buffer at the front of the list again would link
// it to itself.
void ProtocolDriver::FreeTransmitBuffer(TransmitBuffer* buffer) {
  buffer->in_use = false;
  buffer->next_free = free_transmit_;
  free_transmit_ = buffer;
}

void ProtocolDriver::CountSent() {
  // The count goes to the active callbacks' own record, or to the default one if they have none.
  upper::UpperInfo* info = callbacks().info ? callbacks().info : &default_info_;
  ++info->frames_sent;
}

// The buffer is claimed and filled under the guard, the MAC is called without it, and the outcome
// is handled under it again. False means that the frame was not accepted and no transmitted
// callback follows.
bool ProtocolDriver::Transmit(const upper::TransmitRequest& request) {
  decltype(mac_dispatch_.transmit_chain) chain = nullptr;
  void* mac_data = nullptr;
  TransmitBuffer* buffer = nullptr;
  {
    const InterruptGuard guard;
    chain = bound_ ? mac_dispatch_.transmit_chain : nullptr;
    mac_data = mac_data_;
    buffer = free_transmit_;
    if (!chain || !buffer) return false;
    free_transmit_ = buffer->next_free;
    buffer->in_use = true;
    buffer->handle = request.handle;
    buffer->flags = request.flags;

    // Every failure after the buffer is claimed must leave through here, or the buffer would be
    // lost to later frames.
    const auto refuse = [&] {
      FreeTransmitBuffer(buffer);
      return false;
    };
    size_t used = 0;
    // If the driver above supplies the header, the area starts empty and its pieces must include
    // the header. Otherwise the total data length is needed first, because BuildHeader takes it.
    if (!(request.flags & upper::kUpperSuppliesHeader)) {
      size_t data_length = 0;
      for (const upper::Piece* piece = request.pieces; piece && piece->length; ++piece) {
        data_length += piece->length;
      }
      if (data_length > 0xFFFF) return refuse();
      const std::optional<size_t> header = BuildHeader(
          framing_, request.destination, static_cast<uint16_t>(data_length), buffer->area);
      if (!header) return refuse();
      used = *header;
    }
    ndis::TxBufDescriptor& descriptor = buffer->descriptor;
    descriptor.immediate_length = 0;
    descriptor.immediate = nullptr;
    // Counting starts at 1 because block 0 is always the area, even when its length is 0.
    uint16_t blocks = 1;
    uint16_t mask = request.copy_mask;
    for (const upper::Piece* piece = request.pieces; piece && piece->length; ++piece) {
      // The highest bit belongs to the first piece and the mask shifts left for each one, so
      // 0xC000 copies the first two pieces and passes the rest by reference.
      const bool copy = (mask & 0x8000) != 0;
      mask = static_cast<uint16_t>(mask << 1);
      if (!piece->data) return refuse();
      if (copy) {
        // The header and the copied pieces share 180 bytes: after a 14-byte header, a piece of 166
        // bytes still fits and one of 167 is refused.
        if (used + piece->length > kTransmitArea) return refuse();
        std::memcpy(buffer->area + used, piece->data, piece->length);
        used += piece->length;
      } else {
        // The descriptor has room for five pieces by reference.
        if (blocks == kTransmitBlocks) return refuse();
        // The MAC reads this memory directly, so it must stay valid until the MAC has finished
        // with the frame.
        descriptor.blocks[blocks++] = {ndis::kVirtual, piece->length, piece->data};
      }
    }
    descriptor.blocks[0].length = static_cast<uint16_t>(used);
    descriptor.block_count = blocks;
  }

  // Taken from the request and not from the buffer, which may already be confirmed and in use for
  // another frame when the MAC call returns.
  const uint16_t handle = request.handle;
  const uint8_t flags = request.flags;
  const uint16_t status = chain(common_.module_id, HandleOf(buffer), &buffer->descriptor, mac_data);
  const InterruptGuard guard;
  if (status == ndis::kRequestQueued) {
    // The buffer is the MAC's until it confirms, which may have happened already.
    if ((flags & upper::kConfirmWhenAccepted) && callbacks().transmitted) {
      callbacks().transmitted(handle, flags, callback_data());
    }
    return true;
  }
  // Any status but queued means that no confirmation is awaited, so the buffer goes back here,
  // whether or not the frame was sent.
  FreeTransmitBuffer(buffer);
  if (status != ndis::kSuccess) return false;
  CountSent();
  if (callbacks().transmitted) callbacks().transmitted(handle, flags, callback_data());
  return true;
}

uint16_t ProtocolDriver::TransmitConfirm(uint16_t request_handle) {
  const InterruptGuard guard;
  TransmitBuffer* buffer = BufferOf(request_handle);
  if (!buffer) return ndis::kSuccess;  // not a frame of ours in flight
  // Handle and flags are saved and the buffer is freed before the callback, so a callback that
  // transmits again can take this very buffer.
  const uint16_t handle = buffer->handle;
  const uint8_t flags = buffer->flags;
  CountSent();
  FreeTransmitBuffer(buffer);
  if (!(flags & upper::kConfirmWhenAccepted) && callbacks().transmitted) {
    callbacks().transmitted(handle, flags, callback_data());
  }
  return ndis::kSuccess;
}

// --- Receiving ---

bool ProtocolDriver::Wanted(const uint8_t* head, uint16_t header_length) {
  // The filter gets the bytes behind the header along with the header's length. Without a filter
  // every frame is refused.
  const auto accept = callbacks().accept;
  return accept && accept(head + header_length, header_length, callback_data());
}

void ProtocolDriver::Queue(ReceiveDescriptor* frame) {
  frame->next = nullptr;
  if (tail_) {
    tail_->next = frame;
  } else {
    head_ = frame;
  }
  tail_ = frame;
  // Only a frame that finds the driver above idle is announced here. Of three frames arriving in a
  // row, the second and third are announced by Release as each becomes the head.
  if (busy_ == kIdle) {
    // Must come before the callback, which may call Release at once and set the flag back to idle.
    // Set afterwards, it would stay busy with an empty queue and no later frame would be
    // announced.
    busy_ = 0;
    if (callbacks().frames_waiting) callbacks().frames_waiting(callback_data());
  }
}

uint16_t ProtocolDriver::ReceiveLookahead(uint16_t frame_size, uint16_t bytes_available,
                                          const uint8_t* lookahead, uint8_t* indicate) {
  const InterruptGuard guard;
  // A missing lookahead counts as no bytes, and bytes beyond the frame's size are ignored.
  const uint16_t available = lookahead ? std::min(bytes_available, frame_size) : 0;
  Head head;
  head.length = std::min<size_t>(available, sizeof head.bytes);
  if (head.length) std::memcpy(head.bytes, lookahead, head.length);
  const std::optional<uint16_t> header = CheckReceived(framing_, head.view(), frame_size);
  // A frame longer than a receive buffer is never the driver's.
  if (!bound_ || !header || frame_size > packet_size_) return ndis::kFrameNotRecognized;
  if (!Wanted(head.bytes, *header)) return ndis::kFrameNotRecognized;
  if (free_receive_.empty() || !free_descriptors_) {
    // Clearing the flag asks the MAC to hold further indications until Release turns them on
    // again. This is done only when buffers run out, not descriptors, because Release turns them
    // on only when the buffer list was empty.
    if (free_receive_.empty() && !settings_.no_receive_holdoff && indicate) *indicate = 0;
    return ndis::kOutOfResource;
  }

  uint8_t* buffer = free_receive_.back();
  free_receive_.pop_back();
  ReceiveDescriptor* frame = free_descriptors_;
  free_descriptors_ = frame->next;
  if (available) std::memcpy(buffer, lookahead, available);
  // The MAC is asked for what the lookahead left out, placed right behind it: for a frame of 600
  // bytes with 96 at hand, 504 bytes from offset 96.
  if (frame_size > available) {
    ndis::TdBufDescriptor rest;
    rest.block_count = 1;
    rest.blocks[0] = {ndis::kPhysical, static_cast<uint16_t>(frame_size - available),
                      buffer + available};
    uint16_t copied = 0;
    uint16_t status = ndis::kInvalidFunction;
    if (mac_dispatch_.transfer_data) {
      status = mac_dispatch_.transfer_data(&copied, available, &rest, mac_data_);
    }
    // A short transfer counts as a failure, so no frame with a missing end is queued.
    if (status == ndis::kSuccess && copied != rest.blocks[0].length) status = ndis::kOutOfResource;
    if (status != ndis::kSuccess) {
      // Both the buffer and the descriptor go back, as the frame was never queued.
      free_receive_.push_back(buffer);
      frame->next = free_descriptors_;
      free_descriptors_ = frame;
      return status;
    }
  }
  // This frame took the last buffer and is kept, but the next would find none.
  if (free_receive_.empty() && !settings_.no_receive_holdoff && indicate) *indicate = 0;
  frame->kind = FrameKind::kCopied;
  frame->header_length = *header;
  frame->frame_size = frame_size;
  frame->buffer = buffer;
  frame->chain = nullptr;
  frame->mac_handle = 0;
  // Queue comes last because its callback may read or even release the frame before it returns;
  // the descriptor must be complete and is not touched afterwards.
  Queue(frame);
  return ndis::kSuccess;
}

uint16_t ProtocolDriver::ReceiveChain(uint16_t frame_size, uint16_t request_handle,
                                      const ndis::RxBufDescriptor* chain) {
  const InterruptGuard guard;
  if (!chain) return ndis::kFrameNotRecognized;
  // The frame is what its blocks hold, up to the size the MAC gives.
  size_t held = 0;
  Head head;
  const size_t blocks = std::min<size_t>(chain->block_count, ndis::kMaxDataBlocks);
  for (size_t i = 0; i < blocks; ++i) {
    const ndis::RxDataBlock& block = chain->blocks[i];
    if (!block.data) break;
    // The header may be spread over several blocks, so the first 256 bytes are gathered across
    // them while held counts all the blocks.
    if (head.length < sizeof head.bytes) {
      const size_t take = std::min<size_t>(block.length, sizeof head.bytes - head.length);
      std::memcpy(head.bytes + head.length, block.data, take);
      head.length += take;
    }
    held += block.length;
  }
  // If the MAC gives 300 bytes but the blocks hold 280, the frame is 280 bytes long.
  const auto size = static_cast<uint16_t>(std::min<size_t>(frame_size, held));
  head.length = std::min<size_t>(head.length, size);
  // Clears what was gathered beyond the frame's end, so that the filter sees zeros there.
  std::memset(head.bytes + head.length, 0, sizeof head.bytes - head.length);
  const std::optional<uint16_t> header = CheckReceived(framing_, head.view(), size);
  if (!bound_ || !header || !Wanted(head.bytes, *header)) return ndis::kFrameNotRecognized;
  // No receive buffer is needed, and so packet_size_ is not checked: the data stays in the MAC's
  // blocks until Release hands back the handle.
  if (!free_descriptors_) return ndis::kOutOfResource;

  ReceiveDescriptor* frame = free_descriptors_;
  free_descriptors_ = frame->next;
  frame->kind = FrameKind::kChain;
  frame->header_length = *header;
  frame->frame_size = size;
  frame->buffer = nullptr;
  frame->chain = chain;
  frame->mac_handle = request_handle;
  Queue(frame);
  return ndis::kWaitForRelease;
}

uint16_t ProtocolDriver::IndicationComplete() {
  const InterruptGuard guard;
  if (callbacks().indication_complete) callbacks().indication_complete(callback_data());
  return ndis::kSuccess;
}

size_t ProtocolDriver::FrameBytes(const ReceiveDescriptor& frame, size_t offset,
                                  MutableBytes to) const {
  // Returns the number of bytes copied, which is 0 from the frame's end on; Copy uses that to
  // stop.
  if (offset >= frame.frame_size) return 0;
  size_t wanted = std::min(to.size(), frame.frame_size - offset);
  if (frame.kind == FrameKind::kCopied) {
    std::memcpy(to.data(), frame.buffer + offset, wanted);
    return wanted;
  }
  size_t copied = 0;
  const size_t blocks = std::min<size_t>(frame.chain->block_count, ndis::kMaxDataBlocks);
  for (size_t i = 0; i < blocks && wanted; ++i) {
    const ndis::RxDataBlock& block = frame.chain->blocks[i];
    if (!block.data) break;
    // Whole blocks before the offset are skipped. With blocks of 100 and 200 bytes and an offset
    // of 150, the first is passed over and copying starts 50 bytes into the second.
    if (offset >= block.length) {
      offset -= block.length;
      continue;
    }
    const size_t take = std::min<size_t>(block.length - offset, wanted);
    std::memcpy(to.data() + copied, block.data + offset, take);
    copied += take;
    wanted -= take;
    offset = 0;
  }
  return copied;
}

void ProtocolDriver::Copy(const upper::CopyRequest& request, uint16_t start) {
  const InterruptGuard guard;
  // The frame stays at the head of the queue, so the driver above can copy it in several calls,
  // each with its own start, before it releases it.
  const ReceiveDescriptor* frame = head_;
  if (!frame) {
    if (start == 0 && request.data_length) *request.data_length = 0;
    return;
  }
  size_t offset = frame->header_length;
  // A start of 0 also delivers the normalised header and the data length, either of which the
  // caller may leave out with a null pointer. The pieces then receive data from behind the card's
  // own header.
  if (start == 0) {
    uint8_t head[kHeadBytes] = {};
    const size_t length = FrameBytes(*frame, 0, MutableBytes(head, frame->header_length));
    uint8_t header[upper::kNormalisedHeaderSize] = {};
    const uint16_t data_length = NormaliseHeader(framing_, Bytes(head, length),
                                                 frame->header_length, frame->frame_size, header);
    if (request.header) std::memcpy(request.header, header, sizeof header);
    if (request.data_length) *request.data_length = data_length;
  } else if (start > upper::kNormalisedHeaderSize + 2) {
    // The driver above counts its offsets from its own 16 bytes of header and length.
    offset += start - (upper::kNormalisedHeaderSize + 2);
  }
  for (const upper::DestinationPiece* piece = request.pieces; piece && piece->length; ++piece) {
    if (!piece->data) break;
    const size_t copied = FrameBytes(*frame, offset, MutableBytes(piece->data, piece->length));
    if (copied == 0) break;
    offset += copied;
  }
}

void ProtocolDriver::Release() {
  const InterruptGuard guard;
  ReceiveDescriptor* frame = head_;
  // Release without a waiting frame is allowed and only marks the driver above as idle.
  if (!frame) {
    busy_ = kIdle;
    return;
  }
  head_ = frame->next;
  if (!head_) tail_ = nullptr;
  if (frame->kind == FrameKind::kChain) {
    if (frame->mac_handle && mac_dispatch_.receive_release) {
      mac_dispatch_.receive_release(frame->mac_handle, mac_data_);
    }
  } else {
    // Indications are turned on only when the list goes from empty to one buffer, the counterpart
    // of clearing the flag in ReceiveLookahead. The buffer is given back first, so that a frame
    // indicated at once finds it.
    const bool was_empty = free_receive_.empty();
    free_receive_.push_back(frame->buffer);
    if (was_empty && !settings_.no_receive_holdoff && mac_dispatch_.indication_on) {
      mac_dispatch_.indication_on(mac_data_);
    }
  }
  frame->next = free_descriptors_;
  free_descriptors_ = frame;
  // The busy flag stays set while frames remain. With the default callbacks, frames_waiting is
  // Release itself, so this call repeats until the queue is empty.
  if (head_) {
    if (callbacks().frames_waiting) callbacks().frames_waiting(callback_data());
  } else {
    busy_ = kIdle;
  }
}

void ProtocolDriver::DropQueuedFrames() {
  // With no receive buffers configured the list is always empty, which must not count as having
  // run out.
  const bool was_empty = free_receive_.empty() && settings_.receive_buffers > 0;
  // Lent chains go back to the MAC before the queue is forgotten, since their handles are kept
  // only there. Both free lists are then rebuilt from scratch instead of frame by frame.
  for (ReceiveDescriptor* frame = head_; frame; frame = frame->next) {
    if (frame->kind == FrameKind::kChain && frame->mac_handle && mac_dispatch_.receive_release) {
      mac_dispatch_.receive_release(frame->mac_handle, mac_data_);
    }
  }
  head_ = tail_ = nullptr;
  busy_ = kIdle;
  free_receive_.clear();
  for (size_t i = 0; i < settings_.receive_buffers; ++i) {
    free_receive_.push_back(receive_memory_.data() + i * settings_.packet_size);
  }
  free_descriptors_ = nullptr;
  for (ReceiveDescriptor& descriptor : descriptors_) {
    descriptor.next = free_descriptors_;
    free_descriptors_ = &descriptor;
  }
  if (was_empty && !settings_.no_receive_holdoff && mac_dispatch_.indication_on) {
    mac_dispatch_.indication_on(mac_data_);
  }
}

// --- The driver above ---

void ProtocolDriver::Attach(uint16_t reserved) {
  const InterruptGuard guard;
  // Switched before the queue is dropped, so frames that arrive from now on meet the refusing
  // filter and not the callbacks of the driver above.
  active_ = &defaults_;
  DropQueuedFrames();
  if (upper::UpperInfo* info = taken_.info) {
    std::memcpy(info->station_address, framing_.station, sizeof info->station_address);
    // Worked out as a signed number because the subtractions may go below zero, which is reported
    // as 0. With a packet size of 1514, 20 bytes reserved and a header of 14, the result is 1480.
    const int largest = packet_size_ - reserved - framing_.header_length();
    info->largest_data = static_cast<uint16_t>(std::max(largest, 0));
  }
}

void ProtocolDriver::Open() {
  bool opens = false;
  {
    // The callbacks become active before the packet filter is set, so the first frames let through
    // already reach the driver above. The guard ends before the requests, which may wait for the
    // MAC.
    const InterruptGuard guard;
    if (upper_bound_) active_ = &taken_;
    // The adapter is opened only if the card offers that service and does not already report
    // itself open.
    opens = mac_opens_ && mac_status_ && !(mac_status_->status & ndis::kMacStatusOpen);
  }
  GeneralRequest(ndis::kSetPacketFilter, ndis::kFilterDirected | ndis::kFilterBroadcast, nullptr);
  GeneralRequest(ndis::kSetLookahead, kLookahead, nullptr);
  if (opens) GeneralRequest(ndis::kOpenAdapter, 0, nullptr);
}

void ProtocolDriver::Multicast(uint16_t opcode, const uint8_t* address) {
  {
    const InterruptGuard guard;
    if (framing_.kind != MacKind::kEthernet || !address) return;
  }
  // The station address is widened with zeros to the full address size that the request takes.
  uint8_t full[ndis::kAddressSize] = {};
  std::memcpy(full, address, ndis::kStationAddressLength);
  GeneralRequest(opcode, 0, full);
}

uint16_t ProtocolDriver::InterDriverCall(uint16_t bx, upper::RouteCallback route, void* context,
                                         uint16_t* entries) {
  if (bx != 0) return 1;
  const InterruptGuard guard;
  // The callback and its context are kept for later framing, so both must stay valid until they
  // are replaced or cleared.
  framing_.route = route;
  framing_.route_context = context;
  if (entries) *entries = settings_.route_entries;
  return 0;
}

}  // namespace qm::ovndis
