// Writing a job: SplQmOpen, SplQmStartDoc, SplQmWrite, SplQmEndDoc and SplQmClose.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "base/text.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"

namespace qm::spooler {

namespace {

struct OpenJob {
  Job job;
  host::Fd data;  // open, and locked, from the start of the document to its end
  bool started = false;
  bool ended = false;
  uint64_t size = 0;
};

// Lock order: SpoolLock, then table_mutex.
std::mutex table_mutex;
// Made with the first open job and freed with the last, so that a module that brought the
// spooler in and closed its jobs leaves nothing behind when it is freed. Borrowed jobs count.
std::map<HSPL, OpenJob>* table = nullptr;
size_t open_jobs = 0;
HSPL last_handle = 0;

std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

// Takes a job out of the table for the length of a call, so that no lock is held across its
// file's input and output; a second call on the same handle meanwhile finds it busy.
class Borrowed {
 public:
  explicit Borrowed(HSPL handle) : handle_(handle) {
    const std::lock_guard lock(table_mutex);
    if (!table) return;
    auto found = table->find(handle);
    if (found == table->end()) return;
    job_ = std::move(found->second);
    table->erase(found);
    held_ = true;
  }
  ~Borrowed() {
    if (!held_ || dropped_) return;
    const std::lock_guard lock(table_mutex);
    table->emplace(handle_, std::move(job_));
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;

  explicit operator bool() const { return held_; }
  OpenJob* operator->() { return &job_; }
  OpenJob& operator*() { return job_; }
  // The handle is freed when the call ends.
  void Drop() { dropped_ = true; }

 private:
  HSPL handle_;
  OpenJob job_;
  bool held_ = false;
  bool dropped_ = false;
};

// Throws away a started document that was not ended.
void Discard(OpenJob& open) {
  if (!open.started || open.ended) return;
  Result<SpoolLock> lock = SpoolLock::Take();
  Ignore(RemoveJob(open.job));
  open.data.reset();
}

}  // namespace

Result<HSPL> SplQmOpen(std::string_view token, int32_t count, const QmOpenData& data) {
  if (!token.empty() && token != "*") return ERROR_INVALID_PARAMETER;
  if (count < 1 || count > kQmOpenDataCount || !data.queue) return ERROR_INVALID_PARAMETER;
  const std::vector<Printer> printers = ConfiguredPrinters();
  const Printer* printer = FindQueue(printers, data.queue);
  if (!printer) return NERR_QNotFound;
  // Only as many fields count as the caller gives.
  const auto field = [&](int32_t index, const char* text) {
    return index < count ? TextOf(text) : std::string();
  };
  const std::string data_type = field(3, data.data_type);
  if (!data_type.empty() && data_type != kRawDataType) return ERROR_INVALID_PARAMETER;

  OpenJob open;
  open.job.queue = printer->queue;
  JobRecord& record = open.job.record;
  record.signature.Assign(kJobSignature);
  record.priority = kDefaultPriority;
  record.status = kJobSpooling;
  record.data_type.Assign(kRawDataType);
  record.driver_name.Assign(field(1, data.driver_name));
  record.comment.AssignTerminated(field(4, data.comment));
  record.processor.Assign(field(5, data.processor));
  record.processor_parameters.AssignTerminated(field(6, data.processor_parameters));
  record.network_parameters.AssignTerminated(field(8, data.network_parameters));

  const std::lock_guard lock(table_mutex);
  if (!table) table = new std::map<HSPL, OpenJob>();
  do {
    ++last_handle;
  } while (last_handle == 0 || table->contains(last_handle));
  table->emplace(last_handle, std::move(open));
  ++open_jobs;
  return last_handle;
}

Status SplQmStartDoc(HSPL spool, std::string_view document) {
  Borrowed open(spool);
  if (!open) return ERROR_INVALID_HANDLE;
  if (open->started) return ERROR_INVALID_FUNCTION;
  Result<SpoolLock> lock = SpoolLock::Take();
  if (!lock.ok()) return lock.status();
  const std::vector<Printer> printers = ConfiguredPrinters();
  if (!FindQueue(printers, open->job.queue)) return NERR_QNotFound;
  if (Status status = MakeDirectories(QueueDirectory(open->job.queue))) return status;
  Result<NewJob> allocated = AllocateJob(printers);
  if (!allocated.ok()) return allocated.status();

  JobRecord& record = open->job.record;
  record.id = allocated->id;
  record.sequence = allocated->sequence;
  record.submitted = LocalNow();
  record.document.AssignTerminated(document);
  const std::string path = DataPath(open->job.queue, allocated->id);
  host::Fd data(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!data) return host::StatusFromErrno();
  if (!LockData(data.get(), true)) {
    const Status status = host::StatusFromErrno();
    ::unlink(path.c_str());
    return status;
  }
  if (Status status = WriteJob(open->job)) {
    ::unlink(path.c_str());
    return status;
  }
  open->data = std::move(data);
  open->started = true;
  return NO_ERROR;
}

Status SplQmWrite(HSPL spool, Bytes data) {
  Borrowed open(spool);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!open->started || open->ended) return ERROR_INVALID_FUNCTION;
  if (open->size + data.size() > 0xFFFFFFFFu) return ERROR_DISK_FULL;
  if (Status status = host::WriteAll(open->data.get(), data)) return status;
  open->size += data.size();
  return NO_ERROR;
}

Result<uint32_t> SplQmEndDoc(HSPL spool) {
  Borrowed open(spool);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!open->started || open->ended) return ERROR_INVALID_FUNCTION;
  // The data is on disk before the record says that the job is whole.
  if (::fsync(open->data.get()) != 0) return host::StatusFromErrno();
  Result<SpoolLock> lock = SpoolLock::Take();
  if (!lock.ok()) return lock.status();
  const uint32_t id = open->job.id();
  // Another process may have changed it meanwhile (a hold, a delete, a priority).
  Result<Job> now = FindJob(ConfiguredPrinters(), open->job.queue, id);
  Job job = now.ok() ? *now : open->job;
  job.record.size = static_cast<uint32_t>(open->size);
  if (job.record.status & kJobDeleted) {
    if (Status status = RemoveJob(job)) return status;
  } else {
    job.record.status = static_cast<uint16_t>(job.record.status & ~kJobQueueStatusMask);
    if (Status status = WriteJob(job)) return status;
  }
  open->ended = true;
  open->data.reset();
  return id;
}

Status SplQmClose(HSPL spool) {
  {
    Borrowed open(spool);
    if (!open) return ERROR_INVALID_HANDLE;
    Discard(*open);
    open.Drop();
  }
  const std::lock_guard lock(table_mutex);
  if (--open_jobs == 0) {
    delete table;
    table = nullptr;
  }
  return NO_ERROR;
}

}  // namespace qm::spooler
