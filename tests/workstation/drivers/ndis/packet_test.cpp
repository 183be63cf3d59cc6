// Two instances of the driver on the cards of two Linux interfaces, a veth pair in a network
// namespace of the test's own without IP addresses: the frames really cross the kernel.

#include <gtest/gtest.h>

#include "tests/support/frame_wire.h"
#include "tests/workstation/drivers/ndis/wire.h"

namespace qm::ovndis::testing {
namespace {

// The veth pair qa-qb in a network namespace of the process's own, without IP addresses.
std::string OwnWire() {
  return test::OwnVethPair("qa", "02:00:00:00:00:0a", "qb", "02:00:00:00:00:0b");
}

ByteVector Pattern(size_t length, uint8_t seed) {
  ByteVector bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return bytes;
}

TEST(OnAnInterface, FramesCrossWholeInEitherFraming) {
  QM_REQUIRE_HOST(OwnWire());
  const char* const interfaces[] = {"qa", "qb"};
  for (const bool ieee : {false, true}) {
    SCOPED_TRACE(ieee ? "IEEE" : "type 0x81D7");
    Wire wire("DIX+802.3", false, false, ieee ? "  IEEE\n" : "", interfaces);
    ASSERT_TRUE(wire.cards[0] && wire.cards[1]);
    const uint16_t largest = wire.stations[0].upper.info.largest_data;
    EXPECT_EQ(largest, 1500);
    const std::array<uint8_t, 6> broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const ByteVector datas[] = {Pattern(10, 1), Pattern(300, 2), Pattern(largest, 3),
                                Pattern(46, 4)};
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(wire.Send(0, wire.addresses[1], datas[i]));
    EXPECT_TRUE(wire.Send(0, broadcast, datas[3]));
    ASSERT_TRUE(wire.stations[1].WaitFor(4)) << wire.stations[1].Count();
    const ndis::InterruptGuard guard;
    const std::vector<Received>& frames = wire.stations[1].frames;
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      const ByteVector& header = frames[i].header;
      EXPECT_EQ(ByteVector(header.begin(), header.begin() + 6),
                i == 3 ? ByteVector(6, 0xFF)
                       : ByteVector(wire.addresses[1].begin(), wire.addresses[1].end()));
      EXPECT_EQ(ByteVector(header.begin() + 6, header.begin() + 12),
                ByteVector(wire.addresses[0].begin(), wire.addresses[0].end()));
      const size_t field = header[12] << 8 | header[13];
      EXPECT_EQ(field, ieee ? std::max<size_t>(datas[i].size(), 46) : 0x81D7);
      ASSERT_GE(frames[i].data.size(), datas[i].size());
      EXPECT_EQ(ByteVector(frames[i].data.begin(), frames[i].data.begin() + datas[i].size()),
                datas[i]);
    }
  }
}

}  // namespace
}  // namespace qm::ovndis::testing
