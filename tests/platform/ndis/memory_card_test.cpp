/*
 * Drives memory cards through the calls that a bound NDIS protocol makes, and checks what crosses
 * the wire, what is refused and what the counters say. Most tests build a Pair, where a frame sent
 * by pa leaves through card a, crosses the medium and is indicated to pb by card b. Arrival is not
 * part of the send call, so tests wait with WaitForFrames, WaitForConfirms or WaitIdle before they
 * look at results. IndicateNow skips the sender and hands a frame straight to a card; an empty
 * result means that the protocol was not given it during the call.
 */
#include "platform/ndis/memory_card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/platform/ndis/test_protocol.h"

namespace qm::ndis {
namespace {

using ::testing::ElementsAre;
using testing::TestProtocol;

// In the first byte, bit 0x01 is clear, which makes this the address of a single station, and 0x02
// marks it as locally assigned. Bytes after the sixth, if kAddressSize has them, are zero.
constexpr std::array<uint8_t, kAddressSize> kAddressA = {0x02, 0, 0, 0, 0, 0x0A};
constexpr std::array<uint8_t, kAddressSize> kAddressB = {0x02, 0, 0, 0, 0, 0x0B};

// Only the address differs from the defaults for the type; tests that need chains, queuing or
// faults set those fields on the returned copy.
MacOptions Options(const char* name, const char* type, std::array<uint8_t, kAddressSize> address) {
  MacOptions options = DefaultMacOptions(name, type);
  options.address = address;
  return options;
}

// The source is kAddressA whichever card sends the frame. Size must be at least 14, since the
// header is written without regard to it.
ByteVector EthernetFrame(const std::array<uint8_t, kAddressSize>& to, uint8_t tag, size_t size) {
  ByteVector frame(size, 0);
  std::copy(to.begin(), to.begin() + 6, frame.begin());
  std::copy(kAddressA.begin(), kAddressA.begin() + 6, frame.begin() + 6);
  // The type field, 0x81D7 with its high byte first. It is above 1535, so by the Ethernet rules it
  // is a type and not a length.
  frame[12] = 0x81;
  frame[13] = 0xD7;
  // The data depends on tag and position and wraps at 256: with tag 1, byte 14 is 15 and byte 300
  // is 45. Frames with different tags therefore never compare equal, and shifted data shows up
  // too.
  for (size_t i = 14; i < size; ++i) frame[i] = static_cast<uint8_t>(tag + i);
  return frame;
}

// Two cards on one wire, each with a protocol bound and the adapter opened.
struct Pair {
  // The checks are EXPECT because ASSERT returns from the function, which a constructor does not
  // allow. Binding has to come before Open, which goes through the bound card.
  Pair(MacOptions a_options, MacOptions b_options)
      : a(medium, std::move(a_options)), b(medium, std::move(b_options)) {
    EXPECT_EQ(pa.BindTo(a.characteristics()), kSuccess);
    EXPECT_EQ(pb.BindTo(b.characteristics()), kSuccess);
    pa.Open();
    pb.Open();
  }
  // The cards go first, so that no indication reaches a protocol that is gone.
  Medium medium;
  // Members are destroyed in reverse order of declaration: b and a, then pb and pa, and last the
  // medium that both cards were constructed with.
  TestProtocol pa{"PA"};
  TestProtocol pb{"PB"};
  MemoryCard a;
  MemoryCard b;
};

TEST(MemoryCard, DescribesItselfAsAMac) {
  struct Case {
    const char* type;
    uint16_t max_frame;
    uint16_t address_size;
    uint32_t services;
  };
  // The Ethernet limit of 1514 is a 14-byte header and 1500 bytes of data. ARCNET has one-byte
  // station addresses and needs none of the optional services listed here.
  for (const Case& c :
       {Case{"DIX", 1514, 6, kServiceMulticast}, Case{"802.3", 1514, 6, kServiceMulticast},
        Case{"802.5", 4492, 6, kServiceSourceRouting | kServiceFunctionalGroup},
        Case{"ARCNET", 512, 1, 0}}) {
    Medium medium;
    MemoryCard card(medium, Options("NIC", c.type, kAddressA));
    const CommonCharacteristics& common = *card.characteristics();
    EXPECT_STREQ(common.module_name, "NIC");
    EXPECT_EQ(common.upper_level, kLevelMac);
    EXPECT_EQ(common.upper_type, kTypeMac);
    const auto& specific =
        *static_cast<MacSpecificCharacteristics*>(common.specific_characteristics);
    EXPECT_STREQ(specific.type_name, c.type);
    EXPECT_EQ(specific.max_frame_size, c.max_frame) << c.type;
    EXPECT_EQ(specific.station_address_size, c.address_size) << c.type;
    // Holds for ARCNET as well: its address size is 1, yet the card reports the configured address
    // bytes unchanged.
    EXPECT_EQ(specific.current_address[5], 0x0A);
    // Only the listed bits must be present, and further ones are allowed. For ARCNET the list is
    // 0, so this line demands nothing there.
    EXPECT_EQ(specific.service_flags & c.services, c.services) << c.type;
    EXPECT_TRUE(specific.service_flags & kServiceOpenClose);
    EXPECT_FALSE(specific.service_flags & kServiceReceiveChain);
    // Bound once; a second protocol finds no room, and unbinding is by the bound one only.
    TestProtocol first("FIRST");
    TestProtocol second("SECOND");
    EXPECT_EQ(first.BindTo(card.characteristics()), kSuccess);
    EXPECT_EQ(second.BindTo(card.characteristics()), kOutOfResource);
    // The first argument says which protocol asks. The refused request must leave the first
    // binding in place, which the successful unbind after it shows.
    EXPECT_EQ(common.system_request(&second.common, nullptr, 0, kUnbind, common.data),
              kInvalidParameter);
    EXPECT_EQ(common.system_request(&first.common, nullptr, 0, kUnbind, common.data), kSuccess);
    EXPECT_EQ(second.BindTo(card.characteristics()), kSuccess);
    EXPECT_EQ(common.system_request(nullptr, nullptr, 0, kInitiateBind, common.data),
              kInvalidFunction);
  }
}

TEST(MemoryCard, CarriesFramesThroughLookaheadAndTransferData) {
  Pair pair(Options("A", "DIX", kAddressA), Options("B", "DIX", kAddressB));
  // One frame of the largest size and one below the Ethernet minimum of 60 bytes, so that both
  // ends of the size range cross the wire.
  const ByteVector big = EthernetFrame(kAddressB, 1, 1514);
  const ByteVector small = EthernetFrame(kAddressB, 2, 20);
  ASSERT_EQ(pair.pa.Send(big), kSuccess);
  ASSERT_TRUE(pair.pb.WaitForFrames(1));
  // Changed only after the first frame has arrived, so that frame is indicated with the default
  // lookahead and the second with 96.
  ASSERT_EQ(pair.pb.Request(kSetLookahead, 96), kSuccess);
  ASSERT_EQ(pair.pa.Send(small), kSuccess);
  ASSERT_TRUE(pair.pb.WaitForFrames(2));
  // WaitForFrames speaks only for what the protocol has received. The card must also be idle
  // before its counters and the number of completions are read.
  ASSERT_TRUE(pair.b.WaitIdle());
  ByteVector padded = small;
  padded.resize(60, 0);  // a short frame goes on the wire padded
  EXPECT_THAT(pair.pb.Frames(), ElementsAre(big, padded));
  EXPECT_THAT(pair.a.sent(), ElementsAre(big, padded));
  EXPECT_EQ(pair.pb.available[0], Mac::kDefaultLookahead);
  EXPECT_EQ(pair.pb.available[1], 60);  // no more than the frame
  // At least one, not exactly two: the test leaves open whether one completion serves both frames.
  EXPECT_GE(pair.pb.completes, 1);
  EXPECT_EQ(pair.a.status().frames_sent, 2u);
  EXPECT_EQ(pair.b.status().frames_received, 2u);
  // TransferData works only during an indication.
  uint16_t copied = 0;
  TdBufDescriptor buffers;
  EXPECT_EQ(pair.pb.dispatch().transfer_data(&copied, 0, &buffers, pair.b.characteristics()->data),
            kInvalidFunction);
}

TEST(MemoryCard, LendsFramesInAChainUntilReleased) {
  MacOptions chained = Options("B", "802.3", kAddressB);
  chained.receive_chain = true;
  Pair pair(Options("A", "802.3", kAddressA), chained);
  EXPECT_TRUE(pair.b.specific().service_flags & kServiceReceiveChain);
  // The protocol now holds on to every chain it gets: the handle goes into kept and the descriptor
  // into kept_chains, at the same index.
  pair.pb.keep_chains = true;
  const ByteVector big = EthernetFrame(kAddressB, 3, 1400);
  // One frame more than there are buffers. The index serves as the tag, so each lent buffer can
  // later be matched to its frame. Every send still succeeds, as the sender does not learn that
  // the receiver has run out.
  for (size_t i = 0; i < Mac::kChainBuffers + 1; ++i) {
    ASSERT_EQ(pair.pa.Send(EthernetFrame(kAddressB, static_cast<uint8_t>(i), 1400)), kSuccess);
  }
  ASSERT_TRUE(pair.pb.WaitForFrames(Mac::kChainBuffers));
  ASSERT_TRUE(pair.b.WaitIdle());
  // All buffers lent: the last frame found none.
  EXPECT_EQ(pair.pb.Frames().size(), Mac::kChainBuffers);
  EXPECT_EQ(pair.pb.Frames()[1], EthernetFrame(kAddressB, 1, 1400));
  EXPECT_EQ(pair.b.status().frames_refused, 1u);
  // Each kept frame stays readable through its descriptor until it is released.
  for (size_t f = 0; f < Mac::kChainBuffers; ++f) {
    // Joins the blocks of the chain in order. The whole frame must come out, although it is spread
    // over more than one block.
    ByteVector later;
    for (uint16_t i = 0; i < pair.pb.kept_chains[f]->block_count; ++i) {
      const RxDataBlock& block = pair.pb.kept_chains[f]->blocks[i];
      later.insert(later.end(), block.data, block.data + block.length);
    }
    EXPECT_EQ(later, EthernetFrame(kAddressB, static_cast<uint8_t>(f), 1400)) << f;
    EXPECT_GT(pair.pb.kept_chains[f]->block_count, 1);
  }
  const auto release = pair.pb.dispatch().receive_release;
  void* const data = pair.b.characteristics()->data;
  ASSERT_EQ(release(pair.pb.kept[0], data), kSuccess);
  EXPECT_EQ(release(pair.pb.kept[0], data), kInvalidParameter);  // once only
  EXPECT_EQ(release(0, data), kInvalidParameter);
  // Both lists lose the entry together, which keeps their indexes in step and keeps the loop
  // further down from releasing this handle a second time.
  pair.pb.kept.erase(pair.pb.kept.begin());
  pair.pb.kept_chains.erase(pair.pb.kept_chains.begin());
  // Fits only because one buffer has just come back. The protocol keeps this frame too, so all
  // buffers are lent again afterwards.
  ASSERT_EQ(pair.pa.Send(big), kSuccess);
  ASSERT_TRUE(pair.pb.WaitForFrames(Mac::kChainBuffers + 1));
  // A frame the protocol does not keep is the card's again at once.
  pair.pb.keep_chains = false;
  for (uint16_t handle : pair.pb.kept) ASSERT_EQ(release(handle, data), kSuccess);
  for (size_t i = 0; i < Mac::kChainBuffers + 2; ++i) ASSERT_EQ(pair.pa.Send(big), kSuccess);
  // The total since the start: kChainBuffers frames at first, one after the release, and
  // kChainBuffers + 2 now. The last group is larger than the number of buffers, so it arrives
  // whole only if buffers are reused.
  ASSERT_TRUE(pair.pb.WaitForFrames(2 * Mac::kChainBuffers + 3));
}

TEST(MemoryCard, FiltersWhatItReceives) {
  Pair pair(Options("A", "DIX", kAddressA), Options("B", "DIX", kAddressB));
  // Bit 0x01 of the first byte makes this a group address; in the next one, 0x02, it is clear.
  // That bit decides which of the two can be added as a multicast address.
  const std::array<uint8_t, kAddressSize> group = {0x03, 0, 0, 0, 0, 0x01};
  const std::array<uint8_t, kAddressSize> other = {0x02, 0, 0, 0, 0, 0x0C};
  const std::array<uint8_t, kAddressSize> all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The answer is known when the call returns, so a refused frame needs no waiting time to prove
  // that nothing came.
  const auto arrives = [&](const std::array<uint8_t, kAddressSize>& to) {
    return pair.b.IndicateNow(EthernetFrame(to, 0, 64)).has_value();
  };
  EXPECT_TRUE(arrives(kAddressB));
  EXPECT_TRUE(arrives(all));
  EXPECT_FALSE(arrives(other));
  EXPECT_FALSE(arrives(group));
  ASSERT_EQ(pair.pb.Request(kAddMulticastAddress, 0, const_cast<uint8_t*>(group.data())), kSuccess);
  EXPECT_TRUE(arrives(group));
  EXPECT_EQ(pair.pb.Request(kAddMulticastAddress, 0, const_cast<uint8_t*>(group.data())),
            kInvalidParameter);
  EXPECT_EQ(pair.pb.Request(kAddMulticastAddress, 0, const_cast<uint8_t*>(other.data())),
            kInvalidParameter);  // not a group address
  ASSERT_EQ(pair.pb.Request(kDeleteMulticastAddress, 0, const_cast<uint8_t*>(group.data())),
            kSuccess);
  EXPECT_FALSE(arrives(group));
  EXPECT_EQ(pair.pb.Request(kDeleteMulticastAddress, 0, const_cast<uint8_t*>(group.data())),
            kInvalidParameter);
  // Setting a filter replaces the former one: directed alone no longer lets broadcasts in, which
  // arrived before.
  ASSERT_EQ(pair.pb.Request(kSetPacketFilter, kFilterDirected), kSuccess);
  EXPECT_FALSE(arrives(all));
  ASSERT_EQ(pair.pb.Request(kSetPacketFilter, kFilterPromiscuous), kSuccess);
  EXPECT_TRUE(arrives(other));
  ASSERT_EQ(pair.pb.Request(kSetPacketFilter, 0), kSuccess);
  EXPECT_FALSE(arrives(kAddressB));
  // Two kinds of refusal: 0x10 is not a valid filter bit, while source routing is a known filter
  // that a DIX card does not offer. Neither changes the filter, which the status still shows as 0.
  EXPECT_EQ(pair.pb.Request(kSetPacketFilter, 0x10), kInvalidParameter);
  EXPECT_EQ(pair.pb.Request(kSetPacketFilter, kFilterSourceRouting), kNotSupported);
  EXPECT_EQ(pair.b.status().packet_filter, 0);
  // A closed adapter neither receives nor sends.
  ASSERT_EQ(pair.pb.Request(kSetPacketFilter, kFilterDirected), kSuccess);
  // The directed filter was set just before, so the frame refused below is refused because the
  // adapter is closed and not because of the filter left at 0.
  ASSERT_EQ(pair.pb.Request(kCloseAdapter), kSuccess);
  EXPECT_FALSE(pair.b.status().status & kMacStatusOpen);
  EXPECT_FALSE(arrives(kAddressB));
  EXPECT_EQ(pair.pb.Send(EthernetFrame(kAddressA, 0, 64)), kGeneralFailure);
  ASSERT_EQ(pair.pb.Request(kOpenAdapter), kSuccess);
  // Opening is enough to receive again; no filter has to be set anew.
  EXPECT_TRUE(arrives(kAddressB));
}

TEST(MemoryCard, KeepsAFewFramesWhileIndicationsAreOff) {
  Pair pair(Options("A", "DIX", kAddressA), Options("B", "DIX", kAddressB));
  pair.pb.turn_off = true;  // the protocol leaves indications off after the first frame
  // The first frame is indicated, kWaitingFrames are held while indications are off, and the last
  // two find no room.
  const size_t sent = 1 + Mac::kWaitingFrames + 2;
  for (size_t i = 0; i < sent; ++i) {
    ASSERT_EQ(pair.pa.Send(EthernetFrame(kAddressB, static_cast<uint8_t>(i), 100)), kSuccess);
  }
  ASSERT_TRUE(pair.pb.WaitForFrames(1));
  ASSERT_TRUE(pair.b.WaitIdle());
  EXPECT_EQ(pair.pb.Frames().size(), 1u);
  EXPECT_EQ(pair.b.status().frames_refused, 2u);  // beyond what waits
  // Must come before indication_on, or the protocol would turn indications off again after the
  // next frame and the rest would stay waiting.
  pair.pb.turn_off = false;
  ASSERT_EQ(pair.pb.dispatch().indication_on(pair.b.characteristics()->data), kSuccess);
  ASSERT_TRUE(pair.pb.WaitForFrames(1 + Mac::kWaitingFrames));
  ASSERT_TRUE(pair.b.WaitIdle());
  const std::vector<ByteVector> frames = pair.pb.Frames();
  ASSERT_EQ(frames.size(), 1 + Mac::kWaitingFrames);
  // Tags run from 0 without a gap, so the card kept the oldest frames in order and refused the
  // newest.
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i], EthernetFrame(kAddressB, static_cast<uint8_t>(i), 100)) << i;
  }
  // IndicationOff holds frames back too, until IndicationOn.
  ASSERT_EQ(pair.pb.dispatch().indication_off(pair.b.characteristics()->data), kSuccess);
  // Empty here means held back, not lost: after IndicationOn this frame arrives as the last of 1 +
  // kWaitingFrames + 1.
  EXPECT_EQ(pair.b.IndicateNow(EthernetFrame(kAddressB, 0, 64)), std::nullopt);
  ASSERT_EQ(pair.pb.dispatch().indication_on(pair.b.characteristics()->data), kSuccess);
  ASSERT_TRUE(pair.pb.WaitForFrames(2 + Mac::kWaitingFrames));
}

