// scripts/demo as a person runs it: it comes up with X: mounted, the shared directory shows
// through it, and Ctrl-C takes everything down and away.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/system/network_rig.h"

extern char** environ;

namespace qm::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Waits for the child to end, at most `limit`; its exit status, or -1 when it runs on.
int WaitFor(pid_t child, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

// What a failed test leaves: the demo is taken down as Ctrl-C would, then its directory goes.
struct Leftovers {
  std::string scratch;
  pid_t demo = 0;
  ~Leftovers() {
    if (demo > 0 && ::kill(-demo, SIGTERM) == 0 && WaitFor(demo, std::chrono::seconds(30)) == -1) {
      ::kill(-demo, SIGKILL);
      ::waitpid(demo, nullptr, 0);
    }
    std::error_code error;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, error);
  }
};

TEST(Demo, ComesUpWithXMountedAndCtrlCTakesItAllDown) {
  QM_REQUIRE_HOST(FuseUnavailable());
  char scratch_pattern[] = "/tmp/qmesh-demo-test-XXXXXX";
  ASSERT_NE(::mkdtemp(scratch_pattern), nullptr);
  const std::string scratch = scratch_pattern;
  Leftovers leftovers{scratch};
  const std::string shared = scratch + "/shared";
  std::filesystem::create_directories(shared + "/sub");
  std::ofstream(shared + "/sub/mine.txt") << "my own file\n";
  const std::string log = scratch + "/demo.out";

  // The demo in its own process group, as a shell runs it in the foreground.
  const std::string build = std::filesystem::path(BinDirectory()).parent_path().string();
  const std::string script = std::string(QM_SOURCE_DIR) + "/scripts/demo";
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  environment.push_back("QMESH_BUILD=" + build);
  environment.push_back("TMPDIR=" + scratch);
  std::vector<char*> env;
  env.reserve(environment.size() + 1);
  for (std::string& variable : environment) env.push_back(variable.data());
  env.push_back(nullptr);
  const char* argv[] = {script.c_str(), shared.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // As from a terminal: Ctrl-C not ignored, whatever the test inherited.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  pid_t demo = 0;
  ASSERT_EQ(::posix_spawn(&demo, script.c_str(), &actions, &attributes, const_cast<char**>(argv),
                          env.data()),
            0);
  leftovers.demo = demo;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);

  std::string output;
  const auto deadline = Clock::now() + 120s;
  while (Clock::now() < deadline && output.find("Press Ctrl-C") == std::string::npos) {
    int status = 0;
    if (::waitpid(demo, &status, WNOHANG) == demo) {
      demo = leftovers.demo = 0;
      break;
    }
    std::this_thread::sleep_for(100ms);
    output = ReadText(log);
  }
  output = ReadText(log);
  std::smatch found;
  const bool mounted =
      std::regex_search(output, found, std::regex("mounted at\\n +(/\\S+/drives/X)\\n"));
  if (mounted) {
    const std::string point = found[1];
    EXPECT_TRUE(IsMountPoint(point)) << output;
    EXPECT_EQ(ReadText(point + "/sub/mine.txt"), "my own file\n");
    std::ofstream(point + "/from-x.txt") << "written through X:\n";
  }
  EXPECT_TRUE(mounted) << output;
  EXPECT_THAT(output, testing::HasSubstr("\\\\DEMOSRV\\DEMO"));
  // The password is in a file of the demo, never on the screen.
  const std::string password_file = scratch + "/" + [&] {
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
      if (entry.path().filename().string().starts_with("quillmesh-demo.")) {
        return entry.path().filename().string();
      }
    }
    return std::string();
  }() + "/password";
  const std::string password = ReadText(password_file);
  ASSERT_GT(password.size(), 8u) << password_file;
  EXPECT_THAT(output, testing::Not(testing::HasSubstr(password.substr(0, password.size() - 1))));

  // Ctrl-C reaches the foreground process group.
  ASSERT_NE(demo, 0) << "the demo ended by itself:\n" << output;
  ASSERT_EQ(::kill(-demo, SIGINT), 0);
  const int status = WaitFor(demo, 60s);
  if (status != -1) leftovers.demo = 0;
  ASSERT_NE(status, -1) << "the demo did not end after Ctrl-C:\n" << ReadText(log);
  output = ReadText(log);
  EXPECT_THAT(output, testing::HasSubstr("Taking the machines down"));

  // Nothing is left of the demo but the directory that it shared, with what X: wrote in it.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"demo.out", "shared"})) << output;
  EXPECT_EQ(ReadText(shared + "/sub/mine.txt"), "my own file\n");
  EXPECT_EQ(ReadText(shared + "/from-x.txt"), "written through X:\n");
  EXPECT_EQ(Shell("pgrep -f '^qmeshd -m " + scratch + "'").exit_code, 1) << "a machine runs on";
}

}  // namespace
}  // namespace qm::test
