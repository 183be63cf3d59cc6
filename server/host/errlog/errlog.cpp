/*
 * Reports an error code on the console and in a log file, then hands the same code back so that a
 * caller can return it directly. FatalError goes through LogErc, which prints first and only then
 * calls AppendToLog, so the console has the report even when the log cannot be opened. The
 * server's removal is asked for last, after the attempt to log.
 */
#include "server/host/errlog/errlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/text.h"

#include "platform/os2/files.h"
#include "server/core/common/messages.h"
#include "server/core/daemon/daemon.h"
#include "server/core/gen/gen.h"

namespace qm::errlog {
namespace {

constexpr uint32_t kCannotWriteMessage = 48;
constexpr uint32_t kFatalShutdownMinutes = 3;
constexpr uint32_t kFromEnd = 2;

// The C library's words for a failure to open, as a console reader knows them.
const char* OpenFailureText(Status status) {
  switch (status) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return std::strerror(EACCES);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return std::strerror(ENOENT);
    case ERROR_TOO_MANY_OPEN_FILES:
      return std::strerror(EMFILE);
    default:
      return std::strerror(EIO);
  }
}

// Appends the dated entry; -1 when the file cannot be opened.
int AppendToLog(uint32_t code, const char* module, uint32_t line) {
  const os2::DateTime now = core::GetDateTime();
  // Formatted before the critical section is entered, so that only the seek and the write run
  // inside it.
  const std::string text =
      Concat(Format("------------------------ %u/%u/%u %u:%u:%u ---->>\n", unsigned{now.month},
                    unsigned{now.day}, unsigned{now.year}, unsigned{now.hours},
                    unsigned{now.minutes}, unsigned{now.seconds}),
             Format("Error in %s - Line# %u, error:%u (0x%08X)\n", module, line, code, code));
  Result<os2::Opened> opened =
      os2::DosOpen(kLogFile, os2::kOpenIfExists | os2::kCreateIfNew,
                   os2::kAccessWrite | os2::kShareDenyNone, os2::kAttrNormal);
  if (!opened.ok()) {
    // Goes straight to the console, since LogErc would lead back here.
    std::fprintf(stderr, "Open file error: %s\n", OpenFailureText(opened.status()));
    static_cast<void>(core::NLSPrintf("SRV", kCannotWriteMessage, "%s", {kLogFile}));
    return -1;
  }
  const os2::HFILE file = opened->handle;
  core::GenEnterCritical();
  uint32_t position = 0;
  uint32_t written = 0;
  // Each call has its own handle and file position. Were another thread to append between the seek
  // and the write, this entry would land on top of it.
  if (os2::DosSetFilePtr(file, 0, kFromEnd, &position) == NO_ERROR) {
    Ignore(os2::DosWrite(file, AsBytes(text), &written));
  }
  core::GenExitCritical();
  Ignore(os2::DosClose(file));
  return 0;
}

}  // namespace

uint32_t LogErc(uint32_t code, const char* module, uint32_t line) {
  // A null pointer must not reach the %s of the two formats.
  if (module == nullptr) module = "";
  std::printf("\nError %u (0x%08X), in %s, Line %d\n", code, code, module, static_cast<int>(line));
  std::fflush(stdout);
  static_cast<void>(AppendToLog(code, module, line));
  return code;
}

uint32_t FatalError(uint32_t code, const char* module, uint32_t line) {
  std::printf("!! FATAL ERROR !!\n");
  static_cast<void>(LogErc(code, module, line));
  core::RemoveServer(kFatalShutdownMinutes);
  return code;
}

}  // namespace qm::errlog
