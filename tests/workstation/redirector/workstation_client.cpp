// A program of a test machine that calls the workstation functions of OS2NPI as its command
// line asks and prints what came back, one line:
//
//   QMTRDCL start NAME [TASKS LOGINS]     status N
//   QMTRDCL stop                          status N
//   QMTRDCL name                          status N [name NAME number N]
//   QMTRDCL send TO TEXT                  status N     (TO "*" for everybody)
//   QMTRDCL send-nul TO TEXT              the same, with TO padded with NULs, not blanks
//   QMTRDCL get [SECONDS]                 status N [type T to TO from FROM text TEXT]
//
// "get" with SECONDS asks again every 50 ms until a message is there or the time has passed.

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

int Main(const std::vector<std::string>& words) {
  if (words.empty()) return 2;
  const std::string& command = words[0];
  Status status = NO_ERROR;
  if (command == "start" && (words.size() == 2 || words.size() == 4)) {
    STARTUP startup;
    if (words.size() == 4) {
      startup.SP_Tasks = static_cast<uint16_t>(ParseUnsigned(words[2]).value_or(0));
      startup.SP_Logins = static_cast<uint16_t>(ParseUnsigned(words[3]).value_or(0));
    }
    status = NOSStartWorkstation(words[1].c_str(), words.size() == 4 ? &startup : nullptr);
  } else if (command == "stop" && words.size() == 1) {
    status = NOSStopWorkstation();
  } else if (command == "name" && words.size() == 1) {
    char name[16] = {};
    uint8_t number = 0;
    bool started = true;
    status = NOSGetMachineName(name, sizeof name, &number, &started);
    if (status == NO_ERROR) {
      std::printf("status 0 name [%s] number %u\n", name, number);
      return 0;
    }
    std::printf("status %u started %d\n", status, started ? 1 : 0);
    return 0;
  } else if ((command == "send" || command == "send-nul") && words.size() == 3) {
    char own[16] = {};
    message_block message = MakeMessage(kMessageFromTool, words[1], words[2]);
    if (command == "send-nul") message.MB_to_machine.Assign(words[1]);
    if (NOSGetMachineName(own, sizeof own, nullptr, nullptr) == NO_ERROR) {
      AssignNetName(message.MB_from_machine, own);
    }
    status = NOSSendMsg(&message);
  } else if (command == "get" && words.size() <= 2) {
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::seconds(words.size() == 2 ? ParseUnsigned(words[1]).value_or(0) : 0);
    message_block message{};
    while ((status = NOSGetMsg(&message)) == ERROR_NO_DATA &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (status == NO_ERROR) {
      std::printf("status 0 type %u to [%.16s] from [%.16s] text %s\n", message.MB_type,
                  message.MB_to_machine.chars.data(), message.MB_from_machine.chars.data(),
                  message.MB_text.str().c_str());
      return 0;
    }
  } else {
    return 2;
  }
  std::printf("status %u\n", status);
  return 0;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::Main({argv + 1, argv + argc}); }
