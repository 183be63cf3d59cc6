// The queries and enumerations of queues, devices and jobs, and the buffers they fill.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/text.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"

namespace qm::spooler {

namespace {

// Answers each call from a fresh read of the configured printers and the spool files, and keeps
// nothing between calls. A call zeroes its counts, checks computer name, level and buffer
// alignment, then looks up what was asked for. AddQueue, AddDevice and AddJob turn an entry into a
// fixed record and its texts, and a Packer places both in the caller's buffer and works out the
// final status and sizes. No spool lock is taken here, so two reads within one call can see
// different moments.
constexpr const char* kDriverName = "RAW";

// Fills a caller's buffer: records from the front, their texts from the back. Counts the size
// of every entry offered, and stops placing at the first that does not fit, so that what is
// returned is a prefix of the entries.
template <typename Record>
class Packer {
 public:
  using Texts = std::initializer_list<std::pair<const char * Record::*, std::string_view>>;

  // An empty buffer starts with both ends at 0, so the first entry already finds it full:
  // everything is counted and nothing is written, which is how a caller asks for the size.
  explicit Packer(MutableBytes buffer) : buffer_(buffer), back_(buffer.size()) {}

  // The caller reads the records in place, so the start must suit Record; the later ones follow at
  // multiples of its size and stay aligned. An empty buffer passes whatever its pointer.
  bool aligned() const {
    return buffer_.empty() || reinterpret_cast<uintptr_t>(buffer_.data()) % alignof(Record) == 0;
  }

  void Add(Record record, Texts texts) {
    size_t size = sizeof(Record);
    for (const auto& text : texts) size += text.second.size() + 1;
    needed_ += size;
    ++total_;
    // Record and texts are tested together, so an entry is never half placed. For example, with
    // records of 80 bytes and texts of 20 in a buffer of 150, the first entry leaves front_ at 80
    // and back_ at 130; the second would need 80 + 100 > 130 and is only counted. That gives 1 of
    // 2 returned, 200 needed and ERROR_MORE_DATA.
    if (full_ || front_ + size > back_) {
      full_ = true;
      return;
    }
    for (const auto& [member, text] : texts) {
      back_ -= text.size() + 1;
      char* place = reinterpret_cast<char*>(buffer_.data() + back_);
      // An empty view may hold a null pointer, which memcpy must not get. The NUL is still
      // written, so the record's pointer is never null.
      if (!text.empty()) std::memcpy(place, text.data(), text.size());
      place[text.size()] = '\0';
      record.*member = place;
    }
    // Copied last, once the pointers in the local record lead to the texts in the buffer.
    std::memcpy(buffer_.data() + front_, &record, sizeof(Record));
    front_ += sizeof(Record);
    ++returned_;
  }

  // The result of a query of one entry.
  Status Single(uint32_t* needed) const {
    *needed = static_cast<uint32_t>(needed_);
    return returned_ == total_ ? NO_ERROR : NERR_BufTooSmall;
  }
  // The result of an enumeration.
  Status Many(uint32_t* returned, uint32_t* total, uint32_t* needed) const {
    *returned = returned_;
    *total = total_;
    *needed = static_cast<uint32_t>(needed_);
    // An enumeration without entries ends here too, even without a buffer.
    if (returned_ == total_) return NO_ERROR;
    return returned_ == 0 ? NERR_BufTooSmall : ERROR_MORE_DATA;
  }

