#include "platform/ndis/mac.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace qm::ndis {

namespace {

constexpr size_t kEthernetHeader = 14;
constexpr size_t kEthernetMinimumFrame = 60;
constexpr size_t kTokenRingHeader = 14;  // access and frame control, destination, source
constexpr size_t kArcnetHeader = 3;
constexpr uint16_t kMaxLookahead = 256;
constexpr size_t kChainBlock = 256;

size_t MinimumFrame(Framing framing) {
  switch (framing) {
    case Framing::kEthernet:
      return kEthernetHeader;
    case Framing::kTokenRing:
      return kTokenRingHeader;
    case Framing::kArcnet:
      return kArcnetHeader;
  }
  return kEthernetHeader;
}

bool AllOnes(const uint8_t* address) {
  return std::all_of(address, address + kStationAddressLength, [](uint8_t b) { return b == 0xFF; });
}

Mac* Card(void* data) { return static_cast<Mac*>(data); }

}  // namespace

std::optional<Framing> FramingOf(std::string_view type_name) {
  if (type_name == "DIX" || type_name == "802.3" || type_name == "DIX+802.3") {
    return Framing::kEthernet;
  }
  if (type_name == "802.5") return Framing::kTokenRing;
  if (type_name == "ARCNET") return Framing::kArcnet;
  return std::nullopt;
}

MacOptions DefaultMacOptions(std::string_view module_name, std::string_view type_name) {
  MacOptions options;
  options.module_name = std::string(module_name);
  options.type_name = std::string(type_name);
  switch (FramingOf(type_name).value_or(Framing::kEthernet)) {
    case Framing::kEthernet:
      break;
    case Framing::kTokenRing:
      options.max_frame_size = 4492;
      options.link_speed = 16'000'000;
      break;
    case Framing::kArcnet:
      options.max_frame_size = 512;
      options.address_size = 1;
      options.link_speed = 2'500'000;
      break;
  }
  return options;
}

Mac::Mac(MacOptions options)
    : options_(std::move(options)),
      framing_(FramingOf(options_.type_name).value_or(Framing::kEthernet)),
      faults_(options_.faults) {
  common_.size = 64;
  common_.ndis_major = 2;
  common_.ndis_minor = 0;
  common_.module_major = 1;
  common_.module_minor = 0;
  common_.module_flags = kBindsAtUpperEdge;
  std::memcpy(common_.module_name, ToUpper(options_.module_name).c_str(),
              std::min(options_.module_name.size(), kNameSize - 1));
  common_.upper_level = kLevelMac;
  common_.upper_type = kTypeMac;
  common_.lower_level = 0;
  common_.lower_type = 0;
  common_.data = this;
  common_.system_request = SystemRequestEntry;
  common_.specific_characteristics = &specific_;
  common_.specific_status = &status_;
  common_.upper_dispatch = &dispatch_;

  specific_.size = sizeof specific_;
  std::memcpy(specific_.type_name, options_.type_name.c_str(),
              std::min(options_.type_name.size(), kNameSize - 1));
  specific_.station_address_size = options_.address_size;
  std::copy(options_.address.begin(), options_.address.end(), specific_.permanent_address);
  std::copy(options_.address.begin(), options_.address.end(), specific_.current_address);
  multicasts_.capacity = framing_ == Framing::kEthernet ? std::size(multicasts_.addresses) : 0;
  specific_.multicasts = &multicasts_;
  specific_.link_speed = options_.link_speed;
  uint32_t services = kServiceBroadcast | kServicePromiscuous | kServiceStatisticsAlwaysCurrent;
  if (framing_ == Framing::kEthernet) services |= kServiceMulticast;
  if (framing_ == Framing::kTokenRing) services |= kServiceFunctionalGroup | kServiceSourceRouting;
  if (options_.receive_chain) services |= kServiceReceiveChain;
  if (options_.open_close) services |= kServiceOpenClose;
  specific_.service_flags = services;
  specific_.max_frame_size = options_.max_frame_size;
  specific_.transmit_capacity = options_.max_frame_size * 4u;
  specific_.transmit_block_size = options_.max_frame_size;
  specific_.receive_capacity = options_.max_frame_size * static_cast<uint32_t>(kChainBuffers);
  specific_.receive_block_size = options_.max_frame_size;
  specific_.description = options_.description.c_str();
  specific_.transmit_queue_depth = 4;
  specific_.max_data_blocks = kMaxDataBlocks;

  status_.size = sizeof status_;
  status_.status = kMacStatusHardwareMask | (options_.open_close ? 0 : kMacStatusOpen);

  dispatch_.back = &common_;
  dispatch_.general_request = GeneralRequestEntry;
  dispatch_.transmit_chain = TransmitChainEntry;
  dispatch_.transfer_data = TransferDataEntry;
  dispatch_.receive_release = ReceiveReleaseEntry;
  dispatch_.indication_on = IndicationOnEntry;
  dispatch_.indication_off = IndicationOffEntry;
}

