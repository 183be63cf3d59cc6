// A stand-in redirector for the tests of the DOS-session bridge. It registers a callback with
// the link driver and the file system "QUILLMES", and writes what reaches either to a log in
// the machine directory, so that a test can lay a DOS session's request beside the packet of
// the programming interface for the same call:
//
//   vdmrdir.log      "dos CODE HEX" for a request of a DOS session (its whole data),
//                    "ctl CODE HEX" for a control call of a program
//   vdmrdir.script   one answer a line, each used once: "CODE RESULT [HEX]" gives the next
//                    request or call of that code (hex) RESULT and, from offset 0, the bytes HEX
//
// Without an answer a request succeeds and its data comes back as it went.

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/export.h"
#include "base/text.h"
#include "platform/os2/driver.h"
#include "tests/client/redirector/hex.h"
#include "workstation/drivers/fslink/link_entry.h"

namespace {

using qm::ByteVector;
using qm::MutableBytes;
using qm::Status;

struct Answer {
  uint32_t result = 0;
  ByteVector bytes;
};

class Recorder {
 public:
  explicit Recorder(const std::string& directory)
      : log_(directory + "/vdmrdir.log"), script_(directory + "/vdmrdir.script") {}

  uint32_t Serve(const char* kind, uint32_t code, MutableBytes data, size_t length) {
    const std::lock_guard lock(mutex_);
    std::ofstream(log_, std::ios::app)
        << kind << ' ' << qm::Format("%04X", code) << ' '
        << qm::testing::Hex(data.first(std::min(length, data.size()))) << '\n';
    const std::optional<Answer> answer = Take(qm::Format("%04X", code));
    if (!answer) return 0;
    qm::CopyBytes(answer->bytes, data);
    return answer->result;
  }

 private:
  std::optional<Answer> Take(const std::string& key) {
    std::ifstream in(script_);
    std::vector<std::string> lines;
    std::optional<Answer> answer;
    for (std::string line; std::getline(in, line);) {
      if (!answer && line.starts_with(key + " ")) {
        std::istringstream words(line.substr(key.size()));
        std::string hex;
        Answer found;
        words >> found.result >> hex;
        found.bytes = qm::testing::FromHex(hex);
        answer = found;
        continue;
      }
      lines.push_back(line);
    }
    std::ofstream out(script_, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    return answer;
  }

  const std::string log_;
  const std::string script_;
  std::mutex mutex_;
};

Recorder* recorder = nullptr;

uint32_t Redirect(qm::fslink::RedirectorCallback*, const qm::fslink::RedirectorCall& call) {
  return recorder->Serve("dos", call.function, call.data, *call.data_length);
}
qm::fslink::RedirectorCallback callback{Redirect};

class FileSystem final : public qm::os2::FileSystem {
 public:
  std::string_view name() const override { return "QUILLMES"; }
  Status FsCtl(const qm::os2::Caller&, uint32_t function, MutableBytes data,
               uint32_t* data_length) override {
    const size_t length = data_length ? *data_length : data.size();
    return static_cast<Status>(recorder->Serve("ctl", function, data, length));
  }
  Status Attach(const qm::os2::Caller&, std::string_view, qm::Bytes, qm::os2::AttachMode) override {
    return qm::ERROR_NOT_SUPPORTED;
  }
  qm::Result<ByteVector> QueryAttach(std::string_view) override { return qm::ERROR_INVALID_DRIVE; }
};

}  // namespace

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(qm::os2::DriverHost& host,
                                                          const std::vector<std::string>&) {
  qm::os2::Device* link_device = host.FindDevice("FSLINK$");
  if (!link_device) return qm::ERROR_FILE_NOT_FOUND;
  recorder = new Recorder(host.machine_directory());
  auto* link = static_cast<qm::fslink::InterDriverEntry*>(link_device->InterDriverEntry());
  link->register_redirector(link, &callback);
  qm::os2::LoadedDriver loaded;
  loaded.file_systems.push_back(std::make_unique<FileSystem>());
  return loaded;
}
