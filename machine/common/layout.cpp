/*
 * Finds the program's own directories, tells whether a machine's kernel process is running, clears
 * leftover mounts and checks CONFIG.SYS. Nothing is cached between calls: the answers come afresh
 * from /proc, the lock file or the text passed in. Unmounting reads the mount table, picks the
 * points below the machine's drives/ and runs outside unmount tools on them one by one. The
 * configuration check parses the text once, then sorts its statements into drives, printers and
 * environment, collecting errors and warnings as it goes instead of stopping at the first.
 */
#include "machine/common/layout.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "base/text.h"
#include "platform/host/fd.h"

extern char** environ;

namespace qm::machine {

std::string ProgramDirectory() {
  char path[PATH_MAX];
  // readlink() writes no terminating zero, so the text is bounded by the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string_view program(path, static_cast<size_t>(length));
  return std::string(program.substr(0, program.rfind('/')));
}

std::string LibraryDirectory() {
  const std::string bin = ProgramDirectory();
  // Replaces the last path component: /opt/q/bin gives /opt/q/lib.
  return Concat(bin.substr(0, bin.rfind('/')), "/lib");
}

int ExitCode(Status status) {
  if (status == NO_ERROR) return 0;
  const int code = static_cast<int>(status & 0xFF);
  // A status such as 0x100 has a low byte of 0, which a shell would read as success, so it becomes
  // 1.
  return code == 0 ? 1 : code;
}

pid_t RunningKernel(const std::string& machine_directory) {
  const host::Fd lock(
      ::open(Concat(machine_directory, "/", kLockName).c_str(), O_RDONLY | O_CLOEXEC));
  if (!lock) return 0;
  // The lock itself is the sign of life, not the file, which may outlast its process. A shared,
  // non-blocking request fails at once against an exclusive holder, while several callers probing
  // together do not mistake each other for one.
  if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) return 0;  // nobody holds it
  char text[32] = {};
  const ssize_t length = ::pread(lock.get(), text, sizeof text - 1, 0);
  const std::optional<uint32_t> pid =
      ParseUnsigned(Trim(std::string_view(text, length > 0 ? static_cast<size_t>(length) : 0)));
  // -1 means that the lock is held but the file gives no readable number. Test for it before
  // passing the result to kill(), where -1 addresses every process the caller may signal.
  return pid ? static_cast<pid_t>(*pid) : -1;
}

