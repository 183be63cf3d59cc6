#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/os2/threads.h"

// Starting programs and sessions. A session here is a child process; its title is kept for
// listing and handed to it.
//
// Which program runs:
// - "CMD.EXE" (any case, with or without a directory or ".EXE") is the host's shell: the
//   argument tail "/c TEXT" (or "/cTEXT") runs /bin/sh -c TEXT, an empty tail an interactive
//   /bin/sh. The shell's PATH begins with the directories below, so TEXT may name programs of
//   the system.
// - A host path ("/...") is that file, and so is a machine path whose host file is a program.
// - Anything else names a program by its last component without ".EXE" (so "NSDOWN",
//   "NSDOWN.EXE" and "C:\QUILLMES\OS2\NSDOWN.EXE" are one program): it is looked up, as written,
//   then upper-cased, then lower-cased, in the machine's bin/ and then in the running program's
//   own directory (the build's or installation's bin/).
//
// Every child gets the machine (QMESH_MACHINE), the default handling of every signal and an
// empty signal mask, and leads a process group of its own, so that it and what it starts can be
// ended together. Its standard input, output and error are what this process's handles 0, 1
// and 2 stand for at the start (a file or pipe that DosDupHandle put there, say); no other
// handle is handed down. An argument tail is split at blanks and tabs; double quotes group, and \"
// inside them is a quote. All calls are thread-safe.
namespace qm::os2 {

// How DosExecPgm runs a program.
enum ExecFlag : uint32_t {
  kExecSync = 0,         // wait for it; the result is its end
  kExecAsync = 1,        // do not wait; the result is not kept
  kExecAsyncResult = 2,  // do not wait; DosWaitChild gives the result
  kExecTrace = 3,        // as kExecAsyncResult: there is no debugger
  kExecBackground = 4,   // detached: no result and no keyboard
};

// How a program ended: a TerminationCode and its exit code (the low byte of its result, or
// 128 + the signal that ended it). For a program that was not waited for, `termination` holds
// its process id.
struct ResultCodes {
  uint32_t termination = 0;
  uint32_t result = 0;
};

// `arguments` as the control program takes them: the program's name, a NUL, the argument
// tail, a NUL and a final NUL (empty: the program's name alone). `environment`:
// "NAME=VALUE" strings, each ended by a NUL, then a final NUL; empty: this process's.
// ERROR_FILE_NOT_FOUND when there is no such program (`failed_name` then receives it),
// ERROR_ACCESS_DENIED when it may not be run, ERROR_INVALID_PARAMETER for an unknown flag or a
// CMD.EXE tail that is neither empty nor "/c"; ERROR_GEN_FAILURE when a synchronous child was
// reaped by other code of the process (SIGCHLD ignored), as its end is then unknown.
Result<ResultCodes> DosExecPgm(uint32_t flags, std::string_view arguments,
                               std::string_view environment, std::string_view program,
                               std::string* failed_name = nullptr);

enum WaitChildAction : uint32_t { kWaitProcess = 0, kWaitProcessTree = 1 };
struct ChildEnd {
  ResultCodes codes;
  PID pid = 0;
};
// Waits for a child that kExecAsyncResult started (`pid`, or with 0 any of them) to end; the
// tree form waits for the child itself. ERROR_WAIT_NO_CHILDREN when there is none to wait for,
// ERROR_INVALID_PROCID for a pid that is not such a child (or is waited for already),
// ERROR_CHILD_NOT_COMPLETE for kNoWait while it runs, ERROR_GEN_FAILURE when other code of
// the process reaped it (its end is then unknown).
Result<ChildEnd> DosWaitChild(uint32_t action, uint32_t option, PID pid);

enum KillAction : uint32_t { kKillProcessTree = 0, kKillProcess = 1 };
// Asks a program that this process started (by either call) to end, as the system ends it:
// with SIGTERM, so that its exit list runs. The tree form signals its whole process group.
// ERROR_INVALID_PROCID for any other process, or one that has ended.
Status DosKillProcess(uint32_t action, PID pid);

struct StartData {
  bool related = false;     // a child session: stopped with DosStopSession or when we end
  bool background = false;  // not given the keyboard
  std::string title;        // empty: the program's name
  std::string program;
  std::string inputs;       // the argument tail
  std::string environment;  // as for DosExecPgm
  uint32_t session_type = 0;
};
struct StartedSession {
  uint32_t session = 0;
  PID pid = 0;
};
// Starts a session. Sessions are never waited for. A related session is also stopped when this
// process ends through DosExit, a return from main or a termination signal. Errors as for
// DosExecPgm.
Result<StartedSession> DosStartSession(const StartData& data, std::string* failed_name = nullptr);

enum StopScope : uint32_t { kStopOne = 0, kStopAll = 1 };
// Stops a related session (with kStopAll: all of them) as DosKillProcess ends a tree.
// ERROR_NOT_DESCENDANT for an independent session, ERROR_INVALID_PARAMETER for an unknown one.
Status DosStopSession(uint32_t scope, uint32_t session);

struct SessionEntry {
  uint32_t session = 0;
  PID pid = 0;
  std::string title;
  std::string program;
  uint32_t session_type = 0;
  bool related = false;
};
// The sessions that this process started and that still run.
std::vector<SessionEntry> ListSessions();

// The title that this program's session was started with, or the program's file name.
std::string SessionTitle();

}  // namespace qm::os2
