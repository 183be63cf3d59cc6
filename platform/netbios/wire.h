#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/endian.h"

// The packets of NetBIOS over TCP and UDP, as RFC 1001 and 1002 define them for a broadcast
// node: the name service (UDP), the datagram service (UDP) and the session service (TCP). All
// numbers are big-endian. Names are sixteen bytes, carried in the first-level encoding with an
// empty scope.
namespace qm::netbios::wire {

using Name = std::array<uint8_t, 16>;

// The 34 bytes of an encoded name: the length 32, the 32 letters 'A' to 'P', the empty scope.
constexpr size_t kEncodedName = 34;
void EncodeName(const Name& name, ByteWriter& out);
// Reads an encoded name, refusing any other length, letter or a scope.
std::optional<Name> DecodeName(ByteReader& in);

// Ports, added to the machine's port base.
constexpr uint16_t kNameServicePort = 137;
constexpr uint16_t kDatagramServicePort = 138;
constexpr uint16_t kSessionServicePort = 139;

// --- Name service ---

enum class NameOpcode : uint8_t { kQuery = 0, kRegistration = 5, kRelease = 6, kWack = 7 };
enum class RecordType : uint16_t { kNb = 0x0020, kNbStat = 0x0021 };
constexpr uint16_t kClassInternet = 0x0001;

// Header flags, below the opcode.
constexpr uint16_t kResponse = 0x8000;
constexpr uint16_t kAuthoritative = 0x0400;
constexpr uint16_t kRecursionDesired = 0x0100;
constexpr uint16_t kRecursionAvailable = 0x0080;
constexpr uint16_t kBroadcast = 0x0010;
// Result codes of a response.
constexpr uint8_t kActiveError = 6;  // the name is owned by another node

// The NB_FLAGS of an address entry: group bit; the owner-type bits stay 0 for a broadcast node.
constexpr uint16_t kGroupName = 0x8000;
// Name flags in a node status reply.
constexpr uint16_t kNameActive = 0x0400;

struct NamePacket {
  uint16_t transaction = 0;
  bool response = false;
  NameOpcode opcode = NameOpcode::kQuery;
  uint16_t flags = 0;  // AA, RD, RA and B as above
  uint8_t rcode = 0;
  Name name{};
  RecordType type = RecordType::kNb;
  // Registrations, releases and positive answers carry one resource record about the name.
  bool has_record = false;
  uint32_t ttl = 0;
  Bytes rdata;  // points into the parsed bytes
};

// Builds the packet's bytes. A request has one question and, with a record, one additional
// record that points back to it; a response has the record as its answer.
ByteVector EncodeNamePacket(const NamePacket& packet);
// Parses a packet; nullopt for anything malformed or of a shape a broadcast node never sends.
std::optional<NamePacket> ParseNamePacket(Bytes bytes);

// The RDATA of an NB record: flags and an IPv4 address (host order).
struct AddressEntry {
  uint16_t flags = 0;
  uint32_t address = 0;
};
ByteVector EncodeAddress(const AddressEntry& entry);
std::optional<AddressEntry> ParseAddress(Bytes rdata);

// --- Node status ---

struct StatusName {
  Name name{};
  uint16_t flags = 0;  // kGroupName | kNameActive
};
// The statistics that follow the names, as the wire orders them.
struct Statistics {
  std::array<uint8_t, 6> unit_id{};
  uint8_t jumpers = 0;
  uint8_t test_result = 0;
  uint16_t version = 0;
  uint16_t period = 0;
  uint16_t crcs = 0;
  uint16_t alignment_errors = 0;
  uint16_t collisions = 0;
  uint16_t send_aborts = 0;
  uint32_t good_sends = 0;
  uint32_t good_receives = 0;
  uint16_t retransmits = 0;
  uint16_t no_resource = 0;
  uint16_t free_commands = 0;
  uint16_t total_commands = 0;
  uint16_t max_total_commands = 0;
  uint16_t pending_sessions = 0;
  uint16_t max_pending_sessions = 0;
  uint16_t max_sessions = 0;
  uint16_t packet_size = 0;
};
constexpr size_t kStatisticsSize = 46;
struct NodeStatus {
  std::vector<StatusName> names;
  Statistics statistics;
};
ByteVector EncodeNodeStatus(const NodeStatus& status);
std::optional<NodeStatus> ParseNodeStatus(Bytes rdata);

// --- Session service ---

enum class SessionType : uint8_t {
  kMessage = 0x00,
  kRequest = 0x81,
  kPositive = 0x82,
  kNegative = 0x83,
  kRetarget = 0x84,
  kKeepAlive = 0x85,
};
// Why a call is refused (the one byte of a negative response).
enum class Refusal : uint8_t {
  kNotListeningOnCalled = 0x80,
  kNotListeningForCalling = 0x81,
  kCalledNotPresent = 0x82,
  kInsufficientResources = 0x83,
  kUnspecified = 0x8F,
};

constexpr size_t kSessionHeaderSize = 4;
struct SessionHeader {
  SessionType type = SessionType::kMessage;
  uint32_t length = 0;  // 17 bits
};
std::array<uint8_t, kSessionHeaderSize> EncodeSessionHeader(SessionHeader header);
// nullopt for an unknown type or flag bits other than the length extension.
std::optional<SessionHeader> ParseSessionHeader(Bytes four);

// A session request: the header and the two names.
constexpr size_t kSessionRequestSize = kSessionHeaderSize + 2 * kEncodedName;
ByteVector EncodeSessionRequest(const Name& called, const Name& calling);
struct SessionRequest {
  Name called{};
  Name calling{};
};
// The body of a request (after its header).
std::optional<SessionRequest> ParseSessionRequest(Bytes body);

// --- Datagram service ---

enum class DatagramType : uint8_t {
  kDirectUnique = 0x10,
  kDirectGroup = 0x11,
  kBroadcast = 0x12,
  kError = 0x13,
};
constexpr uint8_t kFirstFragment = 0x02;
struct Datagram {
  DatagramType type = DatagramType::kDirectUnique;
  uint16_t id = 0;
  uint32_t source_address = 0;  // host order
  uint16_t source_port = 0;
  Name source{};
  Name destination{};
  Bytes data;  // points into the parsed bytes
};
ByteVector EncodeDatagram(const Datagram& datagram);
// Refuses fragments (no node of ours sends them), error packets and malformed ones.
std::optional<Datagram> ParseDatagram(Bytes bytes);

}  // namespace qm::netbios::wire
