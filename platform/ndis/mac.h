#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "platform/ndis/frame_faults.h"
#include "platform/ndis/ndis.h"

// What every card driver (MAC) of the machine does the same way, whatever its wire: its tables,
// the binding of one protocol, the general requests, the packet filter, transmits, and the
// indication of received frames from the card's own interrupt thread.
//
// Received frames arrive through Arrive (from the card's wire) and are indicated, in order, by
// the interrupt thread while it holds the InterruptGuard: with ReceiveLookahead (the look-ahead
// that the protocol asked for; TransferData copies the rest during the call) or, on a card that
// chains, with ReceiveChain (the frame lent in blocks until ReceiveRelease). After each batch the
// protocol hears IndicationComplete. While indications are off, up to kWaitingFrames frames wait
// and later ones are dropped and counted (frames_refused). An Ethernet frame shorter than 60
// bytes is padded with zeros on the wire, as a card does.
//
// A card that queues answers its general requests and transmits with kRequestQueued (unless
// the request handle is 0) and confirms them later from its interrupt thread; a queued
// transmit's by-reference blocks are read only then, so they must stay put until the confirm.
//
// A confirm comes from the interrupt thread, which holds the InterruptGuard while it runs: a
// protocol must not wait for one while it holds the guard itself. A protocol unbinds (kUnbind)
// before it goes away; Unbind returns once no indication to it is in progress, and none follows.
//
// Thread-safe. Lock order: the InterruptGuard, then the card's own lock.
namespace qm::ndis {

enum class Framing : uint8_t { kEthernet, kTokenRing, kArcnet };

struct MacOptions {
  std::string module_name;  // the card's section of PROTOCOL.INI, its name among the modules
  std::string type_name;    // "DIX", "802.3", "DIX+802.3", "802.5" or "ARCNET"
  std::array<uint8_t, kAddressSize> address = {};  // the station address
  uint16_t address_size = kStationAddressLength;   // 1 on ARCNET
  uint16_t max_frame_size = 1514;                  // header included
  uint32_t link_speed = 10'000'000;
  bool receive_chain = false;   // indicate with ReceiveChain rather than ReceiveLookahead
  bool queue_requests = false;  // answer kRequestQueued and confirm later
  bool open_close = true;       // the adapter must be opened before it sends and receives
  FaultPlan faults;             // what the card's receive side loses, repeats and reorders
  std::string description;
};

// The defaults of a card of that type: its largest frame, address size and speed.
MacOptions DefaultMacOptions(std::string_view module_name, std::string_view type_name);
// The framing of a MAC type name, or nothing for a type that no card here speaks.
std::optional<Framing> FramingOf(std::string_view type_name);

class Mac {
 public:
  static constexpr size_t kWaitingFrames = 8;   // frames kept while indications are off
  static constexpr size_t kChainBuffers = 8;    // frames a ReceiveChain card can lend at once
  static constexpr size_t kReceiveRing = 1024;  // frames off the wire, not yet indicated
  static constexpr uint16_t kDefaultLookahead = 64;
  static constexpr std::chrono::milliseconds kReorderWait{50};  // a held-back frame's longest wait

  virtual ~Mac();
  Mac(const Mac&) = delete;
  Mac& operator=(const Mac&) = delete;

  // The table to register with the Protocol Manager (with no bindings).
  CommonCharacteristics* characteristics() { return &common_; }
  const MacSpecificCharacteristics& specific() const { return specific_; }
  Framing framing() const { return framing_; }
  // A copy of the card's status table, taken under its lock.
  MacSpecificStatus status() const;
  // Frames that the fault plan dropped, repeated and reordered.
  uint32_t faults_dropped() const;
  uint32_t faults_repeated() const;
  uint32_t faults_reordered() const;

  // A frame came off the wire; the interrupt thread indicates it. With kReceiveRing frames
  // already waiting for it, the frame is dropped and counted as refused.
  void Arrive(ByteVector frame);
  // Indicates a frame now, on the calling thread, as the card's interrupt would (bypassing the
  // fault plan): the protocol's answer, or nothing when the frame was not indicated (longer
  // than the card's largest frame, no protocol, adapter closed, filtered out, or indications
  // off: then it waits).
  std::optional<uint16_t> IndicateNow(Bytes frame);
  // Waits until the interrupt thread has done all it was given; false on time-out.
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(5));

 protected:
  explicit Mac(MacOptions options);
  // Starts and stops the interrupt thread: the last thing a card's constructor does, and the
  // first thing its destructor does.
  void StartInterrupts();
  void StopInterrupts();

