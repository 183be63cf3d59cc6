#pragma once

#include <cstdint>

#include "base/endian.h"

// The running server's control pipe: local tools send one request and read one reply.
namespace qm {

constexpr const char* kControlPipeName = "\\PIPE\\QMSERVER.DPX";
constexpr uint32_t kControlPipeTimeoutMs = 5000;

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

}  // namespace qm
