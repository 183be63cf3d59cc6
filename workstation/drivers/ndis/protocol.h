#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ndis/ndis.h"
#include "platform/ndis/upper.h"
#include "workstation/drivers/ndis/framing.h"
#include "workstation/drivers/ndis/keywords.h"

// The NDIS protocol module between one card's MAC (below) and the NetBIOS driver (above): its
// characteristics and SystemRequest, the dispatch table its MAC calls, the entries of the
// driver above, the four transmit buffers and the receive buffers and queue.
//
// Threads: the MAC calls the lower dispatch from its own thread with interrupts off (holding
// the machine's InterruptGuard); the driver above calls the upper entries from any thread. The
// free lists, the queue of received frames and the busy flag change only with interrupts off.
// Open and the multicast entries make general requests, which wait for the MAC with interrupts
// on: the driver above calls them with interrupts on.
namespace qm::ovndis {

class ProtocolDriver {
 public:
  static constexpr uint16_t kTransmitBuffers = 4;
  static constexpr uint16_t kTransmitArea = 180;  // the built header and the copied pieces
  static constexpr uint16_t kTransmitBlocks = 6;  // the area and five pieces by reference
  static constexpr uint16_t kReceiveDescriptors = 18;
  static constexpr uint16_t kLookahead = 96;
  static constexpr uint8_t kIdle = 0xFF;  // the busy flag while the driver above is idle

  // `module_name` is that of the driver's PROTOCOL.INI section.
  ProtocolDriver(const Settings& settings, std::string_view module_name);
  ~ProtocolDriver();
  ProtocolDriver(const ProtocolDriver&) = delete;
  ProtocolDriver& operator=(const ProtocolDriver&) = delete;

  ndis::CommonCharacteristics* characteristics() { return &common_; }
  // The one module it binds to, as it registers with the Protocol Manager.
  ndis::BindingList* bindings() { return &bindings_; }
  const ndis::upper::InterDriver* inter_driver() const { return &inter_driver_; }
  uint16_t packet_size() const { return packet_size_; }
  // The bytes of data that the driver keeps for as long as it lives.
  size_t resident_bytes() const;

 private:
  struct TransmitBuffer {
    TransmitBuffer* next_free = nullptr;
    bool in_use = false;
    uint16_t handle = 0;  // the upper's
    uint8_t flags = 0;
    uint8_t area[kTransmitArea] = {};
    ndis::TxBufDescriptor descriptor;
  };
  enum class FrameKind : uint8_t { kCopied = 0, kChain = 1 };
  struct ReceiveDescriptor {
    ReceiveDescriptor* next = nullptr;
    FrameKind kind = FrameKind::kCopied;
    uint16_t header_length = 0;
    uint16_t frame_size = 0;
    uint8_t* buffer = nullptr;                     // kCopied
    const ndis::RxBufDescriptor* chain = nullptr;  // kChain: the MAC's, lent until release
    uint16_t mac_handle = 0;
  };
  struct ProtocolSpecific {
    uint16_t size = 20;
    uint8_t reserved[18] = {};
  };

  // SystemRequest and its opcodes.
  static uint16_t SystemRequest(void* parameter1, void* parameter2, uint16_t parameter3,
                                uint16_t opcode, void* data);
  uint16_t InitiateBind(ndis::CommonCharacteristics* mac);
  uint16_t Bind(ndis::CommonCharacteristics* upper, ndis::CommonCharacteristics** mine);
  uint16_t InitiateUnbind();

  // What the MAC calls.
  uint16_t RequestConfirm(uint16_t request_handle, uint16_t status);
  uint16_t TransmitConfirm(uint16_t request_handle);
  uint16_t ReceiveLookahead(uint16_t frame_size, uint16_t bytes_available, const uint8_t* lookahead,
                            uint8_t* indicate);
  uint16_t ReceiveChain(uint16_t frame_size, uint16_t request_handle,
                        const ndis::RxBufDescriptor* frame);
  uint16_t IndicationComplete();

  // What the driver above calls.
  bool Transmit(const ndis::upper::TransmitRequest& request);
  void Copy(const ndis::upper::CopyRequest& request, uint16_t start);
  void Release();
  void Attach(uint16_t reserved);
  void Open();
  void Multicast(uint16_t opcode, const uint8_t* address);
  uint16_t InterDriverCall(uint16_t bx, ndis::upper::RouteCallback route, void* context,
                           uint16_t* entries);

  // With interrupts off.
  bool Wanted(const uint8_t* head, uint16_t header_length);
  void Queue(ReceiveDescriptor* frame);
  void FreeTransmitBuffer(TransmitBuffer* buffer);
  TransmitBuffer* BufferOf(uint16_t request_handle);
  uint16_t HandleOf(const TransmitBuffer* buffer) const;
  void DropQueuedFrames();
  void CountSent();
  // A received frame's bytes from `offset` on, as far as `to` holds.
  size_t FrameBytes(const ReceiveDescriptor& frame, size_t offset, MutableBytes to) const;

  // A request to the MAC, waited for when it is queued.
  uint16_t GeneralRequest(uint16_t opcode, uint16_t parameter1, void* parameter2);

  // The callbacks that stand in until the driver above opens.
  const ndis::upper::UpperCallbacks& callbacks() const { return *active_; }
  void* callback_data() const {
    return active_ == &defaults_ ? const_cast<ProtocolDriver*>(this) : upper_data_;
  }

  Settings settings_;
  ndis::CommonCharacteristics common_;
  ProtocolSpecific specific_;
  ndis::ProtocolLowerDispatch lower_;
  ndis::upper::UpperEntries entries_;
  ndis::upper::InterDriver inter_driver_;
  ndis::BindingList bindings_;

  // The MAC, from InitiateBind.
  bool bound_ = false;
  ndis::CommonCharacteristics* mac_ = nullptr;
  ndis::MacUpperDispatch mac_dispatch_;
  void* mac_data_ = nullptr;
  ndis::MacSpecificCharacteristics* mac_specific_ = nullptr;
  ndis::MacSpecificStatus* mac_status_ = nullptr;
  bool mac_opens_ = false;
  Framing framing_;
  uint16_t packet_size_;

  // The driver above, from Bind; its callbacks are active from its open to its attach.
  bool upper_bound_ = false;
  ndis::upper::UpperCallbacks taken_;
  void* upper_data_ = nullptr;
  ndis::upper::UpperCallbacks defaults_;
  ndis::upper::UpperInfo default_info_;
  const ndis::upper::UpperCallbacks* active_ = &defaults_;

  // Transmit and receive state, changed with interrupts off.
  TransmitBuffer transmit_[kTransmitBuffers];
  TransmitBuffer* free_transmit_ = nullptr;
  std::vector<uint8_t> receive_memory_;
  std::vector<uint8_t*> free_receive_;  // room for all, so taking and giving never allocate
  ReceiveDescriptor descriptors_[kReceiveDescriptors];
  ReceiveDescriptor* free_descriptors_ = nullptr;
  ReceiveDescriptor* head_ = nullptr;
  ReceiveDescriptor* tail_ = nullptr;
  uint8_t busy_ = kIdle;

  // General requests, one at a time; `confirm_mutex_` guards what RequestConfirm sets.
  std::mutex request_mutex_;
  std::mutex confirm_mutex_;
  std::condition_variable confirmed_;
  bool request_pending_ = false;
  uint16_t request_handle_ = 0;
  uint16_t request_status_ = ndis::kSuccess;
};

}  // namespace qm::ovndis
