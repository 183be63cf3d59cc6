#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/endian.h"
#include "base/text.h"
#include "platform/os2/records.h"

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

  // The file calls on what is attached to a file system (see remote_files.h). A path comes
  // whole ("X:\DIR\NAME", "\\SERVER\RES\NAME", "\DEV\LPT1", "LPT1") and goes to the file
  // system that owns it; when none does, a drive gives ERROR_INVALID_DRIVE, another path
  // ERROR_PATH_NOT_FOUND, and the reply's value is kNoOwner. Instances name the files and
  // searches of the calling process only.
  kOwns = 12,          // name: path
  kListAttached = 13,  // reply data: the attached drives and devices, each followed by a NUL
  kOpenFile = 14,      // name: path; parameters: OpenParameters. Reply value: instance;
                       // data: OpenedRecord
  kCloseFile = 15,     // instance
  kReadFile = 16,      // instance; function: position; data capacity. Reply data: what was read
  kWriteFile = 17,     // instance; function: position; data. Reply value: the count written
  kSetFileSize = 18,   // instance; function: size
  kFlushFile = 19,     // instance
  kQueryFile = 20,     // instance. Reply data: FileStatus3
  kSetFile = 21,       // instance; data: FileStatus3
  kLockFile = 22,      // instance; parameters: LockParameters
  kQueryPath = 23,     // name: path. Reply data: FileStatus3
  kSetPath = 24,       // name: path; data: FileStatus3
  kDeletePath = 25,    // name: path
  kMovePath = 26,      // name: the old path, NUL, the new one
  kCreateDir = 27,     // name: path
  kDeleteDir = 28,     // name: path
  kQuerySpace = 29,    // name: a path of the drive. Reply data: SpaceRecord
  kFindFirst = 30,     // name: pattern; function: attributes; category: most entries. Reply
                       // value: instance; data: entries, each an EntryHeader and the name
  kFindNext = 31,      // instance; category: most entries. Reply data: entries
  kFindClose = 32,     // instance
  kCancel = 33,        // ends the calls of this process that wait in a file system
};

// The reply value of a file call whose path no file system owns.
constexpr uint32_t kNoOwner = 0xFFFFFFFF;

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

struct OpenParameters {
  Le32 open_flags;
  Le32 open_mode;
  Le32 attributes;
  Le32 size;
};
static_assert(sizeof(OpenParameters) == 16);

struct OpenedRecord {
  Le32 action;
  FileStatus3 status;
};
static_assert(sizeof(OpenedRecord) == 28);

struct LockParameters {
  Le32 unlock_offset;
  Le32 unlock_length;
  Le32 lock_offset;
  Le32 lock_length;
  Le32 timeout_ms;
  uint8_t shared;  // 1: others may read the range
};
static_assert(sizeof(LockParameters) == 21);

struct SpaceRecord {
  Le32 sectors_per_unit;
  Le32 units;
  Le32 free_units;
  Le16 bytes_per_sector;
};
static_assert(sizeof(SpaceRecord) == 14);

// One entry of a search; `name_length` bytes of name follow, at most kMaxEntryName.
struct EntryHeader {
  FileStatus3 status;
  Le16 name_length;
};
static_assert(sizeof(EntryHeader) == 26);
constexpr uint32_t kMaxEntryName = 255;

}  // namespace qm::os2::wire
