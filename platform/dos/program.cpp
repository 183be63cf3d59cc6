#include "platform/dos/program.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "platform/dos/console.h"
#include "platform/dos/kernel_calls.h"
#include "platform/host/fd.h"
#include "platform/os2/environment.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "platform/os2/sessions.h"

extern char** environ;

namespace qm::dos {
namespace {

constexpr uint16_t kPrefixTop = 0x02;
constexpr uint16_t kPrefixTerminate = 0x0A;  // the vectors of INT 22h, 23h and 24h
constexpr uint16_t kPrefixHandleCount = 0x32;
constexpr uint16_t kPrefixHandlePointer = 0x34;
constexpr uint16_t kPrefixPrevious = 0x38;
constexpr uint16_t kPrefixDosCall = 0x50;
constexpr uint16_t kPrefixParagraphs = 0x10;
// DOS keeps an environment below 32 KiB.
constexpr uint32_t kEnvironmentLimit = 0x8000;

constexpr uint8_t kAnswerFail = 3;
constexpr uint8_t kTerminationNormal = 0, kTerminationBreak = 1;

// The drive that shows the program's directory, when sessions made it, and how many of the
// process's sessions use it.
char program_drive = 0;
uint32_t program_drive_users = 0;

// An FCB's drive and blank-padded 8.3 name, filled from one word of a tail as DOS parses it.
void FillFcb(MutableBytes fcb, std::string_view word) {
  std::fill(fcb.begin(), fcb.end(), uint8_t{0});
  std::fill(fcb.begin() + 1, fcb.begin() + 12, uint8_t{' '});
  if (word.size() >= 2 && word[1] == ':') {
    const uint8_t letter = UpperCase437(static_cast<uint8_t>(word[0]));
    if (letter >= 'A' && letter <= 'Z') fcb[0] = static_cast<uint8_t>(letter - 'A' + 1);
    word.remove_prefix(2);
  }
  if (word.find_first_of("\\/") != std::string_view::npos) return;
  const size_t dot = word.find('.');
  const std::string_view base = word.substr(0, std::min<size_t>(dot, 8));
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : word.substr(dot + 1, 3);
  for (size_t i = 0; i < base.size(); ++i) {
    fcb[1 + i] = UpperCase437(static_cast<uint8_t>(base[i] == '*' ? '?' : base[i]));
  }
  for (size_t i = 0; i < extension.size(); ++i) {
    fcb[9 + i] = UpperCase437(static_cast<uint8_t>(extension[i] == '*' ? '?' : extension[i]));
  }
  // A "*" fills the rest of its part with "?".
  if (const size_t star = base.find('*'); star != std::string_view::npos) {
    std::fill(fcb.begin() + 1 + static_cast<std::ptrdiff_t>(star), fcb.begin() + 9, uint8_t{'?'});
  }
  if (const size_t star = extension.find('*'); star != std::string_view::npos) {
    std::fill(fcb.begin() + 9 + static_cast<std::ptrdiff_t>(star), fcb.begin() + 12, uint8_t{'?'});
  }
}

std::string UpperDos(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(UpperCase437(static_cast<uint8_t>(c)));
  return upper;
}

// The host file that a DOS program path names. DOS names programs with their extension; the
// machine's programs have none, so "EDIT.EXE" or "EDIT.COM" is also the file "EDIT".
Result<std::string> ProgramHostFile(std::string_view path) {
  Result<std::string> host = os2::HostPathOf(path);
  if (!host.ok()) return host.status();
  struct stat status {};
  if (::stat(host->c_str(), &status) != 0) {
    if (EndsWithIgnoreCase(path, ".EXE") || EndsWithIgnoreCase(path, ".COM")) {
      return ProgramHostFile(path.substr(0, path.size() - 4));
    }
    return ERROR_FILE_NOT_FOUND;
  }
  if (!S_ISREG(status.st_mode) || ::access(host->c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  return *host;
}

// The child's environment: this process's, with the DOS environment's variables over it, so
// that a program of the host finds its terminal and home as well as what DOS set.
std::string ChildEnvironment(const std::vector<std::string>& dos_variables) {
  std::vector<std::string> variables;
  for (char** variable = environ; variable && *variable; ++variable) {
    variables.emplace_back(*variable);
  }
  for (const std::string& dos_variable : dos_variables) {
    const size_t equals = dos_variable.find('=');
    if (equals == 0 || equals == std::string::npos) continue;
    const std::string prefix = dos_variable.substr(0, equals + 1);
    bool replaced = false;
    for (std::string& variable : variables) {
      if (variable.starts_with(prefix)) {
        variable = dos_variable;
        replaced = true;
      }
    }
    if (!replaced) variables.push_back(dos_variable);
  }
  std::string block;
  for (const std::string& variable : variables) {
    block += variable;
    block += '\0';
  }
  block += '\0';
  return block;
}

// Runs a program to its end. A child leads a process group of its own; on a terminal that
// group becomes the terminal's foreground while it runs, so that the child may read and write
// it (and Ctrl-C reaches it, not this process), and this process's group takes it back after.
Result<os2::ResultCodes> RunInForeground(std::string_view arguments, std::string_view environment,
                                         const std::string& program) {
  const pid_t own_group = ::tcgetpgrp(STDIN_FILENO);
  if (own_group < 0 || own_group != ::getpgrp()) {
    return os2::DosExecPgm(os2::kExecSync, arguments, environment, program);
  }
  Result<os2::ResultCodes> started =
      os2::DosExecPgm(os2::kExecAsyncResult, arguments, environment, program);
  if (!started.ok()) return started.status();
  const auto child = static_cast<pid_t>(started->termination);
  // The group does not take the terminal from a background process without SIGTTOU ignored.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTTOU, &ignore, &saved);
  ::tcsetpgrp(STDIN_FILENO, child);
  // A child that read the terminal before it had it stopped: it goes on now.
  ::kill(-child, SIGCONT);
  Result<os2::ChildEnd> ended =
      os2::DosWaitChild(os2::kWaitProcess, os2::kWaitForIt, static_cast<os2::PID>(child));
  ::tcsetpgrp(STDIN_FILENO, own_group);
  ::sigaction(SIGTTOU, &saved, nullptr);
  if (!ended.ok()) return ended.status();
  return ended->codes;
}

}  // namespace

void InstallKernelHandlers(Session& session) {
  session.InstallCode(kProgramEnd, [](Session&, Registers&) { std::exit(0); });
  session.SetVector(0x20, kProgramEnd);
  session.InstallCode(kCriticalDefault,
                      [](Session&, Registers& registers) { registers.set_al(kAnswerFail); });
  session.SetVector(0x24, kCriticalDefault);
}

std::string ProgramDosPath(char* mapped) {
  *mapped = 0;
  const std::string& host = os2::ProgramHostPath();
  std::error_code ignored;
  char best = 0;
  size_t best_length = 0;
  std::string relative;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string directory = os2::DriveHostDirectory(letter);
    if (directory.empty()) continue;
    std::string root = std::filesystem::weakly_canonical(directory, ignored).string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (host.size() > root.size() + 1 && host.starts_with(root) && host[root.size()] == '/' &&
        root.size() >= best_length) {
      best = letter;
      best_length = root.size();
      relative = host.substr(root.size() + 1);
    }
  }
  if (best != 0 && best == program_drive) {
    ++program_drive_users;
    *mapped = best;
  } else if (best == 0) {
    // The program lies on none of the machine's drives: its directory becomes one.
    uint32_t current = 0, map = 0;
    Ignore(os2::DosQueryCurrentDisk(&current, &map));
    char letter = 'B';
    if ((map & 2u) != 0) {
      for (letter = 'Z'; letter > 'C' && (map & (1u << (letter - 'A'))) != 0; --letter) {
      }
    }
    if (os2::MapDrive(letter, os2::ProgramHostDirectory()) != NO_ERROR) return {};
    program_drive = letter;
    program_drive_users = 1;
    *mapped = letter;
    best = letter;
    const size_t slash = host.rfind('/');
    relative = host.substr(slash + 1);
  }
  std::string path{best, ':', '\\'};
  for (const char c : relative) path += c == '/' ? '\\' : c;
  return UpperDos(path);
}

void ReleaseProgramDrive(char letter) {
  if (letter == 0 || letter != program_drive || program_drive_users == 0) return;
  if (--program_drive_users == 0) {
    os2::UnmapDrive(letter);
    program_drive = 0;
  }
}

std::vector<std::string> MachineEnvironment() {
  std::vector<std::string> variables;
  // "NAME=VALUE" of a SET line; a later line for a name replaces the earlier one.
  const auto set = [&](std::string_view assignment) {
    const size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) return;
    const std::string name = UpperDos(Trim(assignment.substr(0, equals)));
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) return;
    std::string variable = Concat(name, "=", Trim(assignment.substr(equals + 1)));
    for (std::string& earlier : variables) {
      if (earlier.starts_with(name + "=")) {
        earlier = std::move(variable);
        return;
      }
    }
    variables.push_back(std::move(variable));
  };
  if (Result<os2::ConfigSys> config = os2::ReadConfigSys(); config.ok()) {
    for (const os2::ConfigStatement& statement : config->statements) {
      if (statement.key == "SET") set(statement.value);
    }
  }
  // Then the DOS sessions' own, the SET lines of C:\AUTOEXEC.BAT.
  if (Result<std::string> host = os2::HostPathOf("C:\\AUTOEXEC.BAT"); host.ok()) {
    const std::string text = host::ReadFile(*host).value_or("");
    for (std::string_view line : Split(text, '\n')) {
      line = Trim(TrimRight(line, "\r"));
      if (line.size() > 4 && StartsWithIgnoreCase(line, "SET") &&
          (line[3] == ' ' || line[3] == '\t')) {
        set(line.substr(4));
      }
    }
  }
  return variables;
}

