// Drives the NetBIOS packet parsers with arbitrary bytes from the network: name service,
// datagram and session packets, the address and node status records inside them. The first byte
// picks the parser. What a parser accepts must survive a round trip: encoded again and parsed,
// it gives the same packet, and the packets that the encoder writes byte for byte as they came
// give the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/bytes.h"
#include "platform/netbios/wire.h"

namespace {

using namespace qm;
using namespace qm::netbios::wire;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Same(Bytes a, Bytes b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

bool Same(const NamePacket& a, const NamePacket& b) {
  return a.transaction == b.transaction && a.response == b.response && a.opcode == b.opcode &&
         a.flags == b.flags && a.rcode == b.rcode && a.name == b.name && a.type == b.type &&
         a.has_record == b.has_record && a.ttl == b.ttl && Same(a.rdata, b.rdata);
}

void NameService(Bytes bytes) {
  const std::optional<NamePacket> packet = ParseNamePacket(bytes);
  if (!packet) return;
  const ByteVector again = EncodeNamePacket(*packet);
  Require(Same(again, bytes));
  const std::optional<NamePacket> reparsed = ParseNamePacket(again);
  Require(reparsed && Same(*reparsed, *packet));
  // The records that the name service reads from a packet's data.
  if (const std::optional<AddressEntry> entry = ParseAddress(packet->rdata)) {
    const ByteVector address = EncodeAddress(*entry);
    Require(Same(address, packet->rdata.first(6)));
  }
  if (const std::optional<NodeStatus> status = ParseNodeStatus(packet->rdata)) {
    const std::optional<NodeStatus> reparsed_status = ParseNodeStatus(EncodeNodeStatus(*status));
    Require(reparsed_status && reparsed_status->names.size() == status->names.size());
    Require(Same(EncodeNodeStatus(*reparsed_status), EncodeNodeStatus(*status)));
  }
}

void DatagramService(Bytes bytes) {
  const std::optional<Datagram> datagram = ParseDatagram(bytes);
  if (!datagram) return;
  Require(datagram->data.size() <= 512);
  const ByteVector again = EncodeDatagram(*datagram);
  const std::optional<Datagram> reparsed = ParseDatagram(again);
  Require(reparsed && reparsed->type == datagram->type && reparsed->id == datagram->id &&
          reparsed->source_address == datagram->source_address &&
          reparsed->source_port == datagram->source_port && reparsed->source == datagram->source &&
          reparsed->destination == datagram->destination && Same(reparsed->data, datagram->data));
  // Only the flags byte may differ: a broadcast node writes the first fragment and nothing else.
  Require(again.size() == bytes.size() && Same(Bytes(again).subspan(2), bytes.subspan(2)));
}

void SessionService(Bytes bytes) {
  if (bytes.size() < kSessionHeaderSize) return;
  const Bytes head = bytes.first(kSessionHeaderSize);
  const std::optional<SessionHeader> header = ParseSessionHeader(head);
  if (!header) return;
  Require(header->length < (1u << 17));
  const auto encoded = EncodeSessionHeader(*header);
  Require(Same(encoded, head));
  const Bytes body = bytes.subspan(kSessionHeaderSize);
  if (header->type != SessionType::kRequest) return;
  const std::optional<SessionRequest> request = ParseSessionRequest(body);
  if (!request) return;
  const ByteVector again = EncodeSessionRequest(request->called, request->calling);
  Require(Same(Bytes(again).subspan(kSessionHeaderSize), body));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Bytes bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      NameService(bytes);
      break;
    case 1:
      DatagramService(bytes);
      break;
    case 2:
      SessionService(bytes);
      break;
    default: {
      // A node status reply on its own, as a remote adapter status reads it.
      if (const std::optional<NodeStatus> status = ParseNodeStatus(bytes)) {
        Require(status->names.size() <= 255);
        Require(EncodeNodeStatus(*status).size() <= bytes.size());
      }
      break;
    }
  }
  return 0;
}
