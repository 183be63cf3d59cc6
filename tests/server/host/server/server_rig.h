#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/control_pipe.h"
#include "tests/server/host/server/drive_wire.h"
#include "tests/support/machine_rig.h"

// A throw-away server machine for tests of the running server: a control directory with the
// share ROOT=C:\ and the account ADMIN (password "Secret", every privilege), the test protocol
// module on the server's module path, and the test process pointed at the machine, so that its
// pipe calls reach the server. One machine for a test program: a process keeps the machine it
// first used.
namespace qm::test {

constexpr const char* kAdminPassword = "Secret";

class ServerMachine {
 public:
  // `config_lines` are added to CONFIG.SYS, such as "RUN=SERVER /SKIP_IDLE".
  explicit ServerMachine(const std::string& config_lines = {});
  ~ServerMachine();

  TestMachine& machine() { return *machine_; }
  bool created() const { return machine_->created(); }

  // `qmesh run SERVER ...` to its end.
  Outcome RunServer(const std::vector<std::string>& arguments, int seconds = 60);

  // A SERVER of its own, started in the background; its output goes to a file.
  class Process {
   public:
    Process(ServerMachine& owner, const std::vector<std::string>& arguments);
    ~Process();
    pid_t pid() const { return pid_; }
    // Waits for its end: the exit code, 128 + the signal, or -1 when it did not end in time.
    int Wait(int seconds = 30);
    std::string Output() const;

   private:
    pid_t pid_ = -1;
    std::string output_file_;
    int status_ = -1;
  };

  // The control pipe: one request and its reply.
  Status Control(uint32_t command, uint32_t argument, MutableBytes reply, uint32_t* count);
  uint32_t ControlWord(uint32_t command, uint32_t argument = 0);
  // Waits until the server answers a status request (true), or `seconds` passed.
  bool WaitForServer(int seconds = 30);
  // Waits until nothing answers on the control pipe any more.
  bool WaitForNoServer(int seconds = 30);

  // A request carried out by the running server through the test protocol module.
  Status Drive(const DriveRequest& request, DriveReply* reply);

 private:
  std::unique_ptr<TestMachine> machine_;
};

// A request block's description for ServerMachine::Drive: the class and function, the rest 0.
std::unique_ptr<DriveRequest> NewDriveRequest(uint32_t sxb_class, uint32_t function);

}  // namespace qm::test
