// The driver between a card's MAC and the NetBIOS driver: its bindings, the frames it builds
// for each kind of card, its transmit buffers, both ways of receiving, and the requests it
// makes of the card.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/workstation/drivers/ndis/rig.h"

namespace qm::ovndis::testing {
namespace {

namespace upper = ndis::upper;
using Address = std::array<uint8_t, 6>;

// Differs from kStation in its last byte, so a swapped source and destination show up. On ARCNET
// that last byte, 0x05, is the whole node number in the expected headers.
constexpr Address kPeer = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};
constexpr uint8_t kStation[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// Byte i is seed + i * 7 modulo 256. As 7 is odd the sequence repeats after 256 bytes and no
// sooner, so data shifted by less than that never compares equal. With the same seed a short
// pattern is a prefix of a longer one: Pattern(4), which is 0, 7, 14, 21, stands for the first
// four bytes of any unseeded frame's data.
ByteVector Pattern(size_t length, uint8_t seed = 0) {
  ByteVector bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}
// Takes views, so temporaries may be passed: they live until the full expression ends, and the
// result owns a copy of their bytes.
ByteVector Join(std::initializer_list<Bytes> pieces) {
  ByteVector bytes;
  for (Bytes piece : pieces) Append(bytes, piece);
  return bytes;
}

// A Token Ring route provider, as the NetBIOS driver installs one.
struct Router {
  // Call hands out a pointer into this vector, so the Router must outlive the frames sent through
  // it and the route must not be changed meanwhile.
  ByteVector route;
  std::vector<uint16_t> asked;  // the AX of each call
  static uint16_t Call(uint16_t ax, uint16_t, const uint8_t*, const uint8_t** route,
                       void* context) {
    // The callback is a plain function pointer; the context given at installation brings the
    // object back.
    Router& self = *static_cast<Router*>(context);
    self.asked.push_back(ax);
    // AX 0 asks for the route to a destination, and the answer is its length in bytes. For other
    // values nothing is stored through the route pointer and the length is 0. The driver calls
    // with 0xFFFF for a received Token Ring frame.
    if (ax != 0) return 0;
    *route = self.route.data();
    return static_cast<uint16_t>(self.route.size());
  }
};

// A started driver with a card and the driver above, bound as the Protocol Manager binds them.
class Rig {
 public:
  // The order of declaration, not of this list, decides construction: host_ and manager_ come
  // before mac, upper and device. Destruction runs backwards, so the driver goes while the card,
  // the driver above and the host it was started on still exist. Keep device declared after them.
  explicit Rig(const char* type, std::vector<Line> keywords = {},
               uint32_t flags = ndis::kServiceBroadcast, uint16_t max_frame = 1514)
      : manager_({DriverSection(std::move(keywords))}), mac(type, flags, max_frame) {
    // The host must know the Protocol Manager before StartDriver runs, since the driver's section
    // with its keywords is held there.
    host_.devices.push_back(&manager_);
    Started started = StartDriver(host_, {"NOLOGO"});
    EXPECT_TRUE(started.device.ok()) << started.error;
    device = std::move(*started.device);
    // Points into the driver that device owns, so it is valid as long as device is.
    common = device->driver().characteristics();
  }

  // The characteristics carry their own context: common->data has to go back with the call for the
  // driver to find its instance.
  uint16_t System(uint16_t opcode, void* parameter1, void* parameter2) {
    return common->system_request(parameter1, parameter2, 0, opcode, common->data);
  }
  // The card's characteristics travel as the second parameter; a null there is answered with
  // kIncompleteBinding.
  uint16_t InitiateBind() { return System(ndis::kInitiateBind, nullptr, mac.characteristics()); }
  // Bound below and above, attached and open.
  void Up(uint16_t reserved = 0) {
    // The card has to be bound first, because the driver refuses the one above with
    // kIncompleteBinding until then. A failed ASSERT leaves this function but not the test that
    // called it, so the test's later checks run on and may fail as well.
    ASSERT_EQ(InitiateBind(), ndis::kSuccess);
    ASSERT_EQ(upper.Bind(common), ndis::kSuccess);
    // The reserved count comes off the largest data the driver announces: Up(20) on a DIX card
    // with 1514-byte frames gives 1514 - 20 - 14 = 1480.
    upper.entries->attach(reserved, upper.data);
    upper.entries->open(upper.data);
  }
  // Function 0 of the inter-driver entry installs the route provider and reports the size of the
  // route table through entries. It works before the card is bound, and the tests here use it so.
  uint16_t Route(Router* router, uint16_t* entries) {
    auto* inter = static_cast<upper::InterDriver*>(device->InterDriverEntry());
    return inter->call(0, &Router::Call, router, entries, inter->data);
  }

  // Bit 15 of the mask belongs to the first piece, bit 14 to the second, and so on. A set bit has
  // the piece copied into the driver's transmit buffer, a clear one leaves it where it is and
  // passes it to the card by reference. So 0xFFFF copies all pieces and 0 copies none. The handle
  // is what the driver above gets back when the frame is done.
  bool Send(const std::vector<ByteVector>& pieces, uint16_t mask = 0xFFFF,
            const Address& destination = kPeer, uint8_t flags = 0, uint16_t handle = 0x42) {
    std::vector<upper::Piece> list;
    list.reserve(pieces.size() + 1);
    for (const ByteVector& piece : pieces) {
      list.push_back({static_cast<uint16_t>(piece.size()), piece.data()});
    }
    // An entry of length zero ends the list, as the request holds no count of pieces.
    list.push_back({});
    upper::TransmitRequest request;
    request.handle = handle;
    request.flags = flags;
    std::copy(destination.begin(), destination.end(), request.destination);
    request.copy_mask = mask;
    // The list and the request are locals, so these pointers are good only until transmit returns.
    request.pieces = list.data();
    return upper.entries->transmit(request, upper.data);
  }

 private:
  Host host_;
  ProtocolManager manager_;

 public:
  Mac mac;
  Upper upper;
  std::unique_ptr<NdisDevice> device;
  ndis::CommonCharacteristics* common = nullptr;
};

TEST(Binding, RefusalsAndTheKindsOfCard) {
  {
    Rig rig("DIX");
    EXPECT_EQ(rig.System(ndis::kInitiateBind, nullptr, nullptr), ndis::kIncompleteBinding);
    // This refused bind must leave nothing behind, since the same upper binds successfully further
    // down.
    EXPECT_EQ(rig.upper.Bind(rig.common), ndis::kIncompleteBinding);  // not bound below yet
    for (uint16_t opcode : {3, 5, 0x99}) {
      EXPECT_EQ(rig.System(opcode, nullptr, nullptr), ndis::kInvalidFunction) << opcode;
    }
    // The level is checked before the card is asked to bind: a card whose upper edge is not
    // kLevelMac is refused as incompatible.
    rig.mac.characteristics()->upper_level = 2;
    EXPECT_EQ(rig.InitiateBind(), ndis::kIncompatibleMac);
    rig.mac.characteristics()->upper_level = ndis::kLevelMac;
    rig.mac.bind_answer = ndis::kHardwareFailure;
    // The card's own error comes back unchanged, and the driver stays bindable: the next attempt
    // on the same rig succeeds.
    EXPECT_EQ(rig.InitiateBind(), ndis::kHardwareFailure);
    rig.mac.bind_answer = ndis::kSuccess;
    EXPECT_EQ(rig.InitiateBind(), ndis::kSuccess);
    EXPECT_EQ(rig.upper.Bind(rig.common), ndis::kSuccess);
    EXPECT_EQ(rig.System(ndis::kInitiateUnbind, nullptr, rig.mac.characteristics()),
              ndis::kSuccess);
    EXPECT_EQ(rig.mac.unbinds, 1);
  }
  for (const char* type : {"802.3", "DIX", "DIX+802.3", "802.5", "ARCNET"}) {
    Rig rig(type);
    EXPECT_EQ(rig.InitiateBind(), ndis::kSuccess) << type;
  }
  // The type string must match exactly. Another case ("dix"), a trailing space and an empty string
  // are refused like an unknown type.
  for (const char* type : {"FDDI", "dix", "802.3 ", ""}) {
    Rig rig(type);
    EXPECT_EQ(rig.InitiateBind(), ndis::kIncompatibleMac) << '"' << type << '"';
    EXPECT_EQ(rig.upper.Bind(rig.common), ndis::kIncompleteBinding);
    EXPECT_FALSE(rig.mac.bound());  // the card was let go
  }
}

TEST(Binding, TheInterDriverEntryInstallsTheRoute) {
  Rig rig("802.5", {{"ROUTE_ENTRIES", {33u}}});
  Router router;
  uint16_t entries = 0;
  EXPECT_EQ(rig.Route(&router, &entries), 0);
  // The value of ROUTE_ENTRIES comes back, so the provider can size its table to the driver's
  // setting.
  EXPECT_EQ(entries, 33);
  auto* inter = static_cast<upper::InterDriver*>(rig.device->InterDriverEntry());
  // A function number other than the 0 of installation, here 1, is answered with a nonzero result.
  EXPECT_EQ(inter->call(1, nullptr, nullptr, &entries, inter->data), 1);
}

struct Framed {
  const char* what;
  const char* type;
  std::vector<Line> keywords;
  Address destination;
  size_t data_length;
  // Left empty, no provider is installed at all, which checks that the driver sends unrouted
  // without one.
  ByteVector route;  // what the route provider answers, for Token Ring
  // Everything that goes out ahead of the data.
  ByteVector header;
};

TEST(Transmit, TheHeaderOfEachKindOfCard) {
  const ByteVector station(kStation, kStation + 6);
  const ByteVector peer(kPeer.begin(), kPeer.end());
  const ByteVector broadcast(6, 0xFF);
  const ByteVector group = {0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  // The source address with the top bit of its first byte set, 0x02 | 0x80 = 0x82. On Token Ring
  // this bit tells the receiver that a routing field follows the addresses.
  const ByteVector routed_station = {0x82, 0x00, 0x00, 0x00, 0x00, 0x01};
  const ByteVector snap = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x81, 0xD7};
  const auto b = [](std::initializer_list<uint8_t> bytes) { return ByteVector(bytes); };
  // The 802.3 length is at least 46, the smallest Ethernet payload, though the 10 bytes of data
  // are not padded here; 300 is 0x012C. PROTOCOL_ID 16 appears as the byte 0x16, not 0x10. ARCNET
  // puts the source before the destination, in one byte each, with 0 for broadcasts and groups. Up
  // to 253 bytes its count is one byte; from 254 on it is a zero and then the length less 254, so
  // 300 gives 0, 46 and 254 gives 0, 0.
  const Framed cases[] = {
      {"DIX", "DIX", {}, kPeer, 10, {}, Join({peer, station, b({0x81, 0xD7})})},
      {"IEEE raised to 46",
       "802.3",
       {{"IEEE", {}}},
       kPeer,
       10,
       {},
       Join({peer, station, b({0x00, 46})})},
      {"IEEE as it is",
       "DIX+802.3",
       {{"IEEE", {}}},
       kPeer,
       300,
       {},
       Join({peer, station, b({0x01, 0x2C})})},
      {"a group address",
       "DIX",
       {},
       {0x03, 0, 0, 0, 0, 1},
       10,
       {},
       Join({group, station, b({0x81, 0xD7})})},
      {"a group address broadcast",
       "DIX",
       {{"NO_MULTICASTS", {}}},
       {0x03, 0, 0, 0, 0, 1},
       10,
       {},
       Join({broadcast, station, b({0x81, 0xD7})})},
      {"Token Ring", "802.5", {}, kPeer, 10, {}, Join({b({0x00, 0x40}), peer, station, snap})},
      {"Token Ring's protocol id",
       "802.5",
       {{"PROTOCOL_ID", {16u}}},
       kPeer,
       10,
       {},
       Join({b({0x00, 0x40}), peer, station, b({0xAA, 0xAA, 0x03, 0x00, 0x00, 0x16, 0x81, 0xD7})})},
      {"Token Ring to a group",
       "802.5",
       {},
       {0xC0, 0, 0, 0, 0, 0x80},
       10,
       {},
       Join({b({0x00, 0x40}), broadcast, station, snap})},
      {"Token Ring for IPX",
       "802.5",
       {{"IPX_ROUTING", {}}},
       kPeer,
       10,
       {},
       Join({b({0x00, 0x40}), peer, station, b({0xE0, 0xE0, 0x03})})},
      {"Token Ring routed",
       "802.5",
       {},
       kPeer,
       10,
       b({0x06, 0x30, 0x12, 0x34, 0x56, 0x70}),
       Join(
           {b({0x00, 0x40}), peer, routed_station, b({0x06, 0x30, 0x12, 0x34, 0x56, 0x70}), snap})},
      {"ARCNET", "ARCNET", {}, kPeer, 10, {}, b({0x02, 0x05, 10})},
      {"ARCNET, long", "ARCNET", {}, kPeer, 300, {}, b({0x02, 0x05, 0, 46})},
      {"ARCNET broadcast",
       "ARCNET",
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       253,
       {},
       b({0x02, 0x00, 253})},
      {"ARCNET to a group", "ARCNET", {}, {0x03, 0, 0, 0, 0, 9}, 254, {}, b({0x02, 0x00, 0, 0})},
  };
  for (const Framed& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.type, c.keywords);
    Router router{c.route, {}};
    uint16_t entries = 0;
    if (!c.route.empty()) {
      ASSERT_EQ(rig.Route(&router, &entries), 0);
    }
    rig.Up();
    const ByteVector data = Pattern(c.data_length);
    // The data by reference, so that a long one needs no room in the driver's buffer.
    ASSERT_TRUE(rig.Send({data}, 0, c.destination));
    ASSERT_EQ(rig.mac.sent.size(), 1u);
    EXPECT_EQ(rig.mac.sent[0], Join({c.header, data}));
    // One question for the one frame, with AX 0: sending must not trigger the learning call that
    // receiving makes.
    if (!c.route.empty()) {
      EXPECT_EQ(router.asked, std::vector<uint16_t>{0});
    }
  }
}

TEST(Transmit, CopiedPiecesFitTheBuffer) {
  Rig rig("DIX");
  rig.Up();
  // The 14 bytes of the header and 166 copied make 180, the buffer's room.
  EXPECT_TRUE(rig.Send({Pattern(100), Pattern(66)}));
  // One byte more makes 14 + 167 = 181, and the frame is refused whole rather than cut short.
  EXPECT_FALSE(rig.Send({Pattern(100), Pattern(67)}));
  // A piece by reference needs no room.
  EXPECT_TRUE(rig.Send({Pattern(100), Pattern(1000), Pattern(66)}, 0xA000));
  // The refused frame in between never reached the card, so index 1 below is the third send.
  ASSERT_EQ(rig.mac.sent.size(), 2u);
  // 0xA000 has bits 15 and 13 set: the first and third pieces are copied next to the header and
  // form one block with it, and the second is a block of its own.
  EXPECT_EQ(rig.mac.block_counts[1], 2);
  // The copied pieces follow the header in the buffer; the others come after it.
  EXPECT_EQ(ByteVector(rig.mac.sent[1].begin() + 14, rig.mac.sent[1].end()),
            Join({Pattern(100), Pattern(66), Pattern(1000)}));
  // The refused frame gave its buffer back: four can be in flight.
  rig.mac.transmit_answer = ndis::kRequestQueued;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(rig.Send({Pattern(10)})) << i;
  // The card has confirmed none of the four, so their buffers are still taken and the fifth frame
  // finds none.
  EXPECT_FALSE(rig.Send({Pattern(10)}));
}

TEST(Transmit, AtMostFivePiecesByReference) {
  Rig rig("DIX");
  rig.Up();
  const std::vector<ByteVector> five(5, Pattern(20));
  EXPECT_TRUE(rig.Send(five, 0));
  // Five referenced pieces and the buffer with the header make six blocks.
  EXPECT_EQ(rig.mac.block_counts.back(), 6);
  std::vector<ByteVector> six(6, Pattern(20));
  EXPECT_FALSE(rig.Send(six, 0));
  EXPECT_EQ(rig.mac.sent.size(), 1u);
  // Copied, the sixth fits.
  EXPECT_TRUE(rig.Send(six, 0x0400));
  // 0x0400 is bit 10, the sixth counting down from bit 15. That piece joins the header in the
  // buffer, so the count stays at six blocks.
  EXPECT_EQ(rig.mac.block_counts.back(), 6);
  // The driver above may write the header itself.
  EXPECT_TRUE(rig.Send({Pattern(14), Pattern(30)}, 0xFFFF, kPeer, upper::kUpperSuppliesHeader));
  // The first piece takes the header's place: the frame is 44 bytes long, with nothing of the
  // driver's in front.
  EXPECT_EQ(rig.mac.sent.back(), Join({Pattern(14), Pattern(30)}));
}

TEST(Transmit, CompletionsAndTheirCount) {
  Rig rig("DIX");
  rig.Up();
  // Sent at once: counted and told at once.
  EXPECT_TRUE(rig.Send({Pattern(10)}, 0xFFFF, kPeer, 0, 1));
  // The pairs are the handle of the request and the status told with it. The distinct handles 1 to
  // 3 make the order of the confirmations visible.
  EXPECT_EQ(rig.upper.transmitted, (std::vector<std::pair<uint16_t, uint8_t>>{{1, 0}}));
  EXPECT_EQ(rig.upper.info.frames_sent, 1u);

  // Queued: told when the card confirms.
  rig.mac.transmit_answer = ndis::kRequestQueued;
  EXPECT_TRUE(rig.Send({Pattern(10)}, 0xFFFF, kPeer, 0, 2));
  EXPECT_EQ(rig.upper.transmitted.size(), 1u);
  // Queued, wanting word when the card took it: told now, not again.
  EXPECT_TRUE(rig.Send({Pattern(10)}, 0xFFFF, kPeer, upper::kConfirmWhenAccepted, 3));
  // The status 0x10 tells a frame that was merely accepted from one that was sent, which gets 0.
  EXPECT_EQ(rig.upper.transmitted.back(), (std::pair<uint16_t, uint8_t>{3, 0x10}));
  ASSERT_EQ(rig.mac.queued.size(), 2u);
  EXPECT_EQ(rig.mac.Confirm(rig.mac.queued[0]), ndis::kSuccess);
  EXPECT_EQ(rig.mac.Confirm(rig.mac.queued[1]), ndis::kSuccess);
  // Handle 3 was told before 2 although it was sent later, and its own confirm adds no second
  // entry. Both confirms count all the same, which makes three frames sent.
  EXPECT_EQ(rig.upper.transmitted,
            (std::vector<std::pair<uint16_t, uint8_t>>{{1, 0}, {3, 0x10}, {2, 0}}));
  EXPECT_EQ(rig.upper.info.frames_sent, 3u);
  // A confirm the driver did not ask for is passed over.
  EXPECT_EQ(rig.mac.Confirm(rig.mac.queued[0]), ndis::kSuccess);
  // The first repeats a confirm already used, the second names a frame that was never queued.
  // Neither may raise the count or free a buffer twice.
  EXPECT_EQ(rig.mac.Confirm(99), ndis::kSuccess);
  EXPECT_EQ(rig.upper.info.frames_sent, 3u);

  // Refused by the card: refused, uncounted, and the buffer is free again.
  rig.mac.transmit_answer = ndis::kHardwareError;
  // More refusals than the four buffers there are: were a buffer kept on each, the queued sends
  // that follow would fail.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(rig.Send({Pattern(10)}));
  rig.mac.transmit_answer = ndis::kRequestQueued;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(rig.Send({Pattern(10)})) << i;
  EXPECT_EQ(rig.upper.info.frames_sent, 3u);
}

// A frame as the card receives it from the peer, so kStation comes first as the destination. Its
// full length is data_length + 14, which matters where tests reach the limit of a buffer.
ByteVector EthernetFrame(size_t data_length, uint8_t seed = 0) {
  return Join({ByteVector(kStation, kStation + 6), ByteVector(kPeer.begin(), kPeer.end()),
               ByteVector{0x81, 0xD7}, Pattern(data_length, seed)});
}

TEST(Receive, ThroughTheLookaheadAndTransferData) {
  Rig rig("DIX");
  rig.Up();
  const ByteVector frame = EthernetFrame(286);
  // The pair is the driver's answer and its indicate byte. 0xFF leaves the card's indications on;
  // 0 asks the card to hold them back.
  EXPECT_EQ(rig.mac.Lookahead(frame), (std::pair<uint16_t, uint8_t>{ndis::kSuccess, 0xFF}));
  EXPECT_EQ(rig.mac.transfers, 1);
  EXPECT_EQ(rig.upper.waiting, 1);
  EXPECT_EQ(rig.upper.seen_header_length, 14);
  // What the driver above is shown when asked whether it wants the frame: the first data bytes,
  // not the header.
  EXPECT_EQ(rig.upper.seen, Pattern(4));
  const auto [header, data] = rig.upper.Take();
  EXPECT_EQ(header, ByteVector(frame.begin(), frame.begin() + 14));
  EXPECT_EQ(data, Pattern(286));
  // From the 100th data byte on: the start counts the upper's 16 bytes in front.
  const auto [unused, rest] = rig.upper.Take(16 + 100, 186);
  // Taking does not consume the frame. It can be read again, from any start, until it is released:
  // 286 - 100 leaves the 186 bytes asked for.
  EXPECT_EQ(rest, ByteVector(data.begin() + 100, data.end()));

  // While the first waits, another is queued without a word.
  EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(40, 9)).first, ndis::kSuccess);
  EXPECT_EQ(rig.upper.waiting, 1);
  // Releasing the first tells of the next.
  rig.upper.entries->release(rig.upper.data);
  EXPECT_EQ(rig.upper.waiting, 2);
  EXPECT_EQ(rig.upper.Take().second, Pattern(40, 9));
  rig.upper.entries->release(rig.upper.data);
  // Nothing was queued behind this one, so the release tells of nothing. The next frame finds the
  // queue empty and is told at once again.
  EXPECT_EQ(rig.upper.waiting, 2);
  EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(20)).first, ndis::kSuccess);
  EXPECT_EQ(rig.upper.waiting, 3);
  EXPECT_EQ(rig.mac.Complete(), ndis::kSuccess);
  EXPECT_EQ(rig.upper.completes, 1);
}

