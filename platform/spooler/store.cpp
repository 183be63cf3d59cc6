#include "platform/spooler/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/bytes.h"
#include "base/text.h"
#include "platform/os2/clock.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/spooler/spooler.h"

namespace qm::spooler {

namespace {

// The byte whose lock says who holds a data file: above any byte that a file of the machine can
// have, and below the marks of the sharing modes of its opens (see the control program's file
// calls), so that a program that opens a job's file, as a client does through the server, is
// neither taken for its holder nor held back by it.
constexpr off_t kHolderMark = (off_t{1} << 62) - 1;

constexpr std::string_view kPorts[] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"};

// Reads a record file of exactly one record with its signature.
template <typename T>
bool ReadRecord(const std::string& path, std::string_view signature, T* record) {
  const host::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return false;
  T read{};
  const ssize_t count =
      host::Retry([&] { return ::pread(file.get(), MutableBytesOf(read).data(), sizeof read, 0); });
  if (count != static_cast<ssize_t>(sizeof read) || read.signature.view() != signature) {
    return false;
  }
  *record = read;
  return true;
}

Status SyncDirectory(const std::string& directory) {
  const host::Fd file(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!file || ::fsync(file.get()) != 0) return host::StatusFromErrno();
  return NO_ERROR;
}

// Replaces a record file in one step: a temporary name (".TMP", which readers pass over),
// synced, renamed, and the directory synced, so that the new record survives any crash.
template <typename T>
Status ReplaceRecord(const std::string& path, const T& record) {
  const std::string temporary = path + ".TMP";
  {
    const host::Fd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file) return host::StatusFromErrno();
    if (Status status = host::WriteAll(file.get(), BytesOf(record))) return status;
    if (::fsync(file.get()) != 0) return host::StatusFromErrno();
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const Status status = host::StatusFromErrno();
    ::unlink(temporary.c_str());
    return status;
  }
  return SyncDirectory(path.substr(0, path.rfind('/')));
}

bool PrintsBefore(const Job& a, const Job& b) {
  if (a.record.priority != b.record.priority) return a.record.priority > b.record.priority;
  return a.record.sequence < b.record.sequence;
}

}  // namespace

std::vector<Printer> ConfiguredPrinters() {
  std::vector<Printer> printers;
  Result<os2::ConfigSys> config = os2::ReadConfigSys();
  if (!config.ok()) return printers;
  for (const os2::ConfigStatement& statement : config->statements) {
    if (statement.key != "PRINTER") continue;
    const std::vector<std::string> words = os2::SplitWords(statement.value);
    if (words.size() != 2) continue;
    const std::string port = ToUpper(words[0]);
    if (std::find(std::begin(kPorts), std::end(kPorts), port) == std::end(kPorts)) continue;
    const std::string& target = words[1];
    if (!(target.starts_with("file:/") && target.size() > 6) &&
        !(target.starts_with("cups:") && target.size() > 5)) {
      continue;
    }
    if (FindDevice(printers, port)) continue;  // the first line for a port holds
    printers.push_back({port, target, port + "Q"});
  }
  return printers;
}

const Printer* FindQueue(const std::vector<Printer>& printers, std::string_view queue) {
  for (const Printer& printer : printers) {
    if (EqualsIgnoreCase(printer.queue, queue)) return &printer;
  }
  return nullptr;
}

const Printer* FindDevice(const std::vector<Printer>& printers, std::string_view device) {
  for (const Printer& printer : printers) {
    if (EqualsIgnoreCase(printer.device, device)) return &printer;
  }
  return nullptr;
}

Status CheckComputer(std::string_view computer) {
  while (computer.starts_with('\\')) computer.remove_prefix(1);
  if (computer.empty()) return NO_ERROR;
  Result<std::string> own =
      os2::PrfQueryProfileString(os2::kUserProfile, "Quillmesh", "ComputerName");
  if (own.ok() && EqualsIgnoreCase(*own, computer)) return NO_ERROR;
  return NERR_InvalidComputer;
}

std::string_view Job::ValueOf(std::string_view parameters, std::string_view key) {
  size_t at = 0;
  while (at < parameters.size()) {
    const size_t end = std::min(parameters.find(' ', at), parameters.size());
    const std::string_view word = parameters.substr(at, end - at);
    if (word.size() > key.size() && StartsWithIgnoreCase(word, key) && word[key.size()] == '=') {
      return word.substr(key.size() + 1);
    }
    at = end + 1;
  }
  return {};
}

std::string_view Job::user_name() const {
  return ValueOf(record.network_parameters.view(), "USER");
}

uint32_t Job::copies() const {
  const std::optional<uint32_t> copies =
      ParseUnsigned(ValueOf(record.processor_parameters.view(), "COP"));
  return copies && *copies > 0 ? *copies : 1;
}

std::string SpoolRoot() { return os2::MachinePath("spool"); }

std::string QueueDirectory(std::string_view queue) {
  return Concat(SpoolRoot(), "/", ToUpper(queue));
}

std::string DataPath(std::string_view queue, uint32_t id) {
  return Concat(QueueDirectory(queue), Format("/%05u.SPL", id));
}

std::string RecordPath(std::string_view queue, uint32_t id) {
  return Concat(QueueDirectory(queue), Format("/%05u.JOB", id));
}

std::string DevicePath(std::string_view device) {
  return Concat(SpoolRoot(), "/", ToUpper(device), ".DEV");
}

