/*
 * Prints the machine's queues with one thread per configured device. Each thread loops: it
 * recovers abandoned jobs, claims the next queued one, sends its data to a port and then removes
 * it or records what happened. Threads and other processes coordinate through the job records,
 * changed under the spool lock, and through a lock on each job's data file, which shows that a
 * live process is working on it. Within the process, the threads share a State holding the log,
 * the stop flag and the stop event, and the destructor uses these to end them.
 */
#include "platform/spooler/despooler.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"

namespace qm::spooler {

namespace {

// Also the distance between two looks at the job's record: a file of 150000 bytes normally goes
// out as 65536, 65536 and 18928, with a Check before each.
constexpr size_t kPiece = 65536;
// A despooler looks again at least this often, in case a change was not seen.
constexpr int kLookAgainMs = 1000;

// How printing a job ended.
enum class Outcome { kPrinted, kDeleted, kFailed, kStopped };

}  // namespace

// Shared by reference with every device thread, so it must outlive them; the destructor joins them
// before it is freed.
struct Despooler::State {
  Log log;
  host::Fd lock;  // DESPOOL.LCK, held for the despooler's life
  host::Fd stop;  // an eventfd that every thread waits on
  std::atomic<bool> stopping{false};
  std::vector<std::thread> threads;
};

namespace {

// One device and the thread that prints its queue.
class DeviceLoop {
 public:
  DeviceLoop(Despooler::State& state, Printer printer)
      : state_(state), printer_(std::move(printer)) {}

  void Run() {
    // Non-blocking, so that the draining loop in Wait ends once no events are left. Without a
    // watch the loop still works, by looking again at each timeout.
    watch_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (watch_) {
      const uint32_t events = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE;
      ::inotify_add_watch(watch_.get(), SpoolRoot().c_str(), events);
      ::inotify_add_watch(watch_.get(), QueueDirectory(printer_.queue).c_str(), events);
    }
    if (Result<SpoolLock> lock = SpoolLock::Take(); lock.ok()) RemoveStrayData(printer_.queue);
    while (!stopping()) {
      Recover();
      // A paused device claims nothing, so its jobs stay queued.
      std::optional<Job> next =
          ReadDevice(printer_.device).status & kDevicePaused ? std::nullopt : Claim();
      if (!next) {
        Wait();
        continue;
      }
      Print(*next);
    }
  }

 private:
  bool stopping() const { return state_.stopping.load(); }

  // Waits until something in the spool changes, the despooler stops, or a while has passed.
  void Wait() {
    pollfd waiting[] = {{state_.stop.get(), POLLIN, 0}, {watch_.get(), POLLIN, 0}};
    // With no watch, only the stop event is polled and the second entry's revents stays 0.
    if (::poll(waiting, watch_ ? 2 : 1, kLookAgainMs) > 0 && (waiting[1].revents & POLLIN)) {
      char events[4096];
      // The events are thrown away, since the caller reads the spool again anyway. Left unread,
      // they would make each later poll return at once.
      while (::read(watch_.get(), events, sizeof events) > 0) {
      }
    }
  }

  // Removes jobs whose writer died while they spooled, queues again those whose despooler died
  // while they printed.
  void Recover() {
    for (const Job& job : ReadJobs(printer_.queue)) {
      const bool spooling = job.queue_status() == kJobSpooling;
      // A failed job is at rest and its data is unlocked, so it must not be taken for an abandoned
      // one.
      const bool printing = job.queue_status() == kJobPrinting && !(job.record.status & kJobError);
      if (!spooling && !printing) continue;
      // A locked data file means that the writer or the printing thread is still alive.
      if (DataLocked(DataPath(job.queue, job.id()))) continue;
      Result<SpoolLock> lock = SpoolLock::Take();
      if (!lock.ok()) return;
      Result<Job> now = FindJob({printer_}, job.queue, job.id());
      // The list was read without the spool lock, so the job may have moved on since. For example,
      // one seen as printing may have been finished by its thread, which writes the result before
      // giving up the spool lock; then the record is gone or its status differs.
      if (!now.ok() || now->record.status != job.record.status) continue;
      if (spooling || (now->record.status & kJobDeleted)) {
        Ignore(RemoveJob(*now));
        state_.log(Format("%s: job %u was abandoned by its writer and is removed",
                          printer_.device.c_str(), job.id()));
      } else {
        now->record.status = kJobQueued;
        now->record.printer.Assign("");
        Ignore(WriteJob(*now));
      }
    }
  }