TEST(Receive, ThroughTheCardsChain) {
  Rig rig("DIX", {{"RECEIVE_BUFFERS", {0u}}});
  rig.Up();
  const ByteVector frame = EthernetFrame(186);
  // The card lends the frame instead of having it copied. kWaitForRelease obliges the driver to
  // give it back under the same number, 0x31, and the card must leave the memory alone until then.
  EXPECT_EQ(rig.mac.Chain(frame, 0x31), ndis::kWaitForRelease);
  EXPECT_EQ(rig.upper.waiting, 1);
  const auto [header, data] = rig.upper.Take();
  EXPECT_EQ(header, ByteVector(frame.begin(), frame.begin() + 14));
  EXPECT_EQ(data, Pattern(186));
  // Reading the frame does not return it to the card; the release by the driver above does.
  EXPECT_TRUE(rig.mac.released.empty());
  rig.upper.entries->release(rig.upper.data);
  EXPECT_EQ(rig.mac.released, std::vector<uint16_t>{0x31});
  // 18 descriptors hold frames; the 19th finds none.
  for (uint16_t i = 0; i < 18; ++i) EXPECT_EQ(rig.mac.Chain(frame, i + 1), ndis::kWaitForRelease);
  EXPECT_EQ(rig.mac.Chain(frame, 19), ndis::kOutOfResource);
  // With no receive buffers, nothing comes through the look-ahead.
  EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(10)).first, ndis::kOutOfResource);
}

