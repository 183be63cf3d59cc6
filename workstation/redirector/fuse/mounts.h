#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/os2/remote_files.h"

// The host mounts of the redirected drives and ports: drive X: of the machine at drives/X of
// its directory, and a port such as LPT1 as the one file drives/LPT1, through FUSE, so that
// every program of the host can use them. A mount is open to the machine's user only.
//
// Thread-safe.
namespace qm::redirector {

class Mounts {
 public:
  // `files` serves the mounts' calls and outlives them; `log` takes lines for the machine's
  // log.
  Mounts(std::string machine_directory, os2::RemoteFiles& files,
         std::function<void(std::string_view)> log);
  // Unmounts every drive.
  ~Mounts();
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;

  // Mounts drive `letter` ('A' to 'Z'). Without FUSE on the host (no /dev/fuse, no
  // fusermount3) the result is ERROR_NOT_SUPPORTED and the reason goes to the log; the drive
  // then works for the machine's own programs only.
  Status Mount(char letter);
  // Unmounts it, also while host programs still use it (they get errors from then on).
  void Unmount(char letter);
  // Whether the drive is mounted now.
  bool Mounted(char letter) const;

  // Mounts a redirected port ("\DEV\LPT1"): every open of drives/LPT1 for writing is a print
  // job on the server, ended by its close. Results as Mount.
  Status MountPort(std::string_view device);
  void UnmountPort(std::string_view device);
  bool PortMounted(std::string_view device) const;

  class State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qm::redirector
