// A program of the daemon's tests, in a workstation machine. It hands requests to the daemon
// through FSLINK$ as the DOS-session bridge does, and prints what came back on one line:
//
//   QMTDMNCL request CODE HEX        status S result R reply HEX (up to the last nonzero byte)
//   QMTDMNCL leave CODE HEX MS       hands the request over and ends after MS milliseconds,
//                                    without waiting for the answer
//   QMTDMNCL copy SOURCE TARGET FROM PREFIX COUNT [SOURCE_HANDLE TARGET_HANDLE]
//                                    opens SOURCE at FROM and makes TARGET holding PREFIX, then
//                                    asks for a copy of COUNT bytes between them: status S
//                                    result R copied C
//   QMTDMNCL numbers SOURCE TARGET COUNT  a copy request that names the files SOURCE and TARGET
//                                    by number, without opening any: status S result R
//   QMTDMNCL hold MS SOURCE TARGET   opens both, prints "held A B" (their numbers) and keeps
//                                    them open for MS milliseconds
//   QMTDMNCL set-default USER        NOSSetAutoLogin: status N
//   QMTDMNCL registered NETWORK      the worker that NWIAPI keeps for the network: worker W
//
// A DOS handle that the command line does not give is 0xFFFF, which names no handle at all.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "client/api/nos.h"
#include "formats/fslink.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/profile.h"

namespace qm {
namespace {

ByteVector FromHex(std::string_view hex) {
  ByteVector bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(ParseUnsigned(hex.substr(i, 2), 16).value_or(0)));
  }
  return bytes;
}

std::string Hex(Bytes bytes) {
  size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == 0) --end;
  std::string text;
  for (const uint8_t byte : bytes.first(end)) text += Format("%02X", byte);
  return text;
}

uint32_t Number(const std::string& word) {
  return static_cast<uint32_t>(ParseUnsigned(word).value_or(0));
}

struct Answer {
  Status status = NO_ERROR;
  uint16_t result = 0;
};