TEST(Receive, IndicationsStopWhileNoBufferIsFree) {
  {
    Rig rig("DIX");  // two buffers
    rig.Up();
    EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(50)),
              (std::pair<uint16_t, uint8_t>{ndis::kSuccess, 0xFF}));
    // This frame takes the last free buffer, so the driver answers 0 already now and not when the
    // next frame finds no room.
    EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(50)),
              (std::pair<uint16_t, uint8_t>{ndis::kSuccess, 0}));
    EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(50)).first, ndis::kOutOfResource);
    EXPECT_EQ(rig.mac.indications_on, 0);
    rig.upper.entries->release(rig.upper.data);
    // The first release turns indications back on. The second must not do so again, as the driver
    // turned them off just once.
    EXPECT_EQ(rig.mac.indications_on, 1);
    rig.upper.entries->release(rig.upper.data);
    EXPECT_EQ(rig.mac.indications_on, 1);
    EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(50)).second, 0xFF);
  }
  {
    Rig rig("DIX", {{"NO_RECEIVE_HOLDOFF", {}}});
    rig.Up();
    EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(50)).second, 0xFF);
    EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(50)).second, 0xFF);
    // With the hold-off disabled the frame is still refused, but the indicate byte stays 0xFF. As
    // indications were never held back, the release has none to turn on.
    EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(50)),
              (std::pair<uint16_t, uint8_t>{ndis::kOutOfResource, 0xFF}));
    rig.upper.entries->release(rig.upper.data);
    EXPECT_EQ(rig.mac.indications_on, 0);
  }
}

