#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"

// Printing what waits in the machine's queues.
namespace qm::spooler {

// Where a device's jobs go: a file or device of the host ("file:/host/path", whose bytes are
// appended) or a queue of the host's print service ("cups:QUEUE", at the server that libcups
// finds: $CUPS_SERVER, else its configuration). One port object carries one job at a time, on
// one thread.
class Port {
 public:
  // Asked while a call waits for the port: true gives the job up with ERROR_PRINT_CANCELLED.
  using Cancelled = std::function<bool()>;

  virtual ~Port() = default;
  virtual Status Begin(std::string_view title) = 0;
  virtual Status Write(Bytes data) = 0;
  // The job is whole and handed over.
  virtual Status End() = 0;
  // The job is given up; what was handed over already may be printed.
  virtual void Abort() = 0;
  // Why the last call failed, for the job's status text.
  virtual const std::string& reason() const = 0;
};
// Null for a target of another kind.
std::unique_ptr<Port> OpenPort(std::string_view target, Port::Cancelled cancelled);

// Runs a thread for each device of the machine. Each takes the next queued job of its queue
// (the highest priority first, then in the order of submission), prints it as many times as
// its "COP=n" asks, and removes it. A held job waits; a paused device stops between pieces of
// data and goes on when continued; a job deleted while it prints is cut short; a restart
// prints it again from its start. A job that cannot be printed stays in its queue, printing
// and in error, with the reason as its status text, until it is released or its device
// restarted; the device goes on with the next job.
//
// Jobs whose writer died while they spooled are removed; jobs that a despooler was printing
// when it died are queued again. Only one despooler runs on a machine at a time, as a lock in
// the spool directory says.
class Despooler {
 public:
  using Log = std::function<void(std::string_view line)>;

  // ERROR_ALREADY_ASSIGNED when another despooler runs on the machine. `log` is called from
  // the device threads.
  static Result<std::unique_ptr<Despooler>> Start(Log log);
  // Stops every thread; a job that prints is queued again and printed anew next time.
  ~Despooler();
  Despooler(const Despooler&) = delete;
  Despooler& operator=(const Despooler&) = delete;

  struct State;

 private:
  explicit Despooler(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qm::spooler
