// qmesh run: a program of the machine, with the machine's environment.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "machine/common/layout.h"
#include "machine/qmesh/commands.h"
#include "platform/host/fd.h"

namespace qm::machine {

int RunProgram(const std::string& directory, const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    std::fprintf(stderr, "usage: qmesh [-m DIR] run PROGRAM [ARG...]\n");
    return 2;
  }
  ::setenv("QMESH_MACHINE", directory.c_str(), 1);
  if (Result<std::string> config = host::ReadFile(Concat(directory, "/CONFIG.SYS")); config.ok()) {
    for (const std::string& setting : CheckConfig(*config).environment) {
      const size_t equals = setting.find('=');
      ::setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
    }
  }
  // A bare name is first a program of the build's bin/, then one on the PATH.
  std::string program = arguments[0];
  if (program.find('/') == std::string::npos) {
    const std::string ours = Concat(ProgramDirectory(), "/", program);
    if (::access(ours.c_str(), X_OK) == 0) program = ours;
  }
  std::vector<char*> words;
  words.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments)
    words.push_back(const_cast<char*>(argument.c_str()));
  words.push_back(nullptr);
  ::execvp(program.c_str(), words.data());
  std::fprintf(stderr, "qmesh: cannot run %s: %s\n", arguments[0].c_str(), std::strerror(errno));
  return 127;
}

}  // namespace qm::machine
