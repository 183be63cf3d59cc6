#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "machine/qmeshd/calls.h"
#include "platform/os2/driver.h"
#include "platform/os2/remote_files.h"

// The file calls of one process on what is attached to the machine's file systems (redirected
// drives, UNC paths and redirected devices). Each call goes to the file system that owns its
// path; the files and searches that it opens are the process's alone, named by instance
// numbers of its own, and are closed when the process ends.
//
// Thread-safe: the process's workers call Serve at once. Lock order: mutex_, then nothing; a
// search's own mutex is taken without mutex_ and held across its file-system call, which only
// the search's other calls wait for.
namespace qm::machine {

class Kernel;

class FileCalls final : public os2::CallerFiles {
 public:
  FileCalls(Kernel& kernel, os2::Caller caller) : kernel_(kernel), caller_(caller) {}
  ~FileCalls() override;
  FileCalls(const FileCalls&) = delete;
  FileCalls& operator=(const FileCalls&) = delete;

  static bool IsFileCall(os2::wire::Operation operation);
  // Serves one file call (IsFileCall).
  Answer Serve(const Call& call);

  // os2::CallerFiles: a file of the process, by its instance number.
  Result<uint64_t> FileOf(const os2::RemoteFiles* owner, uint32_t number) override;

  // The process has gone: refuses its further calls, ends those that wait in a file system and
  // returns once none runs. Then closes its files and searches.
  void End();

 private:
  struct File {
    os2::RemoteFiles* files = nullptr;
    uint64_t id = 0;
  };
  struct Search {
    os2::RemoteFiles* files = nullptr;
    uint64_t id = 0;
    std::mutex mutex;                      // guards the members below
    std::deque<os2::RemoteEntry> pending;  // given by the file system, not yet sent
    bool ended = false;                    // the file system has no more
  };

  // Counts a call that enters a file system; false once the process has ended.
  bool Enter(os2::RemoteFiles* files);
  void Leave();

  Answer ServePath(os2::wire::Operation operation, const Call& call);
  Answer ServeFile(os2::wire::Operation operation, const Call& call);
  Answer ServeSearch(os2::wire::Operation operation, const Call& call);
  // Sends what pending entries fit into `capacity` bytes.
  static void SendEntries(Search& search, uint32_t capacity, Answer& answer);
  bool FindFile(uint32_t instance, File* file);
  std::shared_ptr<Search> FindSearch(uint32_t instance);

  Kernel& kernel_;
  const os2::Caller caller_;

  std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
  bool ended_ = false;
  std::set<os2::RemoteFiles*> used_;
  std::map<uint32_t, File> files_;
  std::map<uint32_t, std::shared_ptr<Search>> searches_;
  uint32_t next_instance_ = 1;
};

}  // namespace qm::machine