TEST(MemoryCard, ItsReceiveRingHoldsWhatTheProtocolHasNotTaken) {
  Pair pair(Options("A", "DIX", kAddressA), Options("B", "DIX", kAddressB));
  const ByteVector frame = EthernetFrame(kAddressB, 0, 60);
  {
    // With interrupts off nothing is indicated, so the ring fills.
    const InterruptGuard guard;
    // The sends succeed even when the ring of the other card is full. The guard ends with this
    // block; waiting for frames while it still held interrupts off would wait in vain.
    for (size_t i = 0; i < Mac::kReceiveRing + 2; ++i) ASSERT_EQ(pair.pa.Send(frame), kSuccess);
  }
  ASSERT_TRUE(pair.pb.WaitForFrames(Mac::kReceiveRing));
  ASSERT_TRUE(pair.b.WaitIdle());
  EXPECT_EQ(pair.pb.Frames().size(), Mac::kReceiveRing);
  EXPECT_EQ(pair.b.status().frames_refused, 2u);
  // Refused frames are counted apart and do not enter the received count.
  EXPECT_EQ(pair.b.status().frames_received, Mac::kReceiveRing);
}

TEST(MemoryCard, QueuedCardConfirmsLater) {
  MacOptions queued = Options("A", "DIX", kAddressA);
  queued.queue_requests = true;
  Pair pair(queued, Options("B", "DIX", kAddressB));
  // The last argument is the handle under which the answer comes back. A nonzero handle lets this
  // card queue the request and confirm it later.
  ASSERT_EQ(pair.pa.Request(kSetLookahead, 128, nullptr, 7), kRequestQueued);
  // A lookahead of 1000 is out of range, but that comes out only when the request is carried out:
  // the call reports it as queued and the confirmation carries kInvalidParameter. An unknown
  // opcode is turned down in the call and gets no confirmation.
  ASSERT_EQ(pair.pa.Request(kSetLookahead, 1000, nullptr, 8), kRequestQueued);
  EXPECT_EQ(pair.pa.Request(99, 0, nullptr, 9), kInvalidFunction);  // refused at once
  // By reference: the card reads the block when it sends, after the call returned.
  ByteVector frame = EthernetFrame(kAddressB, 5, 200);
  TxBufDescriptor descriptor;
  // The same 14 bytes that EthernetFrame puts at the start of frame, given as immediate data. The
  // single block supplies the other 200 - 14 = 186 bytes, so the receiver should see exactly
  // frame.
  const uint8_t header[14] = {0x02, 0, 0, 0, 0, 0x0B, 0x02, 0, 0, 0, 0, 0x0A, 0x81, 0xD7};
  descriptor.immediate_length = sizeof header;
  descriptor.immediate = header;
  descriptor.block_count = 1;
  descriptor.blocks[0] = {kVirtual, static_cast<uint16_t>(frame.size() - 14), frame.data() + 14};
  ASSERT_EQ(pair.pa.dispatch().transmit_chain(pair.pa.common.module_id, 10, &descriptor,
                                              pair.a.characteristics()->data),
            kRequestQueued);
  // Three confirmations for handles 7, 8 and 10, in the order of the calls; 9 was refused and has
  // none.
  ASSERT_TRUE(pair.pa.WaitForConfirms(3));
  const std::vector<TestProtocol::Confirm> confirms = pair.pa.Confirms();
  EXPECT_EQ(confirms[0].handle, 7);
  EXPECT_EQ(confirms[0].status, kSuccess);
  EXPECT_EQ(confirms[0].opcode, kSetLookahead);
  EXPECT_EQ(confirms[1].handle, 8);
  EXPECT_EQ(confirms[1].status, kInvalidParameter);
  EXPECT_EQ(confirms[2].handle, 10);
  EXPECT_EQ(confirms[2].status, kSuccess);
  // A transmit is not a general request, so its confirmation carries opcode 0.
  EXPECT_EQ(confirms[2].opcode, 0);
  ASSERT_TRUE(pair.pb.WaitForFrames(1));
  EXPECT_EQ(pair.pb.Frames()[0], frame);
  // A handle of 0 asks for the answer at once.
  EXPECT_EQ(pair.pa.Send(frame, 0), kSuccess);
  EXPECT_EQ(pair.pa.Request(kSetLookahead, 64, nullptr, 0), kSuccess);
  // A failing wire is confirmed as such.
  pair.a.FailSends(kTransmitError);
  // The failure is not known yet when the call returns, so the send is still queued.
  ASSERT_EQ(pair.pa.Send(frame, 11), kRequestQueued);
  ASSERT_TRUE(pair.pa.WaitForConfirms(4));
  // Index 3 belongs to handle 11, because the two calls with handle 0 were answered directly and
  // added no confirmation.
  EXPECT_EQ(pair.pa.Confirms()[3].status, kTransmitError);
  EXPECT_EQ(pair.a.status().transmit_errors, 1u);
}