namespace {

// A mount point as /proc/self/mountinfo writes it: blanks and backslashes as octal escapes.
std::string Unescape(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape is a backslash and three octal digits: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a
    // blank.
    if (text[i] == '\\' && i + 3 < text.size() && IsDigit(text[i + 1])) {
      plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                 (text[i + 3] - '0'));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

bool RunQuietly(std::vector<std::string> words) {
  std::vector<char*> arguments;
  arguments.reserve(words.size() + 1);
  // The pointers lead into the strings of words, which must not change or move until the spawn is
  // done.
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int failed =
      posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number directly. A tool that is not installed ends up as false
  // here or through its exit code, so the caller can try the next one.
  if (failed) return false;
  int status = 0;
  if (host::Retry([&] { return ::waitpid(child, &status, 0); }) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::vector<std::string> UnmountDrives(const std::string& machine_directory) {
  std::vector<std::string> left;
  Result<std::string> table = host::ReadFile("/proc/self/mountinfo");
  if (!table.ok()) return left;
  // The closing slash keeps a sibling such as drives-old from matching. The directory must be
  // absolute, as the mount table's paths are.
  const std::string drives = Concat(machine_directory, "/drives/");
  std::vector<std::string> mounted;
  for (std::string_view line : Split(*table, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    if (fields.size() < 5) continue;
    // The fifth field of a mountinfo line is the mount point.
    std::string point = Unescape(fields[4]);
    if (point.starts_with(drives)) mounted.push_back(std::move(point));
  }
  // Deepest first, so that nothing is unmounted from under another mount.
  std::sort(mounted.rbegin(), mounted.rend());
  for (const std::string& point : mounted) {
    // Each tool runs only if the one before it failed. The options -z and -l detach lazily, so a
    // busy mount goes too.
    if (!RunQuietly({"fusermount3", "-u", "-z", point}) &&
        !RunQuietly({"fusermount", "-u", "-z", point}) && !RunQuietly({"umount", "-l", point})) {
      left.push_back(point);
    }
  }
  return left;
}

Result<PrinterLine> ParsePrinterLine(std::string_view value) {
  const std::vector<std::string> words = os2::SplitWords(value);
  if (words.size() != 2) return ERROR_INVALID_PARAMETER;
  const std::string port = ToUpper(words[0]);
  // The length is tested first, so that port[3] exists. LPT1 to LPT9 and COM1 to COM9 pass, in
  // either case.
  const bool port_ok = port.size() == 4 && (port.starts_with("LPT") || port.starts_with("COM")) &&
                       port[3] >= '1' && port[3] <= '9';
  const std::string& target = words[1];
  // The prefixes are case-sensitive, and something must follow them: "file:/" alone is 6
  // characters and fails.
  const bool target_ok = (target.starts_with("file:/") && target.size() > 6) ||
                         (target.starts_with("cups:") && target.size() > 5);
  if (!port_ok || !target_ok) return ERROR_INVALID_PARAMETER;
  return PrinterLine{port, target};
}

std::string Describe(const os2::ConfigError& error) {
  return Format("CONFIG.SYS line %u: %s", error.line, error.message.c_str());
}

CheckedConfig CheckConfig(std::string_view text) {
  CheckedConfig checked;
  checked.config = os2::ParseConfigSys(text);
  // The parser's errors come first, so the list as a whole need not be in line order.
  checked.errors = checked.config.errors;
  for (const os2::ConfigStatement& statement : checked.config.statements) {
    const auto fail = [&](std::string why) {
      checked.errors.push_back({statement.line, std::move(why)});
    };
    if (statement.key == "DEVICE" || statement.key == "IFS" || statement.key == "RUN") {
      if (statement.value.empty()) fail(Concat(statement.key, "= names no program or library"));
    } else if (statement.key == "SET") {
      const size_t equals = statement.value.find('=');
      const std::string_view name = Trim(std::string_view(statement.value).substr(0, equals));
      if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) {
        fail(Concat("not of the form SET NAME=VALUE: ", statement.value));
      } else {
        // Blanks around both halves go: "PATH = C:\BIN" is stored as "PATH=C:\BIN".
        checked.environment.push_back(
            Concat(name, "=", Trim(std::string_view(statement.value).substr(equals + 1))));
      }
    } else if (statement.key == "DRIVE") {
      Result<DriveLine> drive = os2::ParseDriveStatement(statement.value);
      if (drive.status() == ERROR_INVALID_DRIVE) {
        fail("drive C: is the machine's own c/ directory");
      } else if (!drive.ok()) {
        fail(Concat("not of the form DRIVE=X: /host/directory: ", statement.value));
      } else {
        for (const DriveLine& earlier : checked.drives) {
          if (earlier.letter == drive->letter)
            fail(Format("drive %c: is given twice", drive->letter));
        }
        // A repeated letter is reported but still added, so look at errors before using drives.
        checked.drives.push_back(std::move(*drive));
      }
    } else if (statement.key == "PRINTER") {
      Result<PrinterLine> printer = ParsePrinterLine(statement.value);
      if (!printer.ok()) {
        fail(Concat("not of the form PRINTER=LPT1 file:/host/path or cups:QUEUE: ",
                    statement.value));
      } else {
        checked.printers.push_back(std::move(*printer));
      }
    } else if (statement.key == "COUNTRY" || statement.key == "CODEPAGE") {
      // Read by the programs themselves, through their country information.
      if (statement.value.empty()) fail(Concat(statement.key, "= names no number"));
    } else {
      checked.warnings.push_back(
          {statement.line, Concat("unknown statement ", statement.key, ", passed over")});
    }
  }
  return checked;
}

}  // namespace qm::machine
