/*
 * Checks the NetBIOS name, session and datagram codecs and the PROTOCOL.INI parser against fixed
 * bytes and values. The packet tests encode a structure, compare it with expected bytes or parse
 * it back, and then damage a good encoding to see the parser refuse it. Parsed records and
 * payloads are views into the encoded vector, so each test keeps that vector in a local variable
 * while it reads them. The two tests at the end feed the parser whole texts and look at the
 * adapters that result.
 */
#include "platform/netbios/wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/netbios/config.h"

namespace qm::netbios::wire {
namespace {

using ::testing::ElementsAreArray;

// Spaces may stand between byte pairs. A space takes the index back by one, so that the loop's
// step of two moves just past it; at index 0 the unsigned wrap still lands on 1. A lone digit at
// the end is dropped.
ByteVector Hex(std::string_view text) {
  ByteVector bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == ' ') {
      --i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// "FRED" blank-padded with 0x20 last, first-level encoded: the RFC's own example shape.
constexpr std::string_view kFred =
    "20 4547 4643 4546 4545 4341 4341 4341 4341 4341 4341 4341 4341 4341 4341 4341 4341 00";

// Each byte of the name becomes two letters, 'A' plus the high nibble and then 'A' plus the low
// one. 'F' is 0x46, which gives 'E' 'G' (45 47), and a blank, 0x20, gives 'C' 'A' (43 41). With
// the length byte 0x20 in front and the zero behind, 16 bytes take 34.
TEST(NetbiosWire, NamesEncodeAsTheRfcSays) {
  ByteVector bytes(kEncodedName);
  ByteWriter out(bytes);
  EncodeName(MakeName("FRED"), out);
  EXPECT_THAT(bytes, ElementsAreArray(Hex(kFred)));
  ByteReader in(bytes);
  EXPECT_EQ(DecodeName(in), MakeName("FRED"));
}

TEST(NetbiosWire, RegistrationRoundTripsAndMatchesTheWire) {
  NamePacket packet;
  packet.transaction = 0x1234;
  packet.opcode = NameOpcode::kRegistration;
  packet.flags = kRecursionDesired | kBroadcast;
  packet.name = MakeName("FRED");
  packet.has_record = true;
  packet.ttl = 300000;
  // The vector must outlive the encoding, since the packet's rdata only refers to it.
  const ByteVector address = EncodeAddress({0, 0x7F010203});
  packet.rdata = address;
  const ByteVector bytes = EncodeNamePacket(packet);
  // The flag word 2910 is opcode 5 shifted left by 11 (2800) with recursion desired (0100) and
  // broadcast (0010). The counts are one question and one additional record. C00C points back to
  // offset 12, where the question's name starts, instead of repeating it, and 000493E0 is the TTL
  // of 300000.
  const ByteVector expected =
      Hex(std::string("1234 2910 0001 0000 0000 0001") + std::string(kFred) +
          "0020 0001 C00C 0020 0001 000493E0 0006 0000 7F010203");
  EXPECT_THAT(bytes, ElementsAreArray(expected));
  const std::optional<NamePacket> parsed = ParseNamePacket(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->transaction, 0x1234);
  EXPECT_EQ(parsed->opcode, NameOpcode::kRegistration);
  EXPECT_FALSE(parsed->response);
  EXPECT_EQ(parsed->name, MakeName("FRED"));
  EXPECT_EQ(ParseAddress(parsed->rdata)->address, 0x7F010203u);
}

TEST(NetbiosWire, ResponsesAndStatusRoundTrip) {
  NamePacket answer;
  answer.transaction = 7;
  answer.response = true;
  answer.flags = kAuthoritative | kRecursionDesired;
  answer.name = MakeName("SERVER", 0x01);
  answer.type = RecordType::kNbStat;
  answer.has_record = true;
  NodeStatus status;
  status.names.push_back({MakeName("SERVER", 0x01), kNameActive});
  status.names.push_back({MakeName("TEAM"), kNameActive | kGroupName});
  status.statistics.good_sends = 0x01020304;
  status.statistics.good_receives = 99;
  const ByteVector rdata = EncodeNodeStatus(status);
  // One count byte, then 18 bytes for each name (16 of name, 2 of flags), then the statistics
  // block.
  EXPECT_EQ(rdata.size(), 1 + 2 * 18 + kStatisticsSize);
  answer.rdata = rdata;
  const ByteVector bytes = EncodeNamePacket(answer);  // the parsed record points into it
  const std::optional<NamePacket> parsed = ParseNamePacket(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->response);
  EXPECT_EQ(parsed->type, RecordType::kNbStat);
  const std::optional<NodeStatus> back = ParseNodeStatus(parsed->rdata);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->names.size(), 2u);
  EXPECT_EQ(back->names[1].flags, kNameActive | kGroupName);
  EXPECT_EQ(back->statistics.good_sends, 0x01020304u);
  EXPECT_EQ(back->statistics.good_receives, 99u);
}

TEST(NetbiosWire, MalformedNamePacketsAreRefused) {
  NamePacket query;
  query.transaction = 1;
  query.flags = kRecursionDesired | kBroadcast;
  query.name = MakeName("FRED");
  const ByteVector good = EncodeNamePacket(query);
  // The undamaged query has to parse first, or the refusals below would prove nothing about the
  // byte that was changed.
  ASSERT_TRUE(ParseNamePacket(good));
  struct Case {
    const char* why;
    size_t offset;  // the byte to change, or the length to cut to
    int value;      // -1 cuts
  };
  // The offsets follow the 50-byte query: a 12-byte header with its four counts at 4 to 11, the
  // name's length byte at 12, its letters at 13 to 44, the closing zero at 45, the type at 46 and
  // the class at 48. Changing the low byte of a big-endian field is enough, so offset 5 sets the
  // question count. Opcode bits start at bit 3 of byte 2, so 0x18 gives opcode 3.
  const Case cases[] = {
      {"cut in the header", 6, -1},
      {"cut in the name", 30, -1},
      {"no question", 5, 0},
      {"two questions", 5, 2},
      {"an authority record", 9, 1},
      {"an unknown opcode", 2, 0x18},
      {"a label of another length", 12, 31},
      {"a letter past P", 13, 'Q'},
      {"a scope", 45, 3},
      {"another class", 49, 2},
      {"another type", 47, 0x01},
  };
  for (const Case& c : cases) {
    ByteVector bad = good;
    if (c.value < 0) {
      bad.resize(c.offset);
    } else {
      bad[c.offset] = static_cast<uint8_t>(c.value);
    }
    EXPECT_FALSE(ParseNamePacket(bad)) << c.why;
  }
  ByteVector trailing = good;
  trailing.push_back(0);
  EXPECT_FALSE(ParseNamePacket(trailing)) << "bytes behind the packet";
  ByteVector long_rdata = EncodeNamePacket([] {
    NamePacket release;
    release.opcode = NameOpcode::kRelease;
    release.name = MakeName("FRED");
    release.has_record = true;
    // Static, because the returned packet's rdata still refers to these bytes after the lambda has
    // ended.
    static const ByteVector address = EncodeAddress({0, 1});
    release.rdata = address;
    return release;
  }());
  ASSERT_TRUE(ParseNamePacket(long_rdata));
  // The record ends in 6 bytes of address data, so the two length bytes lie at size - 8 and size -
  // 7. The low one goes from 6 to 64, far more than remains.
  long_rdata[long_rdata.size() - 7] = 0x40;  // RDLENGTH past the end
  EXPECT_FALSE(ParseNamePacket(long_rdata)) << "a record longer than the packet";

  NamePacket answer = query;
  answer.response = true;
  answer.has_record = true;
  static const ByteVector address = EncodeAddress({0, 1});
  answer.rdata = address;
  ByteVector claims = EncodeNamePacket(answer);
  ASSERT_TRUE(ParseNamePacket(claims));
  // Offset 11 is the low byte of the additional count. A registration request carries its record
  // there, but a response may not.
  claims[11] = 1;
  EXPECT_FALSE(ParseNamePacket(claims)) << "a response that announces an additional record";
}

TEST(NetbiosWire, SessionHeadersCarrySeventeenBits) {
  // The 17th bit of the length travels as the lowest bit of the flags byte, so 0x1FFFF becomes
  // flags 01 and length FFFF. Other flag bits are refused, as 0x02 shows below.
  const auto header = EncodeSessionHeader({SessionType::kMessage, 0x1FFFF});
  EXPECT_THAT(header, ElementsAreArray({0x00, 0x01, 0xFF, 0xFF}));
  EXPECT_EQ(ParseSessionHeader(header)->length, 0x1FFFFu);
  const uint8_t unknown_type[] = {0x86, 0, 0, 0};
  const uint8_t other_flags[] = {0x00, 0x02, 0, 0};
  EXPECT_FALSE(ParseSessionHeader(unknown_type));
  EXPECT_FALSE(ParseSessionHeader(other_flags));
  const ByteVector request = EncodeSessionRequest(MakeName("B"), MakeName("A"));
  ASSERT_EQ(request.size(), kSessionRequestSize);
  EXPECT_EQ(ParseSessionHeader(Bytes(request).first(4))->type, SessionType::kRequest);
  const std::optional<SessionRequest> parsed = ParseSessionRequest(Bytes(request).subspan(4));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->called, MakeName("B"));
  EXPECT_EQ(parsed->calling, MakeName("A"));
  // The two names take 34 bytes each, 68 in all; 60 bytes end inside the calling name.
  EXPECT_FALSE(ParseSessionRequest(Bytes(request).subspan(4, 60)));
}

TEST(NetbiosWire, DatagramsRoundTripAndFragmentsAreRefused) {
  const uint8_t data[] = {'h', 'i'};
  Datagram datagram;
  datagram.type = DatagramType::kBroadcast;
  datagram.id = 9;
  datagram.source_address = 0x7F000001;
  datagram.source_port = 8138;
  datagram.source = MakeName("A");
  datagram.destination = Name{'*'};
  datagram.data = data;
  const ByteVector bytes = EncodeDatagram(datagram);
  const std::optional<Datagram> parsed = ParseDatagram(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->type, DatagramType::kBroadcast);
  EXPECT_EQ(parsed->source, MakeName("A"));
  EXPECT_THAT(parsed->data, ElementsAreArray(data));
  ByteVector more = bytes;
  more[1] |= 0x01;  // more fragments follow
  EXPECT_FALSE(ParseDatagram(more));
  ByteVector wrong_length = bytes;
  // Bytes 10 and 11 hold the datagram length, which must match what is there, even when it is off
  // by one.
  wrong_length[11] += 1;
  EXPECT_FALSE(ParseDatagram(wrong_length));
  ByteVector error = bytes;
  error[0] = 0x13;
  EXPECT_FALSE(ParseDatagram(error));
}

TEST(NetbiosWire, ProtocolIniGivesAdaptersAndBroadcasts) {
  const Result<NetworkConfig> config = ParseProtocolIni(
      "[NETBIOS]\n  PORT_BASE = 9000\n  ADAPTERS = 2\n\n[ADAPTER0]\n  ADDRESS = 127.1.2.3/8\n"
      "[ADAPTER1]\n ADDRESS = 192.0.2.7/24\n");
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->port_base, 9000u);
  ASSERT_EQ(config->adapters.size(), 2u);
  EXPECT_EQ(config->adapters[0].broadcast, 0x7FFFFFFFu);
  EXPECT_EQ(config->adapters[1].broadcast, 0xC00002FFu);
  // Adapter sections must be numbered from 0 without holes.
  EXPECT_FALSE(ParseProtocolIni("[ADAPTER1]\nADDRESS = 127.0.0.9\n").ok()) << "a gap";
  EXPECT_FALSE(ParseProtocolIni("[ADAPTER0]\nADDRESS = 127.0.0.999\n").ok());
  // 70000 does not fit in a 16-bit port number.
  EXPECT_FALSE(ParseProtocolIni("[NETBIOS]\nPORT_BASE = 70000\n").ok());
  // Flags of the network drivers' sections are theirs; a flag of ours is a mistake.
  EXPECT_TRUE(ParseProtocolIni("[OVNDIS_NIF]\n  IEEE\n[ADAPTER0]\nADDRESS = 127.0.0.9\n").ok());
  EXPECT_FALSE(ParseProtocolIni("[ADAPTER0]\nADDRESS = 127.0.0.9\n  IEEE\n").ok());
}