TEST(MemoryCard, RefusesFramesItCannotSend) {
  Pair pair(Options("A", "ARCNET", {0x0A}), Options("B", "ARCNET", {0x0B}));
  // Passes a descriptor as it stands, so that malformed ones reach the card. With handle 0 the
  // verdict is the return value.
  const auto send = [&](const TxBufDescriptor& descriptor) {
    return pair.pa.dispatch().transmit_chain(pair.pa.common.module_id, 0, &descriptor,
                                             pair.a.characteristics()->data);
  };
  // One byte more than the 512 that an ARCNET card takes.
  ByteVector long_frame(513, 1);
  EXPECT_EQ(pair.pa.Send(long_frame), kInvalidParameter);
  // Nor does one longer than the largest frame come up from the wire.
  long_frame[1] = 0x0B;
  EXPECT_EQ(pair.b.IndicateNow(long_frame), std::nullopt);
  EXPECT_EQ(pair.b.status().receive_errors, 1u);
  // The same frame without its last byte is exactly 512 long and is accepted, so length alone
  // caused the refusal. It is also the first frame that pb receives.
  EXPECT_EQ(pair.b.IndicateNow(ByteVector(long_frame.begin(), long_frame.end() - 1)), kSuccess);
  EXPECT_EQ(pair.pa.Send(ByteVector(2, 1)), kInvalidParameter);  // shorter than a header
  TxBufDescriptor descriptor;
  // NDIS allows at most 64 bytes of immediate data.
  descriptor.immediate_length = 65;
  descriptor.immediate = long_frame.data();
  EXPECT_EQ(send(descriptor), kInvalidParameter);
  descriptor.immediate_length = 0;
  // The count has to be refused before the blocks are read, as the array holds only kMaxDataBlocks
  // of them.
  descriptor.block_count = kMaxDataBlocks + 1;
  EXPECT_EQ(send(descriptor), kInvalidParameter);
  descriptor.block_count = 1;
  // A block that claims 10 bytes but has no address.
  descriptor.blocks[0] = {kVirtual, 10, nullptr};
  EXPECT_EQ(send(descriptor), kInvalidParameter);
  EXPECT_TRUE(pair.a.sent().empty());
  // An ARCNET frame of 512 bytes in eight blocks goes whole.
  ByteVector whole(512);
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<uint8_t>(i * 7);
  whole[0] = 0x0A;
  whole[1] = 0x0B;
  descriptor.block_count = kMaxDataBlocks;
  // Block i covers bytes 64 * i to 64 * i + 63, so eight of them make 512. Neighbouring blocks
  // start at different values of the i * 7 pattern, so two swapped neighbours would show.
  for (size_t i = 0; i < kMaxDataBlocks; ++i)
    descriptor.blocks[i] = {kVirtual, 64, whole.data() + 64 * i};
  ASSERT_EQ(send(descriptor), kSuccess);
  // The second frame, counting the one of 512 bytes that was handed straight to the card above.
  ASSERT_TRUE(pair.pb.WaitForFrames(2));
  EXPECT_EQ(pair.pb.Frames().back(), whole);
}

