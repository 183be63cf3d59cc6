#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "base/status.h"
#include "platform/host/fd.h"

// The spool directory's files, which every process of the machine shares (see spooler.h).
namespace qm::spooler {

// A port that CONFIG.SYS gives a printer, with the queue that serves it.
struct Printer {
  std::string device;  // "LPT1", also its port
  std::string target;  // "file:/host/path" or "cups:QUEUE"
  std::string queue;   // "LPT1Q"
};
// Read from CONFIG.SYS at each call, so that all processes agree; lines that name no port of
// the machine are passed over (qmeshd reports them).
std::vector<Printer> ConfiguredPrinters();
const Printer* FindQueue(const std::vector<Printer>& printers, std::string_view queue);
// By device or port name.
const Printer* FindDevice(const std::vector<Printer>& printers, std::string_view device);

// NO_ERROR for this machine; see spooler.h.
Status CheckComputer(std::string_view computer);

// A job's description, NNNNN.JOB beside its data.
struct JobRecord {
  FixedText<8> signature;
  Le16 id;
  Le16 priority;
  Le16 status;   // JobStatus
  Le16 control;  // JobControl: what its despooler is asked to do
  Le32 sequence;
  Le32 submitted;  // local seconds since 1970
  Le32 size;
  Le32 started;  // local seconds when printing began
  FixedText<16> data_type;
  FixedText<16> driver_name;
  FixedText<16> processor;
  FixedText<16> printer;  // the device that prints it or failed to
  FixedText<128> comment;
  FixedText<128> document;
  FixedText<128> network_parameters;
  FixedText<64> processor_parameters;
  FixedText<64> status_text;
};
static_assert(sizeof(JobRecord) == 608);
constexpr std::string_view kJobSignature = "QMSJOB01";

enum JobControl : uint16_t {
  kControlRestart = 0x0001,  // print it again from its start
};

// A device's state, DEVICE.DEV in the spool directory; a device without one is active.
struct DeviceRecord {
  FixedText<8> signature;
  Le16 status;  // DeviceStatus
  Le16 reserved;
  Le32 changes;  // counts every change, so that a waiting despooler sees one
};
static_assert(sizeof(DeviceRecord) == 16);
constexpr std::string_view kDeviceSignature = "QMSDEV01";

// The machine's job counter, JOBS.SEQ.
struct SequenceRecord {
  FixedText<8> signature;
  Le32 next_sequence;
  Le16 last_id;
  Le16 reserved;
};
static_assert(sizeof(SequenceRecord) == 16);
constexpr std::string_view kSequenceSignature = "QMSSEQ01";

struct Job {
  std::string queue;
  JobRecord record{};

  uint16_t id() const { return record.id; }
  uint16_t queue_status() const { return record.status & 0x0003; }
  // The value of "KEY=" in one of its parameter texts, up to a blank.
  static std::string_view ValueOf(std::string_view parameters, std::string_view key);
  std::string_view user_name() const;
  uint32_t copies() const;  // "COP=n", at least 1
};

std::string SpoolRoot();
std::string QueueDirectory(std::string_view queue);
std::string DataPath(std::string_view queue, uint32_t id);
std::string RecordPath(std::string_view queue, uint32_t id);
std::string DevicePath(std::string_view device);

// An exclusive lock on SPOOL.LCK, which every change of the spool's records holds, between the
// threads of a process as between processes. Lock order: this, then the handle table's mutex.
class SpoolLock {
 public:
  static Result<SpoolLock> Take();

 private:
  explicit SpoolLock(host::Fd file) : file_(std::move(file)) {}
  host::Fd file_;
};

// The jobs of a queue, in the order they print: highest priority first, then as submitted.
// Records that cannot be read are passed over.
std::vector<Job> ReadJobs(std::string_view queue);
// A job by number, in one queue or (queue empty) in any of the machine's.
Result<Job> FindJob(const std::vector<Printer>& printers, std::string_view queue, uint32_t id);
// Writes the record in one step, synced. Under the SpoolLock.
Status WriteJob(const Job& job);
// Removes data and record. Under the SpoolLock.
Status RemoveJob(const Job& job);

// Removes data files that have no record, which a crash between the two leaves; their numbers
// are free again. Under the SpoolLock, which a new job holds until it has its record.
void RemoveStrayData(std::string_view queue);

DeviceRecord ReadDevice(std::string_view device);
Status WriteDevice(std::string_view device, DeviceRecord record);

// The next job number (1 to 65535, none in use) and submission number. Under the SpoolLock.
struct NewJob {
  uint16_t id = 0;
  uint32_t sequence = 0;
};
Result<NewJob> AllocateJob(const std::vector<Printer>& printers);

// Takes a lock on an open data file for as long as the file stays open: the writer of a job
// while it spools, the despooler while it prints. False when another holds it.
bool LockData(int fd, bool exclusive);
// Whether any open file of the host holds a lock on the data file at `path`.
bool DataLocked(const std::string& path);

// Local seconds since 1970 on the machine's clock.
uint32_t LocalNow();

// Creates a directory and its parents, for the machine's user alone: print jobs are nobody
// else's business.
Status MakeDirectories(const std::string& path);

}  // namespace qm::spooler
