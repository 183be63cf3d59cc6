// The audit requests: a table of the event types, their audit bits and what each one writes.
#include <array>
#include <span>
#include <string>

#include "base/text.h"
#include "formats/server_config.h"
#include "server/core/admin/admin.h"
#include "server/core/common/messages.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"
#include "server/modules/audit/audit.h"
#include "server/modules/audit/audit_line.h"
#include "server/modules/audit/audit_log.h"

namespace qm::audit {
namespace {

using core::ModuleRequest;
using core::pKernInfo;

constexpr const char* kModule = "AUDIT";
constexpr uint32_t kUnknownType = 0x5000001;
constexpr uint32_t kUnknownTypeLine = 676;
constexpr uint32_t kLoginLine = 356;
constexpr uint32_t kLogoutLine = 418;
constexpr uint32_t kAccessLine = 454;
constexpr uint32_t kEntryLine = 484;
constexpr uint32_t kMessageLine = 520;

constexpr uint32_t kDiskSpaceMessage = 26;
constexpr uint32_t kProcessorLoadMessage = 27;
constexpr size_t kMessageSize = 256;

// Every record goes through here and takes its time at the moment of writing, so a handler only
// fills in fields. The status returned is that of the append.
Status Write(const AuditFields& fields) {
  return Log().Append(AuditLine(fields, core::GetDateTime()));
}

// What LogError returns becomes the handler's own status, so a failure is reported and returned in
// one expression.
Status Logged(Status status, uint32_t line) {
  return Status{core::LogError(status, kModule, line, core::kLogGoOn)};
}

// Only a cast. The pointer must be tested for null before the result is read.
const ModuleRequest* Request(const void* block) { return static_cast<const ModuleRequest*>(block); }

// A string_view must not be built from a null pointer, so an absent text becomes an empty one. The
// view owns nothing: the block's text has to stay in place until the record is written.
std::string_view TextOf(const char* text) {
  return text ? std::string_view(text) : std::string_view{};
}

// The user and machine of a connection handle that came with the block.
struct Names {
  std::string user;
  std::string machine;
};
// The block is tested before its handle is read, and the first failing step ends the work. After a
// failure `names` may be half filled, so callers return at once and write no record.
Status NamesOf(const void* block, uint32_t line, Names* names) {
  if (block == nullptr) return Logged(ERROR_INVALID_PARAMETER, line);
  const uint32_t connection = Request(block)->hConnection;
  if (Status status = core::AdminGetUserName(&names->user, connection)) return Logged(status, line);
  if (Status status = core::AdminGetMachineName(&names->machine, connection)) {
    return Logged(status, line);
  }
  return NO_ERROR;
}

// A numbered server message with its inserts; empty, after a log entry, when it cannot be had.
std::string Message(uint32_t number, std::string_view format, core::MessageInserts inserts) {
  std::array<char, kMessageSize> text{};
  const core::MessageError error = core::NLSGetMsg("SRV", number, text, format, inserts);
  // A message longer than the buffer still counts as good and is used as far as it fits. Any other
  // error is logged, and the empty text returned does not keep the caller from writing its record.
  if (error != core::MessageError::kNone && error != core::MessageError::kBufferTooSmall) {
    Ignore(Logged(static_cast<Status>(error), kMessageLine));
    return {};
  }
  // The array starts zeroed, so the text ends at the first NUL, wherever the message stopped.
  return std::string(UpToNul({text.data(), text.size()}));
}

Status ServerStart(const void*) {
  const core::AuditTexts texts = core::GetAuditTexts();
  const std::string text = Concat(" - ", texts.text1, " ", texts.text2, " ", texts.text3);
  return Write({.letter = '*', .text = text});
}

Status Login(const void* block) {
  Names names;
  if (Status status = NamesOf(block, kLoginLine, &names)) return status;
  const std::string privileges = PrivilegeLetters(Request(block)->privileges);
  return Write({.letter = 'I', .first = names.user, .second = names.machine, .text = privileges});
}

// Works from the connection body that the block points to, not from a handle as Login does. One
// test covers both a missing block and a missing body.
Status Logout(const void* block) {
  const void* body = block ? Request(block)->connection : nullptr;
  if (body == nullptr) return Logged(ERROR_INVALID_PARAMETER, kLogoutLine);
  const auto& connection = *static_cast<const core::ConnectionBody*>(body);
  const std::string user = core::ObjGetObjectNameFromAccessToken(body);
  // Bytes first, then requests: 5120 bytes in 12 requests are written as "5120 12".
  const std::string counts = Format("%u %u", connection.bytes.load(), connection.requests.load());
  return Write({.letter = 'O',
                .first = user,
                .second = connection.machineName.view(),
                .kind = LogoutKind(connection.logoutReason.load()),
                .text = counts});
}

Status Access(const void* block) {
  Names names;
  if (Status status = NamesOf(block, kAccessLine, &names)) return status;
  const ModuleRequest& request = *Request(block);
  std::string_view path = TextOf(request.text);
  // Only one leading dot goes: ".ABC" is written as "ABC", and "..ABC" as ".ABC". An absent text
  // is empty here and passes the test unharmed.
  if (path.starts_with('.')) path.remove_prefix(1);
  const std::string rights = RightsLetters(request.rights);
  // The letter of the record is chosen by the caller through the block's kind, while the record's
  // own kind field carries the rights.
  return Write({.letter = request.kind,
                .first = names.user,
                .second = names.machine,
                .kind = rights,
                .text = path});
}

Status PrintJob(const void* block) {
  // A job without bytes leaves no record, and neither does a missing block; both count as success,
  // where the other handlers that read the block report a missing one as an error. The null test
  // must stand first, as the second half reads the block.
  if (block == nullptr || Request(block)->byteCount == 0) return NO_ERROR;
  Names names;
  if (Status status = NamesOf(block, kEntryLine, &names)) return status;
  const ModuleRequest& request = *Request(block);
  const std::string bytes = Format("%u", request.byteCount);
  return Write({.letter = 'Q',
                .first = names.user,
                .second = names.machine,
                .kind = TextOf(request.text),
                .text = bytes});
}

Status ClientEntry(const void* block) {
  Names names;
  if (Status status = NamesOf(block, kEntryLine, &names)) return status;
  const ModuleRequest& request = *Request(block);
  return Write({.letter = 'U',
                .first = names.user,
                .second = names.machine,
                .kind = TextOf(request.text),
                .text = TextOf(request.secondText)});
}

// Each drive at or below the threshold is audited once, until it has more room again.
Status DiskSpace(const void*) {
  core::DriveSpace* drives = pKernInfo->pDriveInfo.load();
  // Without a drive table the count is forced to 0, so the span is empty and the loop does not
  // run.
  const uint32_t count = drives ? pKernInfo->dwNumDrives.load() : 0;
  const uint32_t threshold = pKernInfo->dwAuditDiskKB.load();
  Status result = NO_ERROR;
  for (core::DriveSpace& drive : std::span(drives, count)) {
    const uint32_t flags = drive.flags.load();
    // A drive passed over here is neither audited nor has its mark cleared, so it keeps the state
    // it had when it last reported.
    if ((flags & core::kDriveSkip) != 0 || (flags & core::kDriveReports) == 0) continue;
    const uint32_t free_kb = drive.freeKB.load();
    // With a threshold of 1000, a reading of 900 is audited, 800 and 1000 are then silent, 1001
    // clears the mark, and the next 1000 is audited again.
    if (free_kb > threshold) {
      drive.flags.fetch_and(~core::kDriveAudited);
      continue;
    }
    if ((flags & core::kDriveAudited) != 0) continue;
    const std::string drive_text(UpToNul({drive.text.data(), drive.text.size()}));
    const std::string text = Message(kDiskSpaceMessage, "%s%u", {drive_text, free_kb});
    if (Status status = Write({.letter = 'H', .text = text})) {
      // The mark stays clear after a failed write, so the next request tries this drive again. The
      // other drives are still handled, and the last failure is what the caller gets.
      result = status;
      continue;
    }
    // The flag word also holds the notify module's mark for the same drive, so a single bit is set
    // atomically and the word is never stored whole.
    drive.flags.fetch_or(core::kDriveAudited);
  }
  return result;
}

// A load at or above the threshold is audited once, until it has fallen below it.
Status ProcessorLoad(const void*) {
  const uint32_t load = pKernInfo->dwCpuBusyPercent.load();
  // With a threshold of 90, a load of 95 is audited, 92 and 90 are then silent, 89 clears the
  // alarm, and the next 90 is audited again. The notify module keeps an alarm bit and a threshold
  // of its own, so neither module silences the other.
  if (load < pKernInfo->dwAuditCpuPercent.load()) {
    pKernInfo->dwRunFlags.fetch_and(~uint32_t{core::run_flag::kAuditLoadAlarm});
    return NO_ERROR;
  }
  if ((pKernInfo->dwRunFlags.load() & core::run_flag::kAuditLoadAlarm) != 0) return NO_ERROR;
  const std::string text = Message(kProcessorLoadMessage, "%u", {load});
  // Returning before the alarm is set lets the next request try the record again.
  if (Status status = Write({.letter = 'B', .text = text})) return status;
  pKernInfo->dwRunFlags.fetch_or(core::run_flag::kAuditLoadAlarm);
  return NO_ERROR;
}

// A record that the caller made whole: the server's shutdown.
Status FreeRecord(const void* block) {
  if (block == nullptr) return Logged(ERROR_INVALID_PARAMETER, kEntryLine);
  const ModuleRequest& request = *Request(block);
  return Write({.letter = request.kind, .text = TextOf(request.text)});
}

struct AuditHandler {
  uint32_t type;
  uint32_t event;  // the audit bit that switches it on; 0 always on
  Status (*write)(const void* block);
};

// The first row with a matching type wins, so each type may stand here only once; the order is
// otherwise free. Access and shutdown records have event 0 and are written whatever the audit mask
// says.
constexpr AuditHandler kHandlers[] = {
    {core::kAuditServerStart, kEventServerStart, ServerStart},
    {core::kAuditLogin, kEventLogin, Login},
    {core::kAuditLogout, kEventLogout, Logout},
    {core::kAuditAccess, 0, Access},
    {core::kAuditPrintJob, kEventPrintStarted, PrintJob},
    {core::kAuditText, kEventUserEntries, ClientEntry},
    {core::kAuditDisk, kEventDiskSpace, DiskSpace},
    {core::kAuditCpu, kEventProcessorLoad, ProcessorLoad},
    {core::kAuditShutdown, 0, FreeRecord},
};

// The load alarm belongs to the module: one that is loaded again audits a high load anew.
[[gnu::destructor]] void ForgetTheLoadAlarm() {
  pKernInfo->dwRunFlags.fetch_and(~uint32_t{core::run_flag::kAuditLoadAlarm});
}

}  // namespace

// The block goes to the handler unchecked, null included, so a handler that reads it has to test
// it first.
uint32_t DoAuditRq(const void* block, uint32_t type) {
  for (const AuditHandler& handler : kHandlers) {
    if (handler.type != type) continue;
    // An event that is switched off counts as success. Its handler does not run at all, so the
    // marks of DiskSpace and ProcessorLoad stay as they were until the event is switched on again.
    if (handler.event != 0 && (pKernInfo->dwAuditMask.load() & handler.event) == 0) {
      return NO_ERROR;
    }
    return handler.write(block);
  }
  return core::LogError(kUnknownType, kModule, kUnknownTypeLine, core::kLogGoOn);
}

}  // namespace qm::audit