std::string ProcessCommandTail() {
  Result<std::string> raw = host::ReadFile("/proc/self/cmdline");
  if (!raw.ok()) return {};
  std::vector<std::string_view> words = Split(*raw, '\0');
  std::string tail;
  // The first word is the program, the last piece the empty one behind the final NUL.
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    tail += ' ';
    tail += words[i];
  }
  if (tail.size() > kTailLimit) tail.resize(kTailLimit);
  std::replace(tail.begin(), tail.end(), '\r', ' ');
  return tail;
}

std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : tail) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string ExecTailOf(const std::vector<std::string>& words) {
  // DosExecPgm splits at blanks, where double quotes group and \" inside them is a quote; a
  // word holds no blank, so only its quotes need care: each becomes "\"" (a quoted quote),
  // and everything else, backslashes included, stands outside quotes as it is.
  std::string tail;
  for (const std::string& word : words) {
    if (!tail.empty()) tail += ' ';
    for (const char c : word) {
      if (c == '"') {
        tail += "\"\\\"\"";
      } else {
        tail += c;
      }
    }
  }
  return tail;
}

Status Session::SetUpPrefix() {
  const uint16_t psp = program_segment_;
  std::optional<MutableBytes> prefix = memory_.At(FarPointer{0, psp}, 0x100);
  if (!prefix) return ERROR_INVALID_ADDRESS;
  std::fill(prefix->begin(), prefix->end(), uint8_t{0});
  const auto put = [&](uint16_t offset, Bytes bytes) { return memory_.Put({offset, psp}, bytes); };
  const uint8_t exit_call[] = {0xCD, 0x20};  // INT 20h, at the start of a program's block
  const uint8_t dos_call[] = {0xCD, 0x21, 0xCB};
  const Le16 top(static_cast<uint16_t>(psp + kPrefixParagraphs));
  const Le16 parent(psp);  // the first program is its own parent
  const Le16 handle_count(static_cast<uint16_t>(kHandleCount));
  const StoredFarPointer handle_table(FarPointer{kPrefixHandleTable, psp});
  const StoredFarPointer previous(kEndOfChain);
  std::array<uint8_t, kHandleCount> table;
  table.fill(0xFF);
  for (uint16_t handle = 0; handle < kHandleCount; ++handle) {
    if (handles_[handle] != os2::kNoHandle) table[handle] = static_cast<uint8_t>(handle);
  }
  bool written = put(0, exit_call) && put(kPrefixTop, BytesOf(top)) &&
                 put(kPrefixParent, BytesOf(parent)) && put(kPrefixHandleTable, table) &&
                 put(kPrefixHandleCount, BytesOf(handle_count)) &&
                 put(kPrefixHandlePointer, BytesOf(handle_table)) &&
                 put(kPrefixPrevious, BytesOf(previous)) && put(kPrefixDosCall, dos_call);
  for (uint8_t vector = 0x22; vector <= 0x24; ++vector) {
    const StoredFarPointer saved(Vector(vector));
    written = written &&
              put(static_cast<uint16_t>(kPrefixTerminate + (vector - 0x22) * 4), BytesOf(saved));
  }
  if (!written) return ERROR_INVALID_ADDRESS;
  transfer_area_ = {kPrefixTail, psp};

  environment_ = MachineEnvironment();
  program_path_ = ProgramDosPath(&program_drive_);
  if (Status status = WriteEnvironment()) return status;
  return SetCommandTail(ProcessCommandTail());
}

