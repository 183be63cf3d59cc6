#include "workstation/daemon/requests.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/status.h"
#include "client/api/nos.h"
#include "formats/fslink.h"

namespace qm::daemon {
namespace {

// The codes that the bridge marks for the daemon.
enum Code : uint16_t {
  kListRedirection = 0x802C,
  kMakeRedirection = 0x8037,
  kCancelRedirection = 0x802B,
  kLogout = 0x8005,
  kCopy = 0x800B,
};

// Where a list's answer goes: the device name's buffer and the network path's, as the bridge
// unpacks them.
constexpr size_t kDeviceAt = 2;
constexpr size_t kPathAt = 32;

using Request = std::array<uint8_t, fslink::kRequestDataSize>;

// The request's own copy, wiped when it goes.
class RequestCopy {
 public:
  explicit RequestCopy(Bytes data) {
    CopyBytes(data.first(std::min(data.size(), bytes_.size())), bytes_);
  }
  ~RequestCopy() { Wipe(bytes_); }
  RequestCopy(const RequestCopy&) = delete;
  RequestCopy& operator=(const RequestCopy&) = delete;
  Bytes bytes() const { return bytes_; }

 private:
  Request bytes_{};
};

// A string of the request, whose NUL lies within its 300 bytes; its data() is a C string.
struct Strings {
  explicit Strings(Bytes bytes, size_t from = 0) : reader(bytes) { reader.Seek(from); }
  const char* Next() {
    const std::string_view text = reader.CString();
    return reader.ok() ? text.data() : nullptr;
  }
  ByteReader reader;
};

Status List(Bytes request, MutableBytes answer) {
  ByteReader reader(request);
  const uint16_t index = reader.U16();
  char device[kPathAt - kDeviceAt] = {};
  char path[fslink::kRequestDataSize - kPathAt] = {};
  uint16_t type = 0;
  if (Status status = NOSGetRedirDevice(index, device, sizeof device, path, sizeof path, &type)) {
    return status;
  }
  // The network path follows the device name's NUL.
  ByteWriter writer(answer);
  writer.U16(type);
  writer.CString(device);
  writer.CString(path);
  return writer.ok() ? NO_ERROR : nos::NOS_BUFFER_TOO_SMALL;
}

Status Make(Bytes request) {
  ByteReader reader(request);
  const uint16_t type = reader.U16();
  Strings strings(request, reader.position());
  const char* device = strings.Next();
  const char* path = strings.Next();
  const char* password = strings.Next();
  if (!device || !path || !password) return ERROR_INVALID_PARAMETER;
  return NOSRedirDevice(type, device, path, password);
}

Status Copy(Bytes request, MutableBytes answer) {
  // Only the files that the bridge resolved in its session: never the DOS program's handle
  // numbers, which would name handles of this process.
  const auto copy = ByteReader(request).Read<fslink::CopyRequest>();
  uint32_t count = copy.count;
  if (Status status = NOSCopyFileAt(&count, copy.source_file, copy.source_position,
                                    copy.target_file, copy.target_position)) {
    return status;
  }
  ByteWriter(answer).U32(count);
  return NO_ERROR;
}

}  // namespace

uint16_t Serve(uint16_t code, MutableBytes data) {
  const RequestCopy request(data);
  Wipe(data);
  Status status = NO_ERROR;
  bool failed_as_it_came = false;
  switch (code) {
    case kListRedirection:
      status = List(request.bytes(), data);
      failed_as_it_came = true;
      break;
    case kMakeRedirection:
      status = Make(request.bytes());
      break;
    case kCancelRedirection: {
      const char* device = Strings(request.bytes()).Next();
      status = device ? NOSCancelRedir(device) : ERROR_INVALID_PARAMETER;
      break;
    }
    case kLogout: {
      const char* server = Strings(request.bytes()).Next();
      status = server ? NOSLogout(server) : ERROR_INVALID_PARAMETER;
      break;
    }
    case kCopy:
      status = Copy(request.bytes(), data);
      failed_as_it_came = true;
      break;
    default:
      CopyBytes(request.bytes(), data);
      return 1;
  }
  if (status == NO_ERROR) return 0;
  if (failed_as_it_came) CopyBytes(request.bytes(), data);
  // The answer has room for 16 bits of the result; a failure never reads as success.
  const auto result = static_cast<uint16_t>(status);
  return result != 0 ? result : static_cast<uint16_t>(ERROR_GEN_FAILURE);
}

}  // namespace qm::daemon
