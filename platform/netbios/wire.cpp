#include "platform/netbios/wire.h"

namespace qm::netbios::wire {
namespace {

uint16_t U16(ByteReader& in) { return in.Read<Be16>(); }
uint32_t U32(ByteReader& in) { return in.Read<Be32>(); }
void U16(ByteWriter& out, uint16_t value) { out.Write(Be16(value)); }
void U32(ByteWriter& out, uint32_t value) { out.Write(Be32(value)); }

// A name in a resource record may be the question's name again, by a pointer to offset 12.
constexpr uint16_t kPointerToQuestion = 0xC00C;

}  // namespace

void EncodeName(const Name& name, ByteWriter& out) {
  out.U8(32);
  for (const uint8_t byte : name) {
    out.U8(static_cast<uint8_t>('A' + (byte >> 4)));
    out.U8(static_cast<uint8_t>('A' + (byte & 0x0F)));
  }
  out.U8(0);
}

std::optional<Name> DecodeName(ByteReader& in) {
  if (in.U8() != 32) return std::nullopt;
  const Bytes letters = in.Take(32);
  if (in.U8() != 0 || !in.ok()) return std::nullopt;
  Name name{};
  for (size_t i = 0; i < name.size(); ++i) {
    const uint8_t high = letters[2 * i] - 'A', low = letters[2 * i + 1] - 'A';
    if (high > 15 || low > 15) return std::nullopt;
    name[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return name;
}

ByteVector EncodeNamePacket(const NamePacket& packet) {
  ByteVector bytes(12 + kEncodedName + 4 + 2 + 10 + packet.rdata.size());
  ByteWriter out(bytes);
  U16(out, packet.transaction);
  U16(out, static_cast<uint16_t>((packet.response ? kResponse : 0) |
                                 static_cast<uint16_t>(packet.opcode) << 11 |
                                 (packet.flags & 0x07F0) | (packet.rcode & 0x0F)));
  const bool question = !packet.response;
  U16(out, question ? 1 : 0);                        // questions
  U16(out, !question && packet.has_record ? 1 : 0);  // answers
  U16(out, 0);                                       // authorities
  U16(out, question && packet.has_record ? 1 : 0);   // additional records
  EncodeName(packet.name, out);
  if (question) {
    U16(out, static_cast<uint16_t>(packet.type));
    U16(out, kClassInternet);
  }
  if (packet.has_record) {
    // In a response the record's name is the one above; a request points back to its question.
    if (question) U16(out, kPointerToQuestion);
    U16(out, static_cast<uint16_t>(packet.type));
    U16(out, kClassInternet);
    U32(out, packet.ttl);
    U16(out, static_cast<uint16_t>(packet.rdata.size()));
    out.Put(packet.rdata);
  }
  bytes.resize(out.position());
  return bytes;
}

std::optional<NamePacket> ParseNamePacket(Bytes bytes) {
  ByteReader in(bytes);
  NamePacket packet;
  packet.transaction = U16(in);
  const uint16_t flags = U16(in);
  const uint16_t questions = U16(in), answers = U16(in), authorities = U16(in),
                 additional = U16(in);
  packet.response = (flags & kResponse) != 0;
  const uint8_t opcode = (flags >> 11) & 0x0F;
  packet.flags = flags & 0x07F0;
  packet.rcode = flags & 0x0F;
  if (opcode != 0 && opcode != 5 && opcode != 6 && opcode != 7) return std::nullopt;
  packet.opcode = static_cast<NameOpcode>(opcode);
  if (authorities != 0 || !in.ok()) return std::nullopt;
  const uint16_t records = packet.response ? answers : additional;
  // A request has no answer and a response neither question nor additional record: counts
  // that announce records which are not there make a malformed packet.
  if ((packet.response ? questions | additional : answers) != 0 || records > 1) {
    return std::nullopt;
  }
  if (!packet.response && questions != 1) return std::nullopt;
  if (packet.response && records != 1) return std::nullopt;
  const std::optional<Name> name = DecodeName(in);
  if (!name) return std::nullopt;
  packet.name = *name;
  uint16_t type = 0;
  if (!packet.response) {
    type = U16(in);
    if (U16(in) != kClassInternet) return std::nullopt;
  }
  if (records == 1) {
    packet.has_record = true;
    if (packet.response) {
      // The record's name stands in for the question's.
    } else if (U16(in) != kPointerToQuestion) {
      return std::nullopt;
    }
    const uint16_t record_type = U16(in);
    if (!packet.response && record_type != type) return std::nullopt;
    type = record_type;
    if (U16(in) != kClassInternet) return std::nullopt;
    packet.ttl = U32(in);
    packet.rdata = in.Take(U16(in));
  }
  if (type != static_cast<uint16_t>(RecordType::kNb) &&
      type != static_cast<uint16_t>(RecordType::kNbStat)) {
    return std::nullopt;
  }
  packet.type = static_cast<RecordType>(type);
  if (!in.ok() || in.remaining() != 0) return std::nullopt;
  return packet;
}

ByteVector EncodeAddress(const AddressEntry& entry) {
  ByteVector bytes(6);
  ByteWriter out(bytes);
  U16(out, entry.flags);
  U32(out, entry.address);
  return bytes;
}

std::optional<AddressEntry> ParseAddress(Bytes rdata) {
  // A group may answer with several entries; the first serves.
  if (rdata.size() < 6 || rdata.size() % 6 != 0) return std::nullopt;
  ByteReader in(rdata);
  AddressEntry entry;
  entry.flags = U16(in);
  entry.address = U32(in);
  return entry;
}

ByteVector EncodeNodeStatus(const NodeStatus& status) {
  const size_t count = std::min<size_t>(status.names.size(), 255);
  ByteVector bytes(1 + count * 18 + kStatisticsSize);
  ByteWriter out(bytes);
  out.U8(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) {
    out.Put(status.names[i].name);
    U16(out, status.names[i].flags);
  }
  const Statistics& s = status.statistics;
  out.Put(s.unit_id);
  out.U8(s.jumpers);
  out.U8(s.test_result);
  for (const uint16_t word :
       {s.version, s.period, s.crcs, s.alignment_errors, s.collisions, s.send_aborts}) {
    U16(out, word);
  }
  U32(out, s.good_sends);
  U32(out, s.good_receives);
  for (const uint16_t word :
       {s.retransmits, s.no_resource, s.free_commands, s.total_commands, s.max_total_commands,
        s.pending_sessions, s.max_pending_sessions, s.max_sessions, s.packet_size}) {
    U16(out, word);
  }
  return bytes;
}

std::optional<NodeStatus> ParseNodeStatus(Bytes rdata) {
  ByteReader in(rdata);
  NodeStatus status;
  const uint8_t count = in.U8();
  for (uint8_t i = 0; i < count && in.ok(); ++i) {
    StatusName entry;
    const Bytes name = in.Take(16);
    if (!in.ok()) break;
    std::copy(name.begin(), name.end(), entry.name.begin());
    entry.flags = U16(in);
    status.names.push_back(entry);
  }
  Statistics& s = status.statistics;
  const Bytes unit = in.Take(6);
  if (in.ok()) std::copy(unit.begin(), unit.end(), s.unit_id.begin());
  s.jumpers = in.U8();
  s.test_result = in.U8();
  for (uint16_t* word :
       {&s.version, &s.period, &s.crcs, &s.alignment_errors, &s.collisions, &s.send_aborts}) {
    *word = U16(in);
  }
  s.good_sends = U32(in);
  s.good_receives = U32(in);
  for (uint16_t* word :
       {&s.retransmits, &s.no_resource, &s.free_commands, &s.total_commands, &s.max_total_commands,
        &s.pending_sessions, &s.max_pending_sessions, &s.max_sessions, &s.packet_size}) {
    *word = U16(in);
  }
  if (!in.ok()) return std::nullopt;
  return status;
}

std::array<uint8_t, kSessionHeaderSize> EncodeSessionHeader(SessionHeader header) {
  return {static_cast<uint8_t>(header.type), static_cast<uint8_t>((header.length >> 16) & 1),
          static_cast<uint8_t>(header.length >> 8), static_cast<uint8_t>(header.length)};
}

std::optional<SessionHeader> ParseSessionHeader(Bytes four) {
  if (four.size() != kSessionHeaderSize || (four[1] & 0xFE) != 0) return std::nullopt;
  const uint8_t type = four[0];
  if (type != 0x00 && (type < 0x81 || type > 0x85)) return std::nullopt;
  return SessionHeader{static_cast<SessionType>(type),
                       static_cast<uint32_t>(four[1] & 1) << 16 | four[2] << 8 | four[3]};
}

ByteVector EncodeSessionRequest(const Name& called, const Name& calling) {
  ByteVector bytes(kSessionRequestSize);
  ByteWriter out(bytes);
  out.Put(EncodeSessionHeader({SessionType::kRequest, 2 * kEncodedName}));
  EncodeName(called, out);
  EncodeName(calling, out);
  return bytes;
}

std::optional<SessionRequest> ParseSessionRequest(Bytes body) {
  ByteReader in(body);
  const std::optional<Name> called = DecodeName(in);
  const std::optional<Name> calling = DecodeName(in);
  if (!called || !calling || in.remaining() != 0) return std::nullopt;
  return SessionRequest{*called, *calling};
}

ByteVector EncodeDatagram(const Datagram& datagram) {
  ByteVector bytes(14 + 2 * kEncodedName + datagram.data.size());
  ByteWriter out(bytes);
  out.U8(static_cast<uint8_t>(datagram.type));
  out.U8(kFirstFragment);  // one whole datagram from a broadcast node
  U16(out, datagram.id);
  U32(out, datagram.source_address);
  U16(out, datagram.source_port);
  U16(out, static_cast<uint16_t>(2 * kEncodedName + datagram.data.size()));
  U16(out, 0);  // packet offset
  EncodeName(datagram.source, out);
  EncodeName(datagram.destination, out);
  out.Put(datagram.data);
  return bytes;
}

std::optional<Datagram> ParseDatagram(Bytes bytes) {
  ByteReader in(bytes);
  Datagram datagram;
  const uint8_t type = in.U8();
  const uint8_t flags = in.U8();
  datagram.id = U16(in);
  datagram.source_address = U32(in);
  datagram.source_port = U16(in);
  const uint16_t length = U16(in);
  const uint16_t offset = U16(in);
  if (!in.ok() || type < 0x10 || type > 0x12) return std::nullopt;
  // Only whole datagrams: the first fragment with no more to follow.
  if ((flags & 0x03) != kFirstFragment || offset != 0) return std::nullopt;
  if (length != in.remaining() || length < 2 * kEncodedName) return std::nullopt;
  datagram.type = static_cast<DatagramType>(type);
  const std::optional<Name> source = DecodeName(in);
  const std::optional<Name> destination = DecodeName(in);
  if (!source || !destination) return std::nullopt;
  datagram.source = *source;
  datagram.destination = *destination;
  datagram.data = in.TakeRest();
  if (datagram.data.size() > 512) return std::nullopt;
  return datagram;
}

}  // namespace qm::netbios::wire