TEST(Receive, FramesThatAreNotTaken) {
  // Before the driver above opens, every frame is refused.
  Rig rig("DIX", {{"PACKET_SIZE", {600u}}});
  // Bound by hand rather than through Up, to reach the state between binding and opening.
  ASSERT_EQ(rig.InitiateBind(), ndis::kSuccess);
  ASSERT_EQ(rig.upper.Bind(rig.common), ndis::kSuccess);
  EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(20)).first, ndis::kFrameNotRecognized);
  rig.upper.entries->attach(0, rig.upper.data);
  rig.upper.entries->open(rig.upper.data);
  // Refused by the filter of the driver above.
  rig.upper.accept = false;
  EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(20)).first, ndis::kFrameNotRecognized);
  EXPECT_EQ(rig.mac.Chain(EthernetFrame(20), 1), ndis::kFrameNotRecognized);
  rig.upper.accept = true;
  // Too short for a header.
  EXPECT_EQ(rig.mac.Lookahead(ByteVector(13)).first, ndis::kFrameNotRecognized);
  // A frame longer than a receive buffer is refused rather than written past it.
  EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(600 - 14 + 1)).first, ndis::kFrameNotRecognized);
  // 586 bytes of data and the 14 of the header fill PACKET_SIZE, 600, exactly; the frame before
  // was one byte longer.
  EXPECT_EQ(rig.mac.Lookahead(EthernetFrame(600 - 14)).first, ndis::kSuccess);
  EXPECT_EQ(rig.upper.Take().second, Pattern(586));
  // Told once: none of the refused frames may have been announced to the driver above.
  EXPECT_EQ(rig.upper.waiting, 1);
}

