// Registers a module in its own process for the registry tests: QMTREG NAME hold|exit.
// It prints "<status> <id>" and then, with hold, answers lines of its standard input:
// "deregister ID" prints DeRegister's status; at the end of its input it returns from main
// without deregistering, so that the exit list closes its slot.
#include <cstdio>
#include <iostream>
#include <string>

#include "server/core/registry/registry.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string name = argv[1];
  uint32_t id = 0xFFFF;
  const qm::Status registered = qm::core::Register(name, 0, &id);
  std::cout << static_cast<uint32_t>(registered) << ' ' << id << std::endl;
  if (std::string(argv[2]) != "hold") return 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.starts_with("deregister ")) {
      const auto which = static_cast<uint32_t>(std::stoul(line.substr(11)));
      std::cout << static_cast<uint32_t>(qm::core::DeRegister(which)) << std::endl;
    }
  }
  return 0;
}
