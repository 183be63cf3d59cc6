/*
 * Maps an error number to a class, an advised action and a locus by searching a constant table.
 * ClassifyError does the search and falls back to the defaults of ErrorInfo, so it has an answer
 * for every number. DosErrClass is the form with a status and output pointers: it checks the
 * pointers, asks ClassifyError and spreads the answer over them. Nothing here changes after
 * compilation, so calls from several threads need no lock.
 */
#include "platform/os2/errors.h"

namespace qm::os2 {
namespace {

// One row of the table: the number to look for and the answer to hand back whole. It must stay an
// aggregate of constant values, because the table is constexpr and filled by nested braces.
struct Classified {
  uint32_t code;
  ErrorInfo info;
};

// The inner braces give class, action and locus in that order. All three fields are plain
// uint32_t, so values in the wrong order still compile and would simply be reported wrongly. Rows
// may stand in any order, since the search compares every one until it finds a match; if a number
// came twice, the first row would win. The same class may carry different advice:
// ERROR_WRITE_FAULT and ERROR_NET_WRITE_FAULT are both kClassHardware, but the first says
// kActionAbort at kLocusDisk and the second kActionRetry at kLocusNetwork.
constexpr Classified kErrors[] = {
    {ERROR_INVALID_FUNCTION, {kClassApplication, kActionAbort, kLocusUnknown}},
    {ERROR_FILE_NOT_FOUND, {kClassNotFound, kActionUser, kLocusDisk}},
    {ERROR_PATH_NOT_FOUND, {kClassNotFound, kActionUser, kLocusDisk}},
    {ERROR_TOO_MANY_OPEN_FILES, {kClassOutOfResource, kActionAbort, kLocusUnknown}},
    {ERROR_ACCESS_DENIED, {kClassAuthorization, kActionUser, kLocusUnknown}},
    {ERROR_INVALID_HANDLE, {kClassApplication, kActionAbort, kLocusUnknown}},
    {ERROR_NOT_ENOUGH_MEMORY, {kClassOutOfResource, kActionAbort, kLocusMemory}},
    {ERROR_BAD_FORMAT, {kClassBadFormat, kActionUser, kLocusUnknown}},
    {ERROR_INVALID_ACCESS, {kClassApplication, kActionAbort, kLocusUnknown}},
    {ERROR_INVALID_DATA, {kClassBadFormat, kActionAbort, kLocusUnknown}},
    {ERROR_INVALID_DRIVE, {kClassNotFound, kActionUser, kLocusDisk}},
    {ERROR_CURRENT_DIRECTORY, {kClassAuthorization, kActionUser, kLocusDisk}},
    {ERROR_NOT_SAME_DEVICE, {kClassUnknown, kActionUser, kLocusDisk}},
    {ERROR_NO_MORE_FILES, {kClassNotFound, kActionUser, kLocusDisk}},
    {ERROR_WRITE_PROTECT, {kClassMedia, kActionRetryAfterUser, kLocusDisk}},
    {ERROR_BAD_UNIT, {kClassInternal, kActionPanic, kLocusUnknown}},
    {ERROR_NOT_READY, {kClassHardware, kActionRetryAfterUser, kLocusDisk}},
    {ERROR_BAD_COMMAND, {kClassInternal, kActionPanic, kLocusUnknown}},
    {ERROR_BAD_LENGTH, {kClassInternal, kActionPanic, kLocusUnknown}},
    {ERROR_OUT_OF_PAPER, {kClassTemporary, kActionRetryAfterUser, kLocusSerialDevice}},
    {ERROR_WRITE_FAULT, {kClassHardware, kActionAbort, kLocusDisk}},
    {ERROR_READ_FAULT, {kClassHardware, kActionAbort, kLocusDisk}},
    {ERROR_GEN_FAILURE, {kClassHardware, kActionAbort, kLocusUnknown}},
    {ERROR_SHARING_VIOLATION, {kClassLocked, kActionDelayRetry, kLocusDisk}},
    {ERROR_LOCK_VIOLATION, {kClassLocked, kActionDelayRetry, kLocusDisk}},
    {ERROR_HANDLE_EOF, {kClassUnknown, kActionAbort, kLocusDisk}},
    {ERROR_NOT_SUPPORTED, {kClassCannot, kActionAbort, kLocusNetwork}},
    {ERROR_REM_NOT_LIST, {kClassTemporary, kActionDelayRetry, kLocusNetwork}},
    {ERROR_DUP_NAME, {kClassAlready, kActionUser, kLocusNetwork}},
    {ERROR_BAD_NETPATH, {kClassNotFound, kActionUser, kLocusNetwork}},
    {ERROR_NETWORK_BUSY, {kClassTemporary, kActionDelayRetry, kLocusNetwork}},
    {ERROR_DEV_NOT_EXIST, {kClassNotFound, kActionUser, kLocusNetwork}},
    {ERROR_TOO_MANY_CMDS, {kClassTemporary, kActionDelayRetry, kLocusNetwork}},
    {ERROR_ADAP_HDW_ERR, {kClassHardware, kActionUser, kLocusNetwork}},
    {ERROR_BAD_NET_RESP, {kClassSystem, kActionUser, kLocusNetwork}},
    {ERROR_UNEXP_NET_ERR, {kClassSystem, kActionUser, kLocusNetwork}},
    {ERROR_PRINTQ_FULL, {kClassTemporary, kActionDelayRetry, kLocusNetwork}},
    {ERROR_NO_SPOOL_SPACE, {kClassOutOfResource, kActionDelayRetry, kLocusNetwork}},
    {ERROR_PRINT_CANCELLED, {kClassUnknown, kActionUser, kLocusNetwork}},
    {ERROR_NETNAME_DELETED, {kClassNotFound, kActionUser, kLocusNetwork}},
    {ERROR_NETWORK_ACCESS_DENIED, {kClassAuthorization, kActionUser, kLocusNetwork}},
    {ERROR_BAD_DEV_TYPE, {kClassBadFormat, kActionUser, kLocusNetwork}},
    {ERROR_BAD_NET_NAME, {kClassNotFound, kActionUser, kLocusNetwork}},
    {ERROR_TOO_MANY_NAMES, {kClassOutOfResource, kActionDelayRetry, kLocusNetwork}},
    {ERROR_TOO_MANY_LOGINS, {kClassOutOfResource, kActionDelayRetry, kLocusNetwork}},
    {ERROR_LOGINS_DISABLED, {kClassTemporary, kActionDelayRetry, kLocusNetwork}},
    {ERROR_REQ_NOT_ACCEP, {kClassTemporary, kActionDelayRetry, kLocusNetwork}},
    {ERROR_REDIR_PAUSED, {kClassTemporary, kActionDelayRetry, kLocusNetwork}},
    {ERROR_ACCOUNT_EXPIRED, {kClassAuthorization, kActionUser, kLocusNetwork}},
    {ERROR_PASSWORD_EXPIRED, {kClassAuthorization, kActionUser, kLocusNetwork}},
    {ERROR_OUTSIDE_LOGON_HOURS, {kClassAuthorization, kActionUser, kLocusNetwork}},
    {ERROR_FILE_EXISTS, {kClassAlready, kActionUser, kLocusDisk}},
    {ERROR_CANNOT_MAKE, {kClassCannot, kActionAbort, kLocusDisk}},
    {ERROR_FAIL_I24, {kClassUnknown, kActionAbort, kLocusUnknown}},
    {ERROR_OUT_OF_STRUCTURES, {kClassOutOfResource, kActionDelayRetry, kLocusUnknown}},
    {ERROR_ALREADY_ASSIGNED, {kClassAlready, kActionUser, kLocusNetwork}},
    {ERROR_INVALID_PASSWORD, {kClassAuthorization, kActionUser, kLocusNetwork}},
    {ERROR_INVALID_PARAMETER, {kClassApplication, kActionAbort, kLocusUnknown}},
    {ERROR_NET_WRITE_FAULT, {kClassHardware, kActionRetry, kLocusNetwork}},
    {ERROR_FEATURE_OFF, {kClassCannot, kActionUser, kLocusNetwork}},
    {ERROR_INTERRUPT, {kClassTemporary, kActionRetry, kLocusUnknown}},
    {ERROR_BROKEN_PIPE, {kClassSystem, kActionAbort, kLocusUnknown}},
    {ERROR_OPEN_FAILED, {kClassNotFound, kActionUser, kLocusDisk}},
    {ERROR_BUFFER_OVERFLOW, {kClassApplication, kActionAbort, kLocusUnknown}},
    {ERROR_DISK_FULL, {kClassOutOfResource, kActionAbort, kLocusDisk}},
    {ERROR_NO_MORE_SEARCH_HANDLES, {kClassOutOfResource, kActionAbort, kLocusUnknown}},
    {ERROR_SEM_TIMEOUT, {kClassTime, kActionRetry, kLocusUnknown}},
    {ERROR_INVALID_NAME, {kClassBadFormat, kActionUser, kLocusDisk}},
    {ERROR_INVALID_LEVEL, {kClassApplication, kActionAbort, kLocusUnknown}},
    {ERROR_MOD_NOT_FOUND, {kClassNotFound, kActionAbort, kLocusDisk}},
    {ERROR_PROC_NOT_FOUND, {kClassNotFound, kActionAbort, kLocusUnknown}},
    {ERROR_NEGATIVE_SEEK, {kClassApplication, kActionAbort, kLocusUnknown}},
    {ERROR_SEEK_ON_DEVICE, {kClassApplication, kActionAbort, kLocusUnknown}},
    {ERROR_INVALID_ORDINAL, {kClassNotFound, kActionAbort, kLocusUnknown}},
    {ERROR_ALREADY_EXISTS, {kClassAlready, kActionUser, kLocusUnknown}},
    {ERROR_SEM_NOT_FOUND, {kClassNotFound, kActionAbort, kLocusUnknown}},
    {ERROR_FILENAME_EXCED_RANGE, {kClassBadFormat, kActionUser, kLocusDisk}},
    {ERROR_BAD_PIPE, {kClassApplication, kActionAbort, kLocusUnknown}},
    {ERROR_PIPE_BUSY, {kClassTemporary, kActionDelayRetry, kLocusUnknown}},
    {ERROR_NO_DATA, {kClassTemporary, kActionRetry, kLocusUnknown}},
    {ERROR_PIPE_NOT_CONNECTED, {kClassSystem, kActionAbort, kLocusUnknown}},
    {ERROR_MORE_DATA, {kClassApplication, kActionIgnore, kLocusUnknown}},
    {ERROR_INVALID_FSD_NAME, {kClassNotFound, kActionAbort, kLocusUnknown}},
    {ERROR_INVALID_EA_NAME, {kClassBadFormat, kActionAbort, kLocusUnknown}},
    {ERROR_EA_LIST_INCONSISTENT, {kClassBadFormat, kActionAbort, kLocusUnknown}},
    {ERROR_EAS_DIDNT_FIT, {kClassOutOfResource, kActionAbort, kLocusDisk}},
    {ERROR_EAS_NOT_SUPPORTED, {kClassCannot, kActionAbort, kLocusDisk}},
    {ERROR_DUPLICATE_NAME, {kClassAlready, kActionUser, kLocusUnknown}},
    {ERROR_SEM_BUSY, {kClassTemporary, kActionDelayRetry, kLocusUnknown}},
    {ERROR_TIMEOUT, {kClassTime, kActionRetry, kLocusUnknown}},
};

}  // namespace

// Walks the table from the top and returns a copy of the first matching row's answer.
// ERROR_SHARING_VIOLATION, for example, gives class 10 (locked), action 2 (retry after a delay)
// and locus 2 (disk).
ErrorInfo ClassifyError(uint32_t code) {
  for (const Classified& entry : kErrors) {
    if (entry.code == code) return entry.info;
  }
  // The empty braces take the member defaults of ErrorInfo: class 13, action 4, locus 1. NO_ERROR
  // has no row, so it ends here as well; a caller that needs to tell success from an unknown
  // failure must do so before asking. Changing those defaults changes the answer for every number
  // without a row.
  return {};
}

// The returned status tells whether the question was well formed, not whether the number was
// found: a number without a row still yields NO_ERROR and the default answer.
Status DosErrClass(uint32_t code, uint32_t* error_class, uint32_t* action, uint32_t* locus) {
  // All three pointers are needed and are tested before the first write, so a refused call leaves
  // the caller's variables as they were.
  if (!error_class || !action || !locus) return ERROR_INVALID_PARAMETER;
  const ErrorInfo info = ClassifyError(code);
  *error_class = info.error_class;
  *action = info.action;
  *locus = info.locus;
  return NO_ERROR;
}

}  // namespace qm::os2
