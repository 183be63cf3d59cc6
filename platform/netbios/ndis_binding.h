#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/status.h"
#include "platform/ndis/ndis.h"
#include "platform/ndis/upper.h"
#include "platform/netbios/frame_link.h"
#include "platform/os2/driver.h"

// The NetBIOS driver's place above OV-NDIS for one adapter on frames. It registers with the
// Protocol Manager, with OV-NDIS's section as its one binding; when the Protocol Manager tells it
// to bind, it binds to OV-NDIS, attaches with the size of the frame header of its own, opens,
// and from then on sends frames with OV-NDIS's transmit and hands those that come to its link.
//
// Thread safety: Send is called by the link's thread; the callbacks come from OV-NDIS (the card's
// thread, with interrupts off, or the Protocol Manager's caller).
namespace qm::netbios {

class NdisBinding : public frames::Port {
 public:
  // `module` is the binding's own module name, `target` the module name of OV-NDIS's section.
  NdisBinding(const std::string& module, const std::string& target);
  ~NdisBinding() override;
  NdisBinding(const NdisBinding&) = delete;
  NdisBinding& operator=(const NdisBinding&) = delete;

  // The link that takes what comes; before Register.
  void SetLink(frames::Link* link) { link_ = link; }
  // Registers with "PROTMAN$" of the machine.
  Status Register(os2::DriverHost& host);
  // Whether it is bound and open.
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  // Gives OV-NDIS back its own callbacks, so that nothing more reaches the link; before the
  // link goes.
  void Detach();

  bool Send(const frames::Station& to, Bytes header, Bytes data) override;
  frames::Station station() const override { return station_; }
  uint16_t piece_size() const override { return piece_size_; }

 private:
  static uint16_t SystemRequest(void* parameter1, void* parameter2, uint16_t parameter3,
                                uint16_t opcode, void* data);
  uint16_t InitiateBind(ndis::CommonCharacteristics* target);
  static void Transmitted(uint16_t handle, uint8_t flags, void* upper);
  static void FramesWaiting(void* upper);
  static void IndicationComplete(void* upper);
  static bool Accept(const uint8_t* data, uint16_t header_length, void* upper);

  ndis::CommonCharacteristics own_;
  ndis::upper::UpperCallbacks callbacks_;
  ndis::upper::UpperInfo info_;
  ndis::BindingList bindings_;
  ndis::CommonCharacteristics* lower_ = nullptr;  // OV-NDIS's table, once bound
  const ndis::upper::UpperEntries* entries_ = nullptr;
  frames::Link* link_ = nullptr;
  std::atomic<bool> ready_ = false;
  bool detached_ = false;
  frames::Station station_{};
  uint16_t piece_size_ = 0;

  // Frames handed to OV-NDIS by reference stay here until it says that they have gone.
  static constexpr size_t kSlots = 32;
  std::mutex slots_mutex_;  // alone; guards busy_ and starved_
  std::array<bool, kSlots> busy_{};
  bool starved_ = false;  // a frame found no room since the last completion
  std::array<std::array<uint8_t, 4500>, kSlots> slots_{};
  std::array<uint8_t, 4500> received_{};  // the frame being copied, with interrupts off
};

}  // namespace qm::netbios