  // Marks the next job as printing here, with its data open and locked.
  std::optional<Job> Claim() {
    Result<SpoolLock> lock = SpoolLock::Take();
    if (!lock.ok()) return std::nullopt;
    for (Job& job : ReadJobs(printer_.queue)) {
      // Compares the whole status, so a job with any further flag is not taken.
      if (job.record.status != kJobQueued) continue;
      host::Fd data(::open(DataPath(job.queue, job.id()).c_str(), O_RDONLY | O_CLOEXEC));
      if (!data && errno == ENOENT) {
        // Recorded as failed, so the queue goes on without it. With `data` empty, the check below
        // moves on to the next job.
        job.record.status = kJobPrinting | kJobError;
        job.record.printer.Assign(printer_.device);
        job.record.status_text.Assign("its spool file is missing");
        Ignore(WriteJob(job));
      }
      // The data is locked before the record says printing. In the other order, a printing job
      // could be seen without its lock and be taken for abandoned.
      if (!data || !LockData(data.get(), false)) continue;
      job.record.status = kJobPrinting;
      job.record.printer.Assign(printer_.device);
      job.record.started = LocalNow();
      job.record.control = 0;
      job.record.status_text.Assign("");
      // If the record cannot be written, `data` closes at the end of this pass and the job stays
      // unclaimed.
      if (WriteJob(job) != NO_ERROR) continue;
      // Keeps the file open, and with it the lock, until Print resets it.
      data_ = std::move(data);
      return job;
    }
    return std::nullopt;
  }

  // The job's record as it stands now, which other processes change.
  std::optional<Job> Current(const Job& job) {
    Result<Job> now = FindJob({printer_}, job.queue, job.id());
    if (!now.ok()) return std::nullopt;
    return *now;
  }

  // Between pieces: whether to go on, and waits while the device is paused.
  enum class Next { kGoOn, kRestart, kDeleted, kStopped };
  // Stopping comes first, then deletion, then a restart, and only then the pause, so a paused job
  // can still be stopped, deleted or restarted. A record that has vanished counts as deleted.
  Next Check(const Job& job) {
    for (;;) {
      if (stopping()) return Next::kStopped;
      const std::optional<Job> now = Current(job);
      if (!now || (now->record.status & kJobDeleted)) return Next::kDeleted;
      if (now->record.control & kControlRestart) {
        Result<SpoolLock> lock = SpoolLock::Take();
        // Read again under the lock, so that changes made since the first look are not
        // overwritten. The flag is cleared because the next Check would otherwise restart the job
        // again.
        if (std::optional<Job> again = Current(job); lock.ok() && again) {
          again->record.control = again->record.control & ~kControlRestart;
          Ignore(WriteJob(*again));
        }
        return Next::kRestart;
      }
      if (!(ReadDevice(printer_.device).status & kDevicePaused)) return Next::kGoOn;
      Wait();
    }
  }

  // Sends every copy once; a restart sends them all again from the start.
  Outcome Send(const Job& job, Port& port, std::string* reason) {
    for (;;) {
      // One Begin and one End enclose all copies, so the port sees them as a single job.
      if (const Status begun = port.Begin(job.record.document.view())) {
        if (begun == ERROR_PRINT_CANCELLED) {
          port.Abort();
          return stopping() ? Outcome::kStopped : Outcome::kDeleted;
        }
        *reason = port.reason();
        return Outcome::kFailed;
      }
      Next next = Next::kGoOn;
      std::vector<uint8_t> piece(kPiece);
      for (uint32_t copy = 0; copy < job.copies() && next == Next::kGoOn; ++copy) {
        // pread takes its offset from here, not from the file's position, so every copy, and every
        // restart, begins at 0 without a seek.
        for (off_t offset = 0; next == Next::kGoOn;) {
          next = Check(job);
          if (next != Next::kGoOn) break;
          const ssize_t count =
              host::Retry([&] { return ::pread(data_.get(), piece.data(), piece.size(), offset); });
          if (count < 0) {
            *reason = Concat("cannot read the spool file: ", std::strerror(errno));
            port.Abort();
            return Outcome::kFailed;
          }
          // The end of the data ends this copy; `next` is still kGoOn, so the outer loop goes on
          // to the next one.
          if (count == 0) break;
          const Status written = port.Write({piece.data(), static_cast<size_t>(count)});
          if (written == ERROR_PRINT_CANCELLED) {
            // The port reports only that it was cancelled. The stop flag tells a shutdown, which
            // keeps the job, from a deletion, which removes it.
            next = stopping() ? Next::kStopped : Next::kDeleted;
            break;
          }
          if (written != NO_ERROR) {
            *reason = port.reason();
            return Outcome::kFailed;
          }
          offset += count;
        }
      }
      switch (next) {
        case Next::kGoOn:
          if (const Status ended = port.End()) {
            if (ended == ERROR_PRINT_CANCELLED) {
              port.Abort();
              return stopping() ? Outcome::kStopped : Outcome::kDeleted;
            }
            *reason = port.reason();
            return Outcome::kFailed;
          }
          return Outcome::kPrinted;
        case Next::kRestart:
          port.Abort();
          // Continues the outer endless loop, not the switch: the job begins anew, with copy 0.
          continue;
        case Next::kDeleted:
          port.Abort();
          return Outcome::kDeleted;
        case Next::kStopped:
          port.Abort();
          return Outcome::kStopped;
      }
    }
  }

