#pragma once

#include <string>

// What the resources remember between their builds.
namespace qm::core {

// The control directory where the resources' own records lie: the "." record's path, else the
// server's control directory.
std::string ResourceControlDirectory();

}  // namespace qm::core
