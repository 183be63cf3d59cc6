#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "formats/server_config.h"
#include "platform/os2/clock.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/kernel/request_block.h"

// The server's operating-system services: the calls that every part and module of the server
// uses for locks, sleeping, the environment, the clock, priorities, starting programs, finding
// the control directory and its own name, and watching the free space of the local drives.
// Failures are logged as "GENOS" with their line and returned. All calls are thread-safe.
namespace qm::core {

// The result of a call that fails for a reason of its own rather than an operating-system
// error (the control directory is no directory, the configuration has a length of no form).
constexpr Status kGenFailed{0xFFFFFFFF};

// A mutex that exists from GenInitMutexLock on; `handle` is 0 until then.
struct GenMutex {
  std::atomic<uint32_t> handle{0};
};
Status GenInitMutexLock(GenMutex& mutex);
Status GenMutexEnter(GenMutex& mutex);
// Waits in 100 ms steps until the mutex exists, then enters it.
Status GenMutexWait(GenMutex& mutex);
// A thread that ended while it held the mutex is logged, and the caller then holds it.
Status GenMutexExit(GenMutex& mutex);
Status GenMutexClose(GenMutex& mutex);

// The process-wide critical section: an ordinary recursive lock that every region which needs
// the others kept out (a reload of the configuration, the control pipe's handle walk, a write of
// the error log, the print module's start and stop) takes. Lock order: after the object
// manager's mutex, before the kernel mutex.
void GenEnterCritical();
void GenExitCritical();

void GenIdle(uint32_t milliseconds);
// A hint to the host; never fails.
void GenSetPriority(uint32_t scope, uint32_t priority_class, int32_t delta);
// The environment value of `name`; ERROR_ENVVAR_NOT_FOUND when there is none.
Status GenScanEnv(std::string_view name, std::string* value);
// The process's environment block and command line, as the control program hands them over.
void GenGetEnv(std::string* environment, std::string* command_line);

// The machine's clock. SetDateTime keeps the time zone; its failure is returned.
os2::DateTime GetDateTime();
Status SetDateTime(const os2::DateTime& date_time);

// The control directory: LAN_DIR, else "\QUILLMES.NET", with the program's drive in front when
// the value has none.
std::string LocateCtrlDir();
// The workstation's machine name cut at its first blank; ERROR_NOT_READY (the workstation gives
// no name) otherwise.
Status GetDefaultServerName(std::string* name);

// Starts "CMD.EXE /c" + `program` as a background command session titled with SRV message 54 and
// `title` (type 2 windowed, 3 full screen, 4 the shutdown program's kind); the error goes
// through MapError.
Status StartSession(SXB& sxb, std::string_view program, std::string_view title, uint32_t type);
// Runs "CMD.EXE /c" + `program` as a child process, asynchronously or (mode 1) in the
// background; the error goes through MapError.
Status ExecuteProgram(SXB& sxb, std::string_view program, uint32_t mode);
// Starts the system shutdown program.
Status GenShutDown();

// The disk table of the kernel block: records for C:, D:, ... in order up to the machine's last
// drive, made at start (after SRV message 49 and ERROR_NOT_ENOUGH_MEMORY when there is no room)
// and then refreshed. A drive letter in that range that the machine lacks is marked kDriveSkip:
// it reports no space and so never counts. Made before the threads that read it start; a second
// call makes a fresh table, and the old one stays readable until the process ends.
Status GetDiskSpaceInfo();
// Refreshes every record and the block's totals (free KB of all drives, the drive with the
// least and its free KB); with no drive reporting, the totals stay as they were.
void GetDiskFree();
// One record: ERROR_BAD_UNIT for a drive marked kDriveSkip; else its free KB and kDriveReports, or
// on failure the error with every mark but kDriveSkip cleared.
Status GenGetDriveInfo(DriveSpace& drive);
Status GenGetNumDrives(uint32_t* count);
// The load statistics are kept by the timer loop; this does nothing.
void UpdateCPUStats();

// The configuration record of a control directory (empty: the located one), as the
// configuration library gives it to its callers: 0, or the error after the message that says
// why (SRV 28, 30, 31).
Status ReadServerConfig(ServerConfigRecord* record, std::string_view ctrl_dir);

}  // namespace qm::core
