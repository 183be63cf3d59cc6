// QMTCHILD: the other process of the tests. The first argument names what it does.
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/fd.h"

#include "base/text.h"
#include "platform/os2/clock.h"
#include "platform/os2/environment.h"
#include "platform/os2/profile.h"
#include "platform/os2/sessions.h"
#include "platform/os2/threads.h"

namespace qm::os2 {
namespace {

uint32_t Number(const char* text) { return ParseUnsigned(text).value_or(0); }

// profile-write PATH APPLICATION PREFIX COUNT: writes keys PREFIX0... with the value "vN".
int ProfileWrite(char** argv) {
  Result<HINI> profile = PrfOpenProfile(argv[0]);
  if (!profile.ok()) return 2;
  for (uint32_t i = 0, count = Number(argv[3]); i < count; ++i) {
    if (PrfWriteProfileString(*profile, argv[1], Concat(argv[2], std::to_string(i)),
                              Concat("v", std::to_string(i))) != NO_ERROR) {
      return 3;
    }
  }
  return 0;
}

// profile-churn PATH SIZE: rewrites one big value for ever, each time all of one letter, and
// says "ready" after the first write.
int ProfileChurn(char** argv) {
  Result<HINI> profile = PrfOpenProfile(argv[0]);
  if (!profile.ok()) return 2;
  for (uint32_t round = 0;; ++round) {
    const std::string value(Number(argv[1]), static_cast<char>('a' + round % 26));
    if (PrfWriteProfileString(*profile, "Churn", "Big", value) != NO_ERROR) return 3;
    if (PrfWriteProfileString(*profile, "Churn", "Round", std::to_string(round)) != NO_ERROR) {
      return 3;
    }
    if (round == 0) std::puts("ready"), std::fflush(stdout);
  }
}

// clock-print: the machine's date and time, "YYYY-MM-DD HH:MM:SS".
int ClockPrint(char**) {
  const DateTime now = DosGetDateTime();
  std::printf("%04u-%02u-%02u %02u:%02u:%02u\n", now.year, now.month, now.day, now.hours,
              now.minutes, now.seconds);
  return 0;
}

void Late(uint32_t termination) { std::printf("late %u\n", termination); }
void Early(uint32_t termination) { std::printf("early %u\n", termination); }
void Removed(uint32_t termination) { std::printf("removed %u\n", termination); }
void Middle(uint32_t termination) { std::printf("middle %u\n", termination); }

// exit-list HOW: puts routines on the exit list and ends as HOW says: "return" from main with
// 0x105, "exit" by DosExit with 0x200, "signal" by the next SIGTERM or SIGINT, "handled" by
// returning 7 from main after the signal's handler has run.
int ExitList(char** argv) {
  const std::string_view how = argv[0];
  std::atomic<bool> signalled{false};
  if (how == "signal") HandleTerminationSignals();
  if (how == "handled") HandleTerminationSignals([&](int) { signalled = true; });
  if (DosExitList(0x9000 | kExitListAdd, Late) || DosExitList(0x1000 | kExitListAdd, Early) ||
      DosExitList(0x5000 | kExitListAdd, Removed) || DosExitList(0x5000 | kExitListAdd, Middle) ||
      DosExitList(kExitListRemove, Removed)) {
    return 2;
  }
  std::puts("ready");
  std::fflush(stdout);
  if (how == "return") return 0x105;
  if (how == "exit") DosExit(kExitProcess, 0x200);
  while (!signalled) DosSleep(10);
  return 7;
}

// Writes `text` to the file FILE in one step, so that a test that polls for it reads it whole.
int Say(const char* file, std::string_view text) {
  return host::ReplaceFile(file, text) == NO_ERROR ? 0 : 2;
}

// args FILE WORD...: the argument vector, one argument a line, argv[0] first.
int Arguments(char** argv) {
  std::string text = Concat(argv[-2], "\n");
  for (char** argument = argv + 1; *argument; ++argument) text += Concat(*argument, "\n");
  return Say(argv[0], text);
}

// env NAME FILE: the variable's value, or "(none)".
int Environment(char** argv) {
  const char* value = std::getenv(argv[0]);
  return Say(argv[1], value ? value : "(none)");
}

// cmdline FILE ...: the command line as the control program hands it over.
int CommandLineOf(char** argv) { return Say(argv[0], CommandLine()); }

// say WORD: writes the word and a newline to standard output.
int SayOut(char** argv) { return std::printf("%s\n", argv[0]) > 0 ? 0 : 2; }

// sleep MS CODE: sleeps, then ends with CODE.
int Sleep(char** argv) {
  DosSleep(Number(argv[0]));
  return static_cast<int>(Number(argv[1]));
}

// session FILE: writes its pid and session title, then sleeps until it is ended.
int Session(char** argv) {
  HandleTerminationSignals();
  if (Say(argv[0], Concat(std::to_string(::getpid()), " ", SessionTitle())) != 0) return 2;
  for (;;) DosSleep(1000);
}

// start-related FILE: starts "session FILE" as a related session and returns from main.
int StartRelated(char** argv) {
  StartData data;
  data.related = true;
  data.program = "QMTCHILD";
  data.inputs = Concat("session ", argv[0]);
  Result<StartedSession> started = DosStartSession(data);
  if (!started.ok()) return 2;
  // Returns once the session is up, so that ending it is what the test sees.
  for (int i = 0; i < 500 && ::access(argv[0], F_OK) != 0; ++i) DosSleep(10);
  return 0;
}

struct Command {
  std::string_view name;
  int arguments;
  int (*run)(char** argv);
};
constexpr Command kCommands[] = {
    {"profile-write", 4, ProfileWrite},
    {"profile-churn", 2, ProfileChurn},
    {"clock-print", 0, ClockPrint},
    {"exit-list", 1, ExitList},
    {"args", 1, Arguments},
    {"env", 2, Environment},
    {"sleep", 2, Sleep},
    {"say", 1, SayOut},
    {"cmdline", 1, CommandLineOf},
    {"session", 1, Session},
    {"start-related", 1, StartRelated},
};

}  // namespace
}  // namespace qm::os2

int main(int argc, char** argv) {
  for (const qm::os2::Command& command : qm::os2::kCommands) {
    if (argc >= 2 && argv[1] == command.name && argc - 2 >= command.arguments) {
      return qm::os2::ProgramExitCode(command.run(argv + 2));
    }
  }
  std::fprintf(stderr, "QMTCHILD: unknown command\n");
  return 100;
}