TEST(Receive, ThePacketSizeFollowsTheCard) {
  // The card gives 0 as its largest frame, and the packet size settles at 512.
  Rig rig("ARCNET", {}, ndis::kServiceBroadcast, 0);
  rig.Up(10);
  EXPECT_EQ(rig.device->driver().packet_size(), 512);
  // 10 bytes are reserved by the driver above and 4 are the long ARCNET header, which leaves 498.
  EXPECT_EQ(rig.upper.info.largest_data, 512 - 10 - 4);
  const ByteVector frame = Join({ByteVector{0x05, 0x02, 0}, ByteVector{0}, Pattern(509)});
  // 4 + 509 = 513 bytes are one too many, 4 + 508 = 512 fit. The reserved 10 bytes limit what may
  // be sent, not what is received.
  EXPECT_EQ(rig.mac.Lookahead(frame).first, ndis::kFrameNotRecognized);
  const ByteVector fits = Join({ByteVector{0x05, 0x02, 0}, ByteVector{0}, Pattern(508)});
  EXPECT_EQ(rig.mac.Lookahead(fits).first, ndis::kSuccess);
}

struct Normalised {
  const char* what;
  const char* type;
  std::vector<Line> keywords;
  ByteVector header;  // the frame's MAC header
  // 14 bytes on every kind of card: destination, source and a two-byte type or length, so the
  // driver above needs to know one layout.
  ByteVector seen;    // what the driver above is given
};

