#include <array>
#include <string>

#include "base/text.h"
#include "platform/os2/sessions.h"
#include "server/core/common/messages.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"

namespace qm::core {
namespace {

constexpr std::string_view kModule = "GENOS";
constexpr std::string_view kCommandProcessor = "CMD.EXE";
constexpr uint32_t kSessionTitleMessage = 54;
constexpr size_t kTitleMax = 64;

// Session types of the session manager.
constexpr uint32_t kFullScreenSession = 1;
constexpr uint32_t kWindowedSession = 2;
constexpr uint32_t kShutdownSession = 3;

// The types that StartSession's callers give.
constexpr uint32_t kAskFullScreen = 3;
constexpr uint32_t kAskShutdown = 4;

constexpr uint32_t kExecuteInBackground = 1;

std::string SessionTitleFor(std::string_view title) {
  std::array<char, kTitleMax> text{};
  if (NLSGetMsg("SRV", kSessionTitleMessage, text, "%s", {title}) != MessageError::kNone) {
    return std::string(title.substr(0, kTitleMax - 1));
  }
  return std::string(text.data());
}

}  // namespace

Status StartSession(SXB& sxb, std::string_view program, std::string_view title, uint32_t type) {
  os2::StartData data;
  data.related = false;
  data.background = true;
  data.title = SessionTitleFor(title);
  data.program = std::string(kCommandProcessor);
  data.inputs = Concat("/c", program);
  data.session_type = type == kAskFullScreen ? kFullScreenSession
                      : type == kAskShutdown ? kShutdownSession
                                             : kWindowedSession;
  Result<os2::StartedSession> started = os2::DosStartSession(data);
  if (started.ok()) return NO_ERROR;
  LogError(started.status(), kModule, __LINE__);
  return MapError(sxb, started.status());
}

Status ExecuteProgram(SXB& sxb, std::string_view program, uint32_t mode) {
  // The control program's argument form: the program's name, the tail, each ended by a NUL.
  std::string arguments = Concat(kCommandProcessor, std::string_view("\0", 1), "/c", program);
  arguments.append(2, '\0');
  const uint32_t flags = mode == kExecuteInBackground ? os2::kExecBackground : os2::kExecAsync;
  Result<os2::ResultCodes> ran = os2::DosExecPgm(flags, arguments, {}, kCommandProcessor);
  if (ran.ok()) return NO_ERROR;
  LogError(ran.status(), kModule, __LINE__);
  return MapError(sxb, ran.status());
}

Status GenShutDown() {
  SXB sxb{};
  return StartSession(sxb, "NSDOWN", "NSDOWN", kAskShutdown);
}

}  // namespace qm::core
