#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/os2/machine.h"

// The programs that RUN= lines start. They run in qmeshd's process group, end when qmeshd ends
// (even when it is killed), and get the machine's environment: qmeshd's own, QMESH_MACHINE and
// the SET lines.
//
// Only qmeshd's main thread starts and reaps; Describe may come from any thread.
namespace qm::machine {

class Kernel;

class Programs {
 public:
  Programs(Kernel& kernel, std::string machine_directory,
           const std::vector<std::string>& environment);
  ~Programs();

  // Starts the program of a RUN= line. On failure `why` says why.
  Status Start(const os2::ConfigStatement& statement, std::string* why);
  // Collects the programs that have ended. Called on SIGCHLD.
  void Reap();
  // Ends the programs that run: SIGTERM, then SIGKILL after `milliseconds`.
  void EndAll(int milliseconds);
  // A line for each program.
  std::string Describe() const;

 private:
  struct Program {
    uint32_t line = 0;
    std::string command;
    pid_t pid = 0;
    bool running = false;
    int exit_status = 0;
  };

  Kernel& kernel_;
  const std::string machine_directory_;
  std::vector<std::string> environment_;
  mutable std::mutex mutex_;  // guards programs_
  std::vector<Program> programs_;
};

}  // namespace qm::machine