TEST(Receive, TheHeaderTheDriverAboveSees) {
  const ByteVector peer(kPeer.begin(), kPeer.end());
  const ByteVector station(kStation, kStation + 6);
  const ByteVector routed_peer = {0x82, 0x00, 0x00, 0x00, 0x00, 0x05};
  const ByteVector snap = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x81, 0xD7};
  const auto b = [](std::initializer_list<uint8_t> bytes) { return ByteVector(bytes); };
  // Token Ring loses its first two bytes, the route and the source's routing bit (0x82 becomes
  // 0x02). The one-byte ARCNET addresses go into the last byte of six, destination first, so 05 02
  // on the wire turns round. For both the length is that of the data received, 100, even where the
  // long ARCNET count says 0, 0. DIX and 802.3 headers pass unchanged, so 0x2E stays although 100
  // bytes follow.
  const Normalised cases[] = {
      {"DIX",
       "DIX",
       {},
       Join({station, peer, b({0x81, 0xD7})}),
       Join({station, peer, b({0x81, 0xD7})})},
      {"802.3 keeps its length",
       "802.3",
       {},
       Join({station, peer, b({0x00, 0x2E})}),
       Join({station, peer, b({0x00, 0x2E})})},
      {"Token Ring",
       "802.5",
       {},
       Join({b({0x10, 0x40}), station, peer, snap}),
       Join({station, peer, b({0x00, 100})})},
      {"Token Ring routed",
       "802.5",
       {},
       Join({b({0x10, 0x40}), station, routed_peer, b({0x04, 0x30, 0x12, 0x34}), snap}),
       Join({station, peer, b({0x00, 100})})},
      {"Token Ring for IPX",
       "802.5",
       {{"IPX_ROUTING", {}}},
       Join({b({0x10, 0x40}), station, peer, b({0xE0, 0xE0, 0x03})}),
       Join({station, peer, b({0x00, 100})})},
      {"ARCNET",
       "ARCNET",
       {},
       b({0x05, 0x02, 100}),
       b({0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0x05, 0x00, 100})},
      {"ARCNET, long",
       "ARCNET",
       {},
       b({0x05, 0x02, 0, 0}),
       b({0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0x05, 0x00, 100})},
  };
  for (const Normalised& c : cases) {
    for (const bool chain : {false, true}) {
      SCOPED_TRACE(Concat(c.what, chain ? ", lent" : ", copied"));
      Rig rig(c.type, c.keywords);
      Router router;
      uint16_t entries = 0;
      // Installed for all kinds of card, so that the last check can also show that Ethernet and
      // ARCNET never ask.
      ASSERT_EQ(rig.Route(&router, &entries), 0);
      rig.Up();
      const ByteVector frame = Join({c.header, Pattern(100)});
      if (chain) {
        ASSERT_EQ(rig.mac.Chain(frame, 1, 7), ndis::kWaitForRelease);
      } else {
        ASSERT_EQ(rig.mac.Lookahead(frame, 30).first, ndis::kSuccess);
      }
      // This is the length on the wire, not that of the rebuilt header: 3 for short ARCNET, and 2
      // + 12 + 4 + 8 = 26 for the routed Token Ring frame, while Take gives 14 bytes for both.
      EXPECT_EQ(rig.upper.seen_header_length, c.header.size());
      EXPECT_EQ(rig.upper.seen, Pattern(4));
      const auto [header, data] = rig.upper.Take();
      EXPECT_EQ(header, c.seen);
      EXPECT_EQ(data, Pattern(100));
      // Token Ring asks the route provider to learn the frame's route.
      EXPECT_EQ(router.asked, std::string_view(c.type) == "802.5" ? std::vector<uint16_t>{0xFFFF}
                                                                  : std::vector<uint16_t>{});
    }
  }
}

