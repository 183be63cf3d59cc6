#include <array>

#include "server/snb/commands.h"
#include "server/snb/handlers.h"

namespace qm::snb {
namespace {

using N = Needs;

// Classes of the core.
constexpr uint8_t F = core::kSxbFile;
constexpr uint8_t P = core::kSxbPrint;
constexpr uint8_t R = core::kSxbResource;
constexpr uint8_t A = core::kSxbAdmin;

// clang-format off
constexpr std::array<CommandEntry, kCommandCount> kCommands = {{
  // code                  needs              min  class fn  decode                   encode               reply own layout
  {SNB_LOGIN,              N::kNothing,        45, A,  5,  DecodeLogin,             EncodeLogin,          39, false},
  {SNB_TERMINATE,          N::kLogin,          10, A,  7,  DecodeTerminate,         EncodeAdminWord,      16, false},
  {SNB_OPEN_FILE,          N::kLogin,          13, F,  1,  DecodeOpen,              EncodeOpen,           71, false},
  {SNB_CLOSE_FILE,         N::kLogin,          10, F,  2,  DecodeClose,             EncodeStatus,         14, false},
  {SNB_CREATE_FILE,        N::kLogin,          12, F,  3,  DecodeCreate,            EncodeOpen,           71, false},
  {SNB_CREATE_NEW_FILE,    N::kLogin,          12, F,  4,  DecodeCreate,            EncodeOpen,           71, false},
  {SNB_UNIQUE_FILE,        N::kLogin,          12, F,  4,  DecodeCreate,            EncodeOpen,           71, false},
  {SNB_COMMIT_FILE,        N::kLogin,          10, F,  6,  DecodeCommit,            EncodeStatus,         14, false},
  {SNB_FILE_READ,          N::kLogin,          16, F,  7,  DecodeRead,              EncodeRead,           16, true},
  {SNB_FILE_WRITE,         N::kLogin,          16, F,  8,  DecodeWrite,             EncodeWrite,          18, true},
  {SNB_DELETE_FILE,        N::kLogin,           9, F,  9,  DecodeDelete,            EncodeStatus,         14, false},
  {SNB_SET_ATTRIBUTE,      N::kLogin,          10, F, 10,  DecodeSetAttribute,      EncodeStatus,         14, false},
  {SNB_LOCK_RANGE,         N::kLogin,          18, F, 11,  DecodeRange,             EncodeStatus,         14, false},
  {SNB_UNLOCK_RANGE,       N::kLogin,          18, F, 12,  DecodeRange,             EncodeStatus,         14, false},
  {SNB_CREATE_DIR,         N::kLogin,           9, F, 13,  DecodeDirectory,         EncodeStatus,         14, false},
  {SNB_DELETE_DIR,         N::kLogin,           9, F, 14,  DecodeDirectory,         EncodeStatus,         14, false},
  {SNB_RENAME_FILE,        N::kLogin,          11, F, 15,  DecodeRename,            EncodeStatus,         14, false},
  {SNB_FIND_FIRST_FILE,    N::kLogin,          10, F, 16,  DecodeFindFirst,         EncodeFindFirst,      14, true},
  {SNB_FIND_NEXT_FILE,     N::kLogin,          29, F, 17,  DecodeFindNext,          EncodeFindNext,       16, true},
  {SNB_FIND_DISK_SPACE,    N::kLogin,           9, F, 18,  DecodeDiskSpace,         EncodeDiskSpace,      22, false},
  {SNB_GET_QUEUE_ENTRY,    N::kLogin,          10, P,  8,  DecodeQueueIndex,        EncodeQueueEntry,    180, false},
  {SNB_SET_QUEUE_ENTRY,    N::kLogin,         172, P,  9,  DecodeSetQueue,          EncodeStatus,         14, false},
  {SNB_CONTROL_QUEUE,      N::kLogin,          13, P, 10,  DecodeQueueControl,      EncodeStatus,         14, false},
  {SNB_USER_STATUS,        N::kLogin,          10, A, 18,  DecodeUserStatus,        EncodeUserStatus,     63, false},
  {SNB_GET_LINK_INFO,      N::kLogin,           9, R,  9,  DecodeNamedResource,     EncodeStatus,        189, false},
  {SNB_SEEK_POSITION,      N::kLogin,          15, F, 19,  DecodeSeek,              EncodeFilePosition,   18, false},
  {SNB_GET_SERVER_TIME,    N::kLogin,           8, A,  8,  DecodeReplyOnly,         EncodeStatus,         22, false},
  {SNB_AUDIT_ENTRY,        N::kLogin,          18, A,  9,  DecodeAuditEntry,        EncodeStatus,         14, false},
  {SNB_MULTI_MODE_OPEN,    N::kLogin,          16, F, 20,  DecodeMultiModeOpen,     EncodeOpen,           71, false},
  {SNB_CHANGE_PASSWORD,    N::kTrustedOrLogin, 40, A, 10,  DecodeChangePassword,    EncodeStatus,         14, false},
  {SNB_DISABLE_ACCOUNT,    N::kTrustedOrLogin, 24, A, 11,  DecodeDisableAccount,    EncodeStatus,         14, false},
  {SNB_COPY_FILE,          N::kLogin,          24, F, 21,  DecodeCopy,              EncodeCopy,           18, false},
  {SNB_GET_USERNAME,       N::kTrustedOrLogin, 10, A, 12,  DecodeGetUsername,       EncodeGetUsername,    32, false},
  {SNB_TRANSLATE_PATH,     N::kLogin,          11, R,  1,  DecodeTranslatePath,     EncodeStatus,        142, false},
  {SNB_CREATE_INDIRECT,    N::kLogin,         137, F, 26,  DecodeCreateIndirect,    EncodeStatus,         14, false},
  {SNB_GET_INDIRECT,       N::kLogin,           9, F, 27,  DecodeGetIndirect,       EncodeStatus,        142, false},
  {SNB_PRINTER_STATUS,     N::kLogin,          10, P, 13,  DecodePrinter,           EncodeStatus,         31, false},
  {SNB_GET_STREAM,         N::kLogin,          10, P, 15,  DecodeQueueIndex,        EncodeStatus,         29, false},
  {SNB_SET_STREAM,         N::kLogin,          23, P, 16,  DecodeSetStream,         EncodeStatus,         14, false},
  {SNB_GET_ACCOUNT,        N::kTrustedOrLogin,  8, A, 13,  DecodeGetAccount,        EncodeGetAccount,    144, false},
  {SNB_SHUTDOWN,           N::kLogin,          13, A, 21,  DecodeShutdown,          EncodeStatus,         14, false},
  {SNB_CANCEL_SHUTDOWN,    N::kLogin,           8, A, 22,  DecodeNothing,           EncodeStatus,         14, false},
  {SNB_RUN_COMMAND,        N::kLogin,           9, A, 26,  DecodeRunCommand,        EncodeStatus,         14, false},
  {SNB_WRITE_W_COMMIT,     N::kLogin,          16, F,  8,  DecodeWrite,             EncodeWrite,          18, true},
  {SNB_X_SET_QUEUE,        N::kLogin,         172, P, 12,  DecodeSetQueue,          EncodeStatus,         14, false},
  {SNB_TERMINATE_USER,     N::kLogin,          42, A, 24,  DecodeTerminateUser,     EncodeStatus,         14, false},
  {SNB_SERVER_CONTROL,     N::kLogin,          12, A, 20,  DecodeServerControl,     EncodeAdminWord,      16, false},
  {SNB_FLUSH_CACHE,        N::kLogin,           8, A, 25,  DecodeNothing,           EncodeStatus,         14, false},
  {SNB_CHANGE_USERNAME,    N::kNothing,        40, A, 14,  DecodeChangeUsername,    EncodeChangeUsername, 16, false},
  {SNB_X_GET_QUEUE,        N::kLogin,          10, P, 11,  DecodeQueueIndex,        EncodeQueueEntry,    180, false},
  {SNB_FULL_ACCOUNT,       N::kTrustedOrLogin, 24, A, 16,  DecodeFullAccount,       EncodeFullAccount,   270, false},
  {SNB_UPDATE_LOGIN,       N::kTrustedOrLogin, 24, A, 17,  DecodeUpdateLogin,       EncodeStatus,         14, false},
  {SNB_NOTIFY_OPERATER,    N::kUnsupported,     8, 0,  0,  nullptr,                 nullptr,              14, false},
  {SNB_GET_QUEUE_INDEX,    N::kUnsupported,     8, 0,  0,  nullptr,                 nullptr,              14, false},
  {SNB_REMOTE_DSPL_REG,    N::kLogin,          16, P, 17,  DecodeDespoolerRegister, EncodeStatus,         16, false},
  {SNB_REMOTE_DSPL_DRG,    N::kLogin,          10, P, 18,  DecodeSlot,              EncodeStatus,         14, false},
  {SNB_SET_REMOTE_BLK,     N::kLogin,          31, P, 19,  DecodeRemoteBlock,       EncodeStatus,         14, false},
  {SNB_X_PRINT_STATUS,     N::kLogin,          10, P, 14,  DecodePrinter,           EncodeStatus,         37, false},
  {SNB_GET_QUEUE_DSPL,     N::kLogin,          10, P, 20,  DecodeQueueIndex,        EncodeQueueEntry,    180, false},
  {SNB_PRINTER_FIELDS,     N::kLogin,           9, R, 10,  DecodeNamedResource,     EncodeStatus,        143, false},
  {SNB_REMOTE_Q_CNTRL,     N::kLogin,          13, P, 21,  DecodeQueueControl,      EncodeStatus,         14, false},
  {SNB_REMOTE_DSPL_IDX,    N::kLogin,          12, P, 22,  DecodeDespoolIndex,      EncodeStatus,         14, false},
  {SNB_TRANSACTION,        N::kLogin,          28, A, 15,  DecodeTransaction,       EncodeTransaction,    34, false},
  {SNB_GET_QUEUE_SEQ,      N::kLogin,          14, P,  8,  DecodeQueueSequence,     EncodeQueueEntry,    180, false},
  {SNB_SET_SERVER_TIME,    N::kLogin,          16, A, 23,  DecodeSetTime,           EncodeStatus,         14, false},
  {SNB_LOCK_RANGE_TIMEOUT, N::kLogin,          38, F, 29,  DecodeLockTimeout,       EncodeStatus,         14, true},
  {SNB_CANCEL_LOCK,        N::kLogin,          26, F, 28,  DecodeCancelLock,        EncodeStatus,         14, true},
  {SNB_CREATE_DIR_EA,      N::kLogin,         298, F, 13,  DecodeCreateDirEa,       EncodeExtendedValue,  26, true},
  {SNB_RENAME_EX,          N::kLogin,         311, F, 15,  DecodeRenameEx,          EncodeExtendedResult, 26, true},
  {SNB_OPEN_EA,            N::kLogin,         314, F, 20,  DecodeOpenEa,            EncodeOpenEa,         87, true},
  {SNB_FIND_FIRST_EA,      N::kLogin,         314, F, 30,  DecodeFindFirstEa,       EncodeFindEa,         34, true},
  {SNB_FIND_NEXT_EA,       N::kLogin,          36, F, 31,  DecodeFindNextEa,        EncodeFindEa,         28, true},
  {SNB_FIND_CLOSE,         N::kLogin,          20, F, 32,  DecodeFindClose,         EncodeStatus,         14, true},
  {SNB_DEV_IOCTL,          N::kLogin,          50, F, 37,  DecodeDevIoctl,          EncodeDevIoctl,       34, true},
  {SNB_QUERY_FILE_INFO,    N::kLogin,          38, F, 33,  DecodeQueryFileInfo,     EncodeInformation,    30, true},
  {SNB_SET_FILE_INFO,      N::kLogin,          34, F, 34,  DecodeSetFileInfo,       EncodeExtendedValue,  26, true},
  {SNB_QUERY_PATH_INFO,    N::kLogin,         306, F, 35,  DecodeQueryPathInfo,     EncodeInformation,    30, true},
  {SNB_SET_PATH_INFO,      N::kLogin,         302, F, 36,  DecodeSetPathInfo,       EncodeExtendedValue,  26, true},
  {SNB_NAMED_PIPE,         N::kLogin,          32, F, 38,  DecodePipe,              EncodePipe,           26, true},
  {SNB_QUERY_FS_INFO,      N::kLogin,          37, F, 48,  DecodeQueryFsInfo,       EncodeFsInfo,         30, true},
}};
// clang-format on

static_assert([] {
  for (size_t i = 0; i < kCommands.size(); ++i)
    if (kCommands[i].code != i) return false;
  return true;
}());

constexpr CommandEntry kUnknownCommand = {0xFF, N::kUnknown, 8, 0, 0, nullptr, nullptr, 14, false};

}  // namespace

const CommandEntry& CommandOf(uint8_t code) {
  return code < kCommands.size() ? kCommands[code] : kUnknownCommand;
}

}  // namespace qm::snb
