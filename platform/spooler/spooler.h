#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"

// The machine's print spooler: queues, print devices and the jobs waiting in them.
//
// Devices are the ports that CONFIG.SYS gives a printer ("PRINTER=LPT1 file:/host/path" or
// "PRINTER=LPT1 cups:QUEUE"), LPT1 to LPT3 and COM1 to COM4; a device is named after its port.
// Each device has one queue, named after the port with a "Q" behind it ("LPT1Q"), whose printer
// list is that device. A job's data lies in spool/<QUEUE>/NNNNN.SPL (its number in five
// digits), its description beside it in NNNNN.JOB; a device's state in spool/<DEVICE>.DEV.
//
// State is shared by all processes of the machine through these files: each change is made
// under an exclusive lock on spool/SPOOL.LCK and written to a temporary name, synced and renamed
// into place, so readers need no lock and a closed job survives a crash of any process. The
// process that writes a job holds a lock on its data file while it spools, and a despooler
// while it prints; a job whose lock holder is gone is known to be abandoned (see despooler.h).
//
// Calls that fill a buffer follow one rule: the fixed records come first, in the order of the
// entries, and the texts they point to are packed behind them in the same buffer, so one free
// of the buffer frees all. `needed` is always the size that all entries take. A buffer too small
// for anything gives NERR_BufTooSmall, one that holds some but not all entries of an
// enumeration ERROR_MORE_DATA with what fits; a call without a buffer asks for the size. The
// buffer must be aligned for a pointer (as what the allocator gives is).
//
// `computer` is empty for this machine, or this machine's computer name; any other name gives
// NERR_InvalidComputer. All calls are thread-safe.
namespace qm::spooler {

// Results of the spooler beside the control program's.
constexpr Status NERR_BufTooSmall{2123};
constexpr Status NERR_QNotFound{2150};
constexpr Status NERR_JobNotFound{2151};
constexpr Status NERR_DestNotFound{2152};
constexpr Status NERR_DestIdle{2158};          // a restart of a device that prints nothing
constexpr Status NERR_DestInvalidOp{2159};     // a control code the device does not know
constexpr Status NERR_SpoolerNotLoaded{2161};  // the machine has no spool directory
constexpr Status NERR_JobInvalidState{2164};   // hold or release of a job that cannot change so
constexpr Status NERR_InvalidComputer{2351};

// The only information level of queues, devices and jobs.
constexpr uint32_t kLevel3 = 3;

// A job's status word: the queue status in the low two bits, then flags.
enum JobStatus : uint16_t {
  kJobQueued = 0x0000,
  kJobHeld = 0x0001,  // paused
  kJobSpooling = 0x0002,
  kJobPrinting = 0x0003,
  kJobQueueStatusMask = 0x0003,
  kJobError = 0x0010,    // it could not be printed; shown with kJobPrinting
  kJobDeleted = 0x8000,  // deleted while it prints; it goes when the device lets go of it
};

// A device's status word: paused or active in the low two bits.
enum DeviceStatus : uint16_t {
  kDeviceActive = 0x0000,
  kDevicePaused = 0x0001,
  kDeviceStatusMask = 0x0003,
  kDeviceError = 0x0010,  // a job that it took could not be printed and waits in error
};

// A queue's status word: queues are always active.
enum QueueStatus : uint16_t { kQueueActive = 0x0000 };

// Priorities of a job: 1 to 99; 99 is the top.
constexpr uint16_t kMinPriority = 1;
constexpr uint16_t kDefaultPriority = 50;
constexpr uint16_t kMaxPriority = 99;

// Queue information, level 3. Texts are never null.
struct QueueInfo3 {
  const char* name;  // "LPT1Q"
  uint16_t priority;
  uint16_t start_time;  // minutes after midnight; both 0: always
  uint16_t until_time;
  uint16_t type;
  const char* separator_file;
  const char* processor;  // queue processor
  const char* parameters;
  const char* comment;      // where it prints: "file:/host/path" or "cups:QUEUE"
  uint16_t status;          // QueueStatus
  uint16_t jobs;            // jobs in the queue
  const char* printers;     // the devices it prints on, separated by commas: "LPT1"
  const char* driver_name;  // what SplQmOpen wants as the driver: "RAW"
  const void* driver_data;  // always null
};

// Print device information, level 3.
struct DeviceInfo3 {
  const char* name;         // "LPT1"
  const char* user_name;    // of the job it prints, or empty
  const char* port;         // logical address: "LPT1"
  uint16_t job;             // the job it prints, 0 when none
  uint16_t status;          // DeviceStatus; kDeviceError while a job failed here
  const char* status_text;  // why a job failed here
  const char* comment;      // where it prints
  const char* drivers;
  uint16_t minutes;  // since it began the job it prints
  uint16_t timeout;
};

// Job information, level 3.
struct JobInfo3 {
  uint16_t id;  // 1 to 65535, unique in the machine
  uint16_t priority;
  const char* user_name;  // the value of "USER=" in the network parameters, or empty
  uint16_t position;      // 1 for the job that prints next in its queue
  uint16_t status;        // JobStatus
  uint32_t submitted;     // seconds since 1970-01-01 00:00:00 local time
  uint32_t size;          // bytes of data
  const char* comment;
  const char* document;
  const char* notify_name;
  const char* data_type;
  const char* parameters;
  const char* status_text;  // why it is in error, or empty
  const char* queue;
  const char* processor;             // queue processor
  const char* processor_parameters;  // "COP=3" for three copies
  const char* driver_name;
  const void* driver_data;         // always null
  const char* printer;             // the device that prints it, or empty
  const char* network_parameters;  // "USER=NAME"
  uint32_t sequence;               // submission order in the machine
};

// What SplQmOpen gets: as many of these as `count` says, in this order. A null text is empty.
struct QmOpenData {
  const char* queue = nullptr;  // the logical address: a queue name
  const char* driver_name = nullptr;
  const void* driver_data = nullptr;
  const char* data_type = nullptr;  // "PM_Q_RAW" or empty; nothing else
  const char* comment = nullptr;
  const char* processor = nullptr;
  const char* processor_parameters = nullptr;  // "COP=n" for n copies
  const char* spooler_parameters = nullptr;
  const char* network_parameters = nullptr;  // "USER=NAME"
};
constexpr int32_t kQmOpenDataCount = 9;
constexpr const char* kRawDataType = "PM_Q_RAW";

// Handle of an open spooler job; 0 is none. Handles belong to their process, and one handle
// serves one call at a time: a second call on it meanwhile gets ERROR_INVALID_HANDLE.
using HSPL = uint32_t;

// Opens a job for a queue. `token` is "*" or empty; `count` is 1 to 9. NERR_QNotFound for a
// queue that does not exist, ERROR_INVALID_PARAMETER for a count or data type that is not
// understood.
Result<HSPL> SplQmOpen(std::string_view token, int32_t count, const QmOpenData& data);
// Starts the document: the job appears in its queue as spooling. Once per handle.
Status SplQmStartDoc(HSPL spool, std::string_view document);
// Appends data to the started document.
Status SplQmWrite(HSPL spool, Bytes data);
// Ends the document: the job is queued, on disk, and its number is returned.
Result<uint32_t> SplQmEndDoc(HSPL spool);
// Frees the handle; a document that was started but not ended is thrown away.
Status SplQmClose(HSPL spool);

// Queues, devices and jobs. See above for the buffers.
Status SplQueryQueue(std::string_view computer, std::string_view queue, uint32_t level,
                     MutableBytes buffer, uint32_t* needed);
Status SplEnumQueue(std::string_view computer, uint32_t level, MutableBytes buffer,
                    uint32_t* returned, uint32_t* total, uint32_t* needed);
Status SplQueryDevice(std::string_view computer, std::string_view device, uint32_t level,
                      MutableBytes buffer, uint32_t* needed);
Status SplEnumDevice(std::string_view computer, uint32_t level, MutableBytes buffer,
                     uint32_t* returned, uint32_t* total, uint32_t* needed);
// `queue` may be empty when the job's number is enough.
Status SplQueryJob(std::string_view computer, std::string_view queue, uint32_t job, uint32_t level,
                   MutableBytes buffer, uint32_t* needed);
// The jobs of one queue in the order they will print.
Status SplEnumJob(std::string_view computer, std::string_view queue, uint32_t level,
                  MutableBytes buffer, uint32_t* returned, uint32_t* total, uint32_t* needed);

// Device controls.
enum DeviceControl : uint32_t {
  kDeviceDelete = 0,  // throw away the job it prints
  kDevicePause = 1,   // finish nothing more until continued
  kDeviceContinue = 2,
  kDeviceRestart = 3,  // print the job it holds again from its start; NERR_DestIdle when none
};
// `device` is the device or its port. NERR_DestNotFound when there is none such.
Status SplControlDevice(std::string_view computer, std::string_view device, uint32_t control);

// Jobs. `queue` may be empty. NERR_JobNotFound for a job that is not there;
// NERR_JobInvalidState for a hold or release of a job that prints or spools. A hold of a held
// job and a release of a queued one change nothing; a release of a job in error queues it
// again.
Status SplHoldJob(std::string_view computer, std::string_view queue, uint32_t job);
Status SplReleaseJob(std::string_view computer, std::string_view queue, uint32_t job);
// A job that prints is cut short; one that spools goes at its end.
Status SplDeleteJob(std::string_view computer, std::string_view queue, uint32_t job);

// What SplSetJob changes: the whole level 3 record (its priority, comment, document and
// processor parameters), or one field of it given alone.
enum JobParameter : uint32_t {
  kJobParameterAll = 0,
  kJobParameterComment = 11,              // text
  kJobParameterDocument = 12,             // text
  kJobParameterPriority = 14,             // uint16_t, 1 to 99
  kJobParameterProcessorParameters = 16,  // text, "COP=n"
};
// `buffer` holds a JobInfo3 for kJobParameterAll, else the one field: a native uint16_t, or a
// text with or without its NUL. ERROR_INVALID_PARAMETER for a value out of range.
Status SplSetJob(std::string_view computer, std::string_view queue, uint32_t job, uint32_t level,
                 Bytes buffer, uint32_t parameter);

// The spool directory on the host, and the one that the machine's profile names under
// "PM_SPOOLER" / "DIR" for programs of the machine ("S:\;"), or empty when no drive shows it.
std::string SpoolHostDirectory();
std::string SpoolMachineDirectory();
// Writes "PM_SPOOLER" / "DIR" to the profile when a drive shows the spool directory.
Status PublishSpoolDirectory();

}  // namespace qm::spooler
