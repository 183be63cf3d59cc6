// A program of a workstation machine that sends one network message:
//
//   QMTMSEND TYPE MACHINE TEXT     TYPE 0, 1 or 2; MACHINE "*" for everybody; TEXT may be ""
//
// It prints "status N".

#include <cstdio>
#include <cstdlib>

#include "client/api/nos.h"
#include "client/api/records.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const auto type = static_cast<qm::MessageType>(std::atoi(argv[1]));
  const qm::message_block message = qm::MakeMessage(type, argv[2], argv[3]);
  std::printf("status %u\n", NOSSendMsg(&message));
  return 0;
}