TEST(Receive, TokenRingChecks) {
  const ByteVector station(kStation, kStation + 6);
  const ByteVector peer(kPeer.begin(), kPeer.end());
  const ByteVector routed_station = {0x82, 0x00, 0x00, 0x00, 0x00, 0x01};
  const ByteVector routed_peer = {0x82, 0x00, 0x00, 0x00, 0x00, 0x05};
  const ByteVector snap = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x81, 0xD7};
  const ByteVector ac_fc = {0x10, 0x40};
  {
    Rig rig("802.5");
    rig.Up();
    // Its own frames, come round the ring, routed or not.
    EXPECT_EQ(rig.mac.Lookahead(Join({ac_fc, peer, station, snap, Pattern(20)})).first,
              ndis::kFrameNotRecognized);
    // The source is compared without its routing bit; otherwise 0x82 would not match the station's
    // 0x02 and the station would receive its own routed frame.
    EXPECT_EQ(rig.mac
                  .Lookahead(Join(
                      {ac_fc, peer, routed_station, ByteVector{0x02, 0x30}, snap, Pattern(20)}))
                  .first,
              ndis::kFrameNotRecognized);
    // A routing field that says it is longer than the frame.
    EXPECT_EQ(rig.mac.Lookahead(Join({ac_fc, station, routed_peer, ByteVector{0x12, 0x30}})).first,
              ndis::kFrameNotRecognized);
    EXPECT_EQ(rig.mac.Chain(Join({ac_fc, station, routed_peer, ByteVector{0x1F}, Pattern(10)}), 1),
              ndis::kFrameNotRecognized);
    EXPECT_EQ(rig.upper.waiting, 0);
    // The SNAP header lets every frame through.
    EXPECT_EQ(
        rig.mac.Lookahead(Join({ac_fc, station, peer, ByteVector(8, 0x55), Pattern(2)})).first,
        ndis::kSuccess);
  }
  {
    Rig rig("802.5", {{"IPX_ROUTING", {}}});
    rig.Up();
    // With IPX_ROUTING the driver looks for E0 E0 03 behind the addresses, so a SNAP frame is not
    // its own.
    EXPECT_EQ(rig.mac.Lookahead(Join({ac_fc, station, peer, snap, Pattern(20)})).first,
              ndis::kFrameNotRecognized);
  }
}

