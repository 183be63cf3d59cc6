/*
 * Maps small handle numbers to open objects and decides when each object is closed. The table
 * holds a shared holder for each number in use, and a second map finds the holder an object
 * already has, so that duplicates and repeated adds count references on the same one. A lookup
 * gives its caller a share in that holder; removing or replacing a handle takes the table's share
 * away, and the object closes with the last share. One mutex guards both structures, while closes
 * and visits run after it is released. The two limit calls leave the table alone and work on the
 * host's descriptor limit.
 */
#include "platform/os2/handles.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/host/fd.h"

namespace qm::os2 {
namespace {

// Runs the object's Close() when the last reference goes, unless RemoveHandle ran it already.
// Every handle of one object shares one holder, so that a call through any of them keeps the
// object open.
struct Holder {
  explicit Holder(std::shared_ptr<OpenObject> o) : object(std::move(o)) {}
  ~Holder() {
    // Reached when a running call outlives the last handle or when DosDupHandle replaced that
    // handle; no caller is left to take the status, so it is dropped.
    if (!closed) Ignore(object->Close());
  }
  std::shared_ptr<OpenObject> object;
  bool closed = false;
};

// The standard streams that a process starts with: handles 0, 1 and 2.
class HostStream final : public OpenObject {
 public:
  explicit HostStream(int fd) : fd_(fd) {}
  HandleKind kind() const override {
    struct stat status {};
    // A descriptor that cannot be examined gets the same answer as a terminal.
    if (::fstat(fd_, &status) != 0) return HandleKind::kDevice;
    if (S_ISREG(status.st_mode)) return HandleKind::kFile;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return HandleKind::kPipe;
    return HandleKind::kDevice;
  }
  Status Read(MutableBytes buffer, uint32_t* count) override {
    const ssize_t got = host::Retry([&] { return ::read(fd_, buffer.data(), buffer.size()); });
    // At the end of the input the result is 0, which is no error: the caller sees NO_ERROR with a
    // count of 0.
    if (got < 0) return host::StatusFromErrno();
    *count = static_cast<uint32_t>(got);
    return NO_ERROR;
  }
  Status Write(Bytes bytes, uint32_t* count) override {
    if (Status status = host::WriteAll(fd_, bytes)) return status;
    *count = static_cast<uint32_t>(bytes.size());
    return NO_ERROR;
  }
  int HostDescriptor() const override { return fd_; }