Mac::~Mac() { StopInterrupts(); }

void Mac::StartInterrupts() {
  interrupts_ = std::thread([this] { Run(); });
}

void Mac::StopInterrupts() {
  if (!interrupts_.joinable()) return;
  {
    const std::lock_guard lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  interrupts_.join();
}

MacSpecificStatus Mac::status() const {
  const std::lock_guard lock(lock_);
  return status_;
}

uint32_t Mac::faults_dropped() const {
  const std::lock_guard lock(lock_);
  return faults_.dropped();
}
uint32_t Mac::faults_repeated() const {
  const std::lock_guard lock(lock_);
  return faults_.repeated();
}
uint32_t Mac::faults_reordered() const {
  const std::lock_guard lock(lock_);
  return faults_.reordered();
}

// --- Entries ---

uint16_t Mac::SystemRequestEntry(void* parameter1, void* parameter2, uint16_t parameter3,
                                 uint16_t opcode, void* data) {
  static_cast<void>(parameter3);
  switch (opcode) {
    case kBind:
      return Card(data)->Bind(static_cast<CommonCharacteristics*>(parameter1),
                              static_cast<CommonCharacteristics**>(parameter2));
    case kUnbind:
      return Card(data)->Unbind(static_cast<CommonCharacteristics*>(parameter1));
    default:
      return kInvalidFunction;  // a MAC binds to nothing below it
  }
}

uint16_t Mac::GeneralRequestEntry(uint16_t protocol_id, uint16_t request_handle,
                                  uint16_t parameter1, void* parameter2, uint16_t opcode,
                                  void* data) {
  return Card(data)->GeneralRequest(protocol_id, request_handle, parameter1, parameter2, opcode);
}

uint16_t Mac::TransmitChainEntry(uint16_t protocol_id, uint16_t request_handle,
                                 const TxBufDescriptor* frame, void* data) {
  return Card(data)->TransmitChain(protocol_id, request_handle, frame);
}

uint16_t Mac::TransferDataEntry(uint16_t* bytes_copied, uint16_t frame_offset,
                                const TdBufDescriptor* buffers, void* data) {
  return Card(data)->TransferData(bytes_copied, frame_offset, buffers);
}

uint16_t Mac::ReceiveReleaseEntry(uint16_t request_handle, void* data) {
  return Card(data)->ReceiveRelease(request_handle);
}

uint16_t Mac::IndicationOnEntry(void* data) {
  Mac& card = *Card(data);
  {
    const std::lock_guard lock(card.lock_);
    card.indications_on_ = true;
  }
  card.wake_.notify_all();
  return kSuccess;
}

uint16_t Mac::IndicationOffEntry(void* data) {
  Mac& card = *Card(data);
  const std::lock_guard lock(card.lock_);
  card.indications_on_ = false;
  return kSuccess;
}

// --- Binding ---

uint16_t Mac::Bind(CommonCharacteristics* protocol, CommonCharacteristics** answer) {
  if (!protocol || !answer || !protocol->lower_dispatch) return kInvalidParameter;
  const InterruptGuard guard;
  const std::lock_guard lock(lock_);
  if (protocol_.characteristics && protocol_.characteristics != protocol) return kOutOfResource;
  protocol_ = {protocol, static_cast<ProtocolLowerDispatch*>(protocol->lower_dispatch)};
  status_.status |= kMacStatusBound;
  *answer = &common_;
  return kSuccess;
}

uint16_t Mac::Unbind(CommonCharacteristics* protocol) {
  const InterruptGuard guard;  // no indication is in progress
  const std::lock_guard lock(lock_);
  if (!protocol || protocol_.characteristics != protocol) return kInvalidParameter;
  protocol_ = {};
  status_.status &= ~kMacStatusBound;
  waiting_.clear();
  return kSuccess;
}

// --- General requests ---

uint16_t Mac::GeneralRequest(uint16_t protocol_id, uint16_t handle, uint16_t parameter1,
                             void* parameter2, uint16_t opcode) {
  if (opcode < kInitiateDiagnostics || opcode > kSetLookahead) return kInvalidFunction;
  uint16_t status;
  {
    const std::lock_guard lock(lock_);
    if (!protocol_.characteristics) return kGeneralFailure;
    status = Apply(parameter1, parameter2, opcode);
    if (!options_.queue_requests || handle == 0) return status;
    events_.push_back({.kind = Event::kRequestConfirm,
                       .protocol_id = protocol_id,
                       .handle = handle,
                       .status = status,
                       .opcode = opcode});
  }
  wake_.notify_all();
  return kRequestQueued;
}

uint16_t Mac::Apply(uint16_t parameter1, void* parameter2, uint16_t opcode) {
  const auto* address = static_cast<const uint8_t*>(parameter2);
  switch (opcode) {
    case kSetPacketFilter: {
      if (parameter1 &
          ~(kFilterDirected | kFilterBroadcast | kFilterPromiscuous | kFilterSourceRouting)) {
        return kInvalidParameter;
      }
      if ((parameter1 & kFilterSourceRouting) && framing_ != Framing::kTokenRing) {
        return kNotSupported;
      }
      if (const uint16_t status = FilterChanged(parameter1)) return status;
      status_.packet_filter = parameter1;
      return kSuccess;
    }
    case kSetLookahead:
      if (parameter1 > kMaxLookahead) return kInvalidParameter;
      lookahead_ = parameter1;
      return kSuccess;
    case kAddMulticastAddress:
    case kDeleteMulticastAddress: {
      if (framing_ != Framing::kEthernet) return kNotSupported;
      if (!address || !(address[0] & 1)) return kInvalidParameter;
      auto* end = multicasts_.addresses + multicasts_.count;
      auto* found = std::find_if(multicasts_.addresses, end, [address](const uint8_t* entry) {
        return std::memcmp(entry, address, kStationAddressLength) == 0;
      });
      const bool add = opcode == kAddMulticastAddress;
      if (add == (found != end)) return kInvalidParameter;  // already there, or never was
      if (add && multicasts_.count == multicasts_.capacity) return kOutOfResource;
      if (const uint16_t status = MulticastChanged(address, add)) return status;
      if (add) {
        std::memset(*end, 0, kAddressSize);
        std::memcpy(*end, address, kStationAddressLength);
        ++multicasts_.count;
      } else {
        std::memmove(*found, *(found + 1), static_cast<size_t>(end - found - 1) * kAddressSize);
        --multicasts_.count;
      }
      return kSuccess;
    }
    case kOpenAdapter:
    case kCloseAdapter:
      if (!options_.open_close) return kNotSupported;
      if (opcode == kOpenAdapter) {
        status_.status |= kMacStatusOpen;
      } else {
        status_.status &= ~kMacStatusOpen;
        waiting_.clear();
      }
      return kSuccess;
    case kUpdateStatistics:
      return kSuccess;  // always current
    case kClearStatistics:
      status_.frames_sent = status_.frames_received = status_.frames_refused = 0;
      status_.transmit_errors = status_.receive_errors = 0;
      return kSuccess;
    case kSetFunctionalAddress:
      if (framing_ != Framing::kTokenRing) return kNotSupported;
      if (!address) return kInvalidParameter;
      specific_.functional_address = (uint32_t{address[0]} << 24) | (uint32_t{address[1]} << 16) |
                                     (uint32_t{address[2]} << 8) | address[3];
      return kSuccess;
    default:
      return kNotSupported;  // diagnostics, error log, station address, reset, interrupt
  }
}

// --- Transmit ---

uint16_t Mac::TransmitChain(uint16_t protocol_id, uint16_t handle, const TxBufDescriptor* frame) {
  if (!frame || frame->immediate_length > 64 || frame->block_count > kMaxDataBlocks ||
      (frame->immediate_length && !frame->immediate)) {
    return kInvalidParameter;
  }
  size_t total = frame->immediate_length;
  for (uint16_t i = 0; i < frame->block_count; ++i) {
    if (frame->blocks[i].length && !frame->blocks[i].data) return kInvalidParameter;
    total += frame->blocks[i].length;
  }
  if (total < MinimumFrame(framing_) || total > options_.max_frame_size) return kInvalidParameter;
  const Bytes immediate(frame->immediate, frame->immediate_length);
  {
    const std::lock_guard lock(lock_);
    if (!protocol_.characteristics || !(status_.status & kMacStatusOpen)) return kGeneralFailure;
    if (options_.queue_requests && handle != 0) {
      // The immediate bytes are the caller's only for the call; the blocks stay until the confirm.
      Event event{.kind = Event::kTransmit,
                  .frame = ByteVector(immediate.begin(), immediate.end()),
                  .protocol_id = protocol_id,
                  .handle = handle,
                  .transmit = *frame};
      events_.push_back(std::move(event));
      wake_.notify_all();
      return kRequestQueued;
    }
  }
  return Transmit(immediate, *frame);
}

uint16_t Mac::Transmit(Bytes immediate, const TxBufDescriptor& blocks) {
  ByteVector bytes(immediate.begin(), immediate.end());
  for (uint16_t i = 0; i < blocks.block_count; ++i) {
    bytes.insert(bytes.end(), blocks.blocks[i].data,
                 blocks.blocks[i].data + blocks.blocks[i].length);
  }
  if (framing_ == Framing::kEthernet && bytes.size() < kEthernetMinimumFrame) {
    bytes.resize(kEthernetMinimumFrame, 0);
  }
  const uint16_t status = Send(bytes);
  const std::lock_guard lock(lock_);
  if (status == kSuccess) {
    ++status_.frames_sent;
  } else {
    ++status_.transmit_errors;
  }
  return status;
}

// --- Receive ---

bool Mac::Accepts(Bytes frame) const {
  const uint16_t filter = status_.packet_filter;
  if (frame.size() < MinimumFrame(framing_)) return false;
  if (filter & kFilterPromiscuous) return true;
  const bool directed = filter & kFilterDirected;
  const bool broadcast = filter & kFilterBroadcast;
  switch (framing_) {
    case Framing::kEthernet: {
      const uint8_t* destination = frame.data();
      if (AllOnes(destination)) return broadcast;
      if (destination[0] & 1) {
        return directed &&
               std::any_of(multicasts_.addresses, multicasts_.addresses + multicasts_.count,
                           [destination](const uint8_t* entry) {
                             return std::memcmp(entry, destination, kStationAddressLength) == 0;
                           });
      }
      return directed &&
             std::memcmp(destination, specific_.current_address, kStationAddressLength) == 0;
    }
    case Framing::kTokenRing: {
      const uint8_t* destination = frame.data() + 2;
      const uint8_t* source = frame.data() + 8;
      if ((filter & kFilterSourceRouting) && (source[0] & 0x80)) return true;
      const bool functional = destination[0] == 0xC0 && destination[1] == 0x00;
      if (AllOnes(destination) || (functional && destination[2] == 0xFF && destination[3] == 0xFF &&
                                   destination[4] == 0xFF && destination[5] == 0xFF)) {
        return broadcast;
      }
      if (functional) {
        const uint32_t bits = (uint32_t{destination[2]} << 24) | (uint32_t{destination[3]} << 16) |
                              (uint32_t{destination[4]} << 8) | destination[5];
        return directed && (bits & specific_.functional_address & 0x7FFFFFFF) != 0;
      }
      return directed &&
             std::memcmp(destination, specific_.current_address, kStationAddressLength) == 0;
    }
    case Framing::kArcnet: {
      const uint8_t destination = frame[1];
      if (destination == 0) return broadcast;
      return directed && destination == specific_.current_address[0];
    }
  }
  return false;
}

std::optional<uint16_t> Mac::Indicate(Bytes frame, bool* indicated) {
  Protocol protocol;
  uint16_t lookahead;
  size_t slot = kChainBuffers;
  {
    const std::lock_guard lock(lock_);
    if (frame.size() > options_.max_frame_size) {
      ++status_.receive_errors;  // no card hands up more than its largest frame
      return std::nullopt;
    }
    if (!protocol_.dispatch || !(status_.status & kMacStatusOpen) || !Accepts(frame)) {
      return std::nullopt;
    }
    if (!indications_on_) {
      if (waiting_.size() < kWaitingFrames) {
        waiting_.emplace_back(frame.begin(), frame.end());
      } else {
        ++status_.frames_refused;
      }
      return std::nullopt;
    }
    protocol = protocol_;
    lookahead = lookahead_;
    if (options_.receive_chain) {
      slot = static_cast<size_t>(std::find(lent_.begin(), lent_.end(), false) - lent_.begin());
      if (slot == kChainBuffers) {
        ++status_.frames_refused;  // every buffer is lent
        return std::nullopt;
      }
      lent_[slot] = true;
      chain_[slot].assign(frame.begin(), frame.end());
    }
  }
  *indicated = true;
  const uint16_t mac_id = common_.module_id;
  void* const protocol_data = protocol.characteristics->data;
  const auto frame_size = static_cast<uint16_t>(frame.size());
  uint8_t indicate = 0xFF;
  uint16_t status;
  if (slot != kChainBuffers) {
    // Lent in blocks, the header in the first, so the protocol meets a chain of several. The
    // descriptor, as the blocks, is the protocol's to read until it releases the frame.
    RxBufDescriptor& descriptor = chain_descriptors_[slot];
    descriptor = {};
    const ByteVector& bytes = chain_[slot];
    const size_t block =
        std::max(kChainBlock, (bytes.size() + kMaxDataBlocks - 1) / kMaxDataBlocks);
    for (size_t offset = 0; offset < bytes.size(); offset += block) {
      RxDataBlock& entry = descriptor.blocks[descriptor.block_count++];
      entry.length = static_cast<uint16_t>(std::min(block, bytes.size() - offset));
      entry.data = const_cast<uint8_t*>(bytes.data() + offset);
    }
    status = protocol.dispatch->receive_chain(mac_id, frame_size, static_cast<uint16_t>(slot + 1),
                                              &descriptor, &indicate, protocol_data);
  } else {
    current_frame_ = frame;
    current_thread_ = std::this_thread::get_id();
    status = protocol.dispatch->receive_lookahead(
        mac_id, frame_size, static_cast<uint16_t>(std::min<size_t>(lookahead, frame.size())),
        frame.data(), &indicate, protocol_data);
    current_frame_ = {};
    current_thread_ = {};
  }
  const std::lock_guard lock(lock_);
  if (slot != kChainBuffers && status != kWaitForRelease) {
    lent_[slot] = false;
    chain_[slot].clear();
  }
  if (status == kSuccess || status == kWaitForRelease) {
    ++status_.frames_received;
  } else if (status != kFrameNotRecognized) {
    ++status_.frames_refused;
  }
  if (indicate == 0) indications_on_ = false;
  return status;
}

uint16_t Mac::TransferData(uint16_t* bytes_copied, uint16_t frame_offset,
                           const TdBufDescriptor* buffers) {
  if (current_thread_ != std::this_thread::get_id() || current_frame_.empty()) {
    return kInvalidFunction;  // only during a ReceiveLookahead
  }
  if (!bytes_copied || !buffers || buffers->block_count > kMaxDataBlocks ||
      frame_offset > current_frame_.size()) {
    return kInvalidParameter;
  }
  size_t offset = frame_offset;
  for (uint16_t i = 0; i < buffers->block_count; ++i) {
    const TdDataBlock& block = buffers->blocks[i];
    if (block.length && !block.data) return kInvalidParameter;
  }
  for (uint16_t i = 0; i < buffers->block_count && offset < current_frame_.size(); ++i) {
    const TdDataBlock& block = buffers->blocks[i];
    const size_t count = std::min<size_t>(block.length, current_frame_.size() - offset);
    std::memcpy(block.data, current_frame_.data() + offset, count);
    offset += count;
  }
  *bytes_copied = static_cast<uint16_t>(offset - frame_offset);
  return kSuccess;
}

uint16_t Mac::ReceiveRelease(uint16_t handle) {
  const std::lock_guard lock(lock_);
  if (handle == 0 || handle > kChainBuffers || !lent_[handle - 1]) return kInvalidParameter;
  lent_[handle - 1] = false;
  chain_[handle - 1].clear();
  return kSuccess;
}

void Mac::CountReceiveError() {
  const std::lock_guard lock(lock_);
  ++status_.receive_errors;
}

void Mac::Arrive(ByteVector frame) {
  {
    const std::lock_guard lock(lock_);
    if (arrived_ == kReceiveRing) {
      ++status_.frames_refused;
      return;
    }
    ++arrived_;
    events_.push_back({.kind = Event::kFrame, .frame = std::move(frame)});
  }
  wake_.notify_all();
}

std::optional<uint16_t> Mac::IndicateNow(Bytes frame) {
  const InterruptGuard guard;
  bool indicated = false;
  const std::optional<uint16_t> status = Indicate(frame, &indicated);
  if (indicated) {
    Protocol protocol;
    {
      const std::lock_guard lock(lock_);
      protocol = protocol_;
    }
    if (protocol.dispatch && protocol.dispatch->indication_complete) {
      protocol.dispatch->indication_complete(common_.module_id, protocol.characteristics->data);
    }
  }
  return status;
}

bool Mac::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(lock_);
  return idle_.wait_for(lock, limit, [this] {
    return !busy_ && events_.empty() && !(indications_on_ && !waiting_.empty()) &&
           !faults_.holding();
  });
}

