#pragma once

#include <array>
#include <cstdint>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "client/api/records.h"
#include "formats/snb/wire.h"

// The fixed part of each request, header included. A path or text behind the fixed part is a
// NUL-terminated string; its offset is the size of the struct unless a field names it.
namespace qm::snb {

using Name16 = std::array<uint8_t, kNameSize>;  // blank- or NUL-padded

struct LoginRequest {  // SNB_LOGIN
  SnbRequestHeader header;
  Name16 user;
  Name16 password;
  Le16 word40;
  Le16 capabilities;
  uint8_t level;
  std::array<uint8_t, 5> reserved;
  uint8_t client_flags;
};
static_assert(sizeof(LoginRequest) == 51);

struct ProcessRequest {  // SNB_TERMINATE
  SnbRequestHeader header;
  Le16 process_id;
};
static_assert(sizeof(ProcessRequest) == 10);

struct HandleRequest {  // SNB_COMMIT_FILE, and the short form of SNB_CLOSE_FILE
  SnbRequestHeader header;
  Le16 handle;
};
static_assert(sizeof(HandleRequest) == 10);

// The stamp that a close may carry: when `stamp_flags` has kCloseStamp and not kCloseNoStamp.
struct CloseRequest {  // SNB_CLOSE_FILE
  SnbRequestHeader header;
  Le16 handle;
  std::array<uint8_t, 5> reserved;
  Le16 stamp_flags;
  std::array<uint8_t, 6> reserved2;
  Le16 time;
  Le16 date;
};
static_assert(sizeof(CloseRequest) == 27);
constexpr uint16_t kCloseStamp = 0x4000;
constexpr uint16_t kCloseNoStamp = 0x0040;

struct OpenRequest {  // SNB_OPEN_FILE; the path follows
  SnbRequestHeader header;
  Le16 process_id;
  uint8_t mode;  // bits 0-2 access, bits 4-6 sharing
  uint8_t attribute;
};
static_assert(sizeof(OpenRequest) == 12);

struct CreateRequest {  // SNB_CREATE_FILE, SNB_CREATE_NEW_FILE, SNB_UNIQUE_FILE; the path follows
  SnbRequestHeader header;
  Le16 process_id;
  uint8_t attribute;
};
static_assert(sizeof(CreateRequest) == 11);

struct MultiModeOpenRequest {  // SNB_MULTI_MODE_OPEN; the path follows
  SnbRequestHeader header;
  Le16 process_id;
  Le16 mode;
  uint8_t attribute;
  Le16 open_flags;
};
static_assert(sizeof(MultiModeOpenRequest) == 15);

struct TransferRequest {  // SNB_FILE_READ, SNB_FILE_WRITE, SNB_WRITE_W_COMMIT; data follow a write
  SnbRequestHeader header;
  Le16 handle;
  Le32 position;
  Le16 count;
};
static_assert(sizeof(TransferRequest) == 16);

struct PathRequest {  // SNB_DELETE_FILE, SNB_CREATE_DIR, SNB_DELETE_DIR, SNB_FIND_DISK_SPACE
  SnbRequestHeader header;
};

struct AttributePathRequest {  // SNB_SET_ATTRIBUTE, SNB_RENAME_FILE, SNB_FIND_FIRST_FILE
  SnbRequestHeader header;
  uint8_t attribute;
};
static_assert(sizeof(AttributePathRequest) == 9);

struct RangeRequest {  // SNB_LOCK_RANGE, SNB_UNLOCK_RANGE
  SnbRequestHeader header;
  Le16 handle;
  Le32 offset;
  Le32 length;
};
static_assert(sizeof(RangeRequest) == 18);

// The first 21 bytes of every find record, which the client sends back to go on.
struct SearchState {
  uint8_t drive;
  std::array<char, 11> search_template;  // 8 name and 3 extension characters, blank-padded
  uint8_t attribute;                     // with kFoundPrintJob when the name begins with '@'
  Le32 position;                         // the resume key of the record
  Le32 search_handle;
};
static_assert(sizeof(SearchState) == 21);
constexpr uint8_t kFoundPrintJob = 0x40;

struct FindNextRequest {  // SNB_FIND_NEXT_FILE
  SnbRequestHeader header;
  SearchState state;
};
static_assert(sizeof(FindNextRequest) == 29);

struct SeekRequest {  // SNB_SEEK_POSITION
  SnbRequestHeader header;
  Le16 handle;
  uint8_t origin;
  Le32 offset;
};
static_assert(sizeof(SeekRequest) == 15);

struct CopyRequest {  // SNB_COPY_FILE
  SnbRequestHeader header;
  Le16 source;
  Le32 source_position;
  Le16 target;
  Le32 target_position;
  Le32 count;
};
static_assert(sizeof(CopyRequest) == 24);

constexpr size_t kIndirectSize = 128;
struct CreateIndirectRequest {  // SNB_CREATE_INDIRECT; the path follows
  SnbRequestHeader header;
  std::array<uint8_t, kIndirectSize> record;  // the path that the file stands for, NUL-padded
};
static_assert(sizeof(CreateIndirectRequest) == 136);

struct LockTimeoutRequest {  // SNB_LOCK_RANGE_TIMEOUT
  SnbRequestHeader header;
  Le16 handle;
  Le32 timeout_ms;
  std::array<uint8_t, 4> reserved;
  Le32 unlock_offset;
  Le32 unlock_length;
  Le32 lock_offset;
  Le32 lock_length;
  Le32 flags;
};
static_assert(sizeof(LockTimeoutRequest) == 38);

struct CancelLockRequest {  // SNB_CANCEL_LOCK
  SnbRequestHeader header;
  Le16 handle;
  std::array<uint8_t, 8> reserved;
  Le32 offset;
  Le32 length;
};
static_assert(sizeof(CancelLockRequest) == 26);

// ---- extended commands: a fixed part, then the path at its offset, then parameters and data

struct CreateDirEaRequest {  // SNB_CREATE_DIR_EA; the path at 28, the EA list behind 298 bytes
  SnbRequestHeader header;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
  Le32 ea_length;
  std::array<uint8_t, 8> reserved2;
};
static_assert(sizeof(CreateDirEaRequest) == 28);
constexpr size_t kCreateDirEaFixed = 298;

struct RenameExRequest {  // SNB_RENAME_EX; old path at 40, new path at 310
  SnbRequestHeader header;
  std::array<uint8_t, 12> reserved;
  Le32 attribute;  // 0 stands for 0x37
  std::array<uint8_t, 16> reserved2;
};
static_assert(sizeof(RenameExRequest) == 40);
constexpr size_t kRenameExTargetOffset = 310;
constexpr size_t kRenameExFixed = 580;

struct OpenEaRequest {  // SNB_OPEN_EA; the path at 44, the EA list behind 314 bytes
  SnbRequestHeader header;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
  Le32 ea_length;
  Le32 process_id;
  Le32 mode;
  Le32 attribute;
  Le32 open_flags;
  std::array<uint8_t, 8> reserved2;
};
static_assert(sizeof(OpenEaRequest) == 44);
constexpr size_t kPathFixed314 = 314;

struct FindFirstEaRequest {  // SNB_FIND_FIRST_EA; the path at 44, the EA list behind 314 bytes
  SnbRequestHeader header;
  Le32 offset_form;  // nonzero: each entry behind a 32-bit offset word
  Le32 flags;
  Le32 ea_length;
  Le32 buffer_size;
  Le32 attribute;
  Le32 level;
  Le32 wanted;
  std::array<uint8_t, 8> reserved;
};
static_assert(sizeof(FindFirstEaRequest) == 44);

// The fixed part of this request is its 36 bytes; the EA list follows it.
struct FindNextEaRequest {  // SNB_FIND_NEXT_EA
  SnbRequestHeader header;
  Le32 search_handle;
  Le32 offset_form;
  Le32 flags;
  Le32 ea_length;
  Le32 buffer_size;
  Le32 level;
  Le32 wanted;
};
static_assert(sizeof(FindNextEaRequest) == 36);

struct FindCloseRequest {  // SNB_FIND_CLOSE
  SnbRequestHeader header;
  Le32 search_handle;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
};
static_assert(sizeof(FindCloseRequest) == 20);

struct DevIoctlRequest {  // SNB_DEV_IOCTL; parameters and data behind 50 bytes
  SnbRequestHeader header;
  Le16 handle;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
  Le32 category;
  Le32 function;
  Le32 parameter_length;
  Le32 parameter_size;
  Le32 data_length;
  Le32 data_size;
};
static_assert(sizeof(DevIoctlRequest) == 42);
constexpr size_t kDevIoctlFixed = 50;

struct QueryFileInfoRequest {  // SNB_QUERY_FILE_INFO; the EA name list behind 38 bytes
  SnbRequestHeader header;
  Le16 handle;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
  Le32 ea_length;
  Le32 buffer_size;
  Le32 level;
};
static_assert(sizeof(QueryFileInfoRequest) == 30);
constexpr size_t kQueryFileInfoFixed = 38;

struct SetFileInfoRequest {  // SNB_SET_FILE_INFO; the data behind 34 bytes
  SnbRequestHeader header;
  Le16 handle;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
  Le32 data_length;
  Le32 level;
};
static_assert(sizeof(SetFileInfoRequest) == 26);
constexpr size_t kSetFileInfoFixed = 34;

struct QueryPathInfoRequest {  // SNB_QUERY_PATH_INFO; the path at 36, the EA names behind 306
  SnbRequestHeader header;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
  Le32 ea_length;
  Le32 buffer_size;
  Le32 level;
  std::array<uint8_t, 8> reserved2;
};
static_assert(sizeof(QueryPathInfoRequest) == 36);
constexpr size_t kQueryPathInfoFixed = 306;

struct SetPathInfoRequest {  // SNB_SET_PATH_INFO; the path at 32, the data behind 302 bytes
  SnbRequestHeader header;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
  Le32 data_length;
  Le32 level;
  std::array<uint8_t, 8> reserved2;
};
static_assert(sizeof(SetPathInfoRequest) == 32);
constexpr size_t kSetPathInfoFixed = 302;

struct QueryFsInfoRequest {  // SNB_QUERY_FS_INFO; the drive or name at 36
  SnbRequestHeader header;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
  std::array<uint8_t, 4> reserved2;
  Le32 buffer_size;
  Le32 level;
  std::array<uint8_t, 8> reserved3;
};
static_assert(sizeof(QueryFsInfoRequest) == 36);

// SNB_NAMED_PIPE: the sub-code chooses the rest.
enum PipeOperation : uint32_t {
  kPipeCall = 0,
  kPipeConnect = 1,
  kPipeCreate = 2,
  kPipeDisconnect = 3,
  kPipePeek = 4,
  kPipeQueryInfo = 5,
  kPipeQueryState = 6,
  kPipeSetState = 7,
  kPipeTransact = 8,
  kPipeWait = 9,
};
constexpr uint32_t kPipeOperationCount = 10;

struct PipeRequest {
  SnbRequestHeader header;
  Le32 pipe;
  std::array<uint8_t, 4> reserved;
  Le32 flags;
  std::array<uint8_t, 8> reserved2;
  Le32 operation;
  std::array<uint8_t, 10> reserved3;
  Le16 length;  // call, transact: input; peek, query information: buffer size
  Le16 word44;  // query information: level; set handle state: the state
  std::array<uint8_t, 2> reserved4;
  Le16 output_size;  // call, transact
  std::array<uint8_t, 2> reserved5;
};
static_assert(sizeof(PipeRequest) == 52);
constexpr size_t kPipeCallNameOffset = 56;  // behind the 32-bit time-out at 52
constexpr size_t kPipeWaitNameOffset = 50;  // behind the 32-bit time-out at 44

// ---- print commands

struct IndexRequest {  // entry, stream, printer and slot indexes
  SnbRequestHeader header;
  Le16 index;
};
static_assert(sizeof(IndexRequest) == 10);

struct QueueSequenceRequest {  // SNB_GET_QUEUE_SEQ
  SnbRequestHeader header;
  Le16 index;
  Le32 sequence;
};
static_assert(sizeof(QueueSequenceRequest) == 14);

struct SetQueueRequest {  // SNB_SET_QUEUE_ENTRY, SNB_X_SET_QUEUE
  SnbRequestHeader header;
  Le16 job;
  QUEUE_ENTRY entry;  // its print time at kQueueCommentTimeOffset of the comment
};
static_assert(sizeof(SetQueueRequest) == 172);

struct QueueControlRequest {  // SNB_CONTROL_QUEUE, SNB_REMOTE_Q_CNTRL
  SnbRequestHeader header;
  uint8_t control;
  Le32 argument;
};
static_assert(sizeof(QueueControlRequest) == 13);

constexpr size_t kStreamPatternSize = 12;
struct SetStreamRequest {  // SNB_SET_STREAM
  SnbRequestHeader header;
  Le16 stream;
  uint8_t enable;
  std::array<char, kStreamPatternSize> pattern;
};
static_assert(sizeof(SetStreamRequest) == 23);

constexpr size_t kDespoolerNameSize = 8;
struct DespoolerRegisterRequest {  // SNB_REMOTE_DSPL_REG
  SnbRequestHeader header;
  std::array<char, kDespoolerNameSize> name;
};
static_assert(sizeof(DespoolerRegisterRequest) == 16);

struct RemoteBlockRequest {  // SNB_SET_REMOTE_BLK
  SnbRequestHeader header;
  Le16 slot;
  uint8_t state;
  std::array<char, kDespoolerNameSize> printer;
  Le16 value1;
  Le32 value2;
  Le32 value3;
  Le16 value4;
};
static_assert(sizeof(RemoteBlockRequest) == 31);

struct DespoolIndexRequest {  // SNB_REMOTE_DSPL_IDX
  SnbRequestHeader header;
  Le16 slot;
  Le16 index;
};
static_assert(sizeof(DespoolIndexRequest) == 12);

// ---- resource commands

struct NamedResourceRequest {  // SNB_GET_LINK_INFO, SNB_PRINTER_FIELDS; the name follows
  SnbRequestHeader header;
  uint8_t name_given;
};
static_assert(sizeof(NamedResourceRequest) == 9);

struct TranslatePathRequest {  // SNB_TRANSLATE_PATH; the network path follows
  SnbRequestHeader header;
  Le16 flags;
};
static_assert(sizeof(TranslatePathRequest) == 10);
constexpr uint16_t kTranslateFollowIndirect = 0x0001;
constexpr uint16_t kTranslateLocalForm = 0x0002;

// ---- administration commands

struct PasswordChangeRequest {  // SNB_CHANGE_PASSWORD; 40 bytes, or 56 with the user name
  SnbRequestHeader header;
  Name16 old_password;
  Name16 new_password;
};
static_assert(sizeof(PasswordChangeRequest) == 40);

struct NameRequest {  // SNB_UPDATE_LOGIN, SNB_FULL_ACCOUNT, SNB_GET_ACCOUNT (24 bytes: by name)
  SnbRequestHeader header;
  Name16 name;
};
static_assert(sizeof(NameRequest) == 24);

struct AuditEntryRequest {  // SNB_AUDIT_ENTRY; the audit text follows
  SnbRequestHeader header;
  std::array<char, 9> kind;  // NUL-terminated
};
static_assert(sizeof(AuditEntryRequest) == 17);

struct ShutdownRequest {  // SNB_SHUTDOWN; the message follows
  SnbRequestHeader header;
  Le16 minutes;
  Le16 flags;
};
static_assert(sizeof(ShutdownRequest) == 12);
constexpr uint16_t kShutdownQuiet = 0x0002;
constexpr uint16_t kShutdownPowerOff = 0x0005;

struct TerminateUserRequest {  // SNB_TERMINATE_USER
  SnbRequestHeader header;
  Name16 user_pattern;
  Name16 machine_pattern;
  Le16 minutes;
};
static_assert(sizeof(TerminateUserRequest) == 42);

struct ServerControlRequest {  // SNB_SERVER_CONTROL
  SnbRequestHeader header;
  Le16 mask;  // 0 reads the state
  Le16 bits;
};
static_assert(sizeof(ServerControlRequest) == 12);

struct ChangeUserRequest {  // SNB_CHANGE_USERNAME
  SnbRequestHeader header;
  Name16 user;
  Name16 password;
  Le16 word40;
};
static_assert(sizeof(ChangeUserRequest) == 42);

struct TransactionRequest {  // SNB_TRANSACTION
  SnbRequestHeader header;
  std::array<uint8_t, 6> parameters;
  Le16 sub_code;  // only 0, the server statistics
  std::array<uint8_t, 6> parameters2;
  Le16 statistics_size;
  std::array<uint8_t, 4> parameters3;
};
static_assert(sizeof(TransactionRequest) == 28);
constexpr size_t kTransactionEcho = 20;  // request bytes 8 to 27, echoed at 14 of the reply

struct SetServerTimeRequest {  // SNB_SET_SERVER_TIME
  SnbRequestHeader header;
  TIME_BLOCK time;
};
static_assert(sizeof(SetServerTimeRequest) == 16);

}  // namespace qm::snb
