// A program that prints what its message files say: the path of its server file, then
// message 1 of it with the first argument as the insert.
#include <cstdio>

#include "server/core/common/messages.h"

int main(int argc, char** argv) {
  static_cast<void>(qm::core::OSDepUtilInit());
  std::printf("%s\n", qm::core::MessageFileName("SRV").c_str());
  std::fflush(stdout);
  return static_cast<int>(qm::core::NLSPrintf("SRV", 1, "%s", {argc > 1 ? argv[1] : ""}));
}
