#include "tools/common/msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/pm/alarm.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/error_log.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

constexpr size_t kMessageSize = 1024;
constexpr size_t kEntrySize = 256;
// Where Msg logs an entry that did not load.
constexpr uint16_t kLoadFailureLine = 2544;

// Formats entry `id` into `buffer` (always NUL-terminated at its last byte); false when the entry
// does not load, which leaves the buffer empty and logs the failure.
// The entries are the program's own texts; their placeholders are the callers' contract.
bool FormatEntry(char (&buffer)[kMessageSize], uint32_t id, va_list arguments) {
  const std::optional<std::string_view> entry =
      id <= UINT16_MAX ? pm::LoadString(static_cast<uint16_t>(id)) : std::nullopt;
  if (!entry) {
    std::snprintf(buffer, kMessageSize, "Error loading resource string %u",
                  static_cast<unsigned>(id));
    erLog(Tool().program, kLoadFailureLine, 0, buffer);
    buffer[0] = '\0';
    return false;
  }
  char scratch[kEntrySize];
  const size_t length = std::min(entry->size(), kEntrySize - 1);
  std::memcpy(scratch, entry->data(), length);
  scratch[length] = '\0';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(buffer, kMessageSize, scratch, arguments);
#pragma GCC diagnostic pop
  buffer[kMessageSize - 1] = '\0';
  return true;
}

}  // namespace

const char* Msg(QWidget* owner, uint32_t id, ...) {
  static char buffer[kMessageSize];
  va_list arguments;
  va_start(arguments, id);
  (void)FormatEntry(buffer, id, arguments);
  va_end(arguments);
  if (owner != nullptr) {
    pm::WinAlarm(pm::Alarm::kWarning);
    (void)pm::WinMessageBox(owner, pm::FromPm(buffer), pm::FromPm(Tool().title), id,
                            pm::MbButtons::kOkHelp);
  }
  return buffer;
}

pm::MbAnswer Ask(QWidget* owner, pm::MbButtons buttons, uint32_t id, ...) {
  char buffer[kMessageSize];
  va_list arguments;
  va_start(arguments, id);
  (void)FormatEntry(buffer, id, arguments);
  va_end(arguments);
  return pm::WinMessageBox(owner, pm::FromPm(buffer), pm::FromPm(Tool().title), id, buttons,
                           pm::MbIcon::kQuestion);
}

}  // namespace qm::tools
