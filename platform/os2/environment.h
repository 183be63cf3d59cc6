#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

// The process's environment and where its program lies. Thread-safe; the environment is read
// as the process was started with it (nothing here changes it).
namespace qm::os2 {

// The value of an environment variable; the name is matched as it is written.
// ERROR_ENVVAR_NOT_FOUND when it is not set.
Result<std::string> DosScanEnv(std::string_view name);

// The process's environment as the control program hands it over: "NAME=VALUE" strings, each
// ended by a NUL, then a final NUL.
std::string EnvironmentBlock();
// The process's command line in the same way: the program's name, a NUL, the arguments joined
// by blanks (one that holds a blank or a quote in double quotes, with \" for a quote), a NUL
// and a final NUL. DosExecPgm splits such a tail back into the same arguments.
const std::string& CommandLine();

// The running program's file on the host, and its directory (the build's or installation's
// bin/, where the other programs lie).
const std::string& ProgramHostPath();
const std::string& ProgramHostDirectory();

// The drive that the program lies on: the drive whose host directory holds the program's file,
// else C:, where the system's programs count as installed.
char ProgramDrive();

}  // namespace qm::os2