  // Puts a whole frame on the wire: kSuccess, or the failure to report.
  virtual uint16_t Send(Bytes frame) = 0;
  // Told of changes that a card may pass on to its hardware; the answer is the request's.
  virtual uint16_t FilterChanged(uint16_t filter) {
    static_cast<void>(filter);
    return kSuccess;
  }
  virtual uint16_t MulticastChanged(const uint8_t* address, bool added) {
    static_cast<void>(address), static_cast<void>(added);
    return kSuccess;
  }

  const MacOptions& options() const { return options_; }
  // A frame that came off the wire broken (too long, say) and was not indicated.
  void CountReceiveError();

 private:
  struct Event {
    enum Kind : uint8_t { kFrame, kRequestConfirm, kTransmit } kind = kFrame;
    ByteVector frame;  // kFrame: the frame; kTransmit: the immediate bytes
    uint16_t protocol_id = 0;
    uint16_t handle = 0;
    uint16_t status = kSuccess;
    uint16_t opcode = 0;
    TxBufDescriptor transmit;  // kTransmit: its blocks, read when it is sent
  };
  struct Protocol {
    CommonCharacteristics* characteristics = nullptr;
    ProtocolLowerDispatch* dispatch = nullptr;
  };

  // The tables' entries; `data` is the card.
  static uint16_t SystemRequestEntry(void* parameter1, void* parameter2, uint16_t parameter3,
                                     uint16_t opcode, void* data);
  static uint16_t GeneralRequestEntry(uint16_t protocol_id, uint16_t request_handle,
                                      uint16_t parameter1, void* parameter2, uint16_t opcode,
                                      void* data);
  static uint16_t TransmitChainEntry(uint16_t protocol_id, uint16_t request_handle,
                                     const TxBufDescriptor* frame, void* data);
  static uint16_t TransferDataEntry(uint16_t* bytes_copied, uint16_t frame_offset,
                                    const TdBufDescriptor* buffers, void* data);
  static uint16_t ReceiveReleaseEntry(uint16_t request_handle, void* data);
  static uint16_t IndicationOnEntry(void* data);
  static uint16_t IndicationOffEntry(void* data);

  uint16_t Bind(CommonCharacteristics* protocol, CommonCharacteristics** answer);
  uint16_t Unbind(CommonCharacteristics* protocol);
  uint16_t GeneralRequest(uint16_t protocol_id, uint16_t handle, uint16_t parameter1,
                          void* parameter2, uint16_t opcode);
  uint16_t Apply(uint16_t parameter1, void* parameter2, uint16_t opcode);
  uint16_t TransmitChain(uint16_t protocol_id, uint16_t handle, const TxBufDescriptor* frame);
  uint16_t TransferData(uint16_t* bytes_copied, uint16_t frame_offset,
                        const TdBufDescriptor* buffers);
  uint16_t ReceiveRelease(uint16_t handle);

  // Gathers a frame, pads it and sends it, counting it.
  uint16_t Transmit(Bytes immediate, const TxBufDescriptor& blocks);
  // With the InterruptGuard held: one frame to the protocol.
  std::optional<uint16_t> Indicate(Bytes frame, bool* indicated);
  bool Accepts(Bytes frame) const;  // the packet filter; under lock_
  void Run();
  void Handle(Event& event, bool* indicated);

  const MacOptions options_;
  const Framing framing_;
  CommonCharacteristics common_;
  MacSpecificCharacteristics specific_;
  MacUpperDispatch dispatch_;

  mutable std::mutex lock_;  // after the InterruptGuard; guards what follows
  std::condition_variable wake_;
  std::condition_variable idle_;
  MacSpecificStatus status_;
  MulticastList multicasts_;
  Protocol protocol_;
  uint16_t lookahead_ = kDefaultLookahead;
  bool indications_on_ = true;
  bool stopping_ = false;
  bool busy_ = false;
  std::deque<Event> events_;
  size_t arrived_ = 0;                           // frames among the events
  std::deque<ByteVector> waiting_;               // arrived while indications were off
  std::array<ByteVector, kChainBuffers> chain_;  // frames lent with ReceiveChain
  std::array<RxBufDescriptor, kChainBuffers> chain_descriptors_;
  std::array<bool, kChainBuffers> lent_ = {};
  FrameFaults faults_;  // the interrupt thread's alone, counters read under lock_

  // The frame of the ReceiveLookahead in progress, for TransferData (under the InterruptGuard).
  Bytes current_frame_;
  std::thread::id current_thread_;

  std::thread interrupts_;
};

}  // namespace qm::ndis