Result<SpoolLock> SpoolLock::Take() {
  if (Status status = MakeDirectories(SpoolRoot())) return status;
  const std::string path = SpoolRoot() + "/SPOOL.LCK";
  host::Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!file) return host::StatusFromErrno();
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (host::Retry([&] { return ::fcntl(file.get(), F_OFD_SETLKW, &lock); }) != 0) {
    return host::StatusFromErrno();
  }
  return SpoolLock(std::move(file));
}

std::vector<Job> ReadJobs(std::string_view queue) {
  std::vector<Job> jobs;
  const std::string directory = QueueDirectory(queue);
  DIR* listing = ::opendir(directory.c_str());
  if (!listing) return jobs;
  const ScopeExit close([&] { ::closedir(listing); });
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() != 9 || !name.ends_with(".JOB")) continue;
    const std::optional<uint32_t> id = ParseUnsigned(name.substr(0, 5));
    if (!id || *id == 0 || *id > 0xFFFF) continue;
    Job job{ToUpper(queue)};
    if (!ReadRecord(Concat(directory, "/", name), kJobSignature, &job.record)) continue;
    if (job.record.id != *id) continue;
    jobs.push_back(job);
  }
  std::sort(jobs.begin(), jobs.end(), PrintsBefore);
  return jobs;
}

Result<Job> FindJob(const std::vector<Printer>& printers, std::string_view queue, uint32_t id) {
  if (id == 0 || id > 0xFFFF) return NERR_JobNotFound;
  for (const Printer& printer : printers) {
    if (!queue.empty() && !EqualsIgnoreCase(printer.queue, queue)) continue;
    Job job{printer.queue};
    if (ReadRecord(RecordPath(printer.queue, id), kJobSignature, &job.record) &&
        job.record.id == id) {
      return job;
    }
  }
  if (!queue.empty() && !FindQueue(printers, queue)) return NERR_QNotFound;
  return NERR_JobNotFound;
}

Status WriteJob(const Job& job) {
  return ReplaceRecord(RecordPath(job.queue, job.id()), job.record);
}

Status RemoveJob(const Job& job) {
  // The record first: a data file without its record is never taken for a job.
  const std::string record = RecordPath(job.queue, job.id());
  if (::unlink(record.c_str()) != 0 && errno != ENOENT) return host::StatusFromErrno();
  const std::string data = DataPath(job.queue, job.id());
  if (::unlink(data.c_str()) != 0 && errno != ENOENT) return host::StatusFromErrno();
  return SyncDirectory(QueueDirectory(job.queue));
}

void RemoveStrayData(std::string_view queue) {
  const std::string directory = QueueDirectory(queue);
  DIR* listing = ::opendir(directory.c_str());
  if (!listing) return;
  std::vector<std::string> stray;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() != 9 || !name.ends_with(".SPL")) continue;
    const std::optional<uint32_t> id = ParseUnsigned(name.substr(0, 5));
    struct stat about {};
    if (id && ::stat(RecordPath(queue, *id).c_str(), &about) != 0 && errno == ENOENT) {
      stray.push_back(Concat(directory, "/", name));
    }
  }
  ::closedir(listing);
  for (const std::string& path : stray) {
    if (!DataLocked(path)) ::unlink(path.c_str());
  }
}

DeviceRecord ReadDevice(std::string_view device) {
  DeviceRecord record{};
  if (!ReadRecord(DevicePath(device), kDeviceSignature, &record)) {
    record = {};
    record.signature.Assign(kDeviceSignature);
  }
  return record;
}

Status WriteDevice(std::string_view device, DeviceRecord record) {
  record.signature.Assign(kDeviceSignature);
  record.changes = record.changes + 1;
  return ReplaceRecord(DevicePath(device), record);
}

Result<NewJob> AllocateJob(const std::vector<Printer>& printers) {
  const std::string path = SpoolRoot() + "/JOBS.SEQ";
  SequenceRecord counter{};
  if (!ReadRecord(path, kSequenceSignature, &counter)) counter = {};
  counter.signature.Assign(kSequenceSignature);
  NewJob job;
  job.sequence = std::max<uint32_t>(counter.next_sequence, 1);
  uint32_t id = counter.last_id;
  for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
    id = id % 0xFFFF + 1;
    bool used = false;
    for (const Printer& printer : printers) {
      struct stat status {};
      used = used || ::stat(RecordPath(printer.queue, id).c_str(), &status) == 0 ||
             ::stat(DataPath(printer.queue, id).c_str(), &status) == 0;
    }
    if (used) continue;
    job.id = static_cast<uint16_t>(id);
    counter.last_id = job.id;
    counter.next_sequence = job.sequence + 1;
    if (Status status = ReplaceRecord(path, counter)) return status;
    return job;
  }
  return ERROR_PRINTQ_FULL;
}

bool LockData(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kHolderMark;
  lock.l_len = 1;
  return host::Retry([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0;
}

bool DataLocked(const std::string& path) {
  const host::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kHolderMark;
  lock.l_len = 1;
  if (::fcntl(file.get(), F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

uint32_t LocalNow() {
  const time_t now = static_cast<time_t>(os2::MachineNow().seconds);
  struct tm local {};
  ::localtime_r(&now, &local);
  return static_cast<uint32_t>(now + local.tm_gmtoff);
}

Status MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return host::StatusFromErrno();
    if (slash == std::string::npos) return NO_ERROR;
  }
}

}  // namespace qm::spooler
