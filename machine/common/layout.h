#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/os2/machine.h"

// What qmeshd and qmesh both know of a machine directory: its files, its lock, its CONFIG.SYS.
namespace qm::machine {

constexpr const char* kLockName = "run/qmeshd.lock";
constexpr const char* kLogName = "run/qmeshd.log";

// The build's or installation's bin/ and lib/, found from the running program.
std::string ProgramDirectory();
std::string LibraryDirectory();

// A process exit code for a status: its low byte, never 0 for a failure.
int ExitCode(Status status);

// The pid of the machine's running qmeshd, or 0 when none holds the lock.
pid_t RunningKernel(const std::string& machine_directory);

// Unmounts what is mounted in the machine's drives/ (a redirected drive of a qmeshd that was
// killed stays mounted, dead). Says what it could not unmount.
std::vector<std::string> UnmountDrives(const std::string& machine_directory);

// A CONFIG.SYS checked for what the machine understands. Errors stop a start; warnings are
// statements that the machine does not know and passes over.
using DriveLine = os2::DriveStatement;
struct PrinterLine {
  std::string port;    // "LPT1"
  std::string target;  // "file:/path" or "cups:QUEUE"
};
struct CheckedConfig {
  os2::ConfigSys config;
  std::vector<os2::ConfigError> errors;
  std::vector<os2::ConfigError> warnings;
  std::vector<DriveLine> drives;
  std::vector<PrinterLine> printers;
  std::vector<std::string> environment;  // "NAME=VALUE", from the SET lines
};
CheckedConfig CheckConfig(std::string_view text);
// "CONFIG.SYS line N: why".
std::string Describe(const os2::ConfigError& error);

// The value of a PRINTER line: "LPT1 file:/host/path" or "LPT1 cups:QUEUE".
Result<PrinterLine> ParsePrinterLine(std::string_view value);

}  // namespace qm::machine
