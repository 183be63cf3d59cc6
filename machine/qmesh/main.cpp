// qmesh: installs a machine, switches it on and off, runs its programs and attaches its drives
// and printers to servers' resources.
//
//   qmesh [-m DIR] init NAME [OPTION]...
//   qmesh [-m DIR] up | down | status
//   qmesh [-m DIR] run PROGRAM [ARG...]
//   qmesh [-m DIR] use X: '\\SERVER\RES' [--user NAME] | use X: --delete

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "machine/qmesh/commands.h"
#include "platform/os2/machine.h"

namespace {

constexpr const char* kUsage =
    "usage: qmesh [-m DIR] init NAME [--address IP[/BITS]]... [--port-base N]\n"
    "                      [--drive D=HOSTDIR]... [--share 'RES=D:\\PATH']...\n"
    "                      [--printer LPT1=file:HOSTPATH|cups:QUEUE]... [--share @RES=LPT1]...\n"
    "                      [--user NAME]\n"
    "       qmesh [-m DIR] up | down | status\n"
    "       qmesh [-m DIR] run PROGRAM [ARG...]\n"
    "       qmesh [-m DIR] use X: '\\\\SERVER\\RES' [--user NAME]    (or LPT1 for a printer)\n"
    "       qmesh [-m DIR] use X: --delete\n"
    "The machine is DIR, else $QMESH_MACHINE, else $XDG_DATA_HOME/quillmesh/default.\n";

// The machine directory as an absolute path; it need not exist yet.
std::string Absolute(std::string directory) {
  if (!directory.starts_with('/')) {
    char here[4096];
    if (::getcwd(here, sizeof here)) directory = qm::Concat(here, "/", directory);
  }
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string directory;
  if (words.size() >= 2 && words[0] == "-m") {
    directory = words[1];
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    std::fputs(kUsage, words.empty() ? stderr : stdout);
    return words.empty() ? 2 : 0;
  }
  directory = Absolute(directory.empty() ? qm::os2::MachineDirectory() : directory);
  qm::os2::SetMachineDirectory(directory);

  const std::string command = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (command == "init") return qm::machine::Init(directory, rest);
  if (command == "run") return qm::machine::RunProgram(directory, rest);
  if (command == "use") return qm::machine::Use(directory, rest);
  if (rest.empty()) {
    if (command == "up") return qm::machine::Up(directory);
    if (command == "down") return qm::machine::Down(directory);
    if (command == "status") return qm::machine::ShowStatus(directory);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
