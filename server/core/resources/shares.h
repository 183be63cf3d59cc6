#pragma once

#include <string>

// What the resources remember between their builds.
namespace qm::core {

// The control directory where the resources' own records lie: the "." record's path, else the
// server's control directory.
std::string ResourceControlDirectory();

// A resource's body is filled in just after its object enters the tree. Whoever reads the body
// of a resource that a lookup reached waits here first for a fill that may be under way; the
// body never changes afterwards.
void AwaitResourceBody();

}  // namespace qm::core
