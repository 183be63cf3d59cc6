/*
 * Wraps the C calls of the connection library so that callers get strings and vectors of their own
 * instead of records in a raw buffer. The enumerations go through Enumerate, which asks for the
 * size, allocates and asks again; the single queries do the same two steps themselves. Records are
 * copied out before the buffer is freed at the end of each function. Failures come back as the
 * library's status, or as ERROR_NOT_ENOUGH_MEMORY when the buffer cannot be allocated.
 */
#include "tools/connections/drives/network_lists.h"

#include <functional>
#include <memory>

#include "workstation/nwiapi/nwiapi.h"

namespace qm::connections {

// The header repeats the library's values so that its users need not include nwiapi.h; these
// checks stop the build if the two ever differ.
static_assert(kThisNetwork == nwiapi::kNetworkName);
static_assert(kDiskType == nwiapi::kDiskResource && kPrintType == nwiapi::kPrintResource);
static_assert(kResourceAuthenticated == nwiapi::kResourceAuthenticated &&
              kResourceNeedsAuthentication == nwiapi::kResourceNeedsAuthentication);
static_assert(kNotConnected == nwiapi::ERROR_NOT_CONNECTED);

namespace {

// A buffer aligned for the library's records.
struct RecordBuffer {
  // Elements of 64 bits give the memory the alignment that records with pointers need, which a
  // plain byte array type does not promise.
  std::unique_ptr<uint64_t[]> words;
  uint32_t size = 0;

