/*
 * Parses the server's command line into one static table and carries the result into the kernel
 * block. The start runs the parse three times: to check for help and removal, to take the control
 * directory before the configuration is read, and to apply the rest afterwards, so that a switch
 * overrides the configuration. The table outlives the passes, since the protocol module and
 * SkipIdleGiven read it later. PrintSettings shows the kernel block's values, not the table's.
 */
#include "server/host/server/switches.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "base/text.h"
#include "server/core/common/messages.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/config_limits.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"

namespace qm::server {
namespace {

using core::Switch;
using core::SwitchType;

constexpr std::string_view kServer = "SRV";

// Positions in `table`: both lists must keep the same order, or a switch would be read from
// another one's entry.
enum Index : size_t {
  kDirectory,
  kDirHandles,
  kFiles,
  kHelp,
  kLogins,
  kPrinting,
  kRemove,
  kSkipIdle,
  kVerbose,
  kQuestion,
  kSwitchCount,
};

// Not const, because each parse records here what it found. `value` and `text` count only while
// `seen` is set.
std::array<Switch, kSwitchCount> table = {{
    {.name = "Control_Directory",
     .message = 17,
     .type = SwitchType::kText,
     .minimum = 1,
     .maximum = core::kCtrlDirMax},
    {.name = "/DIR_HANDLES",
     .message = 19,
     .min_length = 2,
     .type = SwitchType::kUnsigned,
     .minimum = 1,
     .maximum = 1024},
    {.name = "/FILES",
     .message = 20,
     .min_length = 2,
     .type = SwitchType::kUnsigned,
     .minimum = 50,
     .maximum = 15000},
    {.name = "/HELP", .message = 18, .min_length = 2, .type = SwitchType::kFlag},
    {.name = "/LOGINS",
     .message = 22,
     .min_length = 2,
     .type = SwitchType::kUnsigned,
     .minimum = 2,
     .maximum = 500},
    {.name = "/PRINTING", .message = 80, .min_length = 2, .type = SwitchType::kYesNo, .value = 1},
    {.name = "/REMOVE", .message = 56, .min_length = 2, .type = SwitchType::kFlag},
    {.name = "/SKIP_IDLE", .message = 79, .min_length = 2, .type = SwitchType::kFlag},
    {.name = "/VERBOSE", .message = 25, .min_length = 2, .type = SwitchType::kFlag},
    {.name = "/?", .message = 18, .min_length = 2, .type = SwitchType::kFlag},
}};

// Given to the parser beside the server's own table; nothing is read back from them here.
const std::array<Switch, 2> passed_over = {{
    {.name = "/ADAPTERS", .message = 25, .min_length = 2, .type = SwitchType::kText},
    {.name = "/BUFFER_SIZE", .message = 25, .min_length = 2, .type = SwitchType::kUnsigned},
}};

// Only switches that were given replace a value, so the others keep what the configuration set.
// The limits come last and bind both sources: 4 search handles become 10, whether they came from
// the switch or the configuration.
void ApplySwitches() {
  core::KernelInfo& k = *core::pKernInfo;
  if (table[kLogins].seen) k.dwMaxLogins = table[kLogins].value;
  if (table[kDirHandles].seen) k.dwDirHandles = table[kDirHandles].value;
  if (table[kFiles].seen) k.dwMaxFiles = table[kFiles].value;
  if (table[kPrinting].seen) {
    if (table[kPrinting].value) {
      // Changes the one bit in a single atomic step and leaves the other options as they are.
      k.dwOptions.fetch_or(core::option::kPrintServer);
    } else {
      k.dwOptions.fetch_and(~uint32_t{core::option::kPrintServer});
    }
  }
  // Fewer search handles than this make every directory listing of a busy server start over.
  if (k.dwDirHandles < 10) k.dwDirHandles = 10;
  // The limiter works on plain words, so the two fields are copied out and stored back afterwards.
  uint32_t files = k.dwMaxFiles;
  uint32_t logins = k.dwMaxLogins;
  core::LimitHandleWords(&files, &logins, true);
  k.dwMaxFiles = files;
  k.dwMaxLogins = logins;
}

}  // namespace

Status ParseServerSwitches(std::span<const char* const> arguments, uint32_t pass) {
  // The same line is parsed once per pass, and a mark left from the pass before must not count
  // again.
  for (Switch& record : table) record.seen = false;
  if (core::UtlParseCmdLine(arguments, table, passed_over) != 0) return kSwitchFailure;

  // "SERVER ?" and "SERVER help" ask for the help too.
  Switch& directory = table[kDirectory];
  // The directory is the one entry without a slash, so a bare word lands there and has to be
  // turned into the help switch.
  if (directory.seen && directory.text == "?") {
    directory.seen = false;
    table[kQuestion].seen = true;
  } else if (directory.seen && EqualsIgnoreCase(directory.text, "HELP")) {
    directory.seen = false;
    table[kHelp].seen = true;
  }
  if (table[kHelp].seen || table[kQuestion].seen) {
    static_cast<void>(core::NLSPrintf(kServer, 15));
    core::UtlDisplaySwitchHelp(kServer, table, 24, 24);
    return kServerHelp;
  }
  // Tested after the help, which therefore wins when both are given, and before the pass, so that
  // every pass reports it.
  if (table[kRemove].seen) return kServerRemoved;
  if (pass == kPassCheck) return NO_ERROR;

  std::string name;
  // Looked up in the directory pass too, although the name is stored only in the last one: a
  // missing name thus stops the start before the configuration is read.
  if (core::GetDefaultServerName(&name) != NO_ERROR) {
    static_cast<void>(core::NLSPrintf(kServer, 60));
    return kSwitchFailure;
  }
  core::KernelInfo& k = *core::pKernInfo;
  // When no directory was given the field stays as it is, and the start fills in the located one
  // if it is empty.
  if (directory.seen) {
    k.szCtrlDir.AssignTerminated(DirectoryWithoutEnd(directory.text));
  }
  if (pass == kPassDirectory) return NO_ERROR;

  k.szServerName.AssignTerminated(ToUpper(name));
  // Has to precede PrintSettings, which would otherwise show the values before switches and
  // limits.
  ApplySwitches();
  if (table[kVerbose].seen) PrintSettings();
  return NO_ERROR;
}

std::string_view DirectoryWithoutEnd(std::string_view directory) {
  // "C:\" stays whole because a colon precedes its backslash, and a lone "\" because of its
  // length. Only one backslash is taken off, and the result points into the caller's text.
  if (directory.size() > 1 && directory.back() == '\\' && directory[directory.size() - 2] != ':') {
    directory.remove_suffix(1);
  }
  return directory;
}

std::span<const Switch> ServerSwitchTable() { return table; }
std::span<const Switch> PassedOverSwitches() { return passed_over; }
bool SkipIdleGiven() { return table[kSkipIdle].seen; }

namespace {

constexpr size_t kLeftColumn = 45;
constexpr size_t kRightMost = 41;

std::string Message(uint32_t number, std::string_view format = {},
                    core::MessageInserts inserts = {}) {
  std::array<char, 2048> buffer{};
  // An error alone does not discard the message: whatever text reached the buffer is still used.
  if (core::NLSGetMsg(kServer, number, buffer, format, inserts) != core::MessageError::kNone &&
      buffer[0] == '\0') {
    return {};
  }
  return std::string(UpToNul({buffer.data(), buffer.size()}));
}

std::string Word(bool on) {
  // Message 64 is the word for on and 63 the one for off; their line ends are cut so that the word
  // fits inside a line.
  std::string word = Message(on ? 64 : 63);
  while (!word.empty() && word.back() == '\n') word.pop_back();
  return word;
}

struct Half {
  uint32_t number;
  std::string_view format;
  core::MessageInsert insert;
};

// One line of the table: false when the left half has no line end, which ends the table.
bool PrintLine(const Half& left, const Half& right) {
  std::string line = Message(left.number, left.format, {left.insert});
  const size_t end = line.rfind('\n');
  // The last line end marks where the right half is joined on. Without one the left text is
  // printed alone.
  if (end == std::string::npos) {
    std::fputs(line.c_str(), stdout);
    return false;
  }
  line.resize(end);
  // Pads but never cuts: a left half of 30 characters gets 15 blanks, while one of 50 pushes the
  // right half along.
  if (line.size() < kLeftColumn) line.resize(kLeftColumn, ' ');
  std::string second = Message(right.number, right.format, {right.insert});
  while (!second.empty() && second.back() == '\n') second.pop_back();
  if (second.size() > kRightMost) second.resize(kRightMost);
  line += second;
  line += '\n';
  std::fputs(line.c_str(), stdout);
  return true;
}

}  // namespace

void PrintSettings() {
  const core::KernelInfo& k = *core::pKernInfo;
  // Read once, so that all the words below describe the same moment.
  const uint32_t options = k.dwOptions;
  const auto on = [&](uint32_t bit) { return Word((options & bit) != 0); };
  const std::string name = k.szServerName.str();
  const uint32_t lock_wait = k.dwLockWaitMs;
  const std::string off = Word(false);
  const std::string words[] = {
      on(core::option::kRemoteControl), on(core::option::kAuditing),
      on(core::option::kNotification),  on(core::option::kPrintServer),
      on(core::option::kRemotePrint),   on(core::option::kLoginSecurity),
      on(core::option::kResourceAcls),  on(core::option::kFileAcls),
      on(core::option::kGroupAcls),
  };
  // A wait of zero is shown as the word for off, with a message of its own, instead of a number.
  const Half lock = lock_wait ? Half{10, "%u", lock_wait} : Half{11, "%s", off};
  const std::pair<Half, Half> lines[] = {
      {{5, "%s", name}, {7, "%u", k.dwMaxLogins.load()}},
      {{6, "%u", k.dwMaxFiles.load()}, {9, "%u", k.dwDirHandles.load()}},
      {lock, {67, "%s", words[0]}},
      {{66, "%s", words[1]}, {65, "%s", words[2]}},
      {{68, "%s", words[3]}, {74, "%s", words[4]}},
      {{70, "%s", words[5]}, {71, "%s", words[6]}},
      {{72, "%s", words[7]}, {73, "%s", words[8]}},
  };
  for (const auto& [left, right] : lines) {
    if (!PrintLine(left, right)) break;
  }
  std::fflush(stdout);
  static_cast<void>(core::NLSPrintf(kServer, 12, "%s", {k.szCtrlDir.str()}));
  static_cast<void>(core::DoRmtSvrRequest(nullptr, core::kRmtSvrListServers));
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

}  // namespace qm::server
