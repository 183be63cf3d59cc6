/*
 * Appends one line per call to the tool's log file and moves the file to a single backup once it
 * has grown too large. erLog writes the entry to standard error before it touches the file, so the
 * entry appears there even when the log cannot be opened. A failure is reported there too, and the
 * caller gets no result.
 */
#include "tools/common/error_log.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/bytes.h"
#include "platform/os2/files.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

// Compared before the new line is written, and only a larger size counts: a file of exactly
// 100,000 bytes still takes one more line.
constexpr uint32_t kRotateAbove = 100'000;
constexpr size_t kLineBuffer = 256;

// The debugging output; what it says is for developers, and its failure is nobody's concern.
void Debug(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

// "C:\SRC\LOG.C" gives "LOG.C"; a name without a backslash stays whole.
std::string_view LastComponent(std::string_view source) {
  const size_t slash = source.rfind('\\');
  return slash == std::string_view::npos ? source : source.substr(slash + 1);
}

Result<os2::OwnedFile> OpenLog(const char* name, uint32_t flags) {
  Result<os2::Opened> opened =
      os2::DosOpen(name, flags, os2::kAccessWrite | os2::kShareDenyNone | os2::kNoInherit);
  if (!opened.ok()) return opened.status();
  return os2::OwnedFile(opened->handle);
}

}  // namespace

std::string FormatErrorLogLine(const std::tm& when, std::string_view source, uint16_t line,
                               uint16_t code, std::string_view text) {
  // The fields are cut by the format, as the NUL of a C string would cut them.
  const std::string source_field(LastComponent(source).substr(0, 16));
  // A string_view need not end in NUL, which %s relies on, so both fields are copied.
  const std::string text_field(text.substr(0, 99));
  char buffer[kLineBuffer];
  const int length = std::snprintf(
      buffer, sizeof buffer - 2, "%02u\\%02u\\%02u %02u:%02u:%02u %.16s %05u, %05u %.99s",
      static_cast<unsigned>(when.tm_mon + 1), static_cast<unsigned>(when.tm_mday),
      static_cast<unsigned>(when.tm_year), static_cast<unsigned>(when.tm_hour),
      static_cast<unsigned>(when.tm_min), static_cast<unsigned>(when.tm_sec), source_field.c_str(),
      static_cast<unsigned>(line), static_cast<unsigned>(code), text_field.c_str());
  // The widest line has 147 characters: it always fits with its line end.
  std::string formatted(buffer, static_cast<size_t>(std::max(length, 0)));
  formatted += "\r\n";
  return formatted;
}

void erLog(std::string_view source, uint16_t line, uint16_t code, std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string entry = FormatErrorLogLine(local, source, line, code, text);
  Debug(entry);

  const ToolIdentity& tool = Tool();
  Result<os2::OwnedFile> log = OpenLog(tool.log_file, os2::kOpenIfExists | os2::kCreateIfNew);
  if (!log.ok()) {
    Debug(tool.open_failure);
    return;
  }
  Result<os2::FileStatus3> status = os2::QueryFileStatus(log->get());
  if (status.ok() && status->size > kRotateAbove) {
    // The file must be closed before it can be moved. The old backup is deleted first because
    // DosMove does not replace an existing target.
    log->reset();
    (void)os2::DosDelete(tool.log_backup);
    (void)os2::DosMove(tool.log_file, tool.log_backup);
    // Replacing gives an empty log even if the move failed and the old file is still there.
    log = OpenLog(tool.log_file, os2::kReplaceIfExists | os2::kCreateIfNew);
    if (!log.ok()) {
      Debug("ERRORLOG file create failure.\r\n");
      return;
    }
  }
  uint32_t position = 0;
  uint32_t written = 0;
  // Method 2 seeks from the end of the file; without it the entry would overwrite the start. The
  // count is checked as well, since DosWrite can succeed with fewer bytes on a full disk.
  if (os2::DosSetFilePtr(log->get(), 0, 2, &position) != NO_ERROR ||
      os2::DosWrite(log->get(), AsBytes(entry), &written) != NO_ERROR || written != entry.size()) {
    Debug("ERRORLOG file write failure.\r\n");
  }
}

}  // namespace qm::tools
