#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "client/api/records.h"
#include "platform/os2/remote_files.h"
#include "workstation/redirector/session/servers.h"

// The redirected drives and devices of the workstation, and the file calls on them and on UNC
// paths. A drive "X:" or a device "\DEV\LPT1" is attached to a network path "\\SERVER\RES"; its
// files are the resource's. Paths go to the server as "\RES\DIR\FILE" ("\RES\." for the root),
// the server and resource names upper-cased and the names below as the program spelt them, and a
// name that the protocol cannot carry never reaches it.
//
// Thread-safe.
namespace qm::redirector {

class Drives final : public os2::RemoteFiles {
 public:
  explicit Drives(Servers& servers);
  ~Drives() override;

  // The attach data of DosFSAttach: the network path, NUL, the clear password, NUL. The
  // password, when given, logs in to the server as the default user of the login that it has,
  // or as the default login. The resource must exist on the server (ERROR_BAD_NET_NAME).
  Status Attach(std::string_view device, Bytes attach_data);
  Status Detach(std::string_view device);
  // The network path of an attached drive or device (its attach data for DosQueryFSAttach).
  Result<std::string> NetworkPathOf(std::string_view device) const;

  struct Attached {
    std::string device;        // "X:" or "\DEV\LPT1"
    std::string network_path;  // "\\SERVER\RES"
  };
  // Drives first, in letter order, then devices in the order of attachment.
  std::vector<Attached> List() const;

  // Copies `count` bytes on the server from one open file to another of the same server, at the
  // positions given; the count that the server copied. Files of two servers:
  // ERROR_NOT_SAME_DEVICE.
  Result<uint32_t> CopyFile(const os2::Caller& caller, uint64_t source, uint32_t source_position,
                            uint64_t target, uint32_t target_position, uint32_t count);
  // Changes the queue entry of the print job that `job` has open.
  Status SetQueueEntry(const os2::Caller& caller, uint64_t job, const QUEUE_ENTRY& entry);

  // os2::RemoteFiles
  bool Owns(std::string_view path) override;
  Result<os2::RemoteOpened> Open(const os2::Caller& caller, std::string_view path,
                                 uint32_t open_flags, uint32_t open_mode, uint32_t attributes,
                                 uint32_t size) override;
  Status Close(const os2::Caller& caller, uint64_t file) override;
  Status Read(const os2::Caller& caller, uint64_t file, uint32_t position, MutableBytes buffer,
              uint32_t* count) override;
  Status Write(const os2::Caller& caller, uint64_t file, uint32_t position, Bytes bytes,
               uint32_t* count) override;
  Status SetSize(const os2::Caller& caller, uint64_t file, uint32_t size) override;
  Status Flush(const os2::Caller& caller, uint64_t file) override;
  Result<os2::FileStatus3> QueryFile(const os2::Caller& caller, uint64_t file) override;
  Status SetFile(const os2::Caller& caller, uint64_t file, const os2::FileStatus3& status) override;
  Status Lock(const os2::Caller& caller, uint64_t file, uint32_t unlock_offset,
              uint32_t unlock_length, uint32_t lock_offset, uint32_t lock_length,
              uint32_t timeout_ms, bool shared) override;
  Result<os2::FileStatus3> QueryPath(const os2::Caller& caller, std::string_view path) override;
  Status SetPath(const os2::Caller& caller, std::string_view path,
                 const os2::FileStatus3& status) override;
  Status Delete(const os2::Caller& caller, std::string_view path) override;
  Status Move(const os2::Caller& caller, std::string_view from, std::string_view to) override;
  Status CreateDir(const os2::Caller& caller, std::string_view path) override;
  Status DeleteDir(const os2::Caller& caller, std::string_view path) override;
  Result<os2::RemoteSpace> QuerySpace(const os2::Caller& caller, std::string_view path) override;
  Result<Found> FindFirst(const os2::Caller& caller, std::string_view pattern, uint32_t attributes,
                          uint32_t most) override;
  Result<std::vector<os2::RemoteEntry>> FindNext(const os2::Caller& caller, uint64_t search,
                                                 uint32_t most) override;
  Status FindClose(const os2::Caller& caller, uint64_t search) override;
  void Cancel(const os2::Caller& caller) override;

  class State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qm::redirector