  void Print(const Job& job) {
    // Stands as the reason when OpenPort gives null; Send replaces it when it fails.
    std::string reason = "the port's target is not understood";
    // Lets a call that waits for the port notice a shutdown or a deletion, which Check sees only
    // between pieces.
    std::unique_ptr<Port> port = OpenPort(printer_.target, [&] {
      if (stopping()) return true;
      const std::optional<Job> now = Current(job);
      return !now || (now->record.status & kJobDeleted) != 0;
    });
    const Outcome outcome = port ? Send(job, *port, &reason) : Outcome::kFailed;
    Result<SpoolLock> lock = SpoolLock::Take();
    std::optional<Job> now = Current(job);
    // Released only after the spool lock is requested, so that other takers of that lock do not
    // find the job printing but unlocked before its result is recorded.
    data_.reset();
    if (!now) return;
    // A deletion mark wins over a failure or a stop: the job is removed, not kept in error or
    // queued again.
    if (outcome == Outcome::kPrinted || outcome == Outcome::kDeleted ||
        (now->record.status & kJobDeleted)) {
      Ignore(RemoveJob(*now));
      state_.log(Format("%s: job %u %s", printer_.device.c_str(), job.id(),
                        outcome == Outcome::kPrinted ? "is printed" : "is deleted"));
      return;
    }
    if (outcome == Outcome::kStopped) {
      now->record.status = kJobQueued;
      now->record.printer.Assign("");
    } else {
      // Claim skips this status and Recover leaves it alone, so the job rests until it is released
      // or its device is restarted.
      now->record.status = kJobPrinting | kJobError;
      now->record.status_text.AssignTerminated(reason);
      state_.log(Format("%s: job %u cannot be printed: %s", printer_.device.c_str(), job.id(),
                        reason.c_str()));
    }
    Ignore(WriteJob(*now));
  }

  Despooler::State& state_;
  Printer printer_;
  host::Fd watch_;
  host::Fd data_;  // the job that prints, open and locked
};

}  // namespace

Result<std::unique_ptr<Despooler>> Despooler::Start(Log log) {
  auto state = std::make_unique<State>();
  state->log = log ? std::move(log) : [](std::string_view) {};
  if (Status status = MakeDirectories(SpoolRoot())) return status;
  const std::string lock_path = SpoolRoot() + "/DESPOOL.LCK";
  state->lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!state->lock) return host::StatusFromErrno();
  // Held through State for the despooler's life. A conflict means that another one runs; other
  // errors are passed on as they are.
  if (!LockData(state->lock.get(), true)) {
    return errno == EAGAIN || errno == EACCES ? ERROR_ALREADY_ASSIGNED : host::StatusFromErrno();
  }
  state->stop.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->stop) return host::StatusFromErrno();
  Ignore(PublishSpoolDirectory());

  const std::vector<Printer> printers = ConfiguredPrinters();
  for (const Printer& printer : printers) {
    // All directories are made before a thread starts, since each thread puts a watch on its
    // queue's directory.
    if (Status status = MakeDirectories(QueueDirectory(printer.queue))) return status;
  }
  State& running = *state;
  for (const Printer& printer : printers) {
    // The printer is captured by value because `printers` ends with this function. The State stays
    // at its address when its unique_ptr moves into the Despooler.
    running.threads.emplace_back([&running, printer] { DeviceLoop(running, printer).Run(); });
  }
  return std::unique_ptr<Despooler>(new Despooler(std::move(state)));
}

Despooler::Despooler(std::unique_ptr<State> state) : state_(std::move(state)) {}

Despooler::~Despooler() {
  // Set before the event is raised, so that a thread it wakes finds the flag already true.
  state_->stopping = true;
  const uint64_t one = 1;
  // No thread reads the counter back, so the event stays readable and wakes every thread,
  // including those that come to poll later.
  Ignore(host::WriteAll(state_->stop.get(), BytesOf(Le64(one))));
  for (std::thread& thread : state_->threads) thread.join();
}

}  // namespace qm::spooler
