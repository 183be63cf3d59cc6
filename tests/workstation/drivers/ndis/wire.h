#pragma once

// Two stations, each a driver above an instance of OV-NDIS on a card of its own, the cards on
// one wire and bound by the machine's Protocol Manager from a PROTOCOL.INI text.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ndis/memory_card.h"
#include "platform/ndis/packet_card.h"
#include "platform/ndis/protocol_ini.h"
#include "platform/ndis/protocol_manager.h"
#include "tests/workstation/drivers/ndis/rig.h"

namespace qm::ovndis::testing {

namespace upper = ndis::upper;

constexpr const char* kIni =
    "[PROTMAN]\n"
    "  DRIVERNAME = PROTMAN$\n"
    "[NIC]\n"
    "  DRIVERNAME = MEMNIC$\n"
    "[NIC2]\n"
    "  DRIVERNAME = MEMNIC2$\n"
    "[OVNDIS_NIF]\n"
    "  DRIVERNAME = OVNDIS$\n"
    "  BINDINGS = NIC\n"
    "%s"
    "[OVNDIS2_NIF]\n"
    "  DRIVERNAME = OVNDIS2$\n"
    "  BINDINGS = NIC2\n"
    "%s";

// What a driver above keeps of each frame it was told of: its header and data.
struct Received {
  ByteVector header;
  ByteVector data;
};

class Station {
 public:
  // Takes every frame as it is told of it, unless it holds them.
  void TakeFrames() {
    upper.on_waiting = [this] {
      if (holding) return;
      auto [header, data] = upper.Take();
      frames.push_back({std::move(header), std::move(data)});
      upper.entries->release(upper.data);
    };
  }
  // Takes the frames that wait, as a driver above does that held them.
  void Drain() {
    const ndis::InterruptGuard guard;
    holding = false;
    upper.on_waiting();
  }
  size_t Count() {
    const ndis::InterruptGuard guard;
    return frames.size();
  }
  bool WaitFor(size_t count) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
      if (Count() >= count) return true;
    }
    return false;
  }

  Upper upper;
  std::vector<Received> frames;  // under the InterruptGuard
  bool holding = false;
};

// Two stations whose drivers are bound to two cards: in memory, of a type and a way of
// indicating and answering, or (with `interfaces`) on two Linux interfaces.
struct Wire {
  Wire(const char* type, bool chain, bool queue, const std::string& keywords,
       const char* const* interfaces = nullptr) {
    ndis::ParsedProtocolIni parsed =
        ndis::ParseProtocolIni(Format(kIni, keywords.c_str(), keywords.c_str()));
    EXPECT_TRUE(parsed.image) << parsed.error.message;
    manager = std::make_shared<ndis::ProtocolManager>(
        std::move(parsed.image), "PROTOCOL.INI", [this](std::string_view line) { host.Log(line); });
    device = std::make_unique<ndis::ProtocolManagerDevice>(manager);
    host.devices.push_back(device.get());
    for (int i = 0; i < 2; ++i) {
      const uint8_t id = static_cast<uint8_t>(0x0A + i);
      addresses[i] = {0x02, 0, 0, 0, 0, id};
      if (interfaces) {
        std::string error;
        Result<std::unique_ptr<ndis::PacketCard>> card = ndis::PacketCard::Open(
            i ? "NIC2" : "NIC", ndis::PacketCardSettings{.interface = interfaces[i]}, &error);
        EXPECT_TRUE(card.ok()) << error;
        if (!card.ok()) return;
        cards[i] = std::move(*card);
      } else {
        ndis::MacOptions options = ndis::DefaultMacOptions(i ? "NIC2" : "NIC", type);
        options.address = {};
        if (options.address_size == 1) {
          options.address[0] = id;
          addresses[i] = {0, 0, 0, 0, 0, id};
        } else {
          std::copy(addresses[i].begin(), addresses[i].end(), options.address.begin());
        }
        options.receive_chain = chain;
        options.queue_requests = queue;
        cards[i] = std::make_unique<ndis::MemoryCard>(medium, options);
      }
      EXPECT_EQ(manager->Register(cards[i]->characteristics(), nullptr), ndis::kSuccess);
    }
    for (auto& driver : drivers) {
      Started started = StartDriver(host, {"NOLOGO"});
      EXPECT_TRUE(started.device.ok()) << started.error;
      driver = std::move(*started.device);
      host.devices.push_back(driver.get());
    }
    device->MachineUp();
    for (int i = 0; i < 2; ++i) {
      stations[i].TakeFrames();
      EXPECT_EQ(stations[i].upper.Bind(drivers[i]->driver().characteristics()), ndis::kSuccess);
      stations[i].upper.entries->attach(0, stations[i].upper.data);
      stations[i].upper.entries->open(stations[i].upper.data);
    }
  }
  // As a machine ends: the drivers, which unbind from their cards, then the cards.
  ndis::MemoryCard& memory(int i) { return static_cast<ndis::MemoryCard&>(*cards[i]); }

  ~Wire() {
    for (auto& driver : drivers) driver.reset();
    for (auto& card : cards) card.reset();
  }

  bool Send(int from, const std::array<uint8_t, 6>& to, const ByteVector& data) {
    const upper::Piece pieces[] = {{static_cast<uint16_t>(data.size()), data.data()}, {}};
    upper::TransmitRequest request;
    std::copy(to.begin(), to.end(), request.destination);
    request.copy_mask = data.size() <= 100 ? 0x8000 : 0;
    request.pieces = pieces;
    Upper& upper = stations[from].upper;
    return upper.entries->transmit(request, upper.data);
  }

  Host host;
  std::shared_ptr<ndis::ProtocolManager> manager;
  std::unique_ptr<ndis::ProtocolManagerDevice> device;
  ndis::Medium medium;
  Station stations[2];
  std::unique_ptr<NdisDevice> drivers[2];
  std::unique_ptr<ndis::Mac> cards[2];
  std::array<uint8_t, 6> addresses[2];
};

}  // namespace qm::ovndis::testing
