// A stand-in for the redirector, for the tests of the programming interface. It registers the
// file system "QUILLMES" with the machine, writes every control and attach call that reaches it
// to a log in the machine directory, and answers from a script that the test writes there:
//
//   redirector.script   one answer a line, each used once, in order:
//                     ctl CODE RESULT [HEX]   the next control call with that code (hex) gets
//                                             RESULT and, from offset 0, the bytes HEX
//                     attach RESULT           the next attach fails with RESULT
//                     detach RESULT           the next detach fails with RESULT
//   redirector.log      one call a line:
//                     ctl CODE HEX            the request as it came
//                     attach DEVICE HEX       and detach DEVICE HEX: the device and the data
//
// Code FFFF forgets every attachment, for the next test; it is not logged.
//
// Without a scripted answer an attach or detach succeeds and is kept: attached drives are
// what queries report, and attached ports are what code 802C lists (index at 0; answer: the
// port's name and its network path, two strings). Any other control call without an answer
// gets ERROR_INVALID_FUNCTION.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/export.h"
#include "base/text.h"
#include "platform/os2/driver.h"
#include "tests/client/redirector/hex.h"

namespace {

using qm::Bytes;
using qm::ByteVector;
using qm::MutableBytes;
using qm::Status;
using qm::os2::AttachMode;
using qm::testing::FromHex;
using qm::testing::Hex;

constexpr uint32_t kListPrinter = 0x802C;
constexpr uint32_t kReset = 0xFFFF;

struct Answer {
  Status result = qm::NO_ERROR;
  ByteVector bytes;
};

class TestRedirector final : public qm::os2::FileSystem {
 public:
  explicit TestRedirector(std::string directory)
      : script_path_(directory + "/redirector.script"), log_path_(directory + "/redirector.log") {}

  std::string_view name() const override { return "QUILLMES"; }

  Status FsCtl(const qm::os2::Caller&, uint32_t function, MutableBytes data,
               uint32_t* data_length) override {
    const std::lock_guard lock(mutex_);
    if (function == kReset) {
      attached_.clear();
      return qm::NO_ERROR;
    }
    const size_t length = data_length ? std::min<size_t>(*data_length, data.size()) : data.size();
    Log(qm::Format("ctl %04X %s", function, Hex(data.first(length)).c_str()));
    if (const auto answer = Take(qm::Format("ctl %04X", function))) {
      qm::CopyBytes(answer->bytes, data);
      if (data_length) *data_length = static_cast<uint32_t>(data.size());
      return answer->result;
    }
    if (function == kListPrinter) return ListPrinter(data);
    return qm::ERROR_INVALID_FUNCTION;
  }

  Status Attach(const qm::os2::Caller&, std::string_view device, Bytes data,
                AttachMode mode) override {
    const std::lock_guard lock(mutex_);
    const bool attach = mode == AttachMode::kAttach;
    const std::string upper = qm::ToUpper(device);
    Log(qm::Format("%s %s %s", attach ? "attach" : "detach", upper.c_str(), Hex(data).c_str()));
    if (const auto answer = Take(attach ? "attach" : "detach")) return answer->result;
    const auto found = Find(upper);
    if (attach) {
      if (found != attached_.end()) return qm::ERROR_ALREADY_ASSIGNED;
      attached_.push_back({upper, std::string(qm::UpToNul(qm::AsText(data)))});
      return qm::NO_ERROR;
    }
    if (found == attached_.end()) return qm::ERROR_INVALID_DRIVE;
    attached_.erase(found);
    return qm::NO_ERROR;
  }

  qm::Result<ByteVector> QueryAttach(std::string_view device) override {
    const std::lock_guard lock(mutex_);
    const auto found = Find(qm::ToUpper(device));
    if (found == attached_.end()) return qm::ERROR_INVALID_DRIVE;
    const Bytes path = qm::AsBytes(found->network_path);
    return ByteVector(path.begin(), path.end());
  }

 private:
  struct Attached {
    std::string device;
    std::string network_path;
  };

  std::vector<Attached>::iterator Find(const std::string& device) {
    return std::find_if(attached_.begin(), attached_.end(),
                        [&](const Attached& entry) { return entry.device == device; });
  }

  Status ListPrinter(MutableBytes data) {
    ByteVector request(data.begin(), data.begin() + std::min<size_t>(2, data.size()));
    uint32_t index = qm::ByteReader(request).U16();
    for (const Attached& entry : attached_) {
      if (!entry.device.starts_with("\\DEV\\")) continue;
      if (index-- > 0) continue;
      qm::ByteWriter writer(data);
      writer.CString(entry.device.substr(5));
      writer.CString(entry.network_path);
      return qm::NO_ERROR;
    }
    return qm::ERROR_NO_MORE_FILES;
  }

  // The first unused script line that begins with `key`, which is then used up.
  std::optional<Answer> Take(const std::string& key) {
    std::ifstream in(script_path_);
    std::vector<std::string> lines;
    std::optional<Answer> answer;
    for (std::string line; std::getline(in, line);) {
      if (!answer && line.starts_with(key + " ")) {
        std::istringstream words(line.substr(key.size()));
        uint32_t result = 0;
        std::string hex;
        words >> result >> hex;
        answer = Answer{static_cast<Status>(result), FromHex(hex)};
        continue;
      }
      lines.push_back(line);
    }
    if (!answer) return std::nullopt;
    in.close();
    std::ofstream out(script_path_, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    return answer;
  }

  void Log(const std::string& line) {
    std::ofstream out(log_path_, std::ios::app);
    out << line << '\n';
  }

  std::mutex mutex_;  // guards attached_ and the two files
  std::vector<Attached> attached_;
  const std::string script_path_;
  const std::string log_path_;
};

}  // namespace

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(qm::os2::DriverHost& host,
                                                          const std::vector<std::string>&) {
  qm::os2::LoadedDriver driver;
  driver.file_systems.push_back(std::make_unique<TestRedirector>(host.machine_directory()));
  return driver;
}
