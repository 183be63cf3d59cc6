#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dos/net/system/dos.h"

// Whole small files of the frame (the settings file, the help file) read and written through
// the scratch area, clear of the paths that the file calls place at its start.
namespace qm::net {

// Reads from the handle's position to the end, at most `limit` bytes; with `strict`, a file
// longer than that is an error (8), else it is cut there.
DosResult<std::string> ReadText(Dos& dos, uint16_t handle, size_t limit, bool strict);
// Writes all of `text`; a short write (a full disk) is a general failure.
DosError WriteText(Dos& dos, uint16_t handle, std::string_view text);

// An open handle, closed on every way out unless it was closed (and checked) already.
class OpenFile {
 public:
  OpenFile(Dos& dos, uint16_t handle) : dos_(dos), handle_(handle) {}
  ~OpenFile() {
    if (open_) (void)dos_.Close(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  uint16_t handle() const { return handle_; }
  DosError Close() {
    open_ = false;
    return dos_.Close(handle_);
  }

 private:
  Dos& dos_;
  uint16_t handle_;
  bool open_ = true;
};

}  // namespace qm::net
