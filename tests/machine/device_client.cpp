// A program of a test machine that makes the device and file-system calls that its command line
// asks for and prints what came back, one line each:
//
//   QMTESTCL fsctl FS FUNCTION TEXT          status N reply TEXT
//   QMTESTCL attach DEVICE FS TEXT           status N
//   QMTESTCL detach DEVICE FS                status N
//   QMTESTCL query DEVICE                    status N type T fs NAME data TEXT
//   QMTESTCL ioctl DEVICE CATEGORY FUNCTION PARAMETERS TEXT     (DosOpen of the name)
//                                            status N parameters P reply TEXT
//   QMTESTCL meet N                          N threads meet in the driver: status N, N times
//   QMTESTCL isdevice NAME                   yes | no
//   QMTESTCL forget DEVICE                   opens DEVICE, writes to it and ends without closing
//   QMTESTCL waitlock PATH                   opens the file (status N), then waits for ever for a
//                                            lock of its first 10 bytes (status N); SIGTERM does
//                                            not end it, only its wait

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/handles.h"
#include "platform/os2/threads.h"

namespace qm::os2 {
namespace {

uint32_t Number(const std::string& text) { return ParseUnsigned(text, 16).value_or(0); }

int Main(const std::vector<std::string>& words) {
  if (words.empty()) return 2;
  const std::string& command = words[0];
  if (command == "fsctl" && words.size() == 4) {
    uint8_t buffer[300] = {};
    uint32_t length = static_cast<uint32_t>(CopyBytes(AsBytes(words[3]), buffer));
    const Status status = DosFSCtl(words[1], Number(words[2]), buffer, &length);
    std::printf("status %u reply %.*s\n", status, int(length), reinterpret_cast<char*>(buffer));
    return 0;
  }
  if ((command == "attach" && words.size() == 4) || (command == "detach" && words.size() == 3)) {
    const std::string data = words.size() == 4 ? words[3] : "";
    const Status status =
        DosFSAttach(words[1], words[2], AsBytes(data),
                    command == "attach" ? AttachMode::kAttach : AttachMode::kDetach);
    std::printf("status %u\n", status);
    return 0;
  }
  if (command == "query" && words.size() == 2) {
    Result<FsAttachment> found = DosQueryFSAttach(words[1]);
    if (!found.ok()) {
      std::printf("status %u\n", found.status());
      return 0;
    }
    std::printf("status 0 type %u fs %s data %s\n", static_cast<uint32_t>(found->type),
                found->file_system.c_str(), std::string(AsText(found->attach_data)).c_str());
    return 0;
  }
  if (command == "ioctl" && words.size() == 6) {
    Result<Opened> opened = DosOpen(words[1], kOpenIfExists, kAccessReadWrite | kShareDenyNone);
    if (!opened.ok()) {
      std::printf("status %u\n", opened.status());
      return 0;
    }
    const HFILE handle = opened->handle;
    uint8_t parameters[64] = {};
    uint8_t data[300] = {};
    uint32_t parameter_length = static_cast<uint32_t>(CopyBytes(AsBytes(words[4]), parameters));
    uint32_t data_length = static_cast<uint32_t>(CopyBytes(AsBytes(words[5]), data));
    const Status status = DosDevIOCtl(handle, Number(words[2]), Number(words[3]), parameters,
                                      &parameter_length, data, &data_length);
    std::printf("status %u parameters %.*s reply %.*s\n", status, int(parameter_length),
                reinterpret_cast<char*>(parameters), int(data_length),
                reinterpret_cast<char*>(data));
    if (Status closed = DosClose(handle)) std::printf("close %u\n", closed);
    return 0;
  }
  if (command == "meet" && words.size() == 2) {
    const uint32_t count = ParseUnsigned(words[1]).value_or(1);
    Result<HFILE> handle = OpenDevice("\\DEV\\QMTEST$", 0);
    if (!handle.ok()) {
      std::printf("status %u\n", handle.status());
      return 0;
    }
    std::vector<Status> results(count, ERROR_GEN_FAILURE);
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        uint8_t parameters[1] = {static_cast<uint8_t>(count)};
        uint32_t parameter_length = 1;
        uint32_t data_length = 0;
        results[i] = DosDevIOCtl(*handle, 0x80, 3, parameters, &parameter_length, {}, &data_length);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Status result : results) std::printf("status %u\n", result);
    return 0;
  }
  if (command == "isdevice" && words.size() == 2) {
    std::printf("%s\n", IsDeviceName(words[1]) ? "yes" : "no");
    return 0;
  }
  if (command == "forget" && words.size() == 2) {
    Result<HFILE> handle = OpenDevice(words[1], 0);
    if (!handle.ok()) return 1;
    uint32_t count = 0;
    const std::shared_ptr<OpenObject> device = FindHandle(*handle);
    std::printf("status %u\n", device->Write(AsBytes(std::string_view("left open")), &count));
    std::fflush(stdout);
    _exit(0);
  }
  if (command == "waitlock" && words.size() == 2) {
    HandleTerminationSignals([](int) {});
    Result<Opened> opened =
        DosOpen(words[1], kOpenIfExists | kCreateIfNew, kAccessReadWrite | kShareDenyNone);
    std::printf("status %u\n", opened.status());
    std::fflush(stdout);
    if (!opened.ok()) return 0;
    std::printf("status %u\n",
                DosSetFileLocks(opened->handle, {}, {.offset = 0, .length = 10}, 0xFFFFFFFF));
    return 0;
  }
  return 2;
}

}  // namespace
}  // namespace qm::os2

int main(int argc, char** argv) {
  return qm::os2::Main(std::vector<std::string>(argv + 1, argv + argc));
}
