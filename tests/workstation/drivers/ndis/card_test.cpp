// Two instances of the driver on cards in memory that share a wire, bound by the machine's
// Protocol Manager from a PROTOCOL.INI text: what the driver above of one sends, the other's
// receives, on every kind of card, whichever way the card indicates and answers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ndis/memory_card.h"
#include "platform/ndis/protocol_ini.h"
#include "platform/ndis/protocol_manager.h"
#include "tests/workstation/drivers/ndis/rig.h"

namespace qm::ovndis::testing {
namespace {

using namespace std::chrono_literals;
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
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(2ms)) {
      if (Count() >= count) return true;
    }
    return false;
  }

  Upper upper;
  std::vector<Received> frames;  // under the InterruptGuard
  bool holding = false;
};

struct Wire {
  Wire(const char* type, bool chain, bool queue, const std::string& keywords) {
    ndis::ParsedProtocolIni parsed =
        ndis::ParseProtocolIni(Format(kIni, keywords.c_str(), keywords.c_str()));
    EXPECT_TRUE(parsed.image) << parsed.error.message;
    manager = std::make_shared<ndis::ProtocolManager>(
        std::move(parsed.image), "PROTOCOL.INI", [this](std::string_view line) { host.Log(line); });
    device = std::make_unique<ndis::ProtocolManagerDevice>(manager);
    host.devices.push_back(device.get());
    for (int i = 0; i < 2; ++i) {
      ndis::MacOptions options = ndis::DefaultMacOptions(i ? "NIC2" : "NIC", type);
      options.address = {};
      const uint8_t id = static_cast<uint8_t>(0x0A + i);
      if (options.address_size == 1) {
        options.address[0] = id;
        addresses[i] = {0, 0, 0, 0, 0, id};
      } else {
        options.address = {0x02, 0, 0, 0, 0, id};
        addresses[i] = {0x02, 0, 0, 0, 0, id};
      }
      options.receive_chain = chain;
      options.queue_requests = queue;
      cards[i] = std::make_unique<ndis::MemoryCard>(medium, options);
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
  std::unique_ptr<ndis::MemoryCard> cards[2];
  std::array<uint8_t, 6> addresses[2];
};

ByteVector Pattern(size_t length, uint8_t seed) {
  ByteVector bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

struct Kind {
  const char* type;
  const char* keywords;
  ByteVector header;  // of a frame of 10 bytes from the first card to the second
};

ByteVector Join(std::initializer_list<ByteVector> pieces) {
  ByteVector bytes;
  for (const ByteVector& piece : pieces) Append(bytes, piece);
  return bytes;
}

TEST(OnTheCard, FramesCrossEveryKindOfWire) {
  const ByteVector a = {0x02, 0, 0, 0, 0, 0x0A};
  const ByteVector b = {0x02, 0, 0, 0, 0, 0x0B};
  const ByteVector ac_fc = {0x00, 0x40};
  const Kind kinds[] = {
      {"DIX", "", Join({b, a, {0x81, 0xD7}})},
      {"802.3", "  IEEE\n", Join({b, a, {0x00, 46}})},
      {"DIX+802.3", "", Join({b, a, {0x81, 0xD7}})},
      {"802.5", "  PROTOCOL_ID = 16\n",
       Join({ac_fc, b, a, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x16, 0x81, 0xD7}})},
      {"802.5", "  IPX_ROUTING\n", Join({ac_fc, b, a, {0xE0, 0xE0, 0x03}})},
      {"ARCNET", "", {0x0A, 0x0B, 10}},
  };
  for (const Kind& kind : kinds) {
    for (const bool chain : {false, true}) {
      for (const bool queue : {false, true}) {
        SCOPED_TRACE(Concat(kind.type, " ", kind.keywords, chain ? " lent" : " copied",
                            queue ? " queued" : ""));
        Wire wire(kind.type, chain, queue, kind.keywords);
        for (const std::string& line : wire.host.log) {
          EXPECT_EQ(line.find("could not"), std::string::npos) << line;
        }
        const uint16_t largest = wire.stations[0].upper.info.largest_data;
        ASSERT_GT(largest, 400);
        const std::array<uint8_t, 6> broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const ByteVector datas[] = {Pattern(10, 1), Pattern(300, 2), Pattern(largest, 3),
                                    Pattern(20, 4)};
        EXPECT_TRUE(wire.Send(0, wire.addresses[1], datas[0]));
        EXPECT_TRUE(wire.Send(0, wire.addresses[1], datas[1]));
        EXPECT_TRUE(wire.Send(0, wire.addresses[1], datas[2]));
        EXPECT_TRUE(wire.Send(0, broadcast, datas[3]));
        ASSERT_TRUE(wire.stations[1].WaitFor(4)) << wire.stations[1].Count();
        ASSERT_TRUE(wire.cards[0]->WaitForSent(4));
        ASSERT_TRUE(wire.cards[1]->WaitIdle());
        const ndis::InterruptGuard guard;
        const std::vector<Received>& frames = wire.stations[1].frames;
        ASSERT_EQ(frames.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
          SCOPED_TRACE(i);
          const ByteVector& header = frames[i].header;
          // Data may carry the wire's padding behind it.
          ASSERT_GE(frames[i].data.size(), datas[i].size());
          EXPECT_EQ(ByteVector(frames[i].data.begin(), frames[i].data.begin() + datas[i].size()),
                    datas[i]);
          EXPECT_EQ(ByteVector(header.begin() + 6, header.begin() + 12),
                    ByteVector(wire.addresses[0].begin(), wire.addresses[0].end()));
        }
        EXPECT_EQ(wire.stations[0].upper.info.frames_sent, 4u);
        // As the frames went on the wire.
        const std::vector<ByteVector> sent = wire.cards[0]->sent();
        EXPECT_EQ(ByteVector(sent[0].begin(), sent[0].begin() + kind.header.size()), kind.header);
        if (std::string_view(kind.type) == "ARCNET") {
          EXPECT_EQ(ByteVector(sent[1].begin(), sent[1].begin() + 4),
                    (ByteVector{0x0A, 0x0B, 0, 300 - 254}));
        }
      }
    }
  }
}

TEST(OnTheCard, GroupAddressesAndNoMulticasts) {
  const std::array<uint8_t, 6> group = {0x03, 0, 0, 0, 0, 0x01};
  for (const bool broadcast : {false, true}) {
    SCOPED_TRACE(broadcast ? "NO_MULTICASTS" : "multicasts");
    Wire wire("DIX", false, false, broadcast ? "  NO_MULTICASTS\n" : "");
    EXPECT_TRUE(wire.Send(0, group, Pattern(30, 1)));
    ASSERT_TRUE(wire.cards[0]->WaitForSent(1));
    ASSERT_TRUE(wire.cards[1]->WaitIdle());
    const ByteVector frame = wire.cards[0]->sent()[0];
    const ByteVector destination(frame.begin(), frame.begin() + 6);
    // The other card takes a group only when its driver above added it; a broadcast always.
    EXPECT_EQ(destination,
              broadcast ? ByteVector(6, 0xFF) : ByteVector(group.begin(), group.end()));
    EXPECT_EQ(wire.stations[1].Count(), broadcast ? 1u : 0u);
    Upper& receiver = wire.stations[1].upper;
    receiver.entries->add_multicast(group.data(), receiver.data);
    EXPECT_TRUE(wire.Send(0, group, Pattern(30, 2)));
    ASSERT_TRUE(wire.stations[1].WaitFor(broadcast ? 2 : 1));
  }
}

TEST(OnTheCard, TheCardHoldsFramesWhileTheBuffersAreFull) {
  Wire wire("DIX", false, false, "");
  Station& receiver = wire.stations[1];
  {
    const ndis::InterruptGuard guard;
    receiver.holding = true;
  }
  for (uint8_t i = 0; i < 6; ++i) EXPECT_TRUE(wire.Send(0, wire.addresses[1], Pattern(50, i)));
  ASSERT_TRUE(wire.cards[0]->WaitForSent(6));
  ASSERT_TRUE(wire.cards[1]->WaitIdle());
  EXPECT_EQ(receiver.Count(), 0u);
  EXPECT_EQ(receiver.upper.waiting, 1);  // told once, of the first
  // Two were taken into the buffers, then the card held the rest until one was released.
  EXPECT_EQ(wire.cards[1]->status().frames_refused, 0u);
  receiver.Drain();
  ASSERT_TRUE(receiver.WaitFor(6));
  const ndis::InterruptGuard guard;
  for (uint8_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ByteVector(receiver.frames[i].data.begin(), receiver.frames[i].data.begin() + 50),
              Pattern(50, i))
        << int{i};
  }
}

}  // namespace
}  // namespace qm::ovndis::testing
