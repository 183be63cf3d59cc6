#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os2/remote_files.h"

// A remote file system for tests, whose "server" is a host directory: drive `letter` ("X:\A\B")
// is the directory's A/B. It keeps the rules that a real server holds to, so that what runs
// over it meets them too: an open file cannot be deleted or moved, a move does not replace, a
// directory that is not empty cannot be removed, sharing modes hold between its opens, and
// byte-range locks are exact ranges that hold between its handles (and against reads and
// writes through other handles). Names are taken as given, without regard to case only in
// searches. Of the attributes it keeps the read-only bit alone, as the write permission of the
// host file; dates are the host file's.
//
// Thread-safe: a lock that waits holds up nothing else.
namespace qm::test {

class HostRemoteFiles final : public os2::RemoteFiles {
 public:
  explicit HostRemoteFiles(std::string directory, char letter = 'X');
  ~HostRemoteFiles() override;

  // How many files are open now (for tests that check that a mount leaves none behind).
  size_t OpenCount() const;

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

  struct OpenFile;
  struct Search;

 private:
  Result<std::string> HostPath(std::string_view path, bool wildcards = false) const;
  std::shared_ptr<OpenFile> FileOf(uint64_t file) const;
  bool IsOpen(const std::string& host_path) const;
  Status SetTimes(const std::string& host_path, int fd, const os2::FileStatus3& status);

  const std::string directory_;
  const char letter_;
  mutable std::mutex mutex_;  // guards what follows; taken after no other
  uint64_t last_id_ = 0;
  std::map<uint64_t, std::shared_ptr<OpenFile>> files_;
  std::map<uint64_t, std::shared_ptr<Search>> searches_;
  std::map<int32_t, uint64_t> cancels_;  // by process id
};

}  // namespace qm::test
