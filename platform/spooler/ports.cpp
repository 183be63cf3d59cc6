// The ports that jobs print to: a host file or device, or a queue of the print service.
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/spooler/despooler.h"

namespace qm::spooler {

namespace {

// How long a write waits for a port that takes no data before it asks whether to go on.
constexpr int kWaitMs = 200;

// Appends each job to a host file, which is made when missing; a device such as a printer's
// character device is written the same way.
class FilePort final : public Port {
 public:
  explicit FilePort(std::string path) : path_(std::move(path)) {}

  Status Begin(std::string_view) override {
    // Not blocking, so that a pipe nobody reads fails at the open, and a device that stops
    // taking data does not hold the device's thread beyond a delete or a stop.
    file_.reset(::open(path_.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (!file_) return Failed("cannot open");
    return NO_ERROR;
  }
  Status Write(Bytes data, const Cancelled& cancelled) override {
    while (!data.empty()) {
      const ssize_t count =
          host::Retry([&] { return ::write(file_.get(), data.data(), data.size()); });
      if (count >= 0) {
        data = data.subspan(static_cast<size_t>(count));
        continue;
      }
      if (errno != EAGAIN) return Failed("cannot write");
      if (cancelled()) {
        file_.reset();
        return ERROR_PRINT_CANCELLED;
      }
      pollfd ready{file_.get(), POLLOUT, 0};
      ::poll(&ready, 1, kWaitMs);
    }
    return NO_ERROR;
  }
  Status End() override {
    // A device that cannot sync has taken the bytes all the same.
    if (::fsync(file_.get()) != 0 && errno != EINVAL && errno != EROFS) {
      return Failed("cannot sync");
    }
    file_.reset();
    return NO_ERROR;
  }
  void Abort() override { file_.reset(); }
  const std::string& reason() const override { return reason_; }

 private:
  Status Failed(std::string_view what) {
    const int error = errno;
    reason_ = Concat(what, " ", path_, ": ", std::strerror(error));
    file_.reset();
    return host::StatusFromErrno(error);
  }

  std::string path_;
  host::Fd file_;
  std::string reason_;
};

// Sends each job as one raw document to a queue of the print service. libcups keeps one
// connection to the server for each thread, so that each device's thread has its own.
class CupsPort final : public Port {
 public:
  explicit CupsPort(std::string queue) : queue_(std::move(queue)) {}
  ~CupsPort() override { Abort(); }

  Status Begin(std::string_view title) override {
    const std::string name(title.empty() ? std::string_view("job") : title);
    job_ = cupsCreateJob(CUPS_HTTP_DEFAULT, queue_.c_str(), name.c_str(), 0, nullptr);
    if (job_ == 0) return Failed("cannot make a job");
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, name.c_str(), CUPS_FORMAT_RAW,
                          1) != HTTP_STATUS_CONTINUE) {
      return Failed("cannot start the document");
    }
    sending_ = true;
    return NO_ERROR;
  }
  Status Write(Bytes data, const Cancelled&) override {
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(data.data()),
                             data.size()) != HTTP_STATUS_CONTINUE) {
      return Failed("cannot send");
    }
    return NO_ERROR;
  }
  Status End() override {
    sending_ = false;
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str()) != IPP_STATUS_OK) {
      return Failed("the job was refused");
    }
    job_ = 0;
    return NO_ERROR;
  }
  void Abort() override {
    if (job_ == 0) return;
    if (sending_) static_cast<void>(cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str()));
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, 0);
    sending_ = false;
    job_ = 0;
  }
  const std::string& reason() const override { return reason_; }

 private:
  Status Failed(std::string_view what) {
    reason_ = Concat(what, " at ", queue_, ": ", cupsLastErrorString());
    Abort();
    return ERROR_NOT_READY;
  }

  std::string queue_;
  int job_ = 0;
  bool sending_ = false;
  std::string reason_;
};

}  // namespace

std::unique_ptr<Port> OpenPort(std::string_view target) {
  if (target.starts_with("file:/"))
    return std::make_unique<FilePort>(std::string(target.substr(5)));
  if (target.starts_with("cups:") && target.size() > 5) {
    return std::make_unique<CupsPort>(std::string(target.substr(5)));
  }
  return nullptr;
}

}  // namespace qm::spooler
