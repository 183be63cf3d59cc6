// A driver library for tests: the device QMTEST$ and the file system QMTESTFS. Both answer with
// what they were sent and keep a record of every call, which the tests read back through them.
//
// CONFIG.SYS arguments: FAIL makes the entry fail.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "base/export.h"
#include "base/text.h"
#include "platform/os2/driver.h"

namespace qm::os2 {
namespace {

// Logs calls to one shared record and echoes data back, so that a test can check what reached the
// driver and what came back. QmDriverEntry registers a device and a file system that both write to
// the_record; each Open on the device makes a TestInstance, whose calls are logged under the
// process that opened it. Either side returns the whole record through a control call, and
// instances of the device can also wait for each other in its Meeting.
constexpr uint32_t kEcho = 1;
constexpr uint32_t kRecord = 2;
// Waits until as many callers as the first parameter byte says are inside at once.
constexpr uint32_t kMeet = 3;
constexpr uint32_t kFsRecord = 0xFFFF;

class Record {
 public:
  // The line and its newline go in under one lock, so lines from different threads do not mix.
  void Add(const std::string& line) {
    const std::lock_guard lock(mutex_);
    text_ += line + "\n";
  }
  // Returns a copy, since another thread may add to the text as soon as the lock is released.
  std::string Text() const {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

Status Reply(std::string_view text, MutableBytes buffer, uint32_t* length) {
  // The size of the buffer is the room for the answer, not the length of what was sent. If the
  // text does not fit, nothing is copied and the length is left alone.
  if (text.size() > buffer.size()) return ERROR_BUFFER_OVERFLOW;
  *length = static_cast<uint32_t>(CopyBytes(AsBytes(text), buffer));
  return NO_ERROR;
}

class Meeting {
 public:
  // The caller counts itself before it waits, then wakes the others to check their own numbers.
  // With expected at 2, the first caller sleeps at a count of 1, and the second raises it to 2 and
  // frees both. The wait releases the mutex, without which the second could not enter. If calls
  // were run one after another, the first would get ERROR_TIMEOUT after ten seconds instead of
  // hanging the test.
  Status Meet(size_t expected) {
    std::unique_lock lock(mutex_);
    ++present_;
    met_.notify_all();
    const bool everyone =
        met_.wait_for(lock, std::chrono::seconds(10), [&] { return present_ >= expected; });
    return everyone ? NO_ERROR : ERROR_TIMEOUT;
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  size_t present_ = 0;
};

// Holds references only, so the device that owns the Meeting must outlive its instances.
class TestInstance final : public DeviceInstance {
 public:
  TestInstance(Record& record, Meeting& meeting, int32_t process)
      : record_(record), meeting_(meeting), process_(process) {}
  // Destroying the instance is what the record shows as a close.
  ~TestInstance() override { record_.Add(Format("close %d", process_)); }

  Status IoCtl(uint32_t category, uint32_t function, MutableBytes parameters,
               uint32_t* parameter_length, MutableBytes data, uint32_t* data_length) override {
    // Logged before the function is looked at, so unknown functions show up as well, and a kRecord
    // answer includes its own request.
    record_.Add(Format("ioctl %d %x %x", process_, category, function));
    switch (function) {
      case kEcho: {
        // On entry the length says how much was sent, on return how long the answer is. "hi" sent
        // to category 0x91 comes back as "ECHO 91/1 hi", 12 bytes, so the buffer needs more room
        // than the input. The text is built in a string of its own because the answer overwrites
        // the same buffer.
        const std::string reply = Format("ECHO %x/%x ", category, function) +
                                  std::string(AsText(data.first(*data_length)));
        // The parameters come back reversed, so that the test sees that they travelled both ways.
        std::reverse(parameters.begin(), parameters.begin() + *parameter_length);
        return Reply(reply, data, data_length);
      }
      case kRecord:
        return Reply(record_.Text(), data, data_length);
      case kMeet:
        *data_length = 0;
        // Without a parameter the caller expects only itself and does not wait.
        return meeting_.Meet(*parameter_length > 0 ? parameters[0] : 1);
      default:
        return ERROR_INVALID_FUNCTION;
    }
  }

  Status Write(Bytes bytes, uint32_t* count) override {
    // The bytes need not end in a NUL, so they are copied to a string before %s reads them.
    record_.Add(Format("write %d %s", process_, std::string(AsText(bytes)).c_str()));
    *count = static_cast<uint32_t>(bytes.size());
    return NO_ERROR;
  }

 private:
  Record& record_;
  Meeting& meeting_;
  const int32_t process_;
};

class TestDevice final : public Device {
 public:
  explicit TestDevice(Record& record) : record_(record) {}
  std::string_view name() const override { return "QMTEST$"; }
  Result<std::unique_ptr<DeviceInstance>> Open(const Caller& caller, uint32_t open_mode) override {
    record_.Add(Format("open %d %x", caller.process_id, open_mode));
    return std::unique_ptr<DeviceInstance>(
        std::make_unique<TestInstance>(record_, meeting_, caller.process_id));
  }
  void ProcessEnded(const Caller& caller) override {
    record_.Add(Format("ended %d", caller.process_id));
  }

 private:
  Record& record_;
  // Belongs to the device and not to an instance, so that callers with separate opens can meet.
  Meeting meeting_;
};

class TestFileSystem final : public FileSystem {
 public:
  explicit TestFileSystem(Record& record) : record_(record) {}
  std::string_view name() const override { return "QMTESTFS"; }

  Status FsCtl(const Caller& caller, uint32_t function, MutableBytes data,
               uint32_t* data_length) override {
    record_.Add(Format("fsctl %d %x", caller.process_id, function));
    // Any other function number is echoed, so none is refused as unknown.
    if (function == kFsRecord) return Reply(record_.Text(), data, data_length);
    const std::string reply =
        Format("FSCTL %x ", function) + std::string(AsText(data.first(*data_length)));
    return Reply(reply, data, data_length);
  }

  Status Attach(const Caller& caller, std::string_view device, Bytes data,
                AttachMode mode) override {
    // Logged before the outcome is known, so a detach that fails is in the record too.
    record_.Add(Format("%s %d %s", mode == AttachMode::kAttach ? "attach" : "detach",
                       caller.process_id, std::string(device).c_str()));
    const std::lock_guard lock(mutex_);
    if (mode == AttachMode::kAttach) {
      // Names are kept exactly as given, case included, and a second attach replaces the data of
      // the first.
      attached_[std::string(device)] = ByteVector(data.begin(), data.end());
      return NO_ERROR;
    }
    return attached_.erase(std::string(device)) ? NO_ERROR : ERROR_INVALID_DRIVE;
  }

  Result<ByteVector> QueryAttach(std::string_view device) override {
    const std::lock_guard lock(mutex_);
    const auto found = attached_.find(std::string(device));
    if (found == attached_.end()) return ERROR_INVALID_DRIVE;
    // The data is copied into the result while the lock is still held, so a detach on another
    // thread cannot pull it away.
    return found->second;
  }

  void ProcessEnded(const Caller& caller) override {
    record_.Add(Format("fs ended %d", caller.process_id));
  }

 private:
  Record& record_;
  std::mutex mutex_;
  std::map<std::string, ByteVector> attached_;
};

// One record for the whole library, so that either side can show all calls.
Record the_record;

}  // namespace
}  // namespace qm::os2

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(
    qm::os2::DriverHost& host, const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    // Fails before anything is logged to the host or registered, wherever FAIL stands among the
    // arguments and in any case. Other arguments are ignored.
    if (qm::EqualsIgnoreCase(argument, "FAIL")) return qm::ERROR_GEN_FAILURE;
  }
  host.Log("QMTEST driver loaded");
  qm::os2::LoadedDriver loaded;
  loaded.devices.push_back(std::make_unique<qm::os2::TestDevice>(qm::os2::the_record));
  loaded.file_systems.push_back(std::make_unique<qm::os2::TestFileSystem>(qm::os2::the_record));
  return loaded;
}