TEST(MemoryCard, TokenRingAndArcnetAddressing) {
  {
    Pair pair(Options("A", "802.5", kAddressA), Options("B", "802.5", kAddressB));
    // Builds a Token Ring frame: two control bytes, destination at 2, source at 8, then the
    // routing field if there is one, and the data.
    const auto frame = [](std::array<uint8_t, 6> to, bool routed) {
      ByteVector bytes = {0x00, 0x40};
      bytes.insert(bytes.end(), to.begin(), to.end());
      bytes.insert(bytes.end(), kAddressA.begin(), kAddressA.begin() + 6);
      if (routed) {
        // The top bit of the source address announces a routing field, turning 0x02 into 0x82. The
        // low five bits of the field's first byte give its length, here 2: the control bytes
        // alone, with no route listed.
        bytes[8] |= 0x80;
        bytes.insert(bytes.end(), {0x02, 0x30});
      }
      // A SNAP header with the type 0x81D7, followed by three bytes of data.
      bytes.insert(bytes.end(), {0xAA, 0xAA, 0x03, 0, 0, 0, 0x81, 0xD7, 1, 2, 3});
      return bytes;
    };
    const auto arrives = [&](const ByteVector& bytes) {
      return pair.b.IndicateNow(bytes).has_value();
    };
    EXPECT_TRUE(arrives(frame({0x02, 0, 0, 0, 0, 0x0B}, false)));
    EXPECT_TRUE(arrives(frame({0x02, 0, 0, 0, 0, 0x0B}, true)));
    EXPECT_TRUE(arrives(frame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false)));
    // Token Ring has this second broadcast address besides the one of all ones.
    EXPECT_TRUE(arrives(frame({0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, false)));
    EXPECT_FALSE(arrives(frame({0x02, 0, 0, 0, 0, 0x0C}, true)));
    const std::array<uint8_t, 6> functional = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x80};
    EXPECT_FALSE(arrives(frame(functional, false)));
    // A functional address is C0 00 and a mask of four bytes; only the mask is handed to the card.
    // Its bit 0x80 matches the one set in functional.
    const uint8_t bits[4] = {0x00, 0x00, 0x00, 0x80};
    ASSERT_EQ(pair.pb.Request(kSetFunctionalAddress, 0, const_cast<uint8_t*>(bits)), kSuccess);
    EXPECT_TRUE(arrives(frame(functional, false)));
    // The source-routing filter takes every routed frame.
    ASSERT_EQ(pair.pb.Request(kSetPacketFilter, kFilterSourceRouting), kSuccess);
    EXPECT_TRUE(arrives(frame({0x02, 0, 0, 0, 0, 0x0C}, true)));
    // The filter was replaced, not extended, so even a frame to the card's own address is ignored
    // when it has no routing field.
    EXPECT_FALSE(arrives(frame({0x02, 0, 0, 0, 0, 0x0B}, false)));
    const uint8_t group[6] = {0x03, 0, 0, 0, 0, 1};
    EXPECT_EQ(pair.pb.Request(kAddMulticastAddress, 0, const_cast<uint8_t*>(group)), kNotSupported);
    // Frames cross whole, routing field and all.
    const ByteVector routed = frame({0x02, 0, 0, 0, 0, 0x0B}, true);
    ASSERT_EQ(pair.pa.Send(routed), kSuccess);
    // Six frames were accepted through arrives: four at first, the functional one, and the routed
    // one to a foreign address. This is the seventh.
    ASSERT_TRUE(pair.pb.WaitForFrames(7));
    EXPECT_EQ(pair.pb.Frames().back(), routed);  // no padding on a ring
  }
  {
    Pair pair(Options("A", "ARCNET", {0x0A}), Options("B", "ARCNET", {0x0B}));
    const auto arrives = [&](uint8_t to) {
      // On ARCNET the source is the first byte and the destination the second, one byte each.
      return pair.b.IndicateNow(ByteVector{0x0A, to, 3, 1, 2, 3}).has_value();
    };
    EXPECT_TRUE(arrives(0x0B));
    EXPECT_TRUE(arrives(0x00));  // to all
    EXPECT_FALSE(arrives(0x0C));
    EXPECT_EQ(pair.pb.Request(kSetFunctionalAddress, 0, const_cast<uint8_t*>(kAddressA.data())),
              kNotSupported);
  }
}

