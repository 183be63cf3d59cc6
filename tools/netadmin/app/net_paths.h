#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

// Names of control directories as the workstation resolves them.
namespace qm::netadmin {

// The full, upper-cased name; a path on a redirected drive becomes the redirection's network
// path followed by the rest. ERROR_PATH_NOT_FOUND when no full name can be formed,
// ERROR_BUFFER_OVERFLOW when it would exceed `size` characters.
Result<std::string> DriveToUncPath(std::string_view path, size_t size);
// The resolved form when DriveToUncPath gives a local path, or a network path of at least two
// components that the server translates; none otherwise.
std::optional<std::string> ValidateDirPath(std::string_view path, size_t size);
// For a network path, the server's own path of it; other paths unchanged.
std::string TranslateNetPath(std::string_view path);

}  // namespace qm::netadmin
