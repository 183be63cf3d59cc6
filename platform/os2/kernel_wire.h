#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/endian.h"
#include "base/text.h"

// The messages between a process and its machine's qmeshd, on the stream socket run/qmeshd.sock.
//
// A process keeps one connection and may have many requests in flight on it; each carries a tag
// that its reply repeats, and replies come in the order the calls finish. A request is a
// RequestHeader followed by its name, its parameters and its data; a reply is a ReplyHeader
// followed by its name, parameters and data. qmeshd learns who is calling from the socket itself.
namespace qm::os2::wire {

constexpr const char* kSocketName = "run/qmeshd.sock";

enum class Operation : uint16_t {
  kPing = 1,           // answers NO_ERROR; `up` uses it to see that qmeshd serves
  kFsCtl = 2,          // name: file system; function; data
  kFsAttach = 3,       // name: device, NUL, file system; category: AttachMode; data
  kQueryFsAttach = 4,  // name: device. Reply value: AttachType; name: file system; data
  kOpenDevice = 5,     // name: device; category: open mode. Reply value: instance
  kCloseDevice = 6,    // instance
  kDevIoCtl = 7,       // instance; category; function; parameters; data
  kDeviceRead = 8,     // instance; data capacity
  kDeviceWrite = 9,    // instance; data
  kListDevices = 10,   // reply data: the device names, each followed by a NUL
  kStatus = 11,        // reply data: what the machine runs, as lines of text
};

// A drive or device as messages name it: "X:" or "\DEV\NAME", upper-cased; empty when the text
// is neither.
inline std::string DeviceKey(std::string_view device) {
  if (device.size() == 2 && IsLetter(device[0]) && device[1] == ':') return ToUpper(device);
  if (StartsWithIgnoreCase(device, "\\DEV\\") && device.size() > 5 &&
      device.substr(5).find('\\') == std::string_view::npos) {
    return ToUpper(device);
  }
  return {};
}

// Sizes beyond which a message is refused as damaged.
constexpr uint32_t kMaxName = 1024;
constexpr uint32_t kMaxBuffer = 1u << 20;

struct RequestHeader {
  Le32 tag;
  Le16 operation;
  Le16 name_length;
  Le32 instance;
  Le32 function;
  Le32 category;
  Le32 parameter_length;    // sent behind the name
  Le32 parameter_capacity;  // how much the caller can take back
  Le32 data_length;
  Le32 data_capacity;
};
static_assert(sizeof(RequestHeader) == 36);

struct ReplyHeader {
  Le32 tag;
  Le32 status;
  Le32 value;
  Le16 name_length;
  Le16 reserved;
  Le32 parameter_length;
  Le32 data_length;
};
static_assert(sizeof(ReplyHeader) == 24);

}  // namespace qm::os2::wire
