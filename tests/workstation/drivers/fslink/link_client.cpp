// A program of the link driver's tests, in a machine of its own:
//
//   QMTFSLCL daemon     the workstation daemon's loop: each request, whose data begin with the
//                       result it wants (two bytes) and a text, is answered with that result and
//                       "ANSWER:<text>#<how many requests it has had>"; a text that begins with
//                       SLOW is answered after two seconds; a request of code 8003 is answered
//                       with the count of its bytes that are not zero as the result; one
//                       whose text begins with FORGET goes back to the exchange unanswered
//   QMTFSLCL request CODE TEXT   hands a daemon-bound request over and prints what came back
//   QMTFSLCL echo NAME  claims adapter 0, adds NAME, prints "ready", answers one call on it with
//                       its first message upper-cased, and prints "done" when the caller has
//                       hung up

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "formats/fslink.h"
#include "platform/netbios/ncb.h"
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
    if (parm.code == 0x8003) {
      // How many bytes of what came are not zero: the slot's leftovers, for a short request.
      const auto nonzero = static_cast<uint16_t>(
          std::count_if(std::begin(data), std::end(data), [](uint8_t byte) { return byte != 0; }));
      std::fill(std::begin(data), std::end(data), 0);
      parm = {.code = 1, .parameter_length = 8, .data_length = kRequestDataSize, .result = nonzero};
      continue;
    }
    const std::string text(reinterpret_cast<const char*>(data + 2));
    if (text.starts_with("SLOW")) std::this_thread::sleep_for(std::chrono::seconds(2));
    if (text.starts_with("FORGET")) {
      parm = {.code = 0, .parameter_length = 8, .data_length = kRequestDataSize, .result = 0};
      continue;
    }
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

uint8_t Submit(os2::HFILE device, uint32_t function, void* ncb) {
  auto address = reinterpret_cast<uintptr_t>(ncb);
  uint32_t parameter_length = sizeof address;
  uint32_t data_length = 0;
  if (os2::DosDevIOCtl(device, kIoctlCategory, function,
                       {reinterpret_cast<uint8_t*>(&address), sizeof address}, &parameter_length,
                       {}, &data_length) != NO_ERROR) {
    return 0xFF;
  }
  return static_cast<netbios::Ncb*>(ncb)->retcode;
}

void SetName(char (&field)[16], std::string_view text) {
  std::fill(std::begin(field), std::end(field), ' ');
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 15), field);
}

int Echo(os2::HFILE device, const std::string& name) {
  netbios::Ncb reset;
  reset.command = netbios::kReset;
  if (Submit(device, kResetAdapter, &reset) != netbios::kGood) return 1;
  NcbBlock add;
  add.ncb.command = netbios::kAddName;
  SetName(add.ncb.name, name);
  if (Submit(device, kSubmitNcb, &add) != netbios::kGood) return 1;
  std::printf("ready\n");
  NcbBlock listen;
  listen.ncb.command = netbios::kListen;
  SetName(listen.ncb.name, name);
  SetName(listen.ncb.callname, "*");
  if (Submit(device, kSubmitNcb, &listen) != netbios::kGood) return 1;
  uint8_t room[64];
  NcbBlock receive;
  receive.ncb.command = netbios::kReceive;
  receive.ncb.lsn = listen.ncb.lsn;
  receive.ncb.buffer = room;
  receive.ncb.length = sizeof room;
  if (Submit(device, kSubmitNcb, &receive) != netbios::kGood) return 1;
  for (uint16_t i = 0; i < receive.ncb.length; ++i)
    room[i] = static_cast<uint8_t>(ToUpper(room[i]));
  NcbBlock send;
  send.ncb.command = netbios::kSend;
  send.ncb.lsn = listen.ncb.lsn;
  send.ncb.buffer = room;
  send.ncb.length = receive.ncb.length;
  if (Submit(device, kSubmitNcb, &send) != netbios::kGood) return 1;
  receive.ncb.length = sizeof room;
  std::printf("done %u\n", Submit(device, kSubmitNcb, &receive));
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
  if (words.size() == 2 && words[0] == "echo") return Echo(opened->handle, words[1]);
  if (words.size() == 3 && words[0] == "request") {
    return Request(opened->handle, static_cast<uint16_t>(ParseUnsigned(words[1], 16).value_or(0)),
                   words[2]);
  }
  return 2;
}

}  // namespace
}  // namespace qm::fslink

int main(int argc, char** argv) { return qm::fslink::Main({argv + 1, argv + argc}); }
