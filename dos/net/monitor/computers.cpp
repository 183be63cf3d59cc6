/*
 * Builds and keeps the list of computers for the activity monitor and makes the DOS and NetBIOS
 * calls behind it. Gather rebuilds the list from the logins, the servers and the names read by
 * NetworkNames; each find goes through Add, which merges it with a computer of the same name and
 * adapter. The call functions put their parameter blocks and replies in the session's memory,
 * check the ranges with At before they write, and report failure by error code or an empty
 * optional. Indices from Watched and pointers from Find hold only until the list is next changed.
 */
#include "dos/net/monitor/computers.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/text.h"

namespace qm::net {
namespace {

constexpr uint8_t kAdapterStatus = 0x33;
constexpr uint8_t kIncompleteBuffer = 0x06;  // the reply was longer than the buffer
constexpr DosError kBadLength = 24;

// The parameter block of 5FD6h.
#pragma pack(push, 1)
struct NamesRequest {
  dos::StoredFarPointer resume;  // at a zero word
  uint8_t kind = 0xFF;
  uint8_t name_length = 16;
  Le16 most_entries;
  uint8_t reserved[6] = {};
  Le16 buffer_size;
  dos::StoredFarPointer buffer;
};
// One name of its reply.
struct NameEntry {
  char name[kComputerNameSize];
  uint8_t adapter;
  Le16 word16;
  uint8_t byte18;
  uint8_t unknown[9];
  uint8_t unused;  // non-zero: not a name to take
  uint8_t byte29;
  Le16 flags;
};
#pragma pack(pop)
// 4 + 1 + 1 + 2 + 6 + 2 + 4 bytes. The struct is copied to DOS as raw bytes, so padding or a moved
// field would shift what the call reads.
static_assert(sizeof(NamesRequest) == 20);
// `unused` lies at 15 + 1 + 2 + 1 + 9 = 28. NetworkNames steps through the reply by this size.
static_assert(sizeof(NameEntry) == 32);

constexpr uint16_t kNameIsServer = 0x0040;

}  // namespace

// The text is 17 characters: "AB" becomes "\\AB" and 13 blanks. The NUL that kNameFieldSize counts
// is left to whoever copies the text into a record.
std::string Computer::NameField() const {
  std::string field = "\\\\" + name.substr(0, kComputerNameSize);
  field.resize(kNameFieldSize - 1, ' ');
  return field;
}

DosResult<std::vector<KnownName>> NetworkNames(Dos& dos, FarPointer buffer, uint16_t buffer_size) {
  // The request and its zero word lie at the end of the scratch area, away from the strings
  // and replies of the other calls.
  const FarPointer zero = dos.scratch() + 0xF00;
  const FarPointer at = dos.scratch() + 0xF10;
  std::optional<MutableBytes> request = dos.At(at, sizeof(NamesRequest));
  std::optional<MutableBytes> zero_word = dos.At(zero, 2);
  // All three ranges are checked before anything is written, so a bad buffer leaves the session's
  // memory as it was.
  if (!request || !zero_word || !dos.At(buffer, buffer_size)) return {.error = kBadLength};
  std::ranges::fill(*zero_word, 0);
  NamesRequest block;
  block.resume = zero;
  // A buffer of 0x4000 bytes asks for 16384 / 32 = 512 entries.
  block.most_entries = static_cast<uint16_t>(std::min<uint32_t>(buffer_size / 32u, 0x7FF));
  block.buffer_size = buffer_size;
  block.buffer = buffer;
  CopyBytes(BytesOf(block), *request);
  Registers registers;
  registers.ax = 0x5FD6;
  registers.ds = at.segment;
  registers.si = at.offset;
  if (const DosError error = dos.Call21(registers)) return {.error = error};
  // CX is the reply's own count; it is held to what the buffer can contain, so the reader cannot
  // run past it.
  const uint32_t entries = std::min<uint32_t>(registers.cx, buffer_size / sizeof(NameEntry));
  std::optional<MutableBytes> reply =
      dos.At(buffer, entries * static_cast<uint32_t>(sizeof(NameEntry)));
  if (!reply) return {.error = kBadLength};
  std::vector<KnownName> names;
  ByteReader reader(*reply);
  for (uint32_t i = 0; i < entries; ++i) {
    const auto entry = reader.Read<NameEntry>();
    // The entry has already been read whole, so skipping it leaves the reader at the next one.
    if (entry.unused != 0) continue;
    const std::string_view name =
        TrimRight(UpToNul(std::string_view(entry.name, sizeof entry.name)));
    if (name.empty()) continue;
    names.push_back({std::string(name), entry.adapter, (entry.flags & kNameIsServer) != 0});
  }
  return {std::move(names)};
}

DosError SetServerTime(Dos& dos, std::string_view server_path, const TIME_BLOCK& time) {
  const FarPointer path = dos.scratch() + 0x000;
  const FarPointer block = dos.scratch() + 0x200;
  // The path has the 0x200 bytes before the time block: at most 511 characters and their end.
  if (server_path.size() >= 0x200 || !dos.PutString(path, server_path)) return kBadLength;
  std::optional<MutableBytes> bytes = dos.At(block, sizeof time);
  if (!bytes) return kBadLength;
  CopyBytes(BytesOf(time), *bytes);
  Registers registers;
  registers.ax = 0x5FD9;
  registers.es = path.segment;
  registers.di = path.offset;
  registers.ds = block.segment;
  registers.si = block.offset;
  return dos.Call21(registers);
}

std::optional<FrameCount> AdapterStatus(NetbiosBlock& block, Dos& dos, std::string_view name,
                                        uint8_t adapter, FarPointer buffer) {
  std::optional<MutableBytes> reply = dos.At(buffer, kStatusSize);
  if (!reply) return std::nullopt;
  // Clears what an earlier computer's answer left here, so a short reply cannot pass on old
  // counters.
  std::ranges::fill(*reply, 0);
  NetworkControlBlock ncb;
  ncb.command = kAdapterStatus;
  ncb.buffer = buffer;
  ncb.length = kStatusSize;
  const NetbiosName callname = PadName(name);
  std::copy(callname.begin(), callname.end(), ncb.callname);
  ncb.lana_num = adapter;
  block.Write(ncb);
  const uint8_t code = block.Resubmit();
  // A cut reply is good enough: the two counters lie in bytes 20 to 27, well inside the 60.
  if (code != ncb::kGood && code != kIncompleteBuffer) return std::nullopt;
  ByteReader reader(*reply);
  reader.Skip(20);
  FrameCount count;
  count.sent = reader.Read<Le32>();
  count.received = reader.Read<Le32>();
  return count;
}

std::vector<size_t> ComputerList::Watched() const {
  std::vector<size_t> watched;
  for (size_t i = 0; i < computers_.size(); ++i) {
    if (computers_[i].watched()) watched.push_back(i);
  }
  return watched;
}

Computer* ComputerList::Find(std::string_view name, uint8_t adapter) {
  for (Computer& known : computers_) {
    if (known.adapter == adapter && EqualsIgnoreCase(known.name, name)) return &known;
  }
  return nullptr;
}

// The reference points into the vector and is good only until the next computer is added. An
// existing computer keeps its name, counters and flags; flags are only added, never cleared.
Computer& ComputerList::Add(std::string_view name, uint8_t adapter, uint8_t flags) {
  if (Computer* known = Find(name, adapter)) {
    known->flags = static_cast<uint8_t>(known->flags | flags);
    return *known;
  }
  Computer added;
  added.name = std::string(name.substr(0, kComputerNameSize));
  added.adapter = adapter;
  added.flags = flags;
  computers_.push_back(std::move(added));
  return computers_.back();
}

void ComputerList::Gather(Dos& dos, FarPointer buffer, uint16_t buffer_size) {
  // Counters, clocks and computers added by the user go with the old list.
  computers_.clear();
  for (uint16_t index = 0; index < 0x100; ++index) {
    const std::optional<ListedName> login = LoginEntry(dos, index);
    if (!login) break;
    Add(login->name, login->adapter, computer::kServer | computer::kLoggedIn | computer::kWatched);
  }
  for (uint16_t index = 0; index < 0x100; ++index) {
    const std::optional<ListedName> server = ServerEntry(dos, index);
    if (!server) break;
    Add(server->name, server->adapter, computer::kServer | computer::kWatched);
  }
  const DosResult<std::vector<KnownName>> names = NetworkNames(dos, buffer, buffer_size);
  // A failed names call is not reported; the computers from the two loops above stay. A server
  // found in the logins and here ends up as one entry with its flags joined.
  for (const KnownName& known : names.value) {
    Add(known.name, known.adapter,
        static_cast<uint8_t>(computer::kWatched | (known.server ? computer::kServer : 0)));
  }
}

void ComputerList::Reorder(const std::vector<size_t>& order) {
  std::vector<Computer> ordered;
  ordered.reserve(computers_.size());
  std::vector<bool> taken(computers_.size(), false);
  for (const size_t index : order) {
    // An index out of range or given twice is passed over; a second move would put an emptied
    // computer in the list. With A, B, C, D and the order 2, 0 the result is C, A, B, D.
    if (index >= computers_.size() || taken[index]) continue;
    taken[index] = true;
    ordered.push_back(std::move(computers_[index]));
  }
  for (size_t i = 0; i < computers_.size(); ++i) {
    if (!taken[i]) ordered.push_back(std::move(computers_[i]));
  }
  computers_ = std::move(ordered);
}

}  // namespace qm::net
