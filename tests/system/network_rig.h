#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/machine_rig.h"

// A small network of throw-away machines on loopback: a server SRV that shares a host directory
// as DATA and its printer as @LASER, with the account ADMIN, and workstations WS1, WS2, ... that
// reach it.
namespace qm::test {

class Network {
 public:
  struct Options {
    int workstations = 1;
    // Also the share RO of the same directory, with reading and listing for everybody, and the
    // account READER without privileges.
    bool read_only_share = false;
    // Where the printer LPT1 prints ("cups:QUEUE"); a file of the network's own when empty.
    std::string printer;
    // Further arguments of the server's `qmesh init`, such as another drive.
    std::vector<std::string> server_arguments;
    // QMTSHARE requests, run before the server starts.
    std::vector<std::vector<std::string>> server_setup;
  };
  explicit Network(const Options& options);
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Empty once every machine is up, else what went wrong.
  const std::string& failure() const { return failure_; }

  TestMachine& server() { return *server_; }
  TestMachine& workstation(size_t index) { return *workstations_.at(index); }
  // The host directory that the server shares.
  const std::string& data() const { return data_; }
  // The host file that LPT1 prints to, when it prints to a file.
  std::string printed() const { return scratch_ + "/printed"; }
  // The password of every account: random for each network.
  const std::string& password() const { return password_; }

  // `qmesh use LETTER: PATH --user USER` on the workstation, with the password on its input.
  Outcome Use(TestMachine& workstation, char letter, std::string_view path,
              std::string_view user = "ADMIN");
  // Uses \\SRV\RES as LETTER: and returns the host path of its mount, or empty (with a
  // failure of the test) when it is not mounted.
  std::string Mount(TestMachine& workstation, char letter, std::string_view resource = "DATA",
                    std::string_view user = "ADMIN");

 private:
  std::string scratch_;
  std::string data_;
  std::string password_;
  std::unique_ptr<TestMachine> server_;
  std::vector<std::unique_ptr<TestMachine>> workstations_;
  std::string failure_;
};

// A file system of `kb` KB, for a drive that fills up: mounted at a new temporary directory in a
// mount namespace of the test program's own, which the machines that it starts afterwards share
// and which goes with them. The directory is unmounted and removed with the object.
class SmallDrive {
 public:
  explicit SmallDrive(int kb);
  ~SmallDrive();
  SmallDrive(const SmallDrive&) = delete;
  SmallDrive& operator=(const SmallDrive&) = delete;

  const std::string& path() const { return path_; }
  // Why it could not be made, or empty.
  std::string denied() const { return denied_; }

 private:
  std::string path_;
  std::string denied_;
};

// Whether a host directory is a mount point.
bool IsMountPoint(const std::string& path);

// The pid of the machine's process of that name (as /proc/PID/comm says), or 0.
pid_t MachineProcess(TestMachine& machine, std::string_view name);

// A shell command, run to its end (at most `seconds`), with standard output and error together.
Outcome Shell(const std::string& command, int seconds = 120);

// What `diff -r` says of two trees: empty when they are the same.
std::string TreeDifference(const std::string& one, const std::string& two);

}  // namespace qm::test
