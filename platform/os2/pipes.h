#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/status.h"
#include "platform/os2/handles.h"

// Named pipes "\PIPE\NAME" between the processes of one machine.
//
// A server process creates instances of a name with DosCreateNPipe and lets one client at a
// time connect to each; clients open the name (DosOpen, or OpenPipeClient) and reach a free
// instance, or get ERROR_PIPE_BUSY. Both ends are file handles: DosRead, DosWrite and DosClose
// work on them, as do the calls below. In a message pipe every write is one message, and a
// message read gives one whole message: one bigger than the buffer gives ERROR_MORE_DATA with
// the part that fits, and the rest comes with the next read.
//
// The instances of a name belong to one process at a time; another process that creates the
// name gets ERROR_PIPE_BUSY until that one has closed them (or ended). A message holds at
// most kMaxPipeMessage bytes.
//
// Every call is thread-safe. One thread may read while another writes; reads are served one
// after another, as are writes. Closing or disconnecting an end wakes the threads that wait
// on it.
namespace qm::os2 {

using HPIPE = HFILE;

// DosCreateNPipe's open mode.
enum PipeOpenMode : uint32_t {
  NP_ACCESS_INBOUND = 0x0000,  // the client writes, the server reads
  NP_ACCESS_OUTBOUND = 0x0001,
  NP_ACCESS_DUPLEX = 0x0002,
  NP_ACCESS_MASK = 0x0003,
  NP_NOINHERIT = 0x0080,
  NP_NOWRITEBEHIND = 0x4000,
};

// The pipe mode of DosCreateNPipe, also the handle state of DosQueryNPHState/DosSetNPHState.
enum PipeMode : uint32_t {
  NP_ICOUNT_MASK = 0x00FF,  // the most instances; 0xFF is no limit
  NP_UNLIMITED_INSTANCES = 0x00FF,
  NP_READMODE_BYTE = 0x0000,
  NP_READMODE_MESSAGE = 0x0100,
  NP_TYPE_BYTE = 0x0000,
  NP_TYPE_MESSAGE = 0x0400,
  NP_END_CLIENT = 0x0000,
  NP_END_SERVER = 0x4000,
  NP_WAIT = 0x0000,
  NP_NOWAIT = 0x8000,
};

// What DosPeekNPipe reports.
enum PipeState : uint32_t {
  NP_STATE_DISCONNECTED = 1,
  NP_STATE_LISTENING = 2,
  NP_STATE_CONNECTED = 3,
  NP_STATE_CLOSING = 4,
};

struct AvailData {
  uint32_t pipe_bytes = 0;     // all that waits to be read
  uint32_t message_bytes = 0;  // what is left of the first message
};

// DosQueryNPipeInfo level 1: this record, then the name and a NUL.
struct PipeInfoHeader {
  Le16 out_size;
  Le16 in_size;
  uint8_t max_instances;
  uint8_t current_instances;
  uint8_t name_length;
};
static_assert(sizeof(PipeInfoHeader) == 7);

constexpr uint32_t kMaxPipeMessage = 65535;
constexpr uint32_t NP_INDEFINITE_WAIT = 0xFFFFFFFF;

// Whether a path names a pipe: it begins with "\PIPE\" in any case.
bool IsPipeName(std::string_view path);

// Creates one instance, disconnected. `timeout_ms` is the pipe's default wait. The first
// instance fixes the type and instance limit of the name; ERROR_PIPE_BUSY when all allowed
// instances exist or another process serves the name, ERROR_INVALID_NAME for a name not under
// "\PIPE\".
Status DosCreateNPipe(std::string_view name, HPIPE* pipe, uint32_t open_mode, uint32_t pipe_mode,
                      uint32_t out_size, uint32_t in_size, uint32_t timeout_ms);
// Lets a client connect. Blocking: returns once one has. Non-blocking:
// ERROR_PIPE_NOT_CONNECTED until a client has opened the pipe. ERROR_BAD_PIPE while the
// previous client has not been disconnected.
Status DosConnectNPipe(HPIPE pipe);
// Drops the client, whose calls then fail with ERROR_BROKEN_PIPE, and unread data.
Status DosDisConnectNPipe(HPIPE pipe);
// Writes one message and reads the answer, in message read mode only (ERROR_BAD_FORMAT).
Status DosTransactNPipe(HPIPE pipe, Bytes request, MutableBytes reply, uint32_t* count);
// Opens the pipe, waiting up to `timeout_ms` for a free instance (then ERROR_PIPE_BUSY),
// transacts in message mode, and closes it. The answer too must come within the time
// (ERROR_SEM_TIMEOUT).
Status DosCallNPipe(std::string_view name, Bytes request, MutableBytes reply, uint32_t* count,
                    uint32_t timeout_ms);
// Waits until an instance is free to open, up to `timeout_ms` (NP_INDEFINITE_WAIT: no limit;
// then ERROR_SEM_TIMEOUT). With 0 it does not wait: ERROR_PIPE_BUSY when all instances are
// taken. ERROR_FILE_NOT_FOUND when nobody serves the name.
Status DosWaitNPipe(std::string_view name, uint32_t timeout_ms);
// Copies what waits to be read without taking it: in message read mode the first message (as
// much as fits), else the bytes in order. Never waits.
Status DosPeekNPipe(HPIPE pipe, MutableBytes buffer, uint32_t* count, AvailData* available,
                    uint32_t* state);
Status DosQueryNPHState(HPIPE pipe, uint32_t* state);
// Sets NP_NOWAIT and NP_READMODE_MESSAGE; message read mode needs a message pipe.
Status DosSetNPHState(HPIPE pipe, uint32_t state);
// Level 1 only; ERROR_BUFFER_OVERFLOW when the record and name do not fit.
Status DosQueryNPipeInfo(HPIPE pipe, uint32_t level, MutableBytes buffer);

// The client's open, which DosOpen does for a pipe name. `open_mode` is DosOpen's: its access
// bits must suit the pipe's direction (else ERROR_ACCESS_DENIED), and kNoInherit is kept. The
// end starts blocking, in byte read mode.
Result<HPIPE> OpenPipeClient(std::string_view name, uint32_t open_mode);

}  // namespace qm::os2
