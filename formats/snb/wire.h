#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/endian.h"

// The SNB protocol that workstations speak to a server over NetBIOS sessions: every request is
// one message that begins with an SnbRequestHeader, every reply one or more messages, the first
// of which begins with an SnbReplyHeader. Offsets in the layouts count from the first byte of the
// message, header included. Both ends of the wire use these records.
namespace qm::snb {

constexpr std::array<uint8_t, 4> kSignature = {'S', 'N', 'B', 0xFF};
constexpr uint32_t kSignatureValue = 0xFF424E53;  // the four bytes read as one number

enum Command : uint8_t {
  SNB_LOGIN = 0x00,
  SNB_TERMINATE = 0x01,
  SNB_OPEN_FILE = 0x02,
  SNB_CLOSE_FILE = 0x03,
  SNB_CREATE_FILE = 0x04,
  SNB_CREATE_NEW_FILE = 0x05,
  SNB_UNIQUE_FILE = 0x06,
  SNB_COMMIT_FILE = 0x07,
  SNB_FILE_READ = 0x08,
  SNB_FILE_WRITE = 0x09,
  SNB_DELETE_FILE = 0x0A,
  SNB_SET_ATTRIBUTE = 0x0B,
  SNB_LOCK_RANGE = 0x0C,
  SNB_UNLOCK_RANGE = 0x0D,
  SNB_CREATE_DIR = 0x0E,
  SNB_DELETE_DIR = 0x0F,
  SNB_RENAME_FILE = 0x10,
  SNB_FIND_FIRST_FILE = 0x11,
  SNB_FIND_NEXT_FILE = 0x12,
  SNB_FIND_DISK_SPACE = 0x13,
  SNB_GET_QUEUE_ENTRY = 0x14,
  SNB_SET_QUEUE_ENTRY = 0x15,
  SNB_CONTROL_QUEUE = 0x16,
  SNB_USER_STATUS = 0x17,
  SNB_GET_LINK_INFO = 0x18,
  SNB_SEEK_POSITION = 0x19,
  SNB_GET_SERVER_TIME = 0x1A,
  SNB_AUDIT_ENTRY = 0x1B,
  SNB_MULTI_MODE_OPEN = 0x1C,
  SNB_CHANGE_PASSWORD = 0x1D,
  SNB_DISABLE_ACCOUNT = 0x1E,
  SNB_COPY_FILE = 0x1F,
  SNB_GET_USERNAME = 0x20,
  SNB_TRANSLATE_PATH = 0x21,
  SNB_CREATE_INDIRECT = 0x22,
  SNB_GET_INDIRECT = 0x23,
  SNB_PRINTER_STATUS = 0x24,
  SNB_GET_STREAM = 0x25,
  SNB_SET_STREAM = 0x26,
  SNB_GET_ACCOUNT = 0x27,
  SNB_SHUTDOWN = 0x28,
  SNB_CANCEL_SHUTDOWN = 0x29,
  SNB_RUN_COMMAND = 0x2A,
  SNB_WRITE_W_COMMIT = 0x2B,
  SNB_X_SET_QUEUE = 0x2C,
  SNB_TERMINATE_USER = 0x2D,
  SNB_SERVER_CONTROL = 0x2E,
  SNB_FLUSH_CACHE = 0x2F,
  SNB_CHANGE_USERNAME = 0x30,
  SNB_X_GET_QUEUE = 0x31,
  SNB_FULL_ACCOUNT = 0x32,
  SNB_UPDATE_LOGIN = 0x33,
  SNB_NOTIFY_OPERATER = 0x34,
  SNB_GET_QUEUE_INDEX = 0x35,
  SNB_REMOTE_DSPL_REG = 0x36,
  SNB_REMOTE_DSPL_DRG = 0x37,
  SNB_SET_REMOTE_BLK = 0x38,
  SNB_X_PRINT_STATUS = 0x39,
  SNB_GET_QUEUE_DSPL = 0x3A,
  SNB_PRINTER_FIELDS = 0x3B,
  SNB_REMOTE_Q_CNTRL = 0x3C,
  SNB_REMOTE_DSPL_IDX = 0x3D,
  SNB_TRANSACTION = 0x3E,
  SNB_GET_QUEUE_SEQ = 0x3F,
  SNB_SET_SERVER_TIME = 0x40,
  SNB_LOCK_RANGE_TIMEOUT = 0x41,
  SNB_CANCEL_LOCK = 0x42,
  SNB_CREATE_DIR_EA = 0x43,
  SNB_RENAME_EX = 0x44,
  SNB_OPEN_EA = 0x45,
  SNB_FIND_FIRST_EA = 0x46,
  SNB_FIND_NEXT_EA = 0x47,
  SNB_FIND_CLOSE = 0x48,
  SNB_DEV_IOCTL = 0x49,
  SNB_QUERY_FILE_INFO = 0x4A,
  SNB_SET_FILE_INFO = 0x4B,
  SNB_QUERY_PATH_INFO = 0x4C,
  SNB_SET_PATH_INFO = 0x4D,
  SNB_NAMED_PIPE = 0x4E,
  SNB_QUERY_FS_INFO = 0x4F,
};
constexpr size_t kCommandCount = 0x50;
constexpr uint8_t kReplyBit = 0x80;        // on the command byte of every reply
constexpr uint8_t kFirstExtended = 0x41;   // failures from here on keep their reply layout
constexpr uint8_t kFirstFlagsWord = 0x43;  // commands from here on carry the request flags word

// The 15-character name under which tools show a command (0x00 to 0x40), blank-padded; empty
// for the extended commands, which have none.
std::string_view DisplayName(uint8_t command);

struct SnbRequestHeader {
  std::array<uint8_t, 4> signature;
  Le16 zero;
  uint8_t stream_tag;  // returned at byte 6 of a stream's closing reply
  uint8_t command;
};
static_assert(sizeof(SnbRequestHeader) == 8);

struct SnbReplyHeader {
  std::array<uint8_t, 4> signature;
  std::array<uint8_t, 3> echo;  // bytes 4 to 6 of the request; zero in a stream's replies
  uint8_t command;              // the request's, with kReplyBit
  Le16 error;                   // 0, or the OS/2 error number
  uint8_t error_class;
  uint8_t action;
  uint8_t locus;
  uint8_t error_extra;
};
static_assert(sizeof(SnbReplyHeader) == 14);
constexpr size_t kBareReplySize = sizeof(SnbReplyHeader);

// Error fields of failures that the server finds in a request itself.
constexpr uint8_t kDecodeErrorClass = 13;
constexpr uint8_t kDecodeErrorAction = 3;
constexpr uint8_t kDecodeErrorLocus = 3;
// The classification of a failure that the operating system cannot classify.
constexpr uint8_t kDefaultErrorClass = 13;
constexpr uint8_t kDefaultErrorAction = 5;
constexpr uint8_t kDefaultErrorLocus = 3;
// A write stream that wrote less than it was sent, without an error.
constexpr uint16_t kShortWriteError = 77;
constexpr uint8_t kShortWriteClass = 1;
constexpr uint8_t kShortWriteAction = 2;
constexpr uint8_t kShortWriteLocus = 3;

// A file handle with this bit names a print job of the print module.
constexpr uint16_t kPrintJobHandleBit = 0x4000;
// The handle of a commit that means every file of the connection.
constexpr uint16_t kAllFilesHandle = 0xFFFF;

// Sizes that bound every transfer.
constexpr uint32_t kLargestBlock = 65447;  // the largest block of one transfer
constexpr uint32_t kMinSessionBuffer = 2048;
constexpr uint32_t kMaxSessionBuffer = 57344;
constexpr size_t kLongestPath = 269;  // characters of a path, without the NUL
constexpr size_t kNameSize = 16;      // user, machine and password fields
constexpr size_t kSpareSize = 16;     // the short copies behind the receive buffer

// The request flags word of the extended commands: one of these must be set.
namespace request_flag {
enum : uint32_t {
  kForm16 = 0x04,  // the 1.x form of EA lists and entries
  kPresent = 0x08,
};
}  // namespace request_flag

}  // namespace qm::snb
