#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/owned.h"
#include "base/status.h"

// What all the stand-ins need of the host's descriptors.
namespace qm::host {

using Fd = Owned<int, ::close, -1>;

// Repeats a system call that a signal interrupted.
template <typename Call>
auto Retry(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// The nearest status to an errno value; never NO_ERROR.
Status StatusFromErrno(int error = errno);

Status WriteAll(int fd, Bytes bytes);

Result<std::string> ReadFile(const std::string& path);

// Gives `path` new contents in one step: after a crash it holds either the old or the new.
Status ReplaceFile(const std::string& path, std::string_view contents, mode_t mode = 0600);

}  // namespace qm::host
