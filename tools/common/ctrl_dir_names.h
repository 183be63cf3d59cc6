#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

// Names of control directories as the tools take them: a local path, a path on a redirected
// drive, a network path, or a bare server path that stands for the server's own control
// directory.
namespace qm::tools {

// The resource name under which a server shares its own control directory.
constexpr std::string_view kServerCtrlDirShare = "LAN-CTRL.DIR";

// For a bare server path ("\\SERVER"), the server's own control directory
// ("\\SERVER\LAN-CTRL.DIR"); none for other paths.
std::optional<std::string> AppendCtrlDirName(std::string_view path);
// A path that begins with two backslashes, split into the server name and the text behind the
// next backslash.
struct UncParts {
  std::string server;
  std::string rest;
};
std::optional<UncParts> SplitUncPath(std::string_view path);
// The form of a control directory in titles and messages: a server's own control directory is
// shown as the server path alone; every other path as it stands.
std::string MapCtrlDirSharePath(std::string_view path);

// The full, upper-cased name; a path on a redirected drive becomes the redirection's network
// path followed by the rest. ERROR_PATH_NOT_FOUND when no full name can be formed,
// ERROR_BUFFER_OVERFLOW when it would exceed `size` characters.
Result<std::string> DriveToUncPath(std::string_view path, size_t size);
// The resolved form when DriveToUncPath gives a local path, or a network path of at least two
// components that the server translates; none otherwise.
std::optional<std::string> ValidateDirPath(std::string_view path, size_t size);
// For a network path, the server's own path of it; other paths unchanged.
std::string TranslateNetPath(std::string_view path);

}  // namespace qm::tools
