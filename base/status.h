#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace qm {

// The outcome of an operation. The numbers travel on the wire and reach users, so they are fixed.
// Success is zero, which makes `if (Status status = Step()) return status;` the way to pass a
// failure on. A code that only one module knows is declared there: `constexpr Status X{257};`.
enum [[nodiscard]] Status : uint32_t{
    NO_ERROR = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_BAD_FORMAT = 11,
    ERROR_INVALID_ACCESS = 12,
    ERROR_INVALID_DATA = 13,
    ERROR_INVALID_DRIVE = 15,
    ERROR_CURRENT_DIRECTORY = 16,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_BAD_UNIT = 20,
    ERROR_NOT_READY = 21,
    ERROR_BAD_COMMAND = 22,
    ERROR_BAD_LENGTH = 24,
    ERROR_OUT_OF_PAPER = 28,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,

    ERROR_NOT_SUPPORTED = 50,
    ERROR_REM_NOT_LIST = 51,  // The computer is not listening.
    ERROR_DUP_NAME = 52,
    ERROR_BAD_NETPATH = 53,
    ERROR_NETWORK_BUSY = 54,
    ERROR_DEV_NOT_EXIST = 55,
    ERROR_TOO_MANY_CMDS = 56,
    ERROR_ADAP_HDW_ERR = 57,
    ERROR_BAD_NET_RESP = 58,
    ERROR_UNEXP_NET_ERR = 59,
    ERROR_PRINTQ_FULL = 61,
    ERROR_NO_SPOOL_SPACE = 62,
    ERROR_PRINT_CANCELLED = 63,
    ERROR_NETNAME_DELETED = 64,
    ERROR_NETWORK_ACCESS_DENIED = 65,
    ERROR_BAD_DEV_TYPE = 66,
    ERROR_BAD_NET_NAME = 67,
    ERROR_TOO_MANY_NAMES = 68,
    ERROR_TOO_MANY_LOGINS = 69,
    ERROR_LOGINS_DISABLED = 70,
    ERROR_REQ_NOT_ACCEP = 71,
    ERROR_REDIR_PAUSED = 72,
    ERROR_ACCOUNT_EXPIRED = 74,
    ERROR_PASSWORD_EXPIRED = 75,
    ERROR_OUTSIDE_LOGON_HOURS = 76,
    ERROR_FILE_EXISTS = 80,
    ERROR_CANNOT_MAKE = 82,
    ERROR_FAIL_I24 = 83,
    ERROR_OUT_OF_STRUCTURES = 84,  // Also: the account is disabled or has all its logins in use.
    ERROR_ALREADY_ASSIGNED = 85,
    ERROR_INVALID_PASSWORD = 86,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_NET_WRITE_FAULT = 88,
    ERROR_FEATURE_OFF = 90,

    ERROR_INTERRUPT = 95,
    ERROR_TOO_MANY_SEM_REQUESTS = 103,
    ERROR_SEM_OWNER_DIED = 105,
    ERROR_BROKEN_PIPE = 109,
    ERROR_OPEN_FAILED = 110,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_DISK_FULL = 112,
    ERROR_NO_MORE_SEARCH_HANDLES = 113,
    ERROR_SEM_TIMEOUT = 121,
    ERROR_INVALID_NAME = 123,
    ERROR_INVALID_LEVEL = 124,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_WAIT_NO_CHILDREN = 128,
    ERROR_CHILD_NOT_COMPLETE = 129,
    ERROR_NEGATIVE_SEEK = 131,
    ERROR_SEEK_ON_DEVICE = 132,
    ERROR_INVALID_ORDINAL = 182,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_SEM_NOT_FOUND = 187,
    ERROR_ENVVAR_NOT_FOUND = 203,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_BAD_PIPE = 230,
    ERROR_PIPE_BUSY = 231,
    ERROR_NO_DATA = 232,
    ERROR_PIPE_NOT_CONNECTED = 233,
    ERROR_MORE_DATA = 234,
    ERROR_INVALID_FSD_NAME = 252,
    ERROR_INVALID_EA_NAME = 254,
    ERROR_EA_LIST_INCONSISTENT = 255,
    ERROR_EAS_DIDNT_FIT = 275,
    ERROR_EAS_NOT_SUPPORTED = 282,
    ERROR_DUPLICATE_NAME = 285,
    ERROR_NOT_OWNER = 288,
    ERROR_TOO_MANY_OPENS = 291,
    ERROR_THREAD_NOT_TERMINATED = 294,
    ERROR_TOO_MANY_POSTS = 298,
    ERROR_ALREADY_POSTED = 299,
    ERROR_ALREADY_RESET = 300,
    ERROR_SEM_BUSY = 301,
    ERROR_INVALID_PROCID = 303,
    ERROR_NOT_DESCENDANT = 305,
    ERROR_INVALID_THREADID = 309,
    ERROR_QUE_PROC_NOT_OWNED = 330,
    ERROR_QUE_DUPLICATE = 332,
    ERROR_QUE_ELEMENT_NOT_EXIST = 333,
    ERROR_QUE_NO_MEMORY = 334,
    ERROR_QUE_INVALID_NAME = 335,
    ERROR_QUE_INVALID_PRIORITY = 336,
    ERROR_QUE_INVALID_HANDLE = 337,
    ERROR_QUE_EMPTY = 342,
    ERROR_QUE_NAME_NOT_EXIST = 343,
    ERROR_INVALID_ADDRESS = 487,
    ERROR_TS_SEMHANDLE = 601,
    ERROR_TS_NOTIMER = 602,
    ERROR_TS_HANDLE = 604,
    ERROR_TIMEOUT = 640,
};

// A value, or the failure that stands in its place.
template <typename T>
class [[nodiscard]] Result {
 public:
  // `failure` is never NO_ERROR.
  Result(Status failure) : status_(failure) {}

  // The constraint keeps copies and moves of a Result away from this constructor, which the
  // check does not see in a requires clause.
  template <typename U = T>
  requires(std::is_convertible_v<U&&, T> && !std::is_same_v<std::remove_cvref_t<U>, Status>)
      Result(U&& value)  // NOLINT(bugprone-forwarding-reference-overload)
      : value_(std::forward<U>(value)) {}

  bool ok() const { return value_.has_value(); }
  Status status() const { return status_; }

  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return *std::move(value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T value_or(T fallback) const& { return value_.value_or(std::move(fallback)); }

 private:
  std::optional<T> value_;
  Status status_ = NO_ERROR;
};

// Says that a failure is of no consequence here.
inline void Ignore(Status) {}
template <typename T>
void Ignore(const Result<T>&) {}

}  // namespace qm
