/*
 * Provides a protocol module whose callbacks record what a card or the Protocol Manager does to
 * it. The constructor fills the two dispatch tables with static functions and stores `this` as
 * their data pointer, through which each callback finds its object again. A test binds with BindTo
 * or through InitiateBind, then opens the adapter and sends; frames and confirms come back through
 * the callbacks. Those two lists are guarded by one lock and announced on one condition variable,
 * so a test can wait for them from another thread.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "platform/ndis/ndis.h"

// A small protocol module for the tests of the cards and the Protocol Manager: it binds to a
// MAC when told to, keeps every frame that it is given whole (through TransferData or the
// chain), and records the confirms it hears.
namespace qm::ndis::testing {

// The tables hold the object's own address, so it must stay where it was built for as long as a
// MAC may call it; the mutex member rules out copies and moves.
class TestProtocol {
 public:
  struct Confirm {
    uint16_t handle;
    uint16_t status;
    uint16_t opcode;  // 0 for a transmit
  };

  explicit TestProtocol(std::string_view name) {
    // A longer name is cut to kNameSize - 1 bytes. No terminator is written here: the rest of the
    // field stays as CommonCharacteristics initialises it.
    std::memcpy(common.module_name, name.data(), std::min(name.size(), kNameSize - 1));
    common.module_flags = kBindsAtLowerEdge;
    common.upper_level = kLevelNone;
    common.lower_level = kLevelMac;
    common.lower_type = kTypeMac;
    common.data = this;
    common.system_request = SystemRequest;
    common.lower_dispatch = &lower;
    lower.back = &common;
    lower.request_confirm = RequestConfirm;
    lower.transmit_confirm = TransmitConfirm;
    lower.receive_lookahead = ReceiveLookahead;
    lower.indication_complete = IndicationComplete;
    lower.receive_chain = ReceiveChain;
  }

  // Binds to a MAC as InitiateBind does.
  uint16_t BindTo(CommonCharacteristics* target) {
    CommonCharacteristics* answer = nullptr;
    const uint16_t status = target->system_request(&common, &answer, 0, kBind, target->data);
    // A refused bind leaves `mac` as it was, so after a first failure dispatch() still has nothing
    // to work on.
    if (status == kSuccess) mac = answer;
    return status;
  }
  // Needs a successful BindTo first, since it follows `mac` without a check.
  MacUpperDispatch& dispatch() const {
    return *static_cast<MacUpperDispatch*>(mac->upper_dispatch);
  }
  uint16_t Request(uint16_t opcode, uint16_t parameter1 = 0, void* parameter2 = nullptr,
                   uint16_t handle = 0) const {
    return dispatch().general_request(common.module_id, handle, parameter1, parameter2, opcode,
                                      mac->data);
  }
  // Opens the adapter and takes directed and broadcast frames.
  void Open() const {
    static_cast<void>(Request(kOpenAdapter));
    static_cast<void>(Request(kSetPacketFilter, kFilterDirected | kFilterBroadcast));
  }
  // Describes the frame in one block without copying it. The descriptor is a local, so it can be
  // read only until transmit_chain returns, and the 16-bit length limits a frame to 65535 bytes.
  uint16_t Send(Bytes frame, uint16_t handle = 0) const {
    TxBufDescriptor descriptor;
    descriptor.block_count = 1;
    descriptor.blocks[0] = {kVirtual, static_cast<uint16_t>(frame.size()), frame.data()};
    return dispatch().transmit_chain(common.module_id, handle, &descriptor, mac->data);
  }

  std::vector<ByteVector> Frames() {
    const std::lock_guard lock(lock_);
    return frames_;
  }
  // `count` is the total since construction, not the number of new frames, so the call returns at
  // once if they are already there. False means that the limit passed first.
  bool WaitForFrames(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
  }
  std::vector<Confirm> Confirms() {
    const std::lock_guard lock(lock_);
    return confirms_;
  }
  bool WaitForConfirms(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, limit, [&] { return confirms_.size() >= count; });
  }

  CommonCharacteristics common;
  ProtocolLowerDispatch lower;
  CommonCharacteristics* mac = nullptr;
  // What the next indications do: leave indications off, keep a chain frame, refuse frames.
  bool turn_off = false;
  bool keep_chains = false;
  uint16_t refuse_with = kSuccess;
  std::vector<uint16_t> kept;                       // handles of chain frames kept
  std::vector<const RxBufDescriptor*> kept_chains;  // and their descriptors
  std::vector<uint16_t> available;                  // the look-ahead of each ReceiveLookahead
  std::vector<std::string> calls;                   // SystemRequests, as "opcode:target"
  uint16_t bind_answer = kSuccess;  // what InitiateBind answers when it does not bind a MAC
  int completes = 0;
  std::function<void()> on_bind;  // runs as InitiateBind begins

 private:
  static TestProtocol& Self(void* data) { return *static_cast<TestProtocol*>(data); }

  // Records the call before judging it, so refused requests show up in `calls` too. The on_bind
  // hook runs next, then bind_answer can refuse before the target is touched; a MAC is bound for
  // real, and another protocol is just accepted.
  static uint16_t SystemRequest(void* parameter1, void* parameter2, uint16_t, uint16_t opcode,
                                void* data) {
    static_cast<void>(parameter1);
    TestProtocol& self = Self(data);
    auto* target = static_cast<CommonCharacteristics*>(parameter2);
    self.calls.push_back(std::to_string(opcode) + ":" +
                         (target ? std::string(target->module_name) : std::string()));
    if (opcode != kInitiateBind || !target) return kInvalidFunction;
    if (self.on_bind) self.on_bind();
    if (self.bind_answer != kSuccess) return self.bind_answer;
    // A protocol's target of the tests is a MAC, or another test protocol that accepts.
    if (target->upper_level == kLevelMac) return self.BindTo(target);
    return kSuccess;
  }
  static uint16_t RequestConfirm(uint16_t, uint16_t, uint16_t handle, uint16_t status,
                                 uint16_t opcode, void* data) {
    TestProtocol& self = Self(data);
    {
      const std::lock_guard lock(self.lock_);
      self.confirms_.push_back({handle, status, opcode});
    }
    // Waiters for frames and for confirms share this variable, so all are woken and each checks
    // its own count again.
    self.changed_.notify_all();
    return kSuccess;
  }
  static uint16_t TransmitConfirm(uint16_t, uint16_t, uint16_t handle, uint16_t status,
                                  void* data) {
    return RequestConfirm(0, 0, handle, status, 0, data);
  }
  static uint16_t ReceiveLookahead(uint16_t, uint16_t frame_size, uint16_t bytes_available,
                                   const uint8_t* lookahead, uint8_t* indicate, void* data) {
    TestProtocol& self = Self(data);
    if (self.refuse_with != kSuccess) return self.refuse_with;
    ByteVector frame(lookahead, lookahead + bytes_available);
    if (frame_size > bytes_available) {
      // Grown before the descriptor takes pointers into it, because a resize can move the bytes.
      frame.resize(frame_size);
      TdBufDescriptor rest;
      rest.block_count = 2;  // the rest in two pieces, to see TransferData fill both
      // With 101 bytes in the frame and 60 in the look-ahead, 41 are left: the blocks get 20 and
      // 21, so an odd count loses nothing.
      const uint16_t left = frame_size - bytes_available;
      rest.blocks[0] = {kVirtual, static_cast<uint16_t>(left / 2), frame.data() + bytes_available};
      rest.blocks[1] = {kVirtual, static_cast<uint16_t>(left - left / 2),
                        frame.data() + bytes_available + left / 2};
      uint16_t copied = 0;
      // A short copy counts as a failure as well, and the frame is then rejected and not recorded.
      if (self.dispatch().transfer_data(&copied, bytes_available, &rest, self.mac->data) !=
              kSuccess ||
          copied != left) {
        return kFrameRejected;
      }
    }
    if (self.turn_off) *indicate = 0;
    // Noted before Keep, whose lock makes the entry visible to a thread that WaitForFrames has
    // released.
    self.available.push_back(bytes_available);
    self.Keep(std::move(frame));
    return kSuccess;
  }
  static uint16_t ReceiveChain(uint16_t, uint16_t frame_size, uint16_t handle,
                               const RxBufDescriptor* chain, uint8_t* indicate, void* data) {
    TestProtocol& self = Self(data);
    if (self.refuse_with != kSuccess) return self.refuse_with;
    ByteVector frame;
    for (uint16_t i = 0; i < chain->block_count; ++i) {
      frame.insert(frame.end(), chain->blocks[i].data,
                   chain->blocks[i].data + chain->blocks[i].length);
    }
    // The lengths of the blocks must add up to the size that the MAC announced.
    if (frame.size() != frame_size) return kFrameRejected;
    if (self.turn_off) *indicate = 0;
    // Read once, because Keep wakes the test, which may change the flag before the return below.
    // The answer has to agree with what was put in `kept`.
    const bool keep = self.keep_chains;
    if (keep) {
      self.kept.push_back(handle);
      self.kept_chains.push_back(chain);
    }
    self.Keep(std::move(frame));
    return keep ? kWaitForRelease : kSuccess;
  }
  static uint16_t IndicationComplete(uint16_t, void* data) {
    ++Self(data).completes;
    return kSuccess;
  }

  void Keep(ByteVector frame) {
    {
      const std::lock_guard lock(lock_);
      frames_.push_back(std::move(frame));
    }
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<ByteVector> frames_;
  std::vector<Confirm> confirms_;
};

}  // namespace qm::ndis::testing
