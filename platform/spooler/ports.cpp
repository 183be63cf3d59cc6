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
  FilePort(std::string path, Cancelled cancelled)
      : path_(std::move(path)), cancelled_(std::move(cancelled)) {}

  Status Begin(std::string_view) override {
    // Not blocking, so that a pipe nobody reads fails at the open, and a device that stops
    // taking data does not hold the device's thread beyond a delete or a stop.
    file_.reset(::open(path_.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (!file_) return Failed("cannot open");
    return NO_ERROR;
  }
  Status Write(Bytes data) override {
    while (!data.empty()) {
      const ssize_t count =
          host::Retry([&] { return ::write(file_.get(), data.data(), data.size()); });
      if (count >= 0) {
        data = data.subspan(static_cast<size_t>(count));
        continue;
      }
      if (errno != EAGAIN) return Failed("cannot write");
      if (cancelled_()) {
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
  Cancelled cancelled_;
  host::Fd file_;
  std::string reason_;
};

// Sends each job as one raw document to a queue of the print service, on a connection of its
// own, whose waits ask whether to go on.
class CupsPort final : public Port {
 public:
  CupsPort(std::string queue, Cancelled cancelled)
      : queue_(std::move(queue)), cancelled_(std::move(cancelled)) {}
  ~CupsPort() override { Abort(); }

  Status Begin(std::string_view title) override {
    const std::string name(title.empty() ? std::string_view("job") : title);
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         kConnectMs, nullptr);
    if (!http_) return Failed("cannot reach the print service");
    httpSetTimeout(http_, kWaitMs / 1000.0, KeepWaiting, this);
    job_ = CreateJob(name);
    if (job_ == 0) return Failed("cannot make a job");
    if (cupsStartDocument(http_, queue_.c_str(), job_, name.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      return Failed("cannot start the document");
    }
    sending_ = true;
    return NO_ERROR;
  }
  Status Write(Bytes data) override {
    if (cupsWriteRequestData(http_, reinterpret_cast<const char*>(data.data()), data.size()) !=
        HTTP_STATUS_CONTINUE) {
      return Failed("cannot send");
    }
    return NO_ERROR;
  }
  Status End() override {
    sending_ = false;
    if (cupsFinishDocument(http_, queue_.c_str()) != IPP_STATUS_OK) {
      return Failed("the job was refused");
    }
    job_ = 0;
    Close();
    return NO_ERROR;
  }
  void Abort() override {
    given_up_ = true;
    if (job_ != 0) {
      // On a connection of its own, as the job's may be the one that hangs; given up at the
      // first wait.
      http_t* other = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                   kWaitMs, nullptr);
      if (other) {
        httpSetTimeout(other, kWaitMs / 1000.0, KeepWaiting, this);
        cupsCancelJob2(other, queue_.c_str(), job_, 0);
        httpClose(other);
      }
    }
    sending_ = false;
    job_ = 0;
    Close();
    given_up_ = false;
  }
  const std::string& reason() const override { return reason_; }

 private:
  static constexpr int kConnectMs = 30000;

  // A Create-Job request on the port's own connection (cupsCreateJob first asks about the
  // queue on the thread's shared one, where nobody could give up a wait); the job's number or 0.
  int CreateJob(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue_.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    const std::string resource = "/printers/" + queue_;
    ipp_t* response = cupsDoRequest(http_, request, resource.c_str());
    int job = 0;
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
      job = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    }
    ippDelete(response);
    return job;
  }

  static int KeepWaiting(http_t*, void* self) {
    CupsPort& port = *static_cast<CupsPort*>(self);
    return port.given_up_ || port.cancelled_() ? 0 : 1;
  }
  void Close() {
    if (http_) httpClose(http_);
    http_ = nullptr;
  }
  Status Failed(std::string_view what) {
    const bool cancelled = cancelled_();
    reason_ = Concat(what, " at ", queue_, ": ", cupsLastErrorString());
    Abort();
    return cancelled ? ERROR_PRINT_CANCELLED : ERROR_NOT_READY;
  }

  std::string queue_;
  Cancelled cancelled_;
  http_t* http_ = nullptr;
  int job_ = 0;
  bool sending_ = false;
  bool given_up_ = false;
  std::string reason_;
};

}  // namespace

std::unique_ptr<Port> OpenPort(std::string_view target, Port::Cancelled cancelled) {
  if (target.starts_with("file:/")) {
    return std::make_unique<FilePort>(std::string(target.substr(5)), std::move(cancelled));
  }
  if (target.starts_with("cups:") && target.size() > 5) {
    return std::make_unique<CupsPort>(std::string(target.substr(5)), std::move(cancelled));
  }
  return nullptr;
}

}  // namespace qm::spooler
