// A protocol module for tests of the server program: it starts as the real one does (its own
// switches from the server's command line, its help, its registration as "SNB_MOD" and its
// MODULE object), and in place of network sessions it serves a pipe through which a test
// process has the server carry out request blocks. It is loaded from a directory of its own, so
// that it never stands in for the real module of an installed tree.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/export.h"
#include "platform/os2/files.h"
#include "platform/os2/modules.h"
#include "platform/os2/pipes.h"
#include "server/core/admin/admin.h"
#include "server/core/common/messages.h"
#include "server/core/common/switches.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/config_limits.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/kernel/request_block.h"
#include "server/core/registry/registry.h"
#include "tests/server/host/server/drive_wire.h"

namespace {

using namespace qm;
using namespace qm::core;

// Its low byte is 0xFE, the exit code that the server tests expect after help.
constexpr uint32_t kHelpShown = 0xFFFE;
constexpr uint32_t kFailure = 0xFFFFFFFF;

// Start picks entries by position: 1 is /BUFFER_SIZE, 2 is /HELP and 4 is /?. A new or moved entry
// means changing those indexes. The table is not const because parsing records in it what was
// seen.
std::vector<Switch> own_switches = {
    {.name = "/ADAPTERS", .message = 25, .min_length = 2, .type = SwitchType::kText, .maximum = 11},
    {.name = "/BUFFER_SIZE",
     .message = 28,
     .min_length = 2,
     .type = SwitchType::kUnsigned,
     .minimum = kMinSessionBuffer,
     .maximum = kMaxSessionBuffer},
    {.name = "/HELP", .message = 29, .min_length = 2, .type = SwitchType::kFlag},
    {.name = "/VERBOSE", .message = 32, .min_length = 2, .type = SwitchType::kFlag},
    {.name = "/?", .message = 29, .min_length = 2, .type = SwitchType::kFlag},
};

// Atomic because Start, the pipe's thread and the server's calls into the module share them. The
// two handles are set by Start before that thread exists.
std::atomic<uint32_t> module_id{0};
std::atomic<uint32_t> module_object{0};
std::atomic<uint32_t> completions{0};
std::atomic<bool> stopping{false};

// Brings the module up in steps that build on each other: switches, configuration, registration,
// module object. The first failure returns its code and skips the rest, so the kernel record says
// that the module has started only when all of them worked.
uint32_t Start(SnbStartRecord& start) {
  static_cast<void>(NLSPrintf("SNB", 1, "%u%.2u%.2u%c", {1, 0, 41, ' '}));
  // The table outlives a start, so marks from an earlier one must not count again.
  for (Switch& record : own_switches) record.seen = false;
  // One command line carries the switches of both programs, so the parser gets the server's table
  // as well as the module's. A null pointer becomes an empty table.
  const auto* server = static_cast<const std::span<const Switch>*>(start.switches);
  const std::span<const char* const> arguments(start.argv, static_cast<size_t>(start.argc));
  if (UtlParseCmdLine(arguments, own_switches, server ? *server : std::span<const Switch>{}) != 0) {
    return kFailure;
  }
  if (own_switches[2].seen || own_switches[4].seen) {
    static_cast<void>(NLSPrintf("SNB", 24));
    UtlDisplaySwitchHelp("SNB", own_switches, 24, 20);
    return kHelpShown;
  }

  ServerConfigRecord config{};
  if (Status status = ReadServerConfig(&config, pKernInfo->szCtrlDir.view())) return status;
  // Limits the configured words before use: a buffer of 100 bytes becomes 2048.
  LimitNetworkWords(config, false);
  uint32_t buffer = config.network_buffer_size;
  // The switch wins over the configuration. Its value is not limited again here; the range stands
  // in the table above.
  if (own_switches[1].seen) buffer = own_switches[1].value;

  std::string name(kSnbModuleName);
  uint32_t id = 0;
  if (Status status = Register(name, 0, &id)) return status;
  module_id = id;

  // The module object is made by an ordinary request block, which needs the id from Register. The
  // outcome is read from dwResult, not from what Dispatch returns.
  SXB sxb{};
  sxb.dwClass = kSxbAdmin;
  sxb.dwFunction = 1;
  sxb.dwModuleID = id;
  sxb.admin.name = name.c_str();
  static_cast<void>(Dispatch(&sxb));
  if (sxb.dwResult != NO_ERROR) return sxb.dwResult;
  module_object = sxb.hModuleObj;

  pKernInfo->dwSnbBufferSize = buffer;
  pKernInfo->bSnbStarted = 1;
  return NO_ERROR;
}

// Carries out one request of the pipe.
void CarryPiped(const test::DriveRequest& request, test::DriveReply& reply) {
  // One buffer carries data both ways: filled from the request, used by the server, then copied
  // whole into the reply. A request that writes nothing therefore gets its own data back.
  static thread_local std::vector<uint8_t> data(test::kDriveDataSize);
  std::memcpy(data.data(), request.data.data(), data.size());
  const std::string name(request.name.view());
  const std::string password(request.password.view());
  const std::string password2(request.password2.view());
  std::string path(request.path.view());
  // Must come before any pointer into the string is taken, since growing may move it. A path of 14
  // characters becomes 274 bytes, the added ones all zero.
  path.resize(path.size() + 260, '\0');  // room for a rewritten path
  const std::string text(request.text.view());
  alignas(16) static thread_local uint8_t scratch[kScratchSize];

  SXB sxb{};
  sxb.dwClass = request.dwClass;
  sxb.dwFunction = request.dwFunction;
  sxb.dwFlags = request.dwFlags | sxb_flag::kRequest;
  sxb.dwModuleID = module_id;
  sxb.hModuleObj = module_object;
  sxb.hConnection = request.hConnection;
  sxb.pScratch = scratch;
  sxb.cbScratch = kScratchSize;
  // The file, resource and admin parts are filled whatever the class is, so one wire layout does
  // for all requests. The pointers lead to this function's own strings and buffers and must not be
  // used after it returns.
  sxb.file.hFile = request.hFile;
  sxb.file.openMode = request.openMode;
  sxb.file.openFlags = request.openFlags;
  sxb.file.sharing = request.sharing;
  sxb.file.attributes = request.attributes;
  sxb.file.position = request.position;
  sxb.file.length = request.length;
  sxb.file.path = path.c_str();
  sxb.file.targetPath = text.c_str();
  sxb.file.data = data.data();
  sxb.file.ioBuffer = data.data();
  sxb.file.searchCount = request.index;
  sxb.file.nameLength = 255;
  sxb.resource.networkPath = path.data();
  sxb.resource.reply = data.data();
  sxb.admin.index = request.index;
  sxb.admin.stateMask = request.index;
  sxb.admin.stateBits = request.stateBits;
  sxb.admin.minutes = request.minutes;
  sxb.admin.firstSessionId = request.firstSessionId;
  sxb.admin.secondSessionId = request.secondSessionId;
  // An empty name is passed as null, whereas the other texts are passed as empty strings.
  sxb.admin.name = name.empty() ? nullptr : name.c_str();
  sxb.admin.password = password.c_str();
  sxb.admin.newPassword = password2.c_str();
  sxb.admin.message = text.c_str();
  sxb.admin.program = text.c_str();
  sxb.admin.reply = data.data();
  static_cast<void>(Dispatch(&sxb));

  reply.result = sxb.dwResult;
  reply.hConnection = sxb.hConnection;
  reply.hFile = sxb.file.hFile;
  reply.done = sxb.file.done;
  // Reverses the filling above, where the one wire index went into both the search count and the
  // admin index.
  reply.index = request.dwClass == kSxbAdmin ? sxb.admin.index : sxb.file.searchCount;
  reply.state = sxb.admin.state;
  reply.position = sxb.file.position;
  // Read after Dispatch, so that a block handed back during the call is already counted.
  reply.completions = completions.load();
  // Copies up to the first zero, which drops the padding added above.
  reply.path.AssignTerminated(path.c_str());
  std::memcpy(reply.data.data(), data.data(), data.size());
}

// Serves one client at a time on a single pipe instance: connect, read one request, answer,
// disconnect. Requests therefore never overlap in CarryPiped. `stopping` is looked at between
// clients.
void ServePipe() {
  os2::HPIPE pipe = 0;
  if (os2::DosCreateNPipe(test::kDrivePipeName, &pipe, os2::NP_ACCESS_DUPLEX | os2::NP_NOINHERIT,
                          os2::NP_TYPE_MESSAGE | os2::NP_READMODE_MESSAGE | 1, 8192, 8192,
                          5000) != NO_ERROR) {
    std::fprintf(stderr, "the test protocol module cannot serve its pipe\n");
    return;
  }
  auto request = std::make_unique<test::DriveRequest>();
  auto reply = std::make_unique<test::DriveReply>();
  while (!stopping) {
    if (os2::DosConnectNPipe(pipe) != NO_ERROR) continue;
    uint32_t count = 0;
    *request = {};
    // A message of any other size is dropped without an answer, and the client is disconnected.
    if (os2::DosRead(pipe, MutableBytesOf(*request), &count) == NO_ERROR &&
        count == sizeof *request) {
      *reply = {};
      CarryPiped(*request, *reply);
      uint32_t written = 0;
      Ignore(os2::DosWrite(pipe, BytesOf(*reply), &written));
    }
    // The instance must be disconnected before it can take the next client.
    Ignore(os2::DosDisConnectNPipe(pipe));
  }
  Ignore(os2::DosClose(pipe));
}

uint32_t DoSNBRq(void* block, void* parameter, uint32_t type) {
  switch (type) {
    case kSnbStart: {
      auto& start = *static_cast<SnbStartRecord*>(parameter);
      start.result = Start(start);
      // The thread starts only after a successful Start, because each piped request uses the
      // module id and object set there. It is detached, so nobody joins it.
      if (start.result == NO_ERROR) std::thread(ServePipe).detach();
      return start.result;
    }
    case kSnbService: {
      // The block may arrive in either argument; the first one is used unless it is null.
      const SXB& sxb = *static_cast<const SXB*>(block ? block : parameter);
      if (sxb.dwFunction == kServiceGoingDown) stopping = true;
      return NO_ERROR;
    }
    case kSnbUserInfo: {
      // There are no network sessions to look up, so each query gets the same fixed answer.
      auto& query = *static_cast<SnbSessionQuery*>(parameter);
      query.state = 1;
      query.lastCommand = 0;
      return NO_ERROR;
    }
    default:
      return NO_ERROR;
  }
}

// Counts the block and leaves it alone; CarryPiped reports the total to the test.
uint32_t ProcessSXBResp(SXB* /*sxb*/) {
  completions.fetch_add(1);
  return NO_ERROR;
}

// The casts drop the signatures, so the compiler cannot check these functions against the way the
// server calls them.
const os2::OrdinalEntry kEntries[] = {
    {2, "DoSNBRq", reinterpret_cast<void*>(&DoSNBRq)},
    {3, "ProcessSXBResp", reinterpret_cast<void*>(&ProcessSXBResp)},
};

}  // namespace

QM_EXPORT const qm::os2::OrdinalTable QmOrdinals = {std::size(kEntries), kEntries};
