// A program of the link driver's tests, in a machine of its own:
//
//   QMTFSLCL daemon     the workstation daemon's loop: each request, whose data begin with the
//                       result it wants (two bytes) and a text, is answered with that result and
//                       "ANSWER:<text>#<how many requests it has had>"; a text that begins with
//                       SLOW is answered after two seconds
//   QMTFSLCL request CODE TEXT   hands a daemon-bound request over and prints what came back

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "formats/fslink.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"

namespace qm::fslink {
namespace {

int Daemon(os2::HFILE device) {
  RequestParm parm{.code = 0, .parameter_length = 8, .data_length = kRequestDataSize, .result = 0};
  uint8_t data[kRequestDataSize] = {};
  for (unsigned served = 0;;) {
    uint32_t parameter_length = sizeof parm;
    uint32_t data_length = sizeof data;
    const Status status =
        os2::DosDevIOCtl(device, kIoctlCategory, kDaemonExchange, MutableBytesOf(parm),
                         &parameter_length, data, &data_length);
    if (status != NO_ERROR) {
      std::printf("exchange failed %u\n", status);
      return 1;
    }
    ++served;
    const std::string text(reinterpret_cast<const char*>(data + 2));
    if (text.starts_with("SLOW")) std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto result = static_cast<uint16_t>(data[0] | data[1] << 8);
    const std::string answer = Format("ANSWER:%s#%u", text.c_str(), served);
    std::fill(std::begin(data), std::end(data), 0);
    CopyBytes(AsBytes(answer), data);
    parm = {.code = static_cast<uint16_t>(parm.code | 1),
            .parameter_length = 8,
            .data_length = kRequestDataSize,
            .result = result};
  }
}

int Request(os2::HFILE device, uint16_t code, const std::string& text) {
  RequestParm parm{.code = static_cast<uint16_t>(code | kDaemonBit),
                   .parameter_length = 8,
                   .data_length = kRequestDataSize,
                   .result = 0};
  uint8_t data[kRequestDataSize] = {};
  CopyBytes(AsBytes(text), MutableBytes(data).subspan(2));
  uint32_t parameter_length = sizeof parm;
  uint32_t data_length = sizeof data;
  const Status status =
      os2::DosDevIOCtl(device, kIoctlCategory, kRedirectorRequest, MutableBytesOf(parm),
                       &parameter_length, data, &data_length);
  std::printf("status %u reply %s\n", status, reinterpret_cast<const char*>(data));
  return 0;
}

int Main(const std::vector<std::string>& words) {
  Result<os2::Opened> opened =
      os2::DosOpen(kDeviceName, os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
  if (!opened.ok()) {
    std::printf("open failed %u\n", opened.status());
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (words.size() == 1 && words[0] == "daemon") return Daemon(opened->handle);
  if (words.size() == 3 && words[0] == "request") {
    return Request(opened->handle, static_cast<uint16_t>(ParseUnsigned(words[1], 16).value_or(0)),
                   words[2]);
  }
  return 2;
}

}  // namespace
}  // namespace qm::fslink

int main(int argc, char** argv) { return qm::fslink::Main({argv + 1, argv + argc}); }
