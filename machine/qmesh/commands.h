#pragma once

#include <string>
#include <vector>

// The forms of qmesh. Each takes the machine directory (absolute) and the words behind the
// command's name, and returns the exit code.
namespace qm::machine {

int Init(const std::string& directory, const std::vector<std::string>& arguments);
int Up(const std::string& directory);
int Down(const std::string& directory);
int ShowStatus(const std::string& directory);
int RunProgram(const std::string& directory, const std::vector<std::string>& arguments);
int Use(const std::string& directory, const std::vector<std::string>& arguments);

}  // namespace qm::machine
