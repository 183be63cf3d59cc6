// NET, the text-mode connection manager: a DOS program of the machine. Its arguments become the
// command tail that DOS's loader would have given it.

#include <cstdio>
#include <memory>
#include <string>

#include "dos/net/frame/program.h"
#include "platform/dos/session.h"

namespace {

constexpr uint16_t kTailOffset = 0x80;
constexpr size_t kLongestTail = 126;

// " WORD WORD ...": a blank behind the program's name, then the words as typed.
bool SetTail(qm::dos::Session& session, int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) tail += std::string(" ") + argv[i];
  if (tail.size() > kLongestTail) return false;
  std::string bytes(1, static_cast<char>(tail.size()));
  bytes += tail + '\r';
  return session.memory().Put({kTailOffset, session.program_segment()}, qm::AsBytes(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  qm::Result<std::unique_ptr<qm::dos::Session>> session = qm::dos::Session::Create();
  if (!session.ok()) {
    std::fprintf(stderr, "NET: the DOS session could not be made (error %u)\n",
                 static_cast<unsigned>(session.status()));
    return 1;
  }
  if (!SetTail(**session, argc, argv)) {
    std::fprintf(stderr, "NET: the command line is longer than DOS allows\n");
    return 1;
  }
  qm::net::Program program(**session);
  return program.Run();
}
