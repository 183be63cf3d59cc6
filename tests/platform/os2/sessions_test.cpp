/*
 * Starts a helper program and the host shell through the program and session calls, then checks
 * what they received, how they ended and whom the caller may wait for or stop. The helper writes
 * its findings to files in the test's machine directory, and the tests poll for those files
 * because many children run asynchronously. Whether a process has ended is read from /proc, since
 * some of them are not children the test may wait for. Tests that change state of the whole
 * process, such as handle 1 or the handling of SIGCHLD, put it back before they end.
 */
#include "platform/os2/sessions.h"

#include <gmock/gmock.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/os2/environment.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/platform/os2/child_rig.h"

namespace qm::os2 {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

// The arguments of DosExecPgm: the program's name, then its tail.
std::string Arguments(std::string_view tail) {
  // The zeros need string views with an explicit length, as a plain literal would stop at the
  // first one. The tail "sleep 0 0" becomes QMTCHILD, a zero, the tail and two more zeros.
  return Concat("QMTCHILD", std::string_view("\0", 1), tail, std::string_view("\0\0", 2));
}

// Waits up to five seconds for a file to appear and gives its contents.
std::string AwaitFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    // Any read error counts as "not there yet", so a file that never becomes readable costs the
    // full 500 rounds of 10 milliseconds.
    if (Result<std::string> text = host::ReadFile(path); text.ok()) return *text;
    DosSleep(10);
  }
  return "(never written)";
}

