#pragma once

#include <array>
#include <cstdint>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "formats/server_config.h"

// The running server's control pipe: local tools send one request and read one reply.
namespace qm {

constexpr const char* kControlPipeName = "\\PIPE\\QMSERVER.DPX";
constexpr uint32_t kControlPipeTimeoutMs = 5000;
constexpr uint32_t kControlPipeBufferSize = 512;  // the pipe's input and output buffers
constexpr uint32_t kControlReplyMax = 1024;       // one request or reply is at most this long

// The one-word reply of a command that failed or is unknown, and the shutdown time of a status
// while no shutdown is pending.
constexpr uint32_t kControlFailed = 0xFFFFFFFF;
constexpr uint32_t kControlNoShutdown = 0xFFFFFFFF;

enum ControlCommand : uint32_t {
  kControlStatus = 1,
  kControlSettings = 2,
  kControlShutDown = 4,
  kControlCancelShutdown = 5,
  kControlSetPriority = 6,
  kControlGetPriority = 7,
  kControlServerProcess = 8,
  kControlDirectoryChanged = 9,
  kControlHandleTableSize = 10,
  kControlDescribeHandle = 11,
};

// A request; command 11 carries the object type behind it (ControlHandleRequest).
struct ControlPipeRequest {
  Le32 command;
  Le32 argument;
};
static_assert(sizeof(ControlPipeRequest) == 8);

struct ControlHandleRequest {
  ControlPipeRequest request;
  Le32 object_type;
};
static_assert(sizeof(ControlHandleRequest) == 12);

// The reply to kControlStatus.
struct ServerStatus {
  Le32 logins;
  Le32 open_files;
  Le32 shutdown_seconds;  // 0xFFFFFFFF: no shutdown pending
};
static_assert(sizeof(ServerStatus) == 12);

// The reply of commands 4 to 10: a result, a level, a process id or a count.
struct ControlWordReply {
  Le32 value;
};
static_assert(sizeof(ControlWordReply) == 4);

// Request-thread priority levels of commands 6 and 7.
enum ControlPriorityLevel : uint32_t {
  kControlPriorityIdle = 0,
  kControlPriorityRegular = 1,
  kControlPriorityServer = 2,
  kControlPriorityTimeCritical = 3,
};

// The account-server list of the settings is the configuration's (AccountServerEntry).

constexpr size_t kAdapterCount = 6;

// The reply to kControlSettings. Each option word is nonzero when its option is on.
struct ServerSettings {
  Le32 max_logins;
  Le32 max_files;  // what the server reserves for itself is left out
  Le32 dir_handles;
  Le32 lock_wait_ms;
  Le32 remote_control;
  Le32 auditing;
  Le32 notification;
  Le32 print_server;
  Le32 remote_print_servers;
  Le32 login_security;
  Le32 resource_acls;
  Le32 file_acls;
  Le32 group_acls;
  std::array<AccountServerEntry, kAccountServerCount> account_servers;
  FixedText<16> server_name;  // NUL-terminated when shorter
  FixedText<260> control_dir;
  FixedText<16> version;                         // "1.00.41"
  std::array<Le32, kAdapterCount> name_numbers;  // the server name's number on each adapter
  Le32 snb_buffer_size;
  Le32 identification;  // nonzero: the server sends its name for login windows
  FixedText<16> version_again;
};
static_assert(sizeof(ServerSettings) == 520);

// What kControlDescribeHandle tells of the object behind a handle. The fields from 16 to 55
// belong to one type each; the text at 128 is a CONNECTION's login account name, a FILE's path
// or a RESOURCE's path field.
struct HandleDescription {
  Le32 type;
  Le32 reference_count;
  Le32 handle_count;
  Le32 owner_handle;
  // CONNECTION
  Le32 session_id;
  Le32 second_session_id;
  Le32 bytes;
  Le32 requests;
  Le32 session_value1;  // two values that the protocol module keeps for the session
  Le32 session_value2;
  Le32 minutes_left;
  Le32 privileges;  // 0 while nobody is logged in
  // RESOURCE
  Le32 resource_reserved1;
  Le32 resource_reserved2;
  std::array<uint8_t, 38> unused{};
  FixedText<17> name;          // at most 16 characters and a NUL
  FixedText<17> machine_name;  // CONNECTION: 16 characters, the last byte 0
  FixedText<128> text;         // at most 127 characters and a NUL
};
static_assert(sizeof(HandleDescription) == 256);

// The reply to kControlDescribeHandle; the description follows only on result 0.
struct ControlHandleReply {
  Le32 result;  // ERROR_INVALID_HANDLE: no handle of the type from the starting one upward
  Le32 handle;
  HandleDescription description;
};
static_assert(sizeof(ControlHandleReply) == 264);
constexpr size_t kControlHandleReplyHead = 8;  // result and handle alone

}  // namespace qm
