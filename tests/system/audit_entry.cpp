// A program of a workstation that writes an entry into a server's audit trail, as a tool of
// the user does, and prints "status N":
//
//   QMTAUDIT KIND TEXT \\SERVER
//
// The workstation must be logged in to the server.

#include <cstdio>

#include "client/api/nos.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::printf("status %u\n", NOSCreateAudit(argv[1], argv[2], argv[3]));
  return 0;
}