// One daemon-bound request on the 300 bytes, as the bridge makes it.
Answer Ask(uint16_t code, MutableBytes data) {
  Result<os2::Opened> link =
      os2::DosOpen(fslink::kDeviceName, os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
  if (!link.ok()) return {.status = link.status()};
  fslink::RequestParm parm{.code = static_cast<uint16_t>(code | fslink::kDaemonBit),
                           .parameter_length = 8,
                           .data_length = fslink::kRequestDataSize,
                           .result = 0};
  uint32_t parameter_length = sizeof parm;
  uint32_t data_length = static_cast<uint32_t>(data.size());
  Answer answer;
  answer.status = os2::DosDevIOCtl(link->handle, fslink::kIoctlCategory, fslink::kRedirectorRequest,
                                   MutableBytesOf(parm), &parameter_length, data, &data_length);
  answer.result = parm.result;
  Ignore(os2::DosClose(link->handle));
  return answer;
}

void PrintAnswer(const Answer& answer) {
  std::printf("status %u result %u", answer.status & 0xFF, answer.result);
}

uint32_t PositionOf(os2::HFILE file) {
  uint32_t position = 0;
  Ignore(os2::DosSetFilePtr(file, 0, 1, &position));
  return position;
}

int Copy(const std::vector<std::string>& words) {
  const Result<os2::Opened> from =
      os2::DosOpen(words[1], os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
  const Result<os2::Opened> to = os2::DosOpen(words[2], os2::kCreateIfNew | os2::kReplaceIfExists,
                                              os2::kAccessWrite | os2::kShareDenyNone);
  if (!from.ok() || !to.ok()) {
    std::printf("open failed %u\n", from.ok() ? to.status() : from.status());
    return 1;
  }
  uint32_t position = 0;
  uint32_t written = 0;
  if (os2::DosSetFilePtr(from->handle, Number(words[3]), 0, &position) != NO_ERROR ||
      os2::DosWrite(to->handle, AsBytes(words[4]), &written) != NO_ERROR) {
    std::printf("setting up failed\n");
    return 1;
  }
  const Result<uint32_t> source = os2::RemoteFileNumber(from->handle);
  const Result<uint32_t> target = os2::RemoteFileNumber(to->handle);
  fslink::CopyRequest request{
      .count = Number(words[5]),
      .source_handle = static_cast<uint16_t>(words.size() > 6 ? Number(words[6]) : 0xFFFF),
      .target_handle = static_cast<uint16_t>(words.size() > 7 ? Number(words[7]) : 0xFFFF),
      .source_file = source.ok() ? *source : 0,
      .source_position = PositionOf(from->handle),
      .target_file = target.ok() ? *target : 0,
      .target_position = PositionOf(to->handle)};
  uint8_t data[fslink::kRequestDataSize] = {};
  CopyBytes(BytesOf(request), data);
  const Answer answer = Ask(nos::kCopyFile, data);
  PrintAnswer(answer);
  std::printf(" copied %u\n", ByteReader(data).U32());
  Ignore(os2::DosClose(from->handle));
  Ignore(os2::DosClose(to->handle));
  return 0;
}

int Main(const std::vector<std::string>& words) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const size_t count = words.size();
  if (count == 0) return 2;
  const std::string& command = words[0];
  if ((command == "request" && count == 3) || (command == "leave" && count == 4)) {
    const auto code = static_cast<uint16_t>(ParseUnsigned(words[1], 16).value_or(0));
    uint8_t data[fslink::kRequestDataSize] = {};
    CopyBytes(FromHex(words[2]), data);
    if (command == "leave") {
      std::thread([code, &data] { Ask(code, data); }).detach();
      std::this_thread::sleep_for(std::chrono::milliseconds(Number(words[3])));
      std::printf("left\n");
      ::_exit(0);
    }
    const Answer answer = Ask(code, data);
    PrintAnswer(answer);
    std::printf(" reply %s\n", Hex(data).c_str());
    return 0;
  }
  if (command == "copy" && (count == 6 || count == 8)) return Copy(words);
  if (command == "numbers" && count == 4) {
    const fslink::CopyRequest request{.count = Number(words[3]),
                                      .source_handle = 0xFFFF,
                                      .target_handle = 0xFFFF,
                                      .source_file = Number(words[1]),
                                      .source_position = 0,
                                      .target_file = Number(words[2]),
                                      .target_position = 0};
    uint8_t data[fslink::kRequestDataSize] = {};
    CopyBytes(BytesOf(request), data);
    PrintAnswer(Ask(nos::kCopyFile, data));
    std::printf("\n");
    return 0;
  }
  if (command == "hold" && count == 4) {
    const Result<os2::Opened> one =
        os2::DosOpen(words[2], os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
    const Result<os2::Opened> two =
        os2::DosOpen(words[3], os2::kCreateIfNew | os2::kReplaceIfExists,
                     os2::kAccessWrite | os2::kShareDenyNone);
    if (!one.ok() || !two.ok()) {
      std::printf("open failed\n");
      return 1;
    }
    std::printf("held %u %u\n", os2::RemoteFileNumber(one->handle).value_or(0),
                os2::RemoteFileNumber(two->handle).value_or(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(Number(words[1])));
    return 0;
  }
  if (command == "set-default" && count == 2) {
    std::printf("status %u\n", NOSSetAutoLogin(words[1].c_str(), nullptr, 0));
    return 0;
  }
  if (command == "registered" && count == 2) {
    const Result<std::string> worker =
        os2::PrfQueryProfileString(os2::kUserProfile, "NWIAPI", words[1]);
    std::printf("worker %s\n", worker.ok() ? worker->c_str() : "none");
    return 0;
  }
  return 2;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::Main({argv + 1, argv + argc}); }
