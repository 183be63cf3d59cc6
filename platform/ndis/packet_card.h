#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/status.h"
#include "platform/host/fd.h"
#include "platform/ndis/mac.h"
#include "platform/ndis/protocol_ini.h"
#include "platform/ndis/protocol_manager.h"
#include "platform/os2/driver.h"

// The card driver on a Linux network interface: a MAC of type "DIX+802.3" on a packet socket
// bound to the interface, with the interface's address as its station address and frames of at
// most 1514 bytes. A filter in the kernel lets only frames of type 0x81D7 and 802.3 frames (a
// length in place of the type) up to the card; the card's packet filter does the rest. Its
// driver "QMNIC$" finds its section of PROTOCOL.INI by DRIVERNAME = QMNIC$:
//
//   INTERFACE = "veth0"      the Linux interface (required)
//   FAULT_SEED = 7           for tests: the faults of its receive side (see frame_faults.h),
//   FAULT_DROP = 5           percentages of the frames dropped, repeated and reordered
//   FAULT_REPEAT = 5
//   FAULT_REORDER = 5
//
// Needs the right to open packet sockets (CAP_NET_RAW).
namespace qm::ndis {

constexpr const char* kPacketCardDevice = "QMNIC$";
constexpr uint16_t kFrameType = 0x81D7;

struct PacketCardSettings {
  std::string interface;
  FaultPlan faults;
};

// The settings of the card's section, or why they are wrong.
Result<PacketCardSettings> ReadPacketCardSettings(const ModuleConfig& section, std::string* error);

class PacketCard : public Mac {
 public:
  // The card on that interface, registered with nobody yet; `error` says why it cannot be.
  static Result<std::unique_ptr<PacketCard>> Open(std::string_view module_name,
                                                  const PacketCardSettings& settings,
                                                  std::string* error);
  ~PacketCard() override;

 protected:
  uint16_t Send(Bytes frame) override;
  uint16_t FilterChanged(uint16_t filter) override;
  uint16_t MulticastChanged(const uint8_t* address, bool added) override;

 private:
  PacketCard(MacOptions options, host::Fd socket, host::Fd stop, int interface_index);
  void Read();

  host::Fd socket_;
  host::Fd stop_;  // an eventfd that ends the reader
  const int interface_index_;
  bool promiscuous_ = false;  // under the card's lock, as FilterChanged is called
  std::thread reader_;
};

// The driver "QMNIC$" of a machine: reads its section through the Protocol Manager, opens the
// card and registers it. Failures are logged.
Result<std::unique_ptr<os2::Device>> LoadPacketCard(os2::DriverHost& host);

}  // namespace qm::ndis