Status Session::SetCommandTail(std::string_view tail) {
  if (tail.size() > kTailLimit) return ERROR_BUFFER_OVERFLOW;
  if (tail.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos) {
    return ERROR_INVALID_PARAMETER;
  }
  std::array<uint8_t, 128> area{};
  area[0] = static_cast<uint8_t>(tail.size());
  std::copy(tail.begin(), tail.end(), area.begin() + 1);
  area[1 + tail.size()] = '\r';
  std::array<uint8_t, 36> fcbs{};
  const std::vector<std::string> words = SplitCommandTail(tail);
  FillFcb(MutableBytes(fcbs).first(16), words.empty() ? "" : words[0]);
  FillFcb(MutableBytes(fcbs).subspan(16), words.size() < 2 ? "" : words[1]);
  if (!memory_.Put({kPrefixTail, program_segment_}, area) ||
      !memory_.Put({kPrefixFirstFcb, program_segment_}, MutableBytes(fcbs).first(16)) ||
      !memory_.Put({kPrefixSecondFcb, program_segment_}, MutableBytes(fcbs).subspan(16, 20))) {
    return ERROR_INVALID_ADDRESS;
  }
  return NO_ERROR;
}

Status Session::SetEnvironment(const std::vector<std::string>& variables) {
  for (const std::string& variable : variables) {
    if (variable.find('\0') != std::string::npos || variable.empty()) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  const std::vector<std::string> before = std::move(environment_);
  environment_ = variables;
  const Status status = WriteEnvironment();
  if (status != NO_ERROR) environment_ = before;
  return status;
}

Status Session::SetProgramPath(std::string_view dos_path) {
  if (dos_path.empty() || dos_path.size() >= kPathLimit ||
      dos_path.find('\0') != std::string_view::npos) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::string before = std::move(program_path_);
  program_path_ = std::string(dos_path);
  const Status status = WriteEnvironment();
  if (status != NO_ERROR) program_path_ = before;
  return status;
}

Status Session::WriteEnvironment() {
  // The strings, an empty one, then a count of 1 and the program's path.
  std::string block;
  for (const std::string& variable : environment_) {
    block += variable;
    block += '\0';
  }
  if (block.empty()) block += '\0';  // an environment without strings still ends with one
  block += '\0';
  block += '\x01';
  block += '\0';
  block += program_path_;
  block += '\0';
  if (block.size() > kEnvironmentLimit) return ERROR_NOT_ENOUGH_MEMORY;
  const auto paragraphs = static_cast<uint16_t>((block.size() + 15) / 16);

  Le16 stored;
  if (!memory_.Read(FarPointer{kPrefixEnvironment, program_segment_}, &stored)) {
    return ERROR_INVALID_ADDRESS;
  }
  uint16_t segment = stored;
  ArenaHeader header;
  if (segment != 0 &&
      (!Arena(static_cast<uint16_t>(segment - 1), &header) || header.paragraphs < paragraphs)) {
    Ignore(FreeParagraphs(segment));
    segment = 0;
  }
  if (segment == 0) {
    uint16_t largest = 0;
    Result<uint16_t> allocated = AllocateParagraphs(paragraphs, program_segment_, &largest);
    if (!allocated.ok()) return allocated.status();
    segment = *allocated;
  }
  if (!memory_.Put(FarPointer{0, segment}, AsBytes(block)) ||
      !memory_.Write(FarPointer{kPrefixEnvironment, program_segment_}, Le16(segment))) {
    return ERROR_INVALID_ADDRESS;
  }
  return NO_ERROR;
}

void KernelCalls::SetTransferArea() { s_.transfer_area_ = {r_.dx, r_.ds}; }

void KernelCalls::GetTransferArea() {
  r_.es = s_.transfer_area_.segment;
  r_.bx = s_.transfer_area_.offset;
}

void KernelCalls::ProgramPrefix() { r_.bx = s_.program_segment_; }

void KernelCalls::Execute() {
  // Only load-and-run: a program of the machine cannot be loaded into DOS memory.
  if (r_.al() != 0x00) return r_.Fail(kDosInvalidFunction);
  const std::optional<std::string> path = PathAt({r_.dx, r_.ds});
  if (!path) return r_.Fail(kDosFileNotFound);
  // The parameter block: environment segment (0: the program's own), the command tail and two
  // FCBs, which a program of the machine has no use for.
  struct {
    Le16 environment;
    StoredFarPointer tail;
    StoredFarPointer first_fcb;
    StoredFarPointer second_fcb;
  } block;
  static_assert(sizeof(block) == 14);
  if (!s_.memory().Read(FarPointer{r_.bx, r_.es}, &block)) return r_.Fail(kDosInvalidBlock);
  std::optional<Bytes> tail_count = s_.memory().At(block.tail.value(), 1);
  if (!tail_count) return r_.Fail(kDosInvalidBlock);
  const uint8_t length = std::min<uint8_t>((*tail_count)[0], kTailLimit);
  std::optional<Bytes> tail_text = s_.memory().At(block.tail.value() + 1, length);
  if (!tail_text) return r_.Fail(kDosInvalidBlock);
  std::string_view tail = AsText(*tail_text);
  tail = tail.substr(0, tail.find('\r'));

  std::vector<std::string> variables = s_.environment_;
  if (block.environment != 0) {
    variables.clear();
    for (uint32_t offset = 0; offset < kEnvironmentLimit;) {
      std::optional<std::string_view> entry = s_.memory().String(
          FarPointer{static_cast<uint16_t>(offset), block.environment}, kEnvironmentLimit - offset);
      if (!entry) return r_.Fail(kDosInvalidEnvironment);
      if (entry->empty()) break;
      variables.emplace_back(*entry);
      offset += static_cast<uint32_t>(entry->size() + 1);
    }
  }

  Result<std::string> program = ProgramHostFile(*path);
  if (!program.ok()) return r_.Fail(DosErrorOf(program.status()));
  std::string arguments = *path;
  arguments += '\0';
  arguments += ExecTailOf(SplitCommandTail(tail));
  arguments += '\0';
  arguments += '\0';
  const std::string environment = ChildEnvironment(variables);

  s_.console().LeaveTerminal();
  Result<os2::ResultCodes> codes = RunInForeground(arguments, environment, *program);
  s_.console().TakeTerminal();
  if (!codes.ok()) {
    const Status status = codes.status();
    if (status == ERROR_BAD_FORMAT) return r_.Fail(kDosBadFormat);
    if (status == ERROR_ACCESS_DENIED) return r_.Fail(kDosAccessDenied);
    if (status == ERROR_FILE_NOT_FOUND) return r_.Fail(kDosFileNotFound);
    return r_.Fail(DosErrorOf(status));
  }
  // A child that Ctrl-C ended is reported so; one that another signal ended with its code.
  const bool broken = codes->termination != os2::kTerminationExit && codes->result == 128 + 2;
  s_.child_result_ = static_cast<uint16_t>((broken ? kTerminationBreak : kTerminationNormal) << 8 |
                                           (codes->result & 0xFF));
  r_.ax = 0;
  r_.Succeed();
}

void KernelCalls::Terminate() {
  // DOS closes what the program left open (a printer's job is then queued) and ends it.
  for (uint16_t handle = 0; handle < kHandleCount; ++handle) Ignore(s_.CloseFile(handle));
  std::exit(r_.al());
}

void KernelCalls::ChildResult() {
  // DOS gives it once.
  r_.ax = s_.child_result_;
  s_.child_result_ = 0;
  r_.Succeed();
}

}  // namespace qm::dos
