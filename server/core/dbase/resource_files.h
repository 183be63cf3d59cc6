#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::core {

// The record file of a resource, or none for a name that is not one resource's.
std::optional<std::string> ResourceFilePath(std::string_view name);

}  // namespace qm::core