// Whether a process still runs (a zombie does not).
bool Runs(PID pid) {
  // For a process that is gone the file does not open, the text stays empty and the answer is
  // false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The state letter stands two places after the parenthesis that closes the program's name. The
  // name may itself contain one, so the last is searched for: in "12 (a) b) Z" it is at 8 and the
  // state at 10.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}
// Whether `holds` comes true within five seconds.
template <typename Predicate>
bool Eventually(Predicate holds) {
  // Tries the condition before the first sleep and once more on return, so `holds` must bear being
  // called again after it came true.
  for (int i = 0; i < 500 && !holds(); ++i) DosSleep(10);
  return holds();
}
// A zombie counts as ended, so this works without anyone having collected the process.
bool EndsSoon(PID pid) {
  return Eventually([&] { return !Runs(pid); });
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : Split(text, '\n')) {
    // Drops empty lines, among them the one after a final line break.
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

class Programs : public ::testing::Test {
 protected:
  void SetUp() override { SetMachineDirectory(machine_.path()); }
  TempDir machine_;
};

TEST_F(Programs, RunWithTheirArgumentsAndEnvironment) {
  const std::string file = machine_ / "args";
  // Double quotes keep "two  three" together with both its spaces, and a backslash before a quote
  // makes that quote part of the argument.
  Result<ResultCodes> codes =
      DosExecPgm(kExecSync, Arguments(Concat("args ", file, R"( one "two  three" "say \"hi\"")")),
                 "", "C:\\QUILLMES\\OS2\\qmtchild.exe");
  ASSERT_TRUE(codes.ok()) << codes.status();
  EXPECT_EQ(codes->termination, kTerminationExit);
  EXPECT_EQ(codes->result, 0u);
  // The first argument comes from the argument string and not from the path of the program, which
  // was written in lower case.
  EXPECT_THAT(Lines(AwaitFile(file)), ElementsAre("QMTCHILD", "one", "two  three", "say \"hi\""));

  // A given environment is the child's, with the machine added.
  const std::string environment("ONLY=this\0\0", 11);
  // HOME is missing in the child because the given block replaces the parent's environment and is
  // not added to it. QMESH_MACHINE is there although the block does not name it.
  for (const auto& [name, value] : {std::pair{"ONLY", "this"}, std::pair{"HOME", "(none)"},
                                    std::pair{"QMESH_MACHINE", machine_.path().c_str()}}) {
    const std::string out = machine_ / name;
    ASSERT_TRUE(
        DosExecPgm(kExecSync, Arguments(Concat("env ", name, " ", out)), environment, "QMTCHILD")
            .ok());
    EXPECT_EQ(AwaitFile(out), value);
  }

  // The exit code is the low byte of the result.
  codes = DosExecPgm(kExecSync, Arguments("sleep 0 258"), "", "QMTCHILD.EXE");
  ASSERT_TRUE(codes.ok());
  EXPECT_EQ(codes->result, 2u);
}

TEST_F(Programs, SeeTheirCommandLineAsTheirParentWroteIt) {
  const std::string file = machine_ / "line";
  const std::string tail = Concat("cmdline ", file, R"( one "two three" "a\"b")");
  ASSERT_TRUE(DosExecPgm(kExecSync, Arguments(tail), "", "QMTCHILD").ok());
  // The quotes and the backslash must arrive untouched: the child sees the whole string byte for
  // byte, not one rebuilt from separate arguments.
  EXPECT_EQ(AwaitFile(file),
            Concat("QMTCHILD", std::string_view("\0", 1), tail, std::string_view("\0\0", 2)));

  const std::string block = EnvironmentBlock();
  EXPECT_TRUE(block.ends_with(std::string_view("\0\0", 2)));
  // Searching with the zero in front finds PATH only at the start of an entry, not as the end of a
  // longer name.
  EXPECT_NE(block.find(Concat(std::string_view("\0", 1), "PATH=")), std::string::npos);
}

TEST_F(Programs, ASynchronousChildThatOthersReapIsNoSuccess) {
  struct sigaction ignore {
  }, old{};
  // While SIGCHLD is ignored, the system discards the status of ended children. The call then
  // cannot learn how its child ended and must say so, where a result of 0 would pass for success.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
  // An EXPECT and not an ASSERT, so the old handling of the signal is restored even when the check
  // fails.
  EXPECT_EQ(DosExecPgm(kExecSync, Arguments("sleep 0 0"), "", "QMTCHILD").status(),
            ERROR_GEN_FAILURE);
  ::sigaction(SIGCHLD, &old, nullptr);
}

TEST_F(Programs, WriteWhereTheParentsHandleOnePoints) {
  std::filesystem::create_directory(machine_ / "c");
  ASSERT_EQ(MapDrive('C', machine_ / "c"), NO_ERROR);
  Result<Opened> out =
      DosOpen("C:\\OUT.TXT", kCreateIfNew | kReplaceIfExists, kAccessWrite | kShareDenyNone);
  ASSERT_TRUE(out.ok()) << out.status();
  HFILE saved = kNoHandle, one = 1;
  // kNoHandle asks for a new handle, which keeps the original output. Naming 1 as the target in
  // the next call redirects handle 1 itself to the file.
  ASSERT_EQ(DosDupHandle(1, &saved), NO_ERROR);
  ASSERT_EQ(DosDupHandle(out->handle, &one), NO_ERROR);
  Result<ResultCodes> codes = DosExecPgm(kExecSync, Arguments("say hello"), "", "QMTCHILD");
  HFILE back = 1;
  // Handle 1 is restored before the result is looked at; a failed assertion would otherwise leave
  // the test program writing into the file.
  ASSERT_EQ(DosDupHandle(saved, &back), NO_ERROR);
  ASSERT_TRUE(codes.ok());
  EXPECT_EQ(codes->result, 0u);
  EXPECT_EQ(DosClose(saved), NO_ERROR);
  EXPECT_EQ(DosClose(out->handle), NO_ERROR);
  EXPECT_EQ(*host::ReadFile(machine_ / "c/OUT.TXT"), "hello\n");
}

TEST_F(Programs, CmdRunsTheHostShellWithTheSystemsProgramsOnItsPath) {
  const std::string file = machine_ / "shell";
  Result<ResultCodes> codes =
      DosExecPgm(kExecSync,
                 Concat("CMD.EXE", std::string_view("\0", 1),
                        Concat("/cQMTCHILD env QMESH_MACHINE ", file, " && exit 3"),
                        std::string_view("\0\0", 2)),
                 "", "CMD.EXE");
  ASSERT_TRUE(codes.ok()) << codes.status();
  EXPECT_EQ(codes->result, 3u);
  EXPECT_EQ(AwaitFile(file), machine_.path());
}

TEST_F(Programs, RefusesWhatCannotRun) {
  std::string failed;
  EXPECT_EQ(DosExecPgm(kExecSync, "", "", "NOSUCHPROGRAM.EXE", &failed).status(),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(failed, "NOSUCHPROGRAM.EXE");
  // The file exists but is not executable, which is told apart from a program that cannot be
  // found.
  EXPECT_EQ(DosExecPgm(kExecSync, "", "", "/etc/passwd").status(), ERROR_ACCESS_DENIED);
  // Three letters, a zero, six characters of tail and two zeros make 12. CMD is accepted with /c
  // elsewhere in these tests, but /k is refused.
  EXPECT_EQ(DosExecPgm(kExecSync, std::string("CMD\0/k dir\0\0", 12), "", "CMD.EXE").status(),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosExecPgm(9, "", "", "QMTCHILD").status(), ERROR_INVALID_PARAMETER);
}

TEST_F(Programs, AsynchronousChildrenAreWaitedForAndKilled) {
  Result<ResultCodes> slow = DosExecPgm(kExecAsyncResult, Arguments("sleep 300 9"), "", "QMTCHILD");
  ASSERT_TRUE(slow.ok());
  // For a child started asynchronously, `termination` holds its process id, as there is no way of
  // ending to report yet.
  const PID slow_pid = slow->termination;
  EXPECT_EQ(DosWaitChild(kWaitProcess, kNoWait, slow_pid).status(), ERROR_CHILD_NOT_COMPLETE);
  // Process id 0 waits for whichever child ends first; only one is running here.
  Result<ChildEnd> end = DosWaitChild(kWaitProcess, kWaitForIt, 0);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end->pid, slow_pid);
  EXPECT_EQ(end->codes.termination, kTerminationExit);
  EXPECT_EQ(end->codes.result, 9u);
  // A child's end can be collected once. Afterwards its id is unknown, and with no children left a
  // wait for any of them fails with a different error.
  EXPECT_EQ(DosWaitChild(kWaitProcess, kWaitForIt, slow_pid).status(), ERROR_INVALID_PROCID);
  EXPECT_EQ(DosWaitChild(kWaitProcess, kWaitForIt, 0).status(), ERROR_WAIT_NO_CHILDREN);

  // Killed as the system kills: its exit list runs, and it ends by SIGTERM.
  Result<ResultCodes> victim =
      DosExecPgm(kExecAsyncResult, Arguments("exit-list signal"), "", "QMTCHILD");
  ASSERT_TRUE(victim.ok());
  DosSleep(100);  // let it take the signals into its own hands
  ASSERT_EQ(DosKillProcess(kKillProcess, victim->termination), NO_ERROR);
  end = DosWaitChild(kWaitProcess, kWaitForIt, victim->termination);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end->codes.termination, kTerminationKill);
  // An end by signal is given as 128 plus the signal's number, here 128 + 15 = 143.
  EXPECT_EQ(end->codes.result, 128u + SIGTERM);
  EXPECT_EQ(DosKillProcess(kKillProcess, victim->termination), ERROR_INVALID_PROCID);
  // The test's own parent is a live process but not one that this process started, so it may not
  // be killed.
  EXPECT_EQ(DosKillProcess(kKillProcess, static_cast<PID>(::getppid())), ERROR_INVALID_PROCID);
}

TEST_F(Programs, KillingATreeEndsWhatTheChildStarted) {
  const std::string file = machine_ / "grandchild";
  Result<ResultCodes> shell = DosExecPgm(
      kExecAsync,
      Concat("CMD", std::string_view("\0", 1), Concat("/c QMTCHILD session ", file, " & wait"),
             std::string_view("\0\0", 2)),
      "", "CMD.EXE");
  ASSERT_TRUE(shell.ok());
  const std::string said = AwaitFile(file);
  // The file starts with the process id, and stoul stops at the first character that is no digit,
  // so a title after it does no harm.
  const PID grandchild = static_cast<PID>(std::stoul(said));
  ASSERT_TRUE(Runs(grandchild));
  // Not ours to wait for, but ours to end.
  EXPECT_EQ(DosWaitChild(kWaitProcess, kNoWait, shell->termination).status(), ERROR_INVALID_PROCID);
  ASSERT_EQ(DosKillProcess(kKillProcessTree, shell->termination), NO_ERROR);
  EXPECT_TRUE(EndsSoon(grandchild));
  EXPECT_TRUE(EndsSoon(shell->termination));
}

TEST_F(Programs, ABackgroundProgramHasNoKeyboard) {
  Result<ResultCodes> detached =
      DosExecPgm(kExecBackground, Arguments("sleep 2000 0"), "", "QMTCHILD");
  ASSERT_TRUE(detached.ok());
  // The link under /proc names the file open as standard input. The child's long sleep keeps it
  // alive while the link is read.
  const std::string input = "/proc/" + std::to_string(detached->termination) + "/fd/0";
  EXPECT_EQ(std::filesystem::read_symlink(input).string(), "/dev/null");
  EXPECT_EQ(DosKillProcess(kKillProcess, detached->termination), NO_ERROR);
  EXPECT_TRUE(EndsSoon(detached->termination));
}

TEST_F(Programs, SessionsAreListedWithTheirTitleAndStopped) {
  const std::string related_file = machine_ / "related", independent_file = machine_ / "other";
  StartData related;
  related.related = true;
  related.background = true;
  related.title = "Quillmesh Server";
  related.program = "QMTCHILD";
  related.inputs = "session " + related_file;
  Result<StartedSession> first = DosStartSession(related);
  ASSERT_TRUE(first.ok()) << first.status();
  StartData independent;
  independent.program = "CMD.EXE";
  // exec replaces the shell by QMTCHILD in the same process, so the id the program writes is the
  // one DosStartSession returned.
  independent.inputs = "/c exec QMTCHILD session " + independent_file;
  Result<StartedSession> second = DosStartSession(independent);
  ASSERT_TRUE(second.ok()) << second.status();

  EXPECT_EQ(AwaitFile(related_file), Concat(std::to_string(first->pid), " Quillmesh Server"));
  // Without a title of its own, the session is listed under its program's name less the extension:
  // CMD.EXE gives CMD.
  EXPECT_EQ(AwaitFile(independent_file), Concat(std::to_string(second->pid), " CMD"));
  std::vector<SessionEntry> sessions = ListSessions();
  ASSERT_EQ(sessions.size(), 2u);
  // The order of the list is left open, so the title checked is that of whichever entry is not the
  // related session.
  EXPECT_EQ(sessions[0].title == "Quillmesh Server" ? sessions[1].title : sessions[0].title, "CMD");

  // Only a related session can be stopped this way. The independent one is refused here and ended
  // further down by killing its process tree.
  EXPECT_EQ(DosStopSession(kStopOne, second->session), ERROR_NOT_DESCENDANT);
  EXPECT_EQ(DosStopSession(kStopOne, 999), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(DosStopSession(kStopOne, first->session), NO_ERROR);
  EXPECT_TRUE(EndsSoon(first->pid));
  // Stopping one session must leave the other running.
  EXPECT_TRUE(Runs(second->pid));
  ASSERT_EQ(DosKillProcess(kKillProcessTree, second->pid), NO_ERROR);
  EXPECT_TRUE(EndsSoon(second->pid));
  // The last of its threads may end a little after the process's first one.
  EXPECT_TRUE(Eventually([] { return ListSessions().empty(); }));
}

TEST_F(Programs, ARelatedSessionEndsWithItsParent) {
  const std::string file = machine_ / "orphan";
  Result<ResultCodes> parent =
      DosExecPgm(kExecSync, Arguments("start-related " + file), "", "QMTCHILD");
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(parent->result, 0u);
  const PID session = static_cast<PID>(std::stoul(AwaitFile(file)));
  // Nothing in this test stops the session; it has to go because the program that started it has
  // ended.
  EXPECT_TRUE(EndsSoon(session));
}

}  // namespace
}  // namespace qm::os2
