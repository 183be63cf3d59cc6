#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"

// Another process of the machine for the file tests: the test program itself, started again
// with $QM_FILES_CHILD naming what it is to do (see RunFileChild). It maps drive T: to
// $QM_FILES_CHILD_DRIVE, answers on its standard output, and holds what it opened until its
// standard input closes.
namespace qm::os2 {

class FileChild {
 public:
  FileChild(const std::string& drive, const std::vector<std::string>& command,
            const std::vector<std::string>& environment = {}) {
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    std::string joined;
    for (const std::string& word : command)
      joined = joined.empty() ? word : Concat(joined, "\t", word);
    std::vector<std::string> variables = {Concat("QM_FILES_CHILD=", joined),
                                          Concat("QM_FILES_CHILD_DRIVE=", drive)};
    // The first of two equal names counts: the test's own come before the inherited ones.
    variables.insert(variables.end(), environment.begin(), environment.end());
    for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    to_child_ = input[1];
    from_child_ = output[0];
  }
  ~FileChild() { Finish(); }
  FileChild(const FileChild&) = delete;
  FileChild& operator=(const FileChild&) = delete;

  // The child's next line of output; "" when it ended.
  std::string Line() {
    std::string line;
    char c = 0;
    while (::read(from_child_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Lets the child end and returns its exit code.
  int Finish() {
    if (pid_ <= 0) return -1;
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(from_child_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Finish();
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

}  // namespace qm::os2
