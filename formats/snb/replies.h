#pragma once

#include <array>
#include <cstdint>

#include "base/endian.h"
#include "client/api/records.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"

// The replies, header included. Every byte that a layout leaves unnamed is sent as zero.
namespace qm::snb {

struct WordReply {  // a 16-bit value at 14
  SnbReplyHeader header;
  Le16 value;
};
static_assert(sizeof(WordReply) == 16);

struct LongReply {  // a 32-bit value at 14: seek, copy, the end of a write stream
  SnbReplyHeader header;
  Le32 value;
};
static_assert(sizeof(LongReply) == 18);

struct LoginReply {
  SnbReplyHeader header;
  Le16 version;  // 0x0100
  Le16 one;
  uint8_t two;
  Le16 all_ones;
  Le16 zero;
};
static_assert(sizeof(LoginReply) == 23);
constexpr uint16_t kLoginVersion = 0x0100;

// What a client of level 2 or more with a nonzero capability word is told besides.
struct ExtendedLoginReply {
  LoginReply base;
  Le32 value1;  // 8173
  Le32 value2;  // 13
  Le16 longest_path;
  uint8_t os_major;
  uint8_t os_minor;
  std::array<uint8_t, 4> reserved;
};
static_assert(sizeof(ExtendedLoginReply) == 39);
constexpr uint32_t kLoginValue1 = 8173;
constexpr uint32_t kLoginValue2 = 13;
constexpr uint16_t kLoginLongestPath = 270;

// What an open tells of the file it opened.
struct FileRecord {
  std::array<uint8_t, 2> reserved;
  Le16 mode;  // access and sharing with kFileRecordModeBit
  uint8_t attribute;
  Le16 word5;  // kFileRecordWord, or kPrintJobRecordWord
  std::array<uint8_t, 6> reserved2;
  Le16 time;
  Le16 date;
  Le32 size;
  Le32 zero;
  std::array<uint8_t, 7> reserved3;
  std::array<char, 11> name;  // 8 name and 3 extension characters, blank-padded
  std::array<uint8_t, 10> reserved4;
};
static_assert(sizeof(FileRecord) == 53);
constexpr uint16_t kFileRecordModeBit = 0x2000;
constexpr uint16_t kFileRecordWord = 0x8040;
constexpr uint16_t kPrintJobRecordMode = 0x2002;
constexpr uint16_t kPrintJobRecordWord = 0x8880;

struct OpenReply {  // the opens and creates
  SnbReplyHeader header;
  Le16 handle;  // a print job's with kPrintJobHandleBit
  FileRecord record;
  Le16 action;
};
static_assert(sizeof(OpenReply) == 71);

struct ReadReply {  // the first piece of a read stream; the data follow
  SnbReplyHeader header;
  Le16 count;
};
static_assert(sizeof(ReadReply) == 16);

// The closing message of a read stream that came up short or failed.
struct ReadTrailer {
  SnbReplyHeader header;  // stream tag at byte 6
  Le16 count;             // bytes read in all
};
static_assert(sizeof(ReadTrailer) == 16);

struct DiskSpaceReply {
  SnbReplyHeader header;
  Le16 free_units;
  Le16 bytes_per_sector;
  Le16 total_units;
  uint8_t sectors_per_unit;
  uint8_t file_system;
};
static_assert(sizeof(DiskSpaceReply) == 22);

// One record of a directory search: the state to go on from, then the entry as the server
// found it.
constexpr size_t kShortFindRecord = 43;
constexpr size_t kLongFindRecord = 300;
constexpr uint32_t kShortFindName = 12;
constexpr uint32_t kLongFindName = 269;
constexpr size_t kFoundNameOffset = 30;  // in a record
// A find-next reply carries at most this many records, and no more than its session buffer
// holds behind the 16-byte count reply.
constexpr uint32_t kFindNextBatch = 64;

struct BlockReply128 {  // SNB_TRANSLATE_PATH, SNB_GET_INDIRECT
  SnbReplyHeader header;
  std::array<uint8_t, 128> data;
};
static_assert(sizeof(BlockReply128) == 142);

constexpr size_t kQueueReplyData = 166;  // the print module's 164 bytes, zero-padded
struct QueueEntryReply {
  SnbReplyHeader header;
  Le16 next;
  QUEUE_ENTRY entry;
  std::array<uint8_t, 2> pad;
};
static_assert(sizeof(QueueEntryReply) == 180);

constexpr size_t kPrinterRecordSize = 17;
constexpr size_t kExtendedPrinterRecordSize = 23;
constexpr size_t kStreamRecordSize = 15;
constexpr size_t kLinkInfoSize = 175;
constexpr size_t kPrinterFieldsSize = 129;
constexpr size_t kConnectionRecordSize = 49;
constexpr size_t kFullAccountSize = 256;
constexpr size_t kStatisticsBlockSize = 164;  // as the server keeps them
constexpr size_t kStatisticsReplyMax = 160;

// Where the encoder puts the session's last command in a user status record, and the machine
// name that it pads.
constexpr size_t kUserStatusCommandOffset = 5;   // at 19 of the reply
constexpr size_t kUserStatusMachineOffset = 30;  // at 44 of the reply

struct UserNameReply {  // SNB_GET_USERNAME
  SnbReplyHeader header;
  Le16 next;
  std::array<char, kNameSize> name;
};
static_assert(sizeof(UserNameReply) == 32);

// The first reply of SNB_TRANSACTION: request bytes 8 to 27 moved to 14.
struct TransactionReply {
  SnbReplyHeader header;
  std::array<uint8_t, kTransactionEcho> echo;
};
static_assert(sizeof(TransactionReply) == 34);
constexpr size_t kTransactionSizeOffset = 28;  // of the echo's statistics size, in the reply

// The fixed part of the extended replies: a 32-bit value at 14 (what each command names), and at
// 22 the size that a failed information query needed.
struct ExtendedReply {
  SnbReplyHeader header;
  Le32 value;
  std::array<uint8_t, 4> reserved;
  Le32 needed;
};
static_assert(sizeof(ExtendedReply) == 26);

struct ExtendedLengthReply {  // the information queries: 30 and the data
  ExtendedReply base;
  Le32 length;
};
static_assert(sizeof(ExtendedLengthReply) == 30);

struct OpenEaReply {
  ExtendedReply base;
  Le32 record_length;  // 53
  Le16 handle;
  Le16 action;
  FileRecord record;
};
static_assert(sizeof(OpenEaReply) == 87);

struct FindFirstEaReply {  // the entries follow
  ExtendedReply base;
  Le32 search_handle;
  Le32 count;
};
static_assert(sizeof(FindFirstEaReply) == 34);

struct FindNextEaReply {  // the entries follow
  ExtendedReply base;
  Le16 count;
};
static_assert(sizeof(FindNextEaReply) == 28);

struct DevIoctlReply {  // the parameters and then the data follow
  ExtendedReply base;
  Le32 parameter_length;
  Le32 data_length;
};
static_assert(sizeof(DevIoctlReply) == 34);

struct PipeWordReply {  // call, create, query handle state, transact: a word, then any data
  ExtendedReply base;
  Le16 value;
};
static_assert(sizeof(PipeWordReply) == 28);

struct PipePeekReply {  // the data follow
  ExtendedReply base;
  Le16 read;
  Le16 in_message;
  Le16 in_pipe;
  Le16 state;
};
static_assert(sizeof(PipePeekReply) == 34);

}  // namespace qm::snb
