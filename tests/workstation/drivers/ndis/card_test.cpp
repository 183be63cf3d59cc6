// Two instances of the driver on cards in memory that share a wire, bound by the machine's
// Protocol Manager from a PROTOCOL.INI text: what the driver above of one sends, the other's
// receives, on every kind of card, whichever way the card indicates and answers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/workstation/drivers/ndis/wire.h"

namespace qm::ovndis::testing {
namespace {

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
        ASSERT_TRUE(wire.memory(0).WaitForSent(4));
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
        const std::vector<ByteVector> sent = wire.memory(0).sent();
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
    ASSERT_TRUE(wire.memory(0).WaitForSent(1));
    ASSERT_TRUE(wire.cards[1]->WaitIdle());
    const ByteVector frame = wire.memory(0).sent()[0];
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
  ASSERT_TRUE(wire.memory(0).WaitForSent(6));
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