 private:
  int fd_;  // not owned: the process's own stream
};

// Lock order: table_mutex only; no object call runs under it.
std::mutex table_mutex;
// Both containers are made on first use and never freed, so no static destructor closes objects
// that are still open at exit.
std::vector<std::shared_ptr<Holder>>* table = nullptr;
std::unordered_map<const OpenObject*, std::weak_ptr<Holder>>* holders = nullptr;

// The caller holds table_mutex. The streams go into an empty vector, so descriptors 0, 1 and 2
// land on the handles of the same number.
void EnsureTable() {
  if (table) return;
  table = new std::vector<std::shared_ptr<Holder>>();
  holders = new std::unordered_map<const OpenObject*, std::weak_ptr<Holder>>();
  for (int fd = 0; fd < 3; ++fd) {
    auto holder = std::make_shared<Holder>(std::make_shared<HostStream>(fd));
    (*holders)[holder->object.get()] = holder;
    table->push_back(std::move(holder));
  }
}

}  // namespace

HFILE AddHandle(std::shared_ptr<OpenObject> object) {
  const std::lock_guard lock(table_mutex);
  EnsureTable();
  std::shared_ptr<Holder> holder;
  // The map's references are weak and keep no object open; lock() gives null for a holder that is
  // gone, and a new one then takes its entry.
  if (auto found = holders->find(object.get()); found != holders->end()) {
    holder = found->second.lock();
  }
  if (!holder) {
    holder = std::make_shared<Holder>(std::move(object));
    (*holders)[holder->object.get()] = holder;
  }
  for (size_t index = 0; index < table->size(); ++index) {
    if (!(*table)[index]) {
      (*table)[index] = std::move(holder);
      return static_cast<HFILE>(index);
    }
  }
  table->push_back(std::move(holder));
  return static_cast<HFILE>(table->size() - 1);
}

std::shared_ptr<OpenObject> FindHandle(HFILE handle) {
  const std::lock_guard lock(table_mutex);
  EnsureTable();
  // The bounds test comes first, so kNoHandle is refused before the table is indexed.
  if (handle >= table->size() || !(*table)[handle]) return nullptr;
  const std::shared_ptr<Holder>& holder = (*table)[handle];
  // Shares the holder's ownership, so that the object stays open while the caller uses it.
  return {holder, holder->object.get()};
}

Status RemoveHandle(HFILE handle) {
  std::shared_ptr<Holder> holder;
  {
    const std::lock_guard lock(table_mutex);
    EnsureTable();
    if (handle >= table->size() || !(*table)[handle]) return ERROR_INVALID_HANDLE;
    // This leaves an empty slot. Only empty slots at the end are trimmed, as the numbers after a
    // gap must not shift: with 3 already empty and 4 the last, removing 4 leaves three entries.
    holder = std::move((*table)[handle]);
    while (!table->empty() && !table->back()) table->pop_back();
    bool other_handle = false;
    for (const auto& entry : *table) other_handle = other_handle || entry == holder;
    // The entry stays while another number names the object, so that AddHandle still finds the
    // shared holder.
    if (!other_handle) holders->erase(holder->object.get());
  }
  // Nobody else can reach the holder now when we hold the only reference.
  if (holder.use_count() == 1) {
    // Set before the holder is destroyed, or its destructor would close the object a second time.
    holder->closed = true;
    return holder->object->Close();
  }
  return NO_ERROR;
}

Status DosDupHandle(HFILE handle, HFILE* duplicate) {
  if (!duplicate) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Holder> replaced;
  {
    const std::lock_guard lock(table_mutex);
    EnsureTable();
    if (handle >= table->size() || !(*table)[handle]) return ERROR_INVALID_HANDLE;
    std::shared_ptr<Holder> holder = (*table)[handle];
    HFILE target = *duplicate;
    if (target == kNoHandle) {
      target = 0;
      while (target < table->size() && (*table)[target]) ++target;
    } else if (target > 0xFFFF) {
      return ERROR_INVALID_HANDLE;
    }
    // Duplicating a handle onto itself must stop here, before the exchange, and leaves the object
    // open.
    if (target == handle) return NO_ERROR;
    // Skipped numbers become empty slots: with three entries and target 10 the table grows to
    // eleven, and 3 to 9 stay free for later handles.
    if (target >= table->size()) table->resize(target + 1);
    replaced = std::exchange((*table)[target], std::move(holder));
    if (replaced) {
      bool other_handle = false;
      // The slot already holds its new owner, so a match here means that a different number still
      // names the replaced object.
      for (const auto& entry : *table) other_handle = other_handle || entry == replaced;
      if (!other_handle) holders->erase(replaced->object.get());
    }
    *duplicate = target;
  }
  // The object that the number held closes outside the lock, as with RemoveHandle.
  return NO_ERROR;
}

Status DosSetMaxFH(uint32_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return ERROR_INVALID_PARAMETER;
  if (count <= limit.rlim_cur) return NO_ERROR;
  if (count > limit.rlim_max) return ERROR_NOT_ENOUGH_MEMORY;
  limit.rlim_cur = count;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

Status DosSetRelMaxFH(int32_t* adjust, uint32_t* current) {
  rlimit limit{};
  if (!adjust || !current || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  Status status = NO_ERROR;
  // With a current limit of 1024 and a maximum of 4096, an adjust of 20 asks for 1044 and one of
  // 5000 for 4096. Zero or less just reports the limit.
  if (*adjust > 0) {
    // As many more as the host allows.
    const uint64_t wanted = std::min<uint64_t>(
        {uint64_t{limit.rlim_cur} + static_cast<uint64_t>(*adjust), limit.rlim_max, 0xFFFFFFFF});
    status = DosSetMaxFH(static_cast<uint32_t>(wanted));
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  *current = static_cast<uint32_t>(std::min<uint64_t>(limit.rlim_cur, 0xFFFFFFFF));
  return status;
}

void ForEachHandle(const std::function<void(HFILE, OpenObject&)>& visit) {
  std::vector<std::pair<HFILE, std::shared_ptr<Holder>>> open;
  {
    const std::lock_guard lock(table_mutex);
    EnsureTable();
    // Visits work from this copy, so `visit` may add or remove handles itself. A handle removed
    // meanwhile is still visited, a new one is not, and an object with two handles is visited
    // twice.
    for (size_t index = 0; index < table->size(); ++index) {
      if ((*table)[index]) open.emplace_back(static_cast<HFILE>(index), (*table)[index]);
    }
  }
  for (auto& [handle, holder] : open) visit(handle, *holder->object);
}

}  // namespace qm::os2
