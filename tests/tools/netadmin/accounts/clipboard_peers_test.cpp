// Cut, Copy and Paste between two running network managers: an X server of its own, one program
// that copies an account and holds the clipboard, and another that pastes it into another
// control directory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/password.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/group_names.h"

extern char** environ;

namespace qm::netadmin::testing {
namespace {

// The programs a test started: every one is killed and reaped when the test ends, however it
// ends.
class Children {
 public:
  ~Children() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  // Starts the program with the extra environment; its standard input and output are pipes
  // when asked for (`*in` written by the test, `*out` read by it).
  pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* in,
              int* out, int keep_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    if (in != nullptr && pipe2(in_pipe, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    }
    if (out != nullptr && pipe2(out_pipe, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    }
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    if (in != nullptr) *in = in_pipe[1];
    if (out != nullptr) *out = out_pipe[0];
    if (failed != 0) return -1;
    pids_.push_back(pid);
    return pid;
  }
  // The exit status of the program, once it ended within the time; -1 otherwise.
  int Wait(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(pids_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20000);
    }
    return -1;
  }

 private:
  std::vector<pid_t> pids_;
};

// Reads from the descriptor until a line end, the end of the data or the time limit.
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char byte;
    if (read(fd, &byte, 1) != 1 || byte == '\n') break;
    line += byte;
  }
  return line;
}

std::string Peer() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QMTACCLIP").string();
}

class ClipboardPeersTest : public TempDrive {};

TEST_F(ClipboardPeersTest, AnAccountCopiedInOneProgramIsPastedInAnother) {
  // Two control directories on two host directories: each program maps its own as C:.
  const std::string from = Host("from");
  const std::string to = Host("to");
  std::filesystem::create_directories(from);
  std::filesystem::create_directories(to);
  USER_ACCOUNT teller;
  teller.UA_name.Assign("TELLER");
  teller.UA_description.Assign("Front desk");
  teller.UA_concurrent = 2;
  teller.UA_internal = EncodePassword("SECRET", PasswordSettings{}).bytes;
  AliasRecord groups;
  ASSERT_EQ(groups.Add("STAFF"), NO_ERROR);
  ASSERT_EQ(os2::MapDrive('C', from), NO_ERROR);
  ASSERT_EQ(CreateControlDirectory("C:\\QMCTL"), NO_ERROR);
  ASSERT_TRUE(AddAccount("C:\\QMCTL", teller, groups).ok());
  ASSERT_EQ(os2::MapDrive('C', to), NO_ERROR);
  ASSERT_EQ(CreateControlDirectory("C:\\QMCTL"), NO_ERROR);

  Children children;
  // An X server of the test's own; it writes the display it chose to the pipe.
  int display_pipe[2];
  ASSERT_EQ(pipe(display_pipe), 0);
  const pid_t server =
      children.Start({"/usr/bin/Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-nolisten",
                      "tcp", "-screen", "0", "1024x768x24"},
                     {}, nullptr, nullptr, display_pipe[1]);
  close(display_pipe[1]);
  ASSERT_GT(server, 0) << "Xvfb could not be started; it is needed for the clipboard of X";
  const std::string display = ReadLine(display_pipe[0], std::chrono::seconds(20));
  close(display_pipe[0]);
  ASSERT_FALSE(display.empty()) << "Xvfb gave no display";
  const std::vector<std::string> env = {"DISPLAY=:" + display, "QT_QPA_PLATFORM=xcb"};

  int copy_in = -1;
  int copy_out = -1;
  const pid_t copier = children.Start({Peer(), from, "copy", "TELLER"}, env, &copy_in, &copy_out);
  ASSERT_GT(copier, 0);
  EXPECT_EQ(ReadLine(copy_out, std::chrono::seconds(30)), "copied");

  int paste_out = -1;
  const pid_t paster = children.Start({Peer(), to, "paste"}, env, nullptr, &paste_out);
  ASSERT_GT(paster, 0);
  EXPECT_EQ(ReadLine(paste_out, std::chrono::seconds(30)), "pasted TELLER");
  EXPECT_EQ(children.Wait(paster, std::chrono::seconds(30)), 0);
  close(copy_in);  // the copier ends with its input
  EXPECT_EQ(children.Wait(copier, std::chrono::seconds(10)), 0);
  close(copy_out);
  close(paste_out);

  Result<std::vector<AccountNode>> pasted = LoadAccountList("C:\\QMCTL");
  ASSERT_TRUE(pasted.ok());
  const auto found = std::find_if(pasted->begin(), pasted->end(), [](const AccountNode& node) {
    return node.account.UA_name.view() == "TELLER";
  });
  ASSERT_NE(found, pasted->end());
  EXPECT_EQ(found->account.UA_internal, teller.UA_internal);
  EXPECT_EQ(found->account.UA_description.view(), "Front desk");
  EXPECT_EQ(found->account.UA_concurrent, 2);
  EXPECT_TRUE(HasGroupName(found->alias, "STAFF"));
  AclGroupTable table;
  ASSERT_EQ(LoadAclGroups("C:\\QMCTL", table), NO_ERROR);
  EXPECT_EQ(table[0].name.view(), "STAFF");
}

}  // namespace
}  // namespace qm::netadmin::testing