  void* data() const { return words.get(); }
};

using EnumCall = std::function<Status(void* buffer, uint32_t size, uint32_t* count,
                                      uint32_t* available, uint32_t* needed)>;

// Asking for the size without a buffer normally ends in one of the "too small" statuses, so these
// mean that the size is known, not that the call failed.
bool Accepted(Status status) {
  return status == NO_ERROR || status == ERROR_MORE_DATA || status == nwiapi::NERR_BufTooSmall;
}

// The two calls: the size, then the records. `*count` whole records lie in the buffer.
Status Enumerate(const EnumCall& call, RecordBuffer& buffer, uint32_t* count) {
  uint32_t available = 0;
  uint32_t needed = 0;
  *count = 0;
  Status status = call(nullptr, 0, count, &available, &needed);
  if (!Accepted(status)) return status;
  // Nothing to fetch is an empty list and no error. The count is set back to 0 because no buffer
  // exists that records could be read from.
  if (needed == 0) {
    *count = 0;
    return NO_ERROR;
  }
  // Rounds up to whole words: 20 bytes need (20 + 7) / 8 = 3 words, or 24 bytes. The nothrow form
  // turns a failed allocation into a status that the callers can show.
  buffer.words.reset(new (std::nothrow) uint64_t[(needed + 7) / 8]);
  if (!buffer.words) return ERROR_NOT_ENOUGH_MEMORY;
  buffer.size = needed;
  status = call(buffer.data(), buffer.size, count, &available, &needed);
  // The list may have grown in between: what fitted is still good.
  if (status == ERROR_MORE_DATA) return NO_ERROR;
  // NERR_BufTooSmall, accepted from the first call, is an error here and goes to the caller.
  return status;
}

// Constructing a std::string from a null pointer is undefined, so a field that the library left
// null becomes an empty string.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// The values are matched by position, so their order must follow the members of Connection.
Connection CopyConnection(const CONNECTINFO1& info) {
  return {Text(info.pszComputerName), Text(info.pszResourceName), Text(info.pszConnectName),
          info.flType};
}

}  // namespace

Result<std::vector<Connection>> EnumConnections(uint32_t type) {
  RecordBuffer buffer;
  uint32_t count = 0;
  const Status status = Enumerate(
      [type](void* data, uint32_t size, uint32_t* c, uint32_t* a, uint32_t* n) {
        return NetworkEnumConnection(nullptr, type, 1, data, size, c, a, n, nullptr);
      },
      buffer, &count);
  if (status != NO_ERROR) return status;
  std::vector<Connection> connections;
  const auto* records = static_cast<const CONNECTINFO1*>(buffer.data());
  // With a count of 0 the loop never touches records, which may then be null.
  for (uint32_t i = 0; i < count; ++i) connections.push_back(CopyConnection(records[i]));
  return connections;
}

// A needed size of 0 means no connection, even when the status was NO_ERROR. Unlike in Enumerate,
// ERROR_MORE_DATA from the second call is a failure, since part of a single record is of no use.
Result<Connection> QueryConnection(const std::string& device) {
  uint32_t needed = 0;
  Status status = NetworkQueryConnection(device.c_str(), 1, nullptr, 0, &needed);
  if (status != NO_ERROR && !Accepted(status)) return status;
  if (needed == 0) return kNotConnected;
  RecordBuffer buffer;
  buffer.words.reset(new (std::nothrow) uint64_t[(needed + 7) / 8]);
  if (!buffer.words) return ERROR_NOT_ENOUGH_MEMORY;
  buffer.size = needed;
  status = NetworkQueryConnection(device.c_str(), 1, buffer.data(), buffer.size, &needed);
  if (status != NO_ERROR) return status;
  return CopyConnection(*static_cast<const CONNECTINFO1*>(buffer.data()));
}

Result<std::vector<SharedResource>> EnumResources(const std::string& computer, uint32_t type) {
  RecordBuffer buffer;
  uint32_t count = 0;
  // Capturing computer by reference is fine because Enumerate makes both calls before it returns.
  const Status status = Enumerate(
      [&computer, type](void* data, uint32_t size, uint32_t* c, uint32_t* a, uint32_t* n) {
        return NetworkEnumResource(computer.c_str(), type, 2, data, size, c, a, n, nullptr);
      },
      buffer, &count);
  if (status != NO_ERROR) return status;
  std::vector<SharedResource> resources;
  const auto* records = static_cast<const RESOURCEINFO2*>(buffer.data());
  for (uint32_t i = 0; i < count; ++i) {
    resources.push_back({Text(records[i].pszResourceName), records[i].flType,
                         Text(records[i].pszPathName), Text(records[i].pszComment)});
  }
  return resources;
}

Result<uint32_t> QueryResourceInfo(const std::string& computer, const std::string& resource,
                                   uint32_t type) {
  uint32_t needed = 0;
  Status status =
      NetworkQueryResource(computer.c_str(), resource.c_str(), type, 1, nullptr, 0, &needed);
  if (status != NO_ERROR && !Accepted(status)) return status;
  // The buffer is never smaller than the record, so flInfo can be read even if the library
  // reported a smaller size or 0.
  if (needed < sizeof(RESOURCEINFO1)) needed = sizeof(RESOURCEINFO1);
  RecordBuffer buffer;
  buffer.words.reset(new (std::nothrow) uint64_t[(needed + 7) / 8]);
  if (!buffer.words) return ERROR_NOT_ENOUGH_MEMORY;
  buffer.size = needed;
  status = NetworkQueryResource(computer.c_str(), resource.c_str(), type, 1, buffer.data(),
                                buffer.size, &needed);
  if (status != NO_ERROR) return status;
  return static_cast<const RESOURCEINFO1*>(buffer.data())->flInfo;
}

}  // namespace qm::connections

namespace qm::connections {

Status AuthenticateResource(const std::string& computer, const std::string& resource, uint32_t type,
                            const std::string& user, const std::string& password) {
  return NetworkAuthenticateResource(computer.c_str(), resource.c_str(), type, user.c_str(),
                                     password.c_str());
}

Status AddConnection(const std::string& computer, const std::string& resource,
                     const std::string& device, uint32_t type) {
  return NetworkAddConnection(computer.c_str(), resource.c_str(), device.c_str(), type);
}

// An empty computer name is passed on as a null pointer, not as an empty string, and the device
// then identifies the connection alone.
Status DelConnection(const std::string& computer, const std::string& device, uint32_t type) {
  return NetworkDelConnection(computer.empty() ? nullptr : computer.c_str(), nullptr,
                              device.c_str(), type);
}

}  // namespace qm::connections
