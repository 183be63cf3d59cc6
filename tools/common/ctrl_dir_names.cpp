#include "tools/common/ctrl_dir_names.h"

#include <array>
#include <cstring>

#include "base/text.h"
#include "client/api/nos.h"
#include "platform/os2/country.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "tools/netadmin/store/paths.h"

namespace qm::tools {
namespace {

using netadmin::AppendPath;
using netadmin::CountPathComponents;

// What the translations and the full name may hold.
constexpr size_t kNameBuffer = 324;

std::string UpperCase(std::string text) {
  (void)os2::DosMapCase({}, MutableBytes(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  return text;
}

// The network path that the redirector holds for the drive of `letter`; none for a drive of
// this computer.
std::optional<std::string> RedirectionOf(char letter) {
  const Result<os2::FsAttachment> attachment = os2::DosQueryFSAttach(std::string{letter, ':'});
  if (!attachment.ok() || attachment->type != os2::AttachType::kRemoteDrive ||
      attachment->file_system != nos::kRedirectorName) {
    return std::nullopt;
  }
  const ByteVector& data = attachment->attach_data;
  const auto end = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), end);
}

// The full name of a path of this computer's drives or of a redirected drive.
Result<std::string> FullName(std::string_view path) {
  std::array<uint8_t, kNameBuffer> buffer{};
  if (Status status = os2::DosQueryPathInfo(path, os2::kLevelFullName, buffer)) {
    return status == ERROR_BUFFER_OVERFLOW ? status : ERROR_PATH_NOT_FOUND;
  }
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

}  // namespace

std::optional<std::string> AppendCtrlDirName(std::string_view path) {
  if (!path.starts_with("\\\\")) return std::nullopt;
  const std::string_view server = path.substr(2);
  if (server.empty() || server.find('\\') != std::string_view::npos) return std::nullopt;
  return Concat(path, "\\", kServerCtrlDirShare);
}

std::optional<UncParts> SplitUncPath(std::string_view path) {
  if (!path.starts_with("\\\\")) return std::nullopt;
  const std::string_view rest = path.substr(2);
  const size_t cut = rest.find('\\');
  if (cut == std::string_view::npos) return UncParts{std::string(rest), {}};
  return UncParts{std::string(rest.substr(0, cut)), std::string(rest.substr(cut + 1))};
}

std::string MapCtrlDirSharePath(std::string_view path) {
  const std::optional<UncParts> parts = SplitUncPath(path);
  if (parts && EqualsIgnoreCase(parts->rest, kServerCtrlDirShare)) {
    return Concat("\\\\", parts->server);
  }
  return std::string(path);
}

Result<std::string> DriveToUncPath(std::string_view path, size_t size) {
  std::string full;
  if (path.starts_with("\\\\")) {
    full = std::string(path);
  } else {
    Result<std::string> name = FullName(path);
    // A path that names its drive and starts at the root is full already, also where some of
    // its directories are missing (a control directory to be created, say).
    const bool rooted = path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\';
    if (!name.ok() && !(rooted && name.status() != ERROR_BUFFER_OVERFLOW)) return name.status();
    full = name.ok() ? std::move(*name) : std::string(path);
    if (full.size() >= 2 && full[1] == ':') {
      if (std::optional<std::string> network = RedirectionOf(ToUpper(full[0]))) {
        std::string rest = full.substr(2);
        full = std::move(*network);
        // The root of the drive is the shared directory itself.
        if (rest != "\\") AppendPath(full, rest);
      }
    }
  }
  if (full.size() > size) return ERROR_BUFFER_OVERFLOW;
  return UpperCase(std::move(full));
}

std::optional<std::string> ValidateDirPath(std::string_view path, size_t size) {
  Result<std::string> resolved = DriveToUncPath(path, size);
  if (!resolved.ok()) return std::nullopt;
  if (!resolved->starts_with("\\\\")) return std::move(*resolved);
  if (CountPathComponents(*resolved) < 2) return std::nullopt;
  std::array<char, kNameBuffer> translated{};
  if (NOSTranslatePath(translated.data(), translated.size(), resolved->c_str(), 2) != NO_ERROR) {
    return std::nullopt;
  }
  return std::move(*resolved);
}

std::string TranslateNetPath(std::string_view path) {
  if (!path.starts_with("\\\\")) return std::string(path);
  std::array<char, kNameBuffer> translated{};
  std::string given(path);
  if (NOSTranslatePath(translated.data(), translated.size(), given.c_str(), 2) != NO_ERROR) {
    return given;
  }
  return std::string(translated.data());
}

}  // namespace qm::tools