void Mac::Handle(Event& event, bool* indicated) {
  switch (event.kind) {
    case Event::kFrame: {
      std::vector<ByteVector> frames;
      {
        const std::lock_guard lock(lock_);
        --arrived_;
        faults_.Arrive(std::move(event.frame), frames);
      }
      for (const ByteVector& frame : frames) static_cast<void>(Indicate(frame, indicated));
      return;
    }
    case Event::kRequestConfirm:
    case Event::kTransmit: {
      const uint16_t status =
          event.kind == Event::kTransmit ? Transmit(event.frame, event.transmit) : event.status;
      Protocol protocol;
      {
        const std::lock_guard lock(lock_);
        protocol = protocol_;
      }
      if (!protocol.dispatch) return;
      if (event.kind == Event::kTransmit) {
        if (protocol.dispatch->transmit_confirm) {
          protocol.dispatch->transmit_confirm(event.protocol_id, common_.module_id, event.handle,
                                              status, protocol.characteristics->data);
        }
      } else if (protocol.dispatch->request_confirm) {
        protocol.dispatch->request_confirm(event.protocol_id, common_.module_id, event.handle,
                                           status, event.opcode, protocol.characteristics->data);
      }
      return;
    }
  }
}

void Mac::Run() {
  std::unique_lock lock(lock_);
  for (;;) {
    const auto ready = [this] {
      return stopping_ || !events_.empty() || (indications_on_ && !waiting_.empty());
    };
    if (faults_.holding()) {
      if (!wake_.wait_for(lock, kReorderWait, ready)) {
        // No frame came to pass the held one: it arrives late rather than never.
        std::optional<ByteVector> held = faults_.TakeHeld();
        if (held) waiting_.push_front(std::move(*held));
        if (!indications_on_) {
          idle_.notify_all();  // it waits now as any frame would
          continue;
        }
      }
    } else {
      wake_.wait(lock, ready);
    }
    if (stopping_) return;
    busy_ = true;
    lock.unlock();
    {
      const InterruptGuard guard;
      bool indicated = false;
      for (;;) {
        Event event;
        bool waited = false;  // a frame that waited went through the fault plan already
        {
          const std::lock_guard inner(lock_);
          if (stopping_) break;
          if (indications_on_ && !waiting_.empty()) {
            event.frame = std::move(waiting_.front());
            waiting_.pop_front();
            waited = true;
          } else if (events_.empty()) {
            break;
          } else {
            event = std::move(events_.front());
            events_.pop_front();
          }
        }
        if (waited) {
          static_cast<void>(Indicate(event.frame, &indicated));
        } else {
          Handle(event, &indicated);
        }
      }
      if (indicated) {
        Protocol protocol;
        {
          const std::lock_guard inner(lock_);
          protocol = protocol_;
        }
        if (protocol.dispatch && protocol.dispatch->indication_complete) {
          protocol.dispatch->indication_complete(common_.module_id, protocol.characteristics->data);
        }
      }
    }
    lock.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

}  // namespace qm::ndis