TEST(Requests, AttachOpenAndMulticasts) {
  {
    Rig rig("DIX", {}, ndis::kServiceBroadcast | ndis::kServiceOpenClose);
    rig.Up(20);
    EXPECT_EQ(ByteVector(rig.upper.info.station_address, rig.upper.info.station_address + 6),
              ByteVector(kStation, kStation + 6));
    EXPECT_EQ(rig.upper.info.largest_data, 1514 - 20 - 14);
    using Requests = std::vector<std::pair<uint16_t, uint16_t>>;
    // The adapter is opened last, when its filter and look-ahead are set, so no frame arrives on
    // an adapter half set up.
    EXPECT_EQ(rig.mac.requests, (Requests{{ndis::kSetPacketFilter, 3},
                                          {ndis::kSetLookahead, 96},
                                          {ndis::kOpenAdapter, 0}}));
    const uint8_t group[] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    rig.upper.entries->add_multicast(group, rig.upper.data);
    rig.upper.entries->delete_multicast(group, rig.upper.data);
    // The three requests of Up and one for each multicast call.
    EXPECT_EQ(rig.mac.requests.size(), 5u);
    EXPECT_EQ(rig.mac.requests[3].first, ndis::kAddMulticastAddress);
    EXPECT_EQ(rig.mac.requests[4].first, ndis::kDeleteMulticastAddress);
    EXPECT_EQ(rig.mac.request_address, ByteVector(group, group + 6));
  }
  {
    // Already open, or a card that cannot open: no OpenAdapter. No multicasts on Token Ring.
    Rig open("DIX", {}, ndis::kServiceOpenClose);
    // Set before Up, as the driver reads the card's status while it is being opened.
    open.mac.status.status = ndis::kMacStatusOpen;
    open.Up();
    EXPECT_EQ(open.mac.requests.size(), 2u);
    Rig ring("802.5");
    ring.Up(20);
    // 40 bytes are kept for the header: 22 without a route, as 2 + 12 + 8, and 18 more for a
    // route.
    EXPECT_EQ(ring.upper.info.largest_data, 1514 - 20 - 40);
    EXPECT_EQ(ring.mac.requests.size(), 2u);
    const uint8_t group[] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x80};
    ring.upper.entries->add_multicast(group, ring.upper.data);
    // The call is accepted without a request to the card: groups go out as broadcasts on Token
    // Ring.
    EXPECT_EQ(ring.mac.requests.size(), 2u);
  }
}

TEST(Requests, AQueuedRequestIsWaitedFor) {
  Rig rig("DIX", {}, ndis::kServiceOpenClose);
  // The card now answers that it will confirm later, and does so from a thread of its own. Up must
  // therefore block, or requests would overlap.
  rig.mac.queue_requests = true;
  const auto begun = std::chrono::steady_clock::now();
  rig.Up();
  // Each request waited for its confirm from the card's thread before the next was made.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(60));
  EXPECT_EQ(rig.mac.requests.size(), 3u);
}

}  // namespace
}  // namespace qm::ovndis::testing
