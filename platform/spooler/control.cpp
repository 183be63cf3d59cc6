// Changing jobs and devices: hold, release, delete, set, and the device controls.
#include <cstring>

#include "base/text.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"

namespace qm::spooler {

namespace {

// Runs `change` on a job under the spool's lock; it returns whether to write the record back.
template <typename Change>
Status ChangeJob(std::string_view computer, std::string_view queue, uint32_t id, Change change) {
  if (Status status = CheckComputer(computer)) return status;
  // Held until the function returns, so the record that FindJob reads is still current when
  // WriteJob replaces it, as far as other takers of the lock are concerned.
  Result<SpoolLock> lock = SpoolLock::Take();
  if (!lock.ok()) return lock.status();
  Result<Job> job = FindJob(ConfiguredPrinters(), queue, id);
  if (!job.ok()) return job.status();
  bool write = false;
  // A refused change leaves before the write, so whatever it did to the copy in memory never
  // reaches the spool.
  if (Status status = change(*job, &write)) return status;
  return write ? WriteJob(*job) : NO_ERROR;
}

// A job that failed has kJobPrinting together with kJobError, so queue_status() alone cannot tell
// it from one that is really printing.
bool InError(const Job& job) { return job.record.status & kJobError; }

// Replaces the whole status, which also drops the error and deleted flags, and forgets the device
// and its reason. Clearing control keeps an old restart request from reaching the next printing.
// The caller must still write the record.
void Requeue(Job& job) {
  job.record.status = kJobQueued;
  job.record.status_text.Assign("");
  job.record.printer.Assign("");
  job.record.control = 0;
}

}  // namespace

Status SplHoldJob(std::string_view computer, std::string_view queue, uint32_t job) {
  return ChangeJob(computer, queue, job, [](Job& found, bool* write) {
    if (found.queue_status() == kJobHeld) return NO_ERROR;
    const bool waiting = found.queue_status() == kJobQueued || InError(found);
    // Only a job that waits or has failed can be held. One that spools or prints is refused, and
    // so is one already marked for deletion.
    if (!waiting || (found.record.status & kJobDeleted)) return NERR_JobInvalidState;
    Requeue(found);
    // Must follow Requeue, which sets the status to queued.
    found.record.status = kJobHeld;
    *write = true;
    return NO_ERROR;
  });
}

Status SplReleaseJob(std::string_view computer, std::string_view queue, uint32_t job) {
  return ChangeJob(computer, queue, job, [](Job& found, bool* write) {
    // A queued job is released already, so that a move to the top (a priority, then a
    // release) works on any job that waits.
    if (found.record.status == kJobQueued) return NO_ERROR;
    // Besides a held job, a failed one may be released; this is how it gets printed again.
    if (found.queue_status() != kJobHeld && !InError(found)) return NERR_JobInvalidState;
    Requeue(found);
    *write = true;
    return NO_ERROR;
  });
}

// Does not go through ChangeJob, because the job may be removed outright instead of having its
// record written back.
Status SplDeleteJob(std::string_view computer, std::string_view queue, uint32_t job) {
  if (Status status = CheckComputer(computer)) return status;
  Result<SpoolLock> lock = SpoolLock::Take();
  if (!lock.ok()) return lock.status();
  Result<Job> found = FindJob(ConfiguredPrinters(), queue, job);
  if (!found.ok()) return found.status();
  // A job that spools, or prints, belongs to a process that holds its data: that process
  // removes it when it sees the mark. One whose holder has gone goes now.
  const bool busy = (found->queue_status() == kJobSpooling ||
                     (found->queue_status() == kJobPrinting && !InError(*found))) &&
                    DataLocked(DataPath(found->queue, found->id()));
  // A queued, held or failed job has no process at work on it, so it is removed at once, still
  // under the lock.
  if (!busy) return RemoveJob(*found);
  // The mark is added to the status, which stays spooling or printing, so the holder still finds
  // its job. The despooler looks for the mark before each piece that it sends.
  found->record.status = found->record.status | kJobDeleted;
  return WriteJob(*found);
}

// Changes one field of a job, or several at once with kJobParameterAll. The buffer is read
// according to `parameter`: a JobInfo3, a 16-bit number or a text.
Status SplSetJob(std::string_view computer, std::string_view queue, uint32_t job, uint32_t level,
                 Bytes buffer, uint32_t parameter) {
  if (level != kLevel3) return ERROR_INVALID_LEVEL;
  const auto text = [&]() { return std::string(UpToNul(AsText(buffer))); };
  // The size must match exactly: a buffer of 1 or 4 bytes gives none, which the priority case
  // turns into ERROR_INVALID_PARAMETER. memcpy is used since the buffer need not be aligned for a
  // uint16_t.
  const auto number = [&]() -> std::optional<uint16_t> {
    if (buffer.size() != sizeof(uint16_t)) return std::nullopt;
    uint16_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
  };
  const auto valid_priority = [](uint16_t priority) {
    return priority >= kMinPriority && priority <= kMaxPriority;
  };
  return ChangeJob(computer, queue, job, [&](Job& found, bool* write) {
    JobRecord& record = found.record;
    switch (parameter) {
      case kJobParameterAll: {
        // A larger buffer is accepted; only the structure at its start is copied.
        if (buffer.size() < sizeof(JobInfo3)) return NERR_BufTooSmall;
        JobInfo3 info{};
        std::memcpy(&info, buffer.data(), sizeof info);
        // Checked before the first assignment, so a bad priority changes nothing.
        if (!valid_priority(info.priority)) return ERROR_INVALID_PARAMETER;
        record.priority = info.priority;
        // A null pointer leaves its field as it was. To clear a text, the caller passes an empty
        // one.
        if (info.comment) record.comment.AssignTerminated(info.comment);
        if (info.document) record.document.AssignTerminated(info.document);
        if (info.processor_parameters) {
          record.processor_parameters.AssignTerminated(info.processor_parameters);
        }
        break;
      }
      case kJobParameterPriority: {
        const std::optional<uint16_t> priority = number();
        if (!priority || !valid_priority(*priority)) return ERROR_INVALID_PARAMETER;
        record.priority = *priority;
        break;
      }
      case kJobParameterComment:
        record.comment.AssignTerminated(text());
        break;
      case kJobParameterDocument:
        record.document.AssignTerminated(text());
        break;
      case kJobParameterProcessorParameters:
        record.processor_parameters.AssignTerminated(text());
        break;
      default:
        return ERROR_INVALID_PARAMETER;
    }
    *write = true;
    return NO_ERROR;
  });
}

Status SplControlDevice(std::string_view computer, std::string_view device, uint32_t control) {
  if (Status status = CheckComputer(computer)) return status;
  Result<SpoolLock> lock = SpoolLock::Take();
  if (!lock.ok()) return lock.status();
  const std::vector<Printer> printers = ConfiguredPrinters();
  const Printer* printer = FindDevice(printers, device);
  if (!printer) return NERR_DestNotFound;
  DeviceRecord record = ReadDevice(printer->device);
  // Finds the job that this device is printing now. The device's name is compared because the
  // record, not the queue, tells which device took the job. Failed jobs keep the name too and are
  // passed over by InError.
  const auto printing = [&]() -> std::optional<Job> {
    for (const Job& job : ReadJobs(printer->queue)) {
      if (job.queue_status() == kJobPrinting && !InError(job) &&
          EqualsIgnoreCase(job.record.printer.view(), printer->device)) {
        return job;
      }
    }
    return std::nullopt;
  };
  switch (control) {
    case kDevicePause:
      // Replaces only the bits under the mask; other status bits are kept. The device's thread
      // reads this record between pieces and before it claims a job.
      record.status = (record.status & ~kDeviceStatusMask) | kDevicePaused;
      return WriteDevice(printer->device, record);
    case kDeviceContinue:
      record.status = record.status & ~kDeviceStatusMask;
      return WriteDevice(printer->device, record);
    case kDeviceDelete: {
      std::optional<Job> job = printing();
      if (!job) return NERR_DestIdle;
      // Only marks the job. The thread that prints it sees the mark, gives up the port and removes
      // the job.
      job->record.status = job->record.status | kJobDeleted;
      return WriteJob(*job);
    }
    case kDeviceRestart: {
      // The job that prints starts again; with none, the jobs that failed here are queued again.
      if (std::optional<Job> job = printing()) {
        // A request, not a status change: the printing thread clears the flag and starts the job
        // again from its first copy.
        job->record.control = job->record.control | kControlRestart;
        return WriteJob(*job);
      }
      bool restarted = false;
      for (Job& job : ReadJobs(printer->queue)) {
        if (!InError(job) || !EqualsIgnoreCase(job.record.printer.view(), printer->device)) {
          continue;
        }
        Requeue(job);
        // A failed write ends the loop; jobs handled before it stay queued again.
        if (Status status = WriteJob(job)) return status;
        restarted = true;
      }
      // NERR_DestIdle means that nothing was printing here and no failed job bore this device's
      // name.
      return restarted ? NO_ERROR : NERR_DestIdle;
    }
    default:
      return NERR_DestInvalidOp;
  }
}

}  // namespace qm::spooler