TEST(NetbiosWire, ProtocolIniGivesAdaptersOnFramesAmongTheDriversSections) {
  const Result<NetworkConfig> config = ParseProtocolIni(
      "[PROTMAN]\n  DRIVERNAME = PROTMAN$\n[NIC]\n  DRIVERNAME = QMNIC$\n  INTERFACE = \"veth0\"\n"
      "[OVNDIS_NIF]\n  DRIVERNAME = OVNDIS$\n  BINDINGS = NIC\n  NO_MULTICASTS ; a flag\n"
      "[ADAPTER0]\n  BINDINGS = ovndis_nif ; the card\n[ADAPTER1]\n  ADDRESS = 127.0.0.5\n");
  ASSERT_TRUE(config.ok());
  ASSERT_EQ(config->adapters.size(), 2u);
  EXPECT_TRUE(config->adapters[0].frames());
  // The binding was written in lower case with a comment behind it; it comes back in upper case
  // without the comment.
  EXPECT_EQ(config->adapters[0].binding, "OVNDIS_NIF");
  EXPECT_EQ(config->adapters[0].address, 0u);
  EXPECT_FALSE(config->adapters[1].frames());
  // An adapter is on IP or on frames, and a flag is no line of ours.
  EXPECT_FALSE(ParseProtocolIni("[ADAPTER0]\nADDRESS = 127.0.0.9\nBINDINGS = X\n").ok());
  // A BINDINGS line needs a value: neither the bare keyword nor an empty right side will do.
  EXPECT_FALSE(ParseProtocolIni("[ADAPTER0]\nBINDINGS\n").ok());
  EXPECT_FALSE(ParseProtocolIni("[ADAPTER0]\nBINDINGS = \n").ok());
}

}  // namespace
}  // namespace qm::netbios::wire
