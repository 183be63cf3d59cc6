/*
 * Gathers the small writes of one open file into chunks and sends them to the server behind the
 * writer's back. Write appends to the gathering chunk and queues it when full or when a write
 * lands elsewhere; a detached thread running Send empties the queue in order. mutex_ guards the
 * queue, and changed_ wakes writers held back by a full queue and Settle, which waits for it to
 * drain. The first failure stays in error_ and is returned to later writes until TakeError clears
 * it.
 */
#include <thread>

#include "platform/os2/files.h"
#include "workstation/redirector/fuse/mount_state.h"

namespace qm::redirector::fuse {

namespace {

// Writes are gathered up to a chunk, and a few chunks may wait for the server before a writer
// waits for them: enough to keep the session's pipeline full.
constexpr size_t kChunk = size_t{1} << 20;
constexpr size_t kQueued = 4;

}  // namespace

bool OpenFile::writes() const {
  const uint32_t access = open_mode_ & os2::kAccessMask;
  return access == os2::kAccessWrite || access == os2::kAccessReadWrite;
}

Status OpenFile::Write(const os2::Caller& caller, uint64_t position, Bytes bytes) {
  std::unique_lock guard(mutex_);
  if (error_) return error_;
  written_ = true;
  Chunk& chunk = gathering_;
  // With 4096 bytes gathered from position 0, a write at 4096 follows and is appended; one at 8192
  // sends the gathered chunk to the queue first.
  const bool follows = !chunk.bytes.empty() && position == chunk.position + chunk.bytes.size();
  if (!chunk.bytes.empty() && (!follows || chunk.bytes.size() + bytes.size() > kChunk)) {
    queued_.push_back(std::move(chunk));
    chunk = Chunk{};
  }
  if (chunk.bytes.empty()) chunk.position = position;
  chunk.bytes.insert(chunk.bytes.end(), bytes.begin(), bytes.end());
  dirty_ = true;
  if (chunk.bytes.size() >= kChunk) {
    queued_.push_back(std::move(chunk));
    chunk = Chunk{};
  }
  if (!queued_.empty() && !sending_) {
    sending_ = true;
    // The thread holds a shared_ptr to the open, so the open outlives its last close while chunks
    // are still being sent.
    std::thread([self = shared_from_this(), caller] { self->Send(caller); }).detach();
  }
  changed_.wait(guard, [&] { return queued_.size() <= kQueued; });
  return error_;
}

void OpenFile::Send(os2::Caller caller) {
  std::unique_lock guard(mutex_);
  while (!queued_.empty()) {
    Chunk chunk = std::move(queued_.front());
    queued_.pop_front();
    guard.unlock();
    Status status = NO_ERROR;
    {
      const std::shared_lock using_file(use);
      Bytes left(chunk.bytes.data(), chunk.bytes.size());
      uint64_t position = chunk.position;
      // The server may take less than was asked: of 1 MiB it takes 65536 bytes, and the loop goes
      // on 65536 further.
      while (!left.empty() && !status) {
        uint32_t count = 0;
        status = file_ == 0 ? ERROR_INVALID_HANDLE
                            : mount_.files.Write(caller, file_, static_cast<uint32_t>(position),
                                                 left, &count);
        // A write that the server takes only in part found the disk full.
        if (!status && count == 0) status = ERROR_DISK_FULL;
        left = left.subspan(std::min<size_t>(count, left.size()));
        position += count;
      }
    }
    {
      // What the server said of the file's size and times is old now.
      const std::lock_guard nodes(mount_.mutex);
      if (Node* node = mount_.Find(ino_)) node->known = {};
    }
    guard.lock();
    if (status && !error_) error_ = status;
    changed_.notify_all();
  }
  sending_ = false;
  if (gathering_.bytes.empty()) dirty_ = false;
  changed_.notify_all();
}

Status OpenFile::Settle(const os2::Caller& caller) {
  if (!dirty_) {
    const std::lock_guard guard(mutex_);
    return error_;
  }
  std::unique_lock guard(mutex_);
  if (!gathering_.bytes.empty()) {
    queued_.push_back(std::move(gathering_));
    gathering_ = Chunk{};
  }
  if (!queued_.empty() && !sending_) {
    sending_ = true;
    std::thread([self = shared_from_this(), caller] { self->Send(caller); }).detach();
  }
  // An empty queue is not enough, as Send pops a chunk before writing it; sending_ falls only
  // after the last write.
  changed_.wait(guard, [&] { return queued_.empty() && !sending_; });
  dirty_ = !gathering_.bytes.empty();
  return error_;
}

Status OpenFile::TakeError() {
  const std::lock_guard guard(mutex_);
  const Status status = error_;
  error_ = NO_ERROR;
  return status;
}

void OpenFile::RecordError(Status status) {
  const std::lock_guard guard(mutex_);
  if (status && !error_) error_ = status;
}

uint64_t OpenFile::PendingEnd() {
  if (!dirty_) return 0;
  const std::lock_guard guard(mutex_);
  uint64_t end = gathering_.bytes.empty() ? 0 : gathering_.position + gathering_.bytes.size();
  for (const Chunk& chunk : queued_) end = std::max(end, chunk.position + chunk.bytes.size());
  return end;
}

}  // namespace qm::redirector::fuse
