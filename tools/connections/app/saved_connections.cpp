/*
 * Reads and writes the saved login and connection list in the user profile, and collects the same
 * kind of records from the running workstation. CurrentConnections runs two enumerations through
 * Enumerate and turns their entries into SCONNECT records, logins first, with FindAdapter
 * supplying the adapter. That order matters to a restore, which logs in to a computer at its first
 * record. SetDeferred changes the redirector bit that a restore's logins and device connections
 * work with.
 */
#include "tools/connections/app/saved_connections.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "base/text.h"
#include "client/api/nos.h"
#include "platform/os2/profile.h"
#include "tools/connections/drives/connection_text.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::connections {
namespace {

constexpr const char* kProfileApplication = "PMCONN";
constexpr const char* kCountKey = "CONNECTCNT";
constexpr const char* kRecordsKey = "CONNECTIONS";

// The results with which an enumeration has given what it could.
bool Enumerated(Status status) {
  return status == NO_ERROR || status == ERROR_MORE_DATA || status == nwiapi::NERR_BufTooSmall;
}

// An enumeration's records in a buffer aligned for them, and how many there are.
struct Listing {
  std::unique_ptr<std::max_align_t[]> buffer;
  uint32_t count = 0;
  // The span points into the buffer, so it must not outlive the Listing, and T must be the
  // structure of the level the enumeration asked for.
  template <typename T>
  std::span<const T> records() const {
    return {reinterpret_cast<const T*>(buffer.get()), count};
  }
};

// Asks once for the size, then for the records. `call` is (buffer, size, count, available,
// needed) -> Status.
template <typename Call>
Result<Listing> Enumerate(const Call& call) {
  uint32_t count = 0;
  uint32_t available = 0;
  uint32_t needed = 0;
  // With no buffer the call can only report the size, so a "more data" or "too small" result is
  // expected here and passes Enumerated.
  Status status = call(nullptr, 0, &count, &available, &needed);
  if (!Enumerated(status)) return status;
  Listing listing;
  if (needed == 0) return listing;
  // Rounds up to whole aligned units: if a unit is 32 bytes, 100 needed bytes give (100 + 31) / 32
  // = 4 units. The call below is still told 100.
  const size_t words = (needed + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  listing.buffer = std::make_unique<std::max_align_t[]>(words);
  count = 0;
  // If the list grew since the first call, this one may report more data; the records that fit are
  // kept, as counted by this call.
  status = call(listing.buffer.get(), needed, &count, &available, &needed);
  if (!Enumerated(status)) return status;
  listing.count = count;
  return listing;
}

// A string_view must not be built from a null pointer, so a null name becomes an empty one.
std::string_view Text(const char* text) { return text == nullptr ? std::string_view() : text; }

}  // namespace

Status SetDeferred(bool defer) {
  uint16_t word = 0;
  if (Status status = NOSGetRedirCtrlWord(&word)) return status;
  // With 0x40 as the bit, 0x0001 becomes 0x0041 when set, and 0x0041 becomes 0x0001 when cleared.
  word = defer ? static_cast<uint16_t>(word | kDeferredLoginBit)
               : static_cast<uint16_t>(word & ~kDeferredLoginBit);
  return NOSSetRedirCtrlWord(word);
}

uint16_t FindAdapter(const char* server_path) {
  const std::string wanted(TrimRight(ToUpper(Text(server_path))));
  char name[64];
  for (uint16_t index = 0;; ++index) {
    uint16_t adapter = 0;
    // The walk ends at the first index that gives no login, whether the list is over or the call
    // failed; both mean kNoAdapter.
    if (NOSGetLogin(index, name, sizeof name, &adapter) != NO_ERROR) return kNoAdapter;
    if ("\\\\" + std::string(TrimRight(name)) == wanted) return adapter;
  }
}

Result<std::vector<SCONNECT>> CurrentConnections() {
  const Result<Listing> servers = Enumerate(
      [](void* buffer, uint32_t size, uint32_t* count, uint32_t* available, uint32_t* needed) {
        return NetworkEnumServer(nwiapi::kNetworkName, nwiapi::kLoggedInServers, 2, buffer, size,
                                 count, available, needed, nullptr, nullptr);
      });
  if (!servers.ok()) return servers.status();
  const Result<Listing> connections = Enumerate(
      [](void* buffer, uint32_t size, uint32_t* count, uint32_t* available, uint32_t* needed) {
        return NetworkEnumConnection(nullptr, nwiapi::kAllConnections, 1, buffer, size, count,
                                     available, needed, nullptr);
      });
  if (!connections.ok()) return connections.status();

  std::vector<SCONNECT> records;
  for (const SERVERINFO2& server : servers->records<SERVERINFO2>()) {
    SCONNECT& login = records.emplace_back();
    const std::string_view name = Text(server.pszComputerName);
    login.achComputerName.AssignTerminated(name);
    login.flType = kLoginRecord;
    // The adapter is looked up just for a name of this network that has a server path in it; other
    // logins are still recorded, with kNoAdapter.
    const bool ours = IsThisNetwork(name) && name.find('\\') != std::string_view::npos;
    login.usAdapt = ours ? FindAdapter(std::string(ServerPart(name)).c_str()) : kNoAdapter;
  }
  for (const CONNECTINFO1& connection : connections->records<CONNECTINFO1>()) {
    SCONNECT& record = records.emplace_back();
    record.achComputerName.AssignTerminated(Text(connection.pszComputerName));
    record.achResourceName.AssignTerminated(Text(connection.pszResourceName));
    record.achConnectName.AssignTerminated(Text(connection.pszConnectName));
    record.flType = static_cast<uint16_t>(connection.flType);
    record.usAdapt = 0;
  }
  return records;
}

std::vector<SCONNECT> ReadSavedConnections() {
  const Result<ByteVector> count =
      os2::PrfQueryProfileData(os2::kUserProfile, kProfileApplication, kCountKey);
  if (!count.ok()) return {};
  ByteReader count_reader(*count);
  const uint32_t stated = count_reader.U32();
  if (!count_reader.ok() || stated == 0) return {};
  const Result<ByteVector> data =
      os2::PrfQueryProfileData(os2::kUserProfile, kProfileApplication, kRecordsKey);
  if (!data.ok()) return {};
  // The stated count is capped by the whole records present: a count of 5 with 400 bytes of data
  // gives 400 / 196 = 2 records, so the copy stays inside the data.
  const size_t held = std::min<size_t>(stated, data->size() / sizeof(SCONNECT));
  std::vector<SCONNECT> records(held);
  std::memcpy(records.data(), data->data(), held * sizeof(SCONNECT));
  return records;
}

Status WriteSavedConnections(std::span<const SCONNECT> records) {
  const Le32 count{static_cast<uint32_t>(records.size())};
  const Bytes bytes(reinterpret_cast<const uint8_t*>(records.data()), records.size_bytes());
  // The records go first, so a failure here returns before the count is touched.
  if (Status status =
          os2::PrfWriteProfileData(os2::kUserProfile, kProfileApplication, kRecordsKey, bytes)) {
    return status;
  }
  return os2::PrfWriteProfileData(os2::kUserProfile, kProfileApplication, kCountKey,
                                  BytesOf(count));
}

}  // namespace qm::connections
