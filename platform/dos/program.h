#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/memory.h"
#include "platform/dos/session.h"

// The program of a DOS session: its program segment prefix, environment and path, and the
// programs that it starts (INT 21h AX=4B00h), which are programs of the machine: a child
// process started with an argument vector, never through a shell.
namespace qm::dos {

// The kernel's own handlers, behind the console's in its segment.
constexpr FarPointer kProgramEnd{0x0400, kKernelSegment};       // INT 20h: ends the program
constexpr FarPointer kCriticalDefault{0x0410, kKernelSegment};  // DOS's INT 24h: fail

// Installs INT 20h and DOS's INT 24h handler.
void InstallKernelHandlers(Session& session);

// The DOS path of the process's program file: on the machine's drive whose host directory
// holds it. When none does, the program's directory is shown as a drive of the process itself,
// B: (which nothing may redirect) or, when the machine has a B:, the last letter that it lacks;
// `*mapped` then receives the letter, which the caller gives back with ReleaseProgramDrive
// (the drive goes with the last session that used it).
std::string ProgramDosPath(char* mapped);
void ReleaseProgramDrive(char letter);

// The SET lines of the machine's CONFIG.SYS and then of its C:\AUTOEXEC.BAT as "NAME=VALUE"
// strings, the names in upper case; a later line for a name replaces an earlier one.
std::vector<std::string> MachineEnvironment();

// The process's arguments as a DOS command tail: a blank before each, cut at 126 characters.
std::string ProcessCommandTail();

// The words of a command tail, split at blanks and tabs, and the tail that os2::DosExecPgm
// splits back into exactly those words (quotes, "$" and "&" as they stand).
std::vector<std::string> SplitCommandTail(std::string_view tail);
std::string ExecTailOf(const std::vector<std::string>& words);

}  // namespace qm::dos