 private:
  MutableBytes buffer_;
  // The free space lies between front_ and back_; front_ never passes back_.
  size_t front_ = 0;
  size_t back_;
  size_t needed_ = 0;
  uint32_t total_ = 0;
  uint32_t returned_ = 0;
  bool full_ = false;
};

// What every query checks first.
Status Check(std::string_view computer, uint32_t level) {
  if (Status status = CheckComputer(computer)) return status;
  return level == kLevel3 ? NO_ERROR : ERROR_INVALID_LEVEL;
}

void AddQueue(Packer<QueueInfo3>& packer, const Printer& printer) {
  // Zeroed, so the fields not set below, such as the times and the driver data, read as 0 or null.
  QueueInfo3 info{};
  info.priority = kDefaultPriority;
  info.status = kQueueActive;
  info.jobs = static_cast<uint16_t>(ReadJobs(printer.queue).size());
  packer.Add(info, {{&QueueInfo3::name, printer.queue},
                    {&QueueInfo3::separator_file, ""},
                    {&QueueInfo3::processor, ""},
                    {&QueueInfo3::parameters, ""},
                    {&QueueInfo3::comment, printer.target},
                    {&QueueInfo3::printers, printer.device},
                    {&QueueInfo3::driver_name, kDriverName}});
}

// The job that the device prints now, if any.
std::optional<Job> PrintingOn(const Printer& printer) {
  for (const Job& job : ReadJobs(printer.queue)) {
    // A failed job keeps the printing status beside its error flag, as in 0x0013, so the low bits
    // alone would take it for the one being printed.
    if (job.queue_status() == kJobPrinting && !(job.record.status & kJobError) &&
        EqualsIgnoreCase(job.record.printer.view(), printer.device)) {
      return job;
    }
  }
  return std::nullopt;
}

void AddDevice(Packer<DeviceInfo3>& packer, const Printer& printer) {
  DeviceInfo3 info{};
  const DeviceRecord device = ReadDevice(printer.device);
  // Only the pause bits come from the device's file; the error flag is derived from the jobs
  // below.
  info.status = device.status & kDeviceStatusMask;
  std::string user;
  std::string status_text;
  const std::optional<Job> printing = PrintingOn(printer);
  if (printing) {
    info.job = printing->id();
    user = printing->user_name();
    const uint32_t now = LocalNow();
    const uint32_t started = printing->record.started;
    // A local clock set back can put the start after now; the unsigned difference would then wrap
    // to a huge number. 150 seconds count as 2 minutes.
    info.minutes = static_cast<uint16_t>(now > started ? (now - started) / 60 : 0);
  }
  // The first failed job of this device supplies the text, and the flag is set even while the
  // device prints another job.
  for (const Job& job : ReadJobs(printer.queue)) {
    if ((job.record.status & kJobError) &&
        EqualsIgnoreCase(job.record.printer.view(), printer.device)) {
      info.status |= kDeviceError;
      // Copied into a string of its own, as the jobs read for this loop are gone when Add runs.
      status_text = job.record.status_text.view();
      break;
    }
  }
  packer.Add(info, {{&DeviceInfo3::name, printer.device},
                    {&DeviceInfo3::user_name, user},
                    {&DeviceInfo3::port, printer.device},
                    {&DeviceInfo3::status_text, status_text},
                    {&DeviceInfo3::comment, printer.target},
                    {&DeviceInfo3::drivers, kDriverName}});
}

// The position is passed in because it follows from the job's place in its queue and is not part
// of the stored record.
void AddJob(Packer<JobInfo3>& packer, const Job& job, uint16_t position) {
  JobInfo3 info{};
  const JobRecord& record = job.record;
  info.id = record.id;
  info.priority = record.priority;
  info.position = position;
  info.status = record.status;
  info.submitted = record.submitted;
  info.size = record.size;
  info.sequence = record.sequence;
  packer.Add(info, {{&JobInfo3::user_name, job.user_name()},
                    {&JobInfo3::comment, record.comment.view()},
                    {&JobInfo3::document, record.document.view()},
                    {&JobInfo3::notify_name, job.user_name()},
                    {&JobInfo3::data_type, record.data_type.view()},
                    {&JobInfo3::parameters, ""},
                    {&JobInfo3::status_text, record.status_text.view()},
                    {&JobInfo3::queue, job.queue},
                    {&JobInfo3::processor, record.processor.view()},
                    {&JobInfo3::processor_parameters, record.processor_parameters.view()},
                    {&JobInfo3::driver_name, record.driver_name.view()},
                    {&JobInfo3::printer, record.printer.view()},
                    {&JobInfo3::network_parameters, record.network_parameters.view()}});
}

}  // namespace

Status SplQueryQueue(std::string_view computer, std::string_view queue, uint32_t level,
                     MutableBytes buffer, uint32_t* needed) {
  *needed = 0;
  if (Status status = Check(computer, level)) return status;
  Packer<QueueInfo3> packer(buffer);
  if (!packer.aligned()) return ERROR_INVALID_PARAMETER;
  // Kept in a local because the printer found below points into this list.
  const std::vector<Printer> printers = ConfiguredPrinters();
  const Printer* printer = FindQueue(printers, queue);
  if (!printer) return NERR_QNotFound;
  AddQueue(packer, *printer);
  return packer.Single(needed);
}

Status SplEnumQueue(std::string_view computer, uint32_t level, MutableBytes buffer,
                    uint32_t* returned, uint32_t* total, uint32_t* needed) {
  *returned = *total = *needed = 0;
  if (Status status = Check(computer, level)) return status;
  Packer<QueueInfo3> packer(buffer);
  if (!packer.aligned()) return ERROR_INVALID_PARAMETER;
  // Each device has exactly one queue, so a walk over the printers lists each queue once.
  for (const Printer& printer : ConfiguredPrinters()) AddQueue(packer, printer);
  return packer.Many(returned, total, needed);
}

Status SplQueryDevice(std::string_view computer, std::string_view device, uint32_t level,
                      MutableBytes buffer, uint32_t* needed) {
  *needed = 0;
  if (Status status = Check(computer, level)) return status;
  Packer<DeviceInfo3> packer(buffer);
  if (!packer.aligned()) return ERROR_INVALID_PARAMETER;
  const std::vector<Printer> printers = ConfiguredPrinters();
  const Printer* printer = FindDevice(printers, device);
  if (!printer) return NERR_DestNotFound;
  AddDevice(packer, *printer);
  return packer.Single(needed);
}

Status SplEnumDevice(std::string_view computer, uint32_t level, MutableBytes buffer,
                     uint32_t* returned, uint32_t* total, uint32_t* needed) {
  *returned = *total = *needed = 0;
  if (Status status = Check(computer, level)) return status;
  Packer<DeviceInfo3> packer(buffer);
  if (!packer.aligned()) return ERROR_INVALID_PARAMETER;
  // The jobs of each printer's queue are read anew for its entry, even when the buffer is already
  // full, since the texts count towards the needed size.
  for (const Printer& printer : ConfiguredPrinters()) AddDevice(packer, printer);
  return packer.Many(returned, total, needed);
}

Status SplQueryJob(std::string_view computer, std::string_view queue, uint32_t job, uint32_t level,
                   MutableBytes buffer, uint32_t* needed) {
  *needed = 0;
  if (Status status = Check(computer, level)) return status;
  Packer<JobInfo3> packer(buffer);
  if (!packer.aligned()) return ERROR_INVALID_PARAMETER;
  Result<Job> found = FindJob(ConfiguredPrinters(), queue, job);
  if (!found.ok()) return found.status();
  // The queue comes from the job found, as the caller may have left the name empty.
  const std::vector<Job> jobs = ReadJobs(found->queue);
  // Counts from 1: with jobs 7, 3 and 9 in the queue, job 9 gets position 3. A job that left the
  // queue since it was found gets one past the last.
  uint16_t position = 1;
  while (position <= jobs.size() && jobs[position - 1].id() != found->id()) ++position;
  AddJob(packer, *found, position);
  return packer.Single(needed);
}

Status SplEnumJob(std::string_view computer, std::string_view queue, uint32_t level,
                  MutableBytes buffer, uint32_t* returned, uint32_t* total, uint32_t* needed) {
  *returned = *total = *needed = 0;
  if (Status status = Check(computer, level)) return status;
  Packer<JobInfo3> packer(buffer);
  if (!packer.aligned()) return ERROR_INVALID_PARAMETER;
  const std::vector<Printer> printers = ConfiguredPrinters();
  // Tells an unknown queue, which is an error, from an empty one, which gives NO_ERROR and no
  // entries.
  if (!FindQueue(printers, queue)) return NERR_QNotFound;
  uint16_t position = 0;
  // The position advances for jobs that no longer fit as well.
  for (const Job& job : ReadJobs(queue)) AddJob(packer, job, ++position);
  return packer.Many(returned, total, needed);
}

}  // namespace qm::spooler
