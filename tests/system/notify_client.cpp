// A program of a workstation that asks the server SRV for what gives notices, and shows the
// notices that arrived, one line each:
//
//   QMTNOTES shutdown MINUTES TEXT     status N
//   QMTNOTES cancel                    status N
//   QMTNOTES terminate MINUTES MACHINE status N
//   QMTNOTES reload                    status N     the server takes its configuration again
//   QMTNOTES logout                    status N
//   QMTNOTES get SECONDS               type T server [SERVER] to [MACHINE] user [USER] text TEXT
//                                      for each message, until none came for SECONDS
//
// "get" asks every 50 ms; names are shown with their padding.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "client/api/nos.h"
#include "client/api/records.h"

namespace qm {
namespace {

constexpr const char* kServer = "\\\\SRV";

void ShowMessages(uint32_t seconds) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    message_block message{};
    if (NOSGetMsg(&message) != NO_ERROR) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    std::printf("type %u server [%.16s] to [%.16s] user [%.16s] text %s\n", message.MB_type,
                message.MB_from_server.chars.data(), message.MB_to_machine.chars.data(),
                message.MB_to_user.chars.data(), message.MB_text.str().c_str());
    until = Clock::now() + std::chrono::seconds(seconds);
  }
}

int Main(const std::vector<std::string>& words) {
  if (words.empty()) return 2;
  const std::string& command = words[0];
  const auto number = [&](size_t index) {
    return static_cast<uint16_t>(ParseUnsigned(words.at(index)).value_or(0));
  };
  Status status = NO_ERROR;
  if (command == "shutdown" && words.size() == 3) {
    status = NOSShutdown(words[2].c_str(), kServer, number(1), 0);
  } else if (command == "cancel" && words.size() == 1) {
    status = NOSCancelShutdown(kServer);
  } else if (command == "terminate" && words.size() == 3) {
    status = NOSTerminateUser(number(1), nullptr, words[2].c_str(), kServer);
  } else if (command == "reload" && words.size() == 1) {
    status = NOSFlush(kServer);
  } else if (command == "logout" && words.size() == 1) {
    status = NOSLogout(kServer);
  } else if (command == "get" && words.size() == 2) {
    ShowMessages(number(1));
    return 0;
  } else {
    return 2;
  }
  std::printf("status %u\n", status);
  return 0;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::Main({argv + 1, argv + argc}); }
