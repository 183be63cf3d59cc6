// A program of a workstation that logs in to a server and changes the password there, as a
// user does; passwords are lines of standard input:
//
//   QMTPEER login \\SERVER USER            the password on the first line       status N
//   QMTPEER password \\SERVER              the old, then the new one            status N
//   QMTPEER logout \\SERVER                                                     status N

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "client/api/nos.h"

namespace qm {
namespace {

std::string Line() {
  std::string line;
  std::getline(std::cin, line);
  return line;
}

int Main(const std::vector<std::string>& words) {
  if (words.size() < 2) return 2;
  const std::string& command = words[0];
  const std::string& server = words[1];
  Status status = NO_ERROR;
  if (command == "login" && words.size() == 3) {
    const std::string password = Line();
    status = NOSLogin((server + "\\" + words[2]).c_str(), password.c_str(), 0);
  } else if (command == "password" && words.size() == 2) {
    const std::string old_one = Line();
    const std::string new_one = Line();
    status = NOSChangePassword((server + "\\" + old_one + "\\").c_str(),
                               ("\\" + new_one + "\\").c_str());
  } else if (command == "logout" && words.size() == 2) {
    status = NOSLogout(server.c_str());
  } else {
    return 2;
  }
  std::printf("status %u\n", static_cast<unsigned>(status));
  return 0;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::Main({argv + 1, argv + argc}); }