// The frames `count` numbered frames become through a card with this plan.
std::vector<uint8_t> Through(const FaultPlan& plan, int count) {
  MacOptions faulty = Options("B", "DIX", kAddressB);
  // The faults sit in the receiving card, so every send succeeds whatever the plan does to the
  // frame.
  faulty.faults = plan;
  Pair pair(Options("A", "DIX", kAddressA), faulty);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(pair.pa.Send(EthernetFrame(kAddressB, static_cast<uint8_t>(i), 60)), kSuccess);
  }
  // With frames dropped or repeated, the number to wait for is unknown, so the test waits for the
  // card to finish instead.
  EXPECT_TRUE(pair.b.WaitIdle());
  std::vector<uint8_t> tags;
  // Byte 14 is the first data byte and holds tag + 14; taking 14 away gives back the frame's
  // number.
  for (const ByteVector& frame : pair.pb.Frames())
    tags.push_back(static_cast<uint8_t>(frame[14] - 14));
  // A plan with faults must have caused at least one, and an empty plan none.
  EXPECT_EQ(pair.b.faults_dropped() + pair.b.faults_repeated() + pair.b.faults_reordered() > 0,
            plan.any());
  return tags;
}

TEST(MemoryCard, FaultPlanDropsRepeatsAndReordersTheSameWayEachTime) {
  const FaultPlan plan{.seed = 7, .drop_percent = 10, .repeat_percent = 10, .reorder_percent = 10};
  const std::vector<uint8_t> first = Through(plan, 100);
  // Each run has a new pair of cards, so an equal result means that the faults follow from the
  // seed and the order of arrival, not from timing.
  EXPECT_EQ(Through(plan, 100), first);
  // What the plan alone makes of the same frames.
  FrameFaults faults(plan);
  // The frames here are a single byte long, unlike the 60 bytes sent above. Equal results
  // therefore also show that size and content do not affect the plan.
  std::vector<uint8_t> expected;
  for (int i = 0; i < 100; ++i) {
    std::vector<ByteVector> out;
    faults.Arrive(ByteVector{static_cast<uint8_t>(i)}, out);
    if (out.empty() && faults.holding()) continue;
    for (const ByteVector& frame : out) expected.push_back(frame[0]);
  }
  // A frame held back for reordering at the very end has no later frame to follow, so it must be
  // fetched separately or it would be missing from the expected list.
  if (std::optional<ByteVector> held = faults.TakeHeld()) expected.push_back((*held)[0]);
  EXPECT_EQ(first, expected);
  EXPECT_GT(faults.dropped(), 0u);
  EXPECT_GT(faults.repeated(), 0u);
  EXPECT_GT(faults.reordered(), 0u);
  // Another seed, other faults; none at all passes every frame in order.
  EXPECT_NE(
      Through(FaultPlan{.seed = 8, .drop_percent = 10, .repeat_percent = 10, .reorder_percent = 10},
              100),
      first);
  std::vector<uint8_t> in_order(100);
  for (int i = 0; i < 100; ++i) in_order[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Through(FaultPlan{}, 100), in_order);
}

}  // namespace
}  // namespace qm::ndis
