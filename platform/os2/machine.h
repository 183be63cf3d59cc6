#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// The machine that this process belongs to: one directory on the host (see docs/machine.md).
//
//   CONFIG.SYS  PROTOCOL.INI  OS2.INI  c/  drives/  spool/  run/
namespace qm::os2 {

// $QMESH_MACHINE, else $XDG_DATA_HOME/quillmesh/default (~/.local/share when unset). Read once.
const std::string& MachineDirectory();
// Sets the machine for the rest of the process, before any other call of the layer; for
// programs that take a machine on their command line (qmesh -m DIR).
void SetMachineDirectory(std::string directory);
// MachineDirectory() + "/" + relative.
std::string MachinePath(std::string_view relative);

// One statement of CONFIG.SYS. `key` is upper-cased ("DEVICE", "IFS", "RUN", "SET", "DRIVE",
// "PRINTER"); `value` is the rest behind the "=", trimmed. "SET NAME=VALUE" gives the key "SET"
// and the value "NAME=VALUE". Comment lines ("REM ...") and blank
// lines are not statements.
struct ConfigStatement {
  uint32_t line = 0;
  std::string key;
  std::string value;
};

// A line that makes no sense, for the message "CONFIG.SYS line N: why".
struct ConfigError {
  uint32_t line = 0;
  std::string message;
};

struct ConfigSys {
  std::vector<ConfigStatement> statements;
  std::vector<ConfigError> errors;
};

// Parses the text of a CONFIG.SYS. Every line that is neither blank, a comment nor KEY=VALUE is
// an error with its number; parsing goes on behind it.
ConfigSys ParseConfigSys(std::string_view text);
// Reads and parses the machine's CONFIG.SYS.
Result<ConfigSys> ReadConfigSys();

// The value of a DRIVE statement: "D: /host/directory". The directory may hold blanks, and a
// relative one lies in the machine directory. C: is always the machine's c/: a line for it is
// refused with ERROR_INVALID_DRIVE, any other malformed value with ERROR_INVALID_PARAMETER.
struct DriveStatement {
  char letter = 0;        // upper case
  std::string directory;  // as written
};
Result<DriveStatement> ParseDriveStatement(std::string_view value);

// The words of a value, split at blanks.
std::vector<std::string> SplitWords(std::string_view value);

}  // namespace qm::os2
