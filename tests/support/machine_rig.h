#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/host_needs.h"

// Throw-away machines for tests. Each lives in a temporary directory on a loopback address and
// port base of its own, so that tests run in parallel; its destructor ends all that runs in it,
// unmounts its drives and removes it, also when the test has failed.
namespace qm::test {

// What a program did: its exit code (128 + the signal when one ended it, -1 when it could not
// start or was stopped at the time limit), and its standard output and error together.
struct Outcome {
  int exit_code = -1;
  std::string output;
};

// Runs a program to its end, at most `seconds`; `input` is its standard input.
Outcome RunCommand(const std::vector<std::string>& command, std::string_view input = {},
                   int seconds = 60);

// The build's bin/ and lib/, found from the running test program.
const std::string& BinDirectory();
const std::string& LibDirectory();

// What a test needs of the host that the host may deny. Each returns why it is denied, or empty.
std::string FuseUnavailable();        // FUSE mounts as this user
std::string NamespacesUnavailable();  // user and mount namespaces

// A machine may be held for a whole test program, in a static: it is removed at exit.
class TestMachine {
 public:
  struct Options {
    std::string name = "TESTBOX";
    // Further arguments of `qmesh init`, behind the name, the address and the port base.
    std::vector<std::string> init_arguments;
    // Text for the standard input of init (passwords).
    std::string init_input;
    // The port base; 0 takes a free one. Machines that talk to each other share one.
    uint32_t port_base = 0;
    // Port base 0, the standard ports 137 to 139: only in a network namespace of the test's own,
    // where no other program of the host holds them.
    bool standard_ports = false;
  };

  TestMachine() : TestMachine(Options{}) {}
  explicit TestMachine(const Options& options);
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  // Whether `qmesh init` made the machine, and what it said.
  bool created() const { return init_.exit_code == 0; }
  const Outcome& init_outcome() const { return init_; }

  const std::string& directory() const { return directory_; }
  std::string Path(std::string_view relative) const;
  const std::string& address() const { return address_; }
  uint32_t port_base() const { return port_base_; }

  // Appends lines to CONFIG.SYS, such as DEVICE= lines of test drivers; a line that it holds
  // already (a workstation's network lines of DOS sessions, which init writes) is not added
  // again.
  void AddConfigLines(std::string_view lines);
  // Takes out the lines of CONFIG.SYS that are `line`, such as the RUN=SERVER of a machine
  // whose test starts its server itself.
  void RemoveConfigLine(std::string_view line);
  // Takes out the lines that give a workstation's DOS sessions the network (the bridge, the
  // server calls and the daemon), for a test that stands in for one of them itself.
  void RemoveDosNetworkLines();

  Outcome Qmesh(const std::vector<std::string>& arguments, std::string_view input = {});
  Outcome Up() { return Qmesh({"up"}); }
  Outcome Down() { return Qmesh({"down"}); }
  Outcome Status() { return Qmesh({"status"}); }
  // `qmesh run`: a program of bin/ or the PATH, in this machine.
  Outcome Run(const std::vector<std::string>& program_and_arguments, std::string_view input = {});

  // The pid of the machine's qmeshd, or 0 when none runs.
  pid_t KernelProcess() const;
  std::string Log() const;

 private:
  std::string scratch_;    // the temporary directory
  int watchdog_ = -1;      // held open while the test lives; see WatchOver
  std::string directory_;  // the machine, inside it
  std::string address_;
  uint32_t port_base_ = 0;
  Outcome init_;
};

}  // namespace qm::test
