/*
 * Carries file, directory, search and drive calls over the process's connection to qmeshd. A drive
 * or network path first goes through Whole, which checks and completes it before anything is sent,
 * and then to PathCall or straight to the connection. An open or a search start stores the
 * connection and the instance number from the reply in a RemoteFile or RemoteSearch, and those
 * objects work only on that connection and in the process it belongs to. A call can fail at two
 * levels, no reply at all or a reply with a non-zero status, so the callers test both before they
 * use the reply's data.
 */
#include "platform/os2/remote.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "base/text.h"
#include "platform/os2/file_system.h"
#include "platform/os2/kernel_connection.h"
#include "platform/os2/remote_files.h"

// The file calls on what file systems have attached: each goes to qmeshd as one request, and a
// handle or search keeps its own state (the position, the entries not yet handed out) here.
namespace qm::os2 {
namespace {

using kernel::Connection;
using kernel::Reply;
using kernel::Request;
using wire::Operation;

// Positions and sizes travel in 32-bit fields, so neither may pass this; the arithmetic around it
// is done in 64 bits so that it cannot wrap.
constexpr uint64_t kMaxSize = 0xFFFFFFFF;
// This bounds drive paths only; a UNC path is held to wire::kMaxName alone.
constexpr size_t kMaxPath = 259;  // a drive's path, as on the machine's own drives
// What one request reads or writes at most, and what a search asks for at once.
constexpr uint32_t kPiece = 256 * 1024;
constexpr uint32_t kBatch = 128;
constexpr uint32_t kListCapacity = 256 * 1024;
// An EA list without entries: what a remote file's EAs take.
constexpr uint32_t kEmptyEaList = 4;

// A single leading backslash is not enough: that is a path from the root of the current drive.
bool IsUnc(std::string_view path) { return path.size() >= 2 && path[0] == '\\' && path[1] == '\\'; }
// Tests the form only; the drive need not exist.
bool HasDrive(std::string_view path) {
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
}

// What a path that nothing owns gives: a drive that is not there, or a network path that
// cannot be found.
Status NotOwned(std::string_view path) {
  return HasDrive(path) ? ERROR_INVALID_DRIVE : ERROR_PATH_NOT_FOUND;
}

// A path made whole: "X:\DIR\NAME" (the current drive and directory filled in) or
// "\\SERVER\RES\DIR\NAME", with "." and ".." resolved and every component checked.
struct WholePath {
  // Has no trailing backslash except for the root of a drive, "X:\". Callers rely on this when
  // they cut the first three characters to get the part below the root.
  std::string text;
  char drive = 0;  // 0 for a UNC path
  bool root = false;
};

// Collects the components in a vector and joins them at the end, so a relative path can climb out
// of the current directory: with A\B current on C:, "c:..\F" starts from A and B, drops B and
// gives "C:\A\F". The leaf rule says whether the last component may be a pattern.
Result<WholePath> Whole(std::string_view path, LeafIs leaf) {
  // RemoteMove joins two whole paths with a NUL between them, so neither may contain one.
  if (path.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  WholePath whole;
  std::vector<std::string> components;
  if (IsUnc(path)) {
    std::string_view rest = path.substr(2);
    // For "\\SRV\RES\DIR" the cut after SRV leaves "RES\DIR", which is split into the resource RES
    // and "\DIR" below it. Without a second backslash the cut is npos, the server takes all that
    // is left and the resource is empty.
    const size_t cut = rest.find('\\');
    const std::string_view server = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (Status status = CheckName(server, false)) return status;
    whole.text = Concat("\\\\", server);
    const size_t end = rest.find('\\');
    const std::string_view resource = rest.substr(0, end);
    const std::string_view below =
        end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Backslashes alone count as nothing below, so "\\SRV\RES\" is handled like "\\SRV\RES".
    if (below.find_first_not_of('\\') == std::string_view::npos) {
      // "\\SERVER\RES" itself, or a pattern of the server's resources.
      if (Status status = PathComponents(resource, components, leaf)) return status;
    } else {
      // With something below it, the resource must be a plain name; the leaf rule then applies to
      // the part below.
      if (Status status = CheckName(resource, false)) return status;
      whole.text = Concat(whole.text, "\\", resource);
      if (Status status = PathComponents(below, components, leaf)) return status;
    }
    for (const std::string& component : components)
      whole.text = Concat(whole.text, "\\", component);
    whole.root = components.empty();
  } else {
    whole.drive = HasDrive(path) ? ToUpper(path[0]) : CurrentDrive();
    if (HasDrive(path)) path.remove_prefix(2);
    // "X:NAME" without a backslash after the colon is relative too, so the components of that
    // drive's current directory go in first. They are parsed as names even when the path itself
    // ends in a pattern.
    if (path.empty() || path.front() != '\\') {
      if (Status status =
              PathComponents(CurrentDirectoryOf(whole.drive), components, LeafIs::kName)) {
        return status;
      }
    }
    if (Status status = PathComponents(path, components, leaf)) return status;
    whole.text = std::string{whole.drive, ':'};
    for (const std::string& component : components)
      whole.text = Concat(whole.text, "\\", component);
    whole.root = components.empty();
    // "X:" by itself would mean the current directory of the drive, so the root needs its
    // backslash.
    if (whole.root) whole.text += '\\';
    // The length is taken from the resolved text, so a long path that its ".." parts shorten may
    // still fit.
    if (whole.text.size() > kMaxPath) return ERROR_FILENAME_EXCED_RANGE;
  }
  if (whole.text.size() > wire::kMaxName) return ERROR_FILENAME_EXCED_RANGE;
  return whole;
}

// A call about a path. A machine whose qmeshd is not reached has nothing attached.
Result<Reply> PathCall(Request request, std::string_view path) {
  Result<std::shared_ptr<Connection>> link = kernel::TheConnection();
  if (!link.ok()) return NotOwned(path);
  // RemoteMove fills in the name itself, with two paths in it; the path argument then only decides
  // which error NotOwned gives.
  if (request.name.empty()) request.name = path;
  return (*link)->Call(request);
}

// Folds both levels of failure into one status, for calls that need nothing else from the reply.
Status StatusOf(const Result<Reply>& reply) { return reply.ok() ? reply->status : reply.status(); }

// Copies the record byte for byte, so it must be one of the packed records. A buffer that is too
// small is left untouched.
template <typename Record>
Status Put(const Record& record, MutableBytes buffer) {
  if (buffer.size() < sizeof(Record)) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer.data(), &record, sizeof(Record));
  return NO_ERROR;
}

// A level-1 record that a reply carries.
Result<FileStatus3> StatusIn(const Reply& reply) {
  if (reply.status) return reply.status;
  // The size must match exactly, so a record of another length is refused and not read in part.
  if (reply.data.size() != sizeof(FileStatus3)) return ERROR_BAD_NET_RESP;
  ByteReader reader(reply.data);
  return reader.Read<FileStatus3>();
}

// The information of a remote file or directory by level. A remote file has no EAs: level 2
// counts an empty list, level 3 gives each name asked for with an empty value.
Status InfoOf(const FileStatus3& status, uint32_t level, MutableBytes buffer, Bytes names) {
  switch (level) {
    case kLevelStandard:
      return Put(status, buffer);
    case kLevelEaSize: {
      FileStatus4 record{};
      record.times = status.times;
      record.size = status.size;
      record.allocated = status.allocated;
      record.attributes = status.attributes;
      // The size counts the u32 at the head of the list, so even a list without entries takes 4
      // bytes.
      record.ea_list_size = kEmptyEaList;
      return Put(record, buffer);
    }
    case kLevelEasFromList: {
      Result<std::vector<std::string>> wanted = ParseNameList(names);
      if (!wanted.ok()) return wanted.status();
      return WriteEaList(ChooseEas({}, *wanted), buffer);
    }
    case kLevelAllEas:
      return WriteEaList({}, buffer);
    default:
      return ERROR_INVALID_LEVEL;
  }
}

// EAs to set on a remote object: an empty list is nothing to do, any entry is refused.
Status NoEas(Bytes list) {
  if (list.empty()) return NO_ERROR;
  uint32_t offset = 0;
  Result<std::vector<ExtendedAttribute>> eas = ParseEaList(list, &offset);
  if (!eas.ok()) return eas.status();
  // A list that is only its header parses to no entries and passes like an empty buffer. A
  // malformed list has already returned the parser's own error.
  return eas->empty() ? NO_ERROR : ERROR_EAS_NOT_SUPPORTED;
}

// The buffer comes from the caller and may be longer than the record; only its first 24 bytes are
// used. StatusIn is stricter because a reply has one right size.
Result<FileStatus3> ReadStatus(Bytes buffer) {
  if (buffer.size() < sizeof(FileStatus3)) return ERROR_INVALID_PARAMETER;
  ByteReader reader(buffer);
  return reader.Read<FileStatus3>();
}

// The access part of the mode is compared as one value, not tested as separate bits, so read-write
// has to be listed here and in Writes. A value that is none of the three permits neither.
bool Reads(uint32_t mode) {
  const uint32_t access = mode & kAccessMask;
  return access == kAccessRead || access == kAccessReadWrite;
}
bool Writes(uint32_t mode) {
  const uint32_t access = mode & kAccessMask;
  return access == kAccessWrite || access == kAccessReadWrite;
}

// A file or device that a remote open gave. Its position is kept here and sent with each read
// and write; everything else is the file system's.
class RemoteFile final : public OpenObject {
 public:
  // Sharing the connection keeps its object alive for as long as the file exists, even when the
  // process has moved on to a new connection.
  RemoteFile(std::shared_ptr<Connection> link, uint32_t instance, uint32_t open_mode, bool device)
      : link_(std::move(link)), instance_(instance), open_mode_(open_mode), device_(device) {}

  HandleKind kind() const override { return device_ ? HandleKind::kDevice : HandleKind::kFile; }
  uint32_t open_mode() const { return open_mode_; }
  uint32_t instance() const { return instance_; }
  bool CanWrite() const { return Writes(open_mode_); }

  // Splits the read into pieces of at most 256 KB and holds the mutex across all of them, so
  // threads that share the handle get successive ranges. For 600 KB the pieces are 256, 256 and 88
  // KB; if the second brings only 100 KB, the read ends there with a count of 356 KB.
  Status Read(MutableBytes buffer, uint32_t* count) override {
    *count = 0;
    if (!Reads(open_mode_)) return ERROR_ACCESS_DENIED;
    const std::lock_guard lock(mutex_);
    size_t done = 0;
    Status status = NO_ERROR;
    // At the largest position the loop does not run, and the read gives zero bytes without an
    // error, like one at the end of the file. An empty buffer sends no request either.
    while (done < buffer.size() && position_ + done < kMaxSize) {
      // The third limit cannot go below zero, because the loop condition has just shown that
      // position_ + done is under kMaxSize.
      const uint32_t piece = static_cast<uint32_t>(
          std::min<uint64_t>({buffer.size() - done, kPiece, kMaxSize - position_ - done}));
      Result<Reply> reply = Call({.operation = Operation::kReadFile,
                                  .function = static_cast<uint32_t>(position_ + done),
                                  .data_capacity = piece});
      if (!reply.ok()) {
        status = reply.status();
        break;
      }
      const size_t got = CopyBytes(reply->data, buffer.subspan(done, piece));
      done += got;
      // Looked at after the copy, so bytes that came along with an error still count.
      if (reply->status) {
        status = reply->status;
        break;
      }
      // A short piece ends the read without an error; at the end of the file this leaves a count
      // of 0 and NO_ERROR.
      if (got < piece) break;
    }
    // What was read counts, as on a disk that fails part of the way.
    position_ += done;
    *count = static_cast<uint32_t>(done);
    // An error after the first bytes is not reported by this call. The position now stands where
    // it happened, so the next read meets it if it persists.
    return done > 0 ? NO_ERROR : status;
  }

  // Works in pieces under the mutex as Read does. The result can be NO_ERROR with fewer bytes than
  // were given, so callers must compare the count, as CopyInto does.
  Status Write(Bytes bytes, uint32_t* count) override {
    *count = 0;
    if (!Writes(open_mode_)) return ERROR_ACCESS_DENIED;
    if (bytes.empty()) return NO_ERROR;  // an empty write changes nothing
    const std::lock_guard lock(mutex_);
    // Refused as a whole before a byte goes out, where Read shortens the request instead. A write
    // that ends exactly at kMaxSize is allowed.
    if (position_ + bytes.size() > kMaxSize) return ERROR_DISK_FULL;
    size_t done = 0;
    Status status = NO_ERROR;
    while (done < bytes.size()) {
      const Bytes piece = bytes.subspan(done, std::min<size_t>(bytes.size() - done, kPiece));
      Result<Reply> reply = Call({.operation = Operation::kWriteFile,
                                  .function = static_cast<uint32_t>(position_ + done),
                                  .data = piece});
      if (!reply.ok()) {
        status = reply.status();
        break;
      }
      // A reply that claims more than was sent must not push done past the end of the bytes, where
      // the next subspan would be out of range.
      const size_t put = std::min<size_t>(reply->value, piece.size());
      done += put;
      if (reply->status) {
        status = reply->status;
        break;
      }
      if (put < piece.size()) break;
    }
    position_ += done;
    *count = static_cast<uint32_t>(done);
    return done > 0 ? NO_ERROR : status;
  }

  Status Seek(int64_t distance, uint32_t origin, uint32_t* position) override {
    if (device_) return ERROR_SEEK_ON_DEVICE;
    const std::lock_guard lock(mutex_);
    int64_t base = 0;
    // Origin 0 counts from the start, 1 from the current position and 2 from the end of the file.
    switch (origin) {
      case 0:
        break;
      case 1:
        base = static_cast<int64_t>(position_);
        break;
      case 2: {
        // Query takes no lock of this object, so it can run while mutex_ is held. The size is
        // asked for anew each time, since others may have changed the file.
        Result<FileStatus3> status = Query();
        if (!status.ok()) return status.status();
        base = status->size;
        break;
      }
      default:
        return ERROR_INVALID_FUNCTION;
    }
    // The target is checked before it is stored, so a refused seek leaves the position alone: from
    // 100, a distance of -150 gives -50 and ERROR_NEGATIVE_SEEK. A target past the end of the file
    // is accepted without asking the file system.
    const int64_t target = base + distance;
    if (target < 0) return ERROR_NEGATIVE_SEEK;
    if (target > static_cast<int64_t>(kMaxSize)) return ERROR_INVALID_PARAMETER;
    position_ = static_cast<uint64_t>(target);
    // The caller may pass null when it does not want the new position.
    if (position) *position = static_cast<uint32_t>(position_);
    return NO_ERROR;
  }

  Status Flush() override { return StatusOf(Call({.operation = Operation::kFlushFile})); }

  Status Close() override {
    // A forked child has a copy of this object. Closing it there must not end the file that the
    // parent still uses, so the close succeeds without a request.
    if (link_->process() != ::getpid()) return NO_ERROR;  // the parent's file
    return StatusOf(Call({.operation = Operation::kCloseFile}));
  }

  // The position is not touched, even when it lies past the new end.
  Status SetSize(uint32_t size) {
    if (!CanWrite()) return ERROR_ACCESS_DENIED;
    return StatusOf(Call({.operation = Operation::kSetFileSize, .function = size}));
  }

  // Runs without mutex_, because a lock may wait in the file system and would otherwise hold up
  // every read, write and seek on the handle. CancelWaits can end such a wait from another thread.
  Status Lock(LockRange unlock, LockRange lock, uint32_t timeout_ms, bool shared) {
    wire::LockParameters parameters{};
    parameters.unlock_offset = unlock.offset;
    parameters.unlock_length = unlock.length;
    parameters.lock_offset = lock.offset;
    parameters.lock_length = lock.length;
    parameters.timeout_ms = timeout_ms;
    parameters.shared = shared ? 1 : 0;
    return StatusOf(Call({.operation = Operation::kLockFile, .parameters = BytesOf(parameters)}));
  }

  // Ends the calls of this process that wait in the file system, such as a lock.
  Status CancelWaits() { return StatusOf(Call({.operation = Operation::kCancel})); }

  Result<FileStatus3> Query() {
    Result<Reply> reply = Call({.operation = Operation::kQueryFile});
    if (!reply.ok()) return reply.status();
    return StatusIn(*reply);
  }

  Status Set(const FileStatus3& status) {
    if (!CanWrite()) return ERROR_ACCESS_DENIED;  // as on the machine's own drives
    return StatusOf(Call({.operation = Operation::kSetFile, .data = BytesOf(status)}));
  }

 private:
  // A call on the connection that opened the file. Another connection knows nothing of it:
  // after qmeshd restarted, or in a child process, the handle is dead.
  Result<Reply> Call(Request request) {
    // Tested before anything is sent, so a child process does not write on its parent's
    // connection.
    if (link_->process() != ::getpid()) return ERROR_INVALID_HANDLE;
    request.instance = instance_;
    Result<Reply> reply = link_->Call(request);
    // Only a broken connection makes the handle invalid. Another failure keeps its own status, and
    // a reply that carries an error goes back to the caller as a reply.
    if (!reply.ok() && link_->broken()) return ERROR_INVALID_HANDLE;
    return reply;
  }

  // These four never change after construction and are read without the mutex.
  const std::shared_ptr<Connection> link_;
  const uint32_t instance_;
  const uint32_t open_mode_;
  const bool device_;
  std::mutex mutex_;  // guards position_, across the reads and writes that move it; taken alone
  uint64_t position_ = 0;
};

// The shared pointer keeps the object alive until the caller is done with it, even if another
// thread closes the handle in the meantime.
std::shared_ptr<RemoteFile> FindRemote(HFILE handle) { return FindHandleOf<RemoteFile>(handle); }

// The entries of a search reply.
Status ParseEntries(Bytes data, std::deque<RemoteEntry>& entries) {
  ByteReader reader(data);
  while (reader.ok() && reader.remaining() > 0) {
    const auto header = reader.Read<wire::EntryHeader>();
    if (header.name_length > wire::kMaxEntryName) return ERROR_BAD_NET_RESP;
    const std::string_view name = reader.Text(header.name_length);
    // One test after both reads covers a cut in the header and one in the name; the incomplete
    // entry is not added.
    if (!reader.ok()) break;
    // Entries ahead of a damaged one are already in the deque by the time the error is returned,
    // so callers must go by the status and not by what was added.
    entries.push_back({std::string(name), header.status});
  }
  return reader.ok() ? NO_ERROR : ERROR_BAD_NET_RESP;
}

// A search on a remote directory: the entries that the file system gave and that were not yet
// handed out wait here.
class RemoteSearch final : public Listing {
 public:
  RemoteSearch(std::shared_ptr<Connection> link, uint32_t instance, uint32_t attributes,
               uint32_t level, std::vector<std::string> ea_names, std::deque<RemoteEntry> first)
      : Listing(attributes, level),
        link_(std::move(link)),
        instance_(instance),
        ea_names_(std::move(ea_names)),
        pending_(std::move(first)) {}

  // Lets the file system drop its side of the search. A forked child leaves the parent's search
  // open, and a failure is ignored because a destructor has nobody to report it to.
  ~RemoteSearch() override {
    if (link_->process() == ::getpid()) {
      Ignore(link_->Call({.operation = Operation::kFindClose, .instance = instance_}));
    }
  }

 private:
  // Loops until an entry passes the attribute filter or the search has ended; the end is NO_ERROR
  // with no match. Unwanted entries are dropped even on a peek, so after a peek the match is at
  // the front of pending_.
  Status Next(bool peek, std::optional<Match>* match) override {
    *match = std::nullopt;
    for (;;) {
      if (pending_.empty()) {
        if (ended_) return NO_ERROR;
        if (Status status = Fetch()) return status;
        // A Fetch without an error has either added entries or set ended_, so the loop cannot
        // spin.
        continue;
      }
      RemoteEntry& entry = pending_.front();
      if (!Wanted(entry.status.attributes)) {
        pending_.pop_front();
        continue;
      }
      // entry refers into the deque, so the match is built before the front is popped.
      Match found{FoundEntry{entry.name, entry.status}, 0, {}};
      if (level() == kLevelEaSize) found.ea_size = kEmptyEaList;
      if (level() == kLevelEasFromList) found.eas = EncodeEaList(ChooseEas({}, ea_names_));
      if (!peek) pending_.pop_front();
      *match = std::move(found);
      return NO_ERROR;
    }
  }

  // Completes a peek: the front is then the very entry that the peek returned, and this drops it.
  void Skip() override {
    if (!pending_.empty()) pending_.pop_front();
  }

  Status Fetch() {
    if (link_->process() != ::getpid()) return ERROR_INVALID_HANDLE;
    Result<Reply> reply = link_->Call({.operation = Operation::kFindNext,
                                       .instance = instance_,
                                       .category = kBatch,
                                       .data_capacity = kListCapacity});
    // As with an open file, a search does not outlive the connection that started it.
    if (!reply.ok()) return link_->broken() ? ERROR_INVALID_HANDLE : reply.status();
    // The normal end of a search comes as an error status. It is turned into the flag, so that
    // Next reports no match and not a failure.
    if (reply->status == ERROR_NO_MORE_FILES) {
      ended_ = true;
      return NO_ERROR;
    }
    if (reply->status) return reply->status;
    const size_t before = pending_.size();
    if (Status status = ParseEntries(reply->data, pending_)) return status;
    // A file system that answers with nothing has nothing more.
    if (pending_.size() == before) ended_ = true;
    return NO_ERROR;
  }

  const std::shared_ptr<Connection> link_;
  const uint32_t instance_;
  const std::vector<std::string> ea_names_;
  std::deque<RemoteEntry> pending_;  // with ended_, guarded by the listing's mutex
  // Once this is set no further kFindNext is sent; entries still in pending_ are handed out first.
  bool ended_ = false;
};

// Numbers the temporary files of CopyThrough. It is atomic so that threads copying at the same
// time get different names, while the process id in the name keeps processes apart.
std::atomic<uint32_t> copies{0};

// Copies an open file's contents into a new file and gives it the source's attributes; a copy
// that fails is deleted again.
Status CopyInto(HFILE input, uint32_t attributes, PathIn to) {
  Result<Opened> output =
      DosOpen(to, kFailIfExists | kCreateIfNew, kAccessWrite | kShareDenyReadWrite);
  if (!output.ok()) {
    // The open demands a new file, so this is the answer when one has appeared under the name. It
    // becomes the error that CopyThrough gives for a target it may not replace.
    return output.status() == ERROR_OPEN_FAILED ? ERROR_ACCESS_DENIED : output.status();
  }
  Status status = NO_ERROR;
  ByteVector piece(65536);
  while (!status) {
    uint32_t got = 0;
    status = DosRead(input, piece, &got);
    if (status || got == 0) break;
    uint32_t put = 0;
    status = DosWrite(output->handle, Bytes(piece).first(got), &put);
    // A write can succeed with a short count; going on would leave a gap in the copy.
    if (!status && put < got) status = ERROR_DISK_FULL;
  }
  if (!status) {
    FileStatus3 record{};
    // Attributes go on last, through the handle already open for writing, so a read-only source
    // does not hinder the writing of its copy.
    record.attributes = attributes & ~uint32_t{kAttrDirectory};
    status = DosSetFileInfo(output->handle, kLevelStandard, BytesOf(record));
  }
  // Closed on failure too, and before the delete below, since the file is open with all sharing
  // denied. An error from the close counts as a failed copy.
  const Status closed = DosClose(output->handle);
  if (!status) status = closed;
  if (status) {
    // The copy may already carry the read-only attribute, which would keep DosDelete from removing
    // it.
    Ignore(SetPathAttributes(to, kAttrNormal));
    Ignore(DosDelete(to));
  }
  return status;
}

}  // namespace

bool IsRemotePath(PathIn path) {
  if (!path.root.empty()) return false;
  if (IsUnc(path.path)) return true;
  // A drive that is not local counts as remote even if nothing is attached to it; the request made
  // later finds that out. A path without a letter goes by the current drive.
  return !IsLocalDrive(HasDrive(path.path) ? path.path[0] : CurrentDrive());
}

// Judges by the form of the name alone and asks nobody, so a true result only means that an open
// is worth trying.
bool MayBeRedirectedDevice(PathIn path) {
  if (!path.root.empty()) return false;
  const std::string_view name = path.path;
  if (StartsWithIgnoreCase(name, "\\DEV\\")) {
    // "\DEV\" is five characters long. A name must follow it with no further separator, so
    // "\DEV\A\B" does not qualify.
    return name.size() > 5 && name.substr(5).find_first_of("\\/:") == std::string_view::npos;
  }
  if (EqualsIgnoreCase(name, "PRN")) return true;
  // The exact length rules out "LPT10" and "COM1:", and the digit test rules out "LPT0".
  return name.size() == 4 &&
         (StartsWithIgnoreCase(name, "LPT") || StartsWithIgnoreCase(name, "COM")) &&
         name[3] >= '1' && name[3] <= '9';
}

// not_owned, which may be null, tells a name that no file system has claimed from one whose owner
// refused the open. It is set when there is no connection and when the reply says that there is no
// owner.
Result<Opened> RemoteOpen(std::string_view path, uint32_t open_flags, uint32_t open_mode,
                          uint32_t attributes, uint32_t size, Bytes eas, bool device,
                          bool* not_owned) {
  if (not_owned) *not_owned = false;
  if (Status status = CheckOpenArguments(open_flags, open_mode, &attributes)) return status;
  // A remote file has no EAs to take.
  if (Status status = NoEas(eas)) return status;
  std::string name(path);
  // A device name is sent as it was given; only a file's name is completed with drive and
  // directory.
  if (!device) {
    Result<WholePath> whole = Whole(path, LeafIs::kName);
    if (!whole.ok()) return whole.status();
    if (whole->root) return ERROR_ACCESS_DENIED;
    name = std::move(whole->text);
  }
  Result<std::shared_ptr<Connection>> link = kernel::TheConnection();
  if (!link.ok()) {
    if (not_owned) *not_owned = true;
    return NotOwned(name);
  }
  wire::OpenParameters parameters{};
  parameters.open_flags = open_flags;
  parameters.open_mode = open_mode;
  parameters.attributes = attributes;
  parameters.size = size;
  Result<Reply> reply = (*link)->Call(
      {.operation = Operation::kOpenFile, .name = name, .parameters = BytesOf(parameters)});
  if (!reply.ok()) return reply.status();
  if (reply->status) {
    // The reply's value has two uses: after a failed open it can say that nobody owns the name,
    // after a good one it is the instance number.
    if (not_owned && reply->value == wire::kNoOwner) *not_owned = true;
    return reply->status;
  }
  if (reply->data.size() != sizeof(wire::OpenedRecord)) return ERROR_BAD_NET_RESP;
  ByteReader reader(reply->data);
  const auto record = reader.Read<wire::OpenedRecord>();
  auto file = std::make_shared<RemoteFile>(*link, reply->value, open_mode, device);
  const HFILE handle = AddHandle(file);
  // The file is already open at the file system, and dropping the object would not end that, so it
  // is closed by hand when no handle is free.
  if (handle == kNoHandle) {
    Ignore(file->Close());
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  return Opened{handle, record.action};
}

Result<uint32_t> RemoteFileNumber(HFILE handle) {
  std::shared_ptr<RemoteFile> file = FindRemote(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  return file->instance();
}

Status RemoteSetFileSize(HFILE handle, uint32_t size) {
  std::shared_ptr<RemoteFile> file = FindRemote(handle);
  return file ? file->SetSize(size) : ERROR_INVALID_HANDLE;
}

Status RemoteSetFileLocks(HFILE handle, LockRange unlock, LockRange lock, uint32_t timeout_ms,
                          bool shared) {
  std::shared_ptr<RemoteFile> file = FindRemote(handle);
  return file ? file->Lock(unlock, lock, timeout_ms, shared) : ERROR_INVALID_HANDLE;
}

Status RemoteCancelLockRequest(HFILE handle) {
  std::shared_ptr<RemoteFile> file = FindRemote(handle);
  return file ? file->CancelWaits() : ERROR_INVALID_HANDLE;
}

Status RemoteQueryFileInfo(HFILE handle, uint32_t level, MutableBytes buffer, Bytes names) {
  std::shared_ptr<RemoteFile> file = FindRemote(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  // Checked before the query, so a wrong level costs no request. The full-name level belongs to
  // paths and is refused for a handle.
  if (level < kLevelStandard || level > kLevelAllEas) return ERROR_INVALID_LEVEL;
  Result<FileStatus3> status = file->Query();
  if (!status.ok()) return status.status();
  return InfoOf(*status, level, buffer, names);
}

Status RemoteSetFileInfo(HFILE handle, uint32_t level, Bytes buffer) {
  std::shared_ptr<RemoteFile> file = FindRemote(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  if (level != kLevelStandard && level != kLevelEaSize) return ERROR_INVALID_LEVEL;
  // Set makes this test as well, but the EA level returns without reaching Set.
  if (!file->CanWrite()) return ERROR_ACCESS_DENIED;
  if (level == kLevelEaSize) return NoEas(buffer);
  Result<FileStatus3> status = ReadStatus(buffer);
  if (!status.ok()) return status.status();
  return file->Set(*status);
}

Result<FileStatus3> RemoteQueryFileStatus(HFILE handle) {
  std::shared_ptr<RemoteFile> file = FindRemote(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  return file->Query();
}

// An empty result tells a handle that is not a remote file from one whose mode is 0.
std::optional<uint32_t> RemoteOpenMode(HFILE handle) {
  std::shared_ptr<RemoteFile> file = FindRemote(handle);
  if (!file) return std::nullopt;
  return file->open_mode();
}

// Other functions here pass in a path that is already whole; making it whole again changes
// nothing.
Result<FileStatus3> RemoteQueryPathStatus(std::string_view path) {
  Result<WholePath> whole = Whole(path, LeafIs::kName);
  if (!whole.ok()) return whole.status();
  Result<Reply> reply = PathCall({.operation = Operation::kQueryPath}, whole->text);
  if (!reply.ok()) return reply.status();
  return StatusIn(*reply);
}

Status RemoteQueryPathInfo(std::string_view path, uint32_t level, MutableBytes buffer,
                           Bytes names) {
  if (level == kLevelFullName) {
    Result<WholePath> whole = Whole(path, LeafIs::kName);
    if (!whole.ok()) return whole.status();
    // Asks only whether a file system owns the path and does not query the object's status.
    if (Status status = StatusOf(PathCall({.operation = Operation::kOwns}, whole->text))) {
      return status;
    }
    const std::string& name = whole->text;
    // The closing NUL needs room too: "X:\A" takes 5 bytes.
    if (buffer.size() < name.size() + 1) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(buffer.data(), name.data(), name.size());
    buffer[name.size()] = 0;
    return NO_ERROR;
  }
  if (level < kLevelStandard || level > kLevelAllEas) return ERROR_INVALID_LEVEL;
  Result<FileStatus3> status = RemoteQueryPathStatus(path);
  if (!status.ok()) return status.status();
  return InfoOf(*status, level, buffer, names);
}

Status RemoteSetPathInfo(std::string_view path, uint32_t level, Bytes buffer) {
  if (level != kLevelStandard && level != kLevelEaSize) return ERROR_INVALID_LEVEL;
  Result<WholePath> whole = Whole(path, LeafIs::kName);
  if (!whole.ok()) return whole.status();
  if (level == kLevelEaSize) {
    // Nothing to set, but the object must be there.
    if (Status status = NoEas(buffer)) return status;
    Result<FileStatus3> status = RemoteQueryPathStatus(whole->text);
    return status.status();
  }
  Result<FileStatus3> status = ReadStatus(buffer);
  if (!status.ok()) return status.status();
  return StatusOf(
      PathCall({.operation = Operation::kSetPath, .data = BytesOf(*status)}, whole->text));
}

// Goes through the level-1 record with only the attributes filled in; times and sizes stay zero.
Status RemoteSetPathAttributes(std::string_view path, uint32_t attributes) {
  FileStatus3 record{};
  record.attributes = attributes;
  return RemoteSetPathInfo(path, kLevelStandard, BytesOf(record));
}

Status RemoteDelete(std::string_view path) {
  Result<WholePath> whole = Whole(path, LeafIs::kName);
  if (!whole.ok()) return whole.status();
  if (whole->root) return ERROR_ACCESS_DENIED;
  return StatusOf(PathCall({.operation = Operation::kDeletePath}, whole->text));
}

Status RemoteMove(PathIn from, PathIn to) {
  // Both ends on one file system, which qmeshd checks too.
  if (!IsRemotePath(from) || !IsRemotePath(to)) return ERROR_NOT_SAME_DEVICE;
  Result<WholePath> source = Whole(from.path, LeafIs::kName);
  if (!source.ok()) return source.status();
  Result<WholePath> target = Whole(to.path, LeafIs::kName);
  if (!target.ok()) return target.status();
  // Two UNC paths both have drive 0 and pass here, even when their servers differ; that case is
  // left to qmeshd.
  if (source->drive != target->drive) return ERROR_NOT_SAME_DEVICE;
  if (source->root || target->root) return ERROR_ACCESS_DENIED;
  // The length is given because a string_view made from the bare literal would end at the NUL and
  // be empty. The request then carries, for example, "X:\A", a NUL and "X:\B" as one name.
  const std::string names = Concat(source->text, std::string_view("\0", 1), target->text);
  return StatusOf(PathCall({.operation = Operation::kMovePath, .name = names}, source->text));
}

Status RemoteCreateDir(std::string_view path, Bytes eas) {
  if (Status status = NoEas(eas)) return status;
  Result<WholePath> whole = Whole(path, LeafIs::kName);
  if (!whole.ok()) return whole.status();
  if (whole->root) return ERROR_ACCESS_DENIED;
  return StatusOf(PathCall({.operation = Operation::kCreateDir}, whole->text));
}

Status RemoteDeleteDir(std::string_view path) {
  Result<WholePath> whole = Whole(path, LeafIs::kName);
  if (!whole.ok()) return whole.status();
  if (whole->root) return ERROR_ACCESS_DENIED;
  // The current directory of its drive stays, as on the machine's own drives.
  if (whole->drive != 0) {
    // Cuts "X:\" to get the form in which current directories are kept. The root was refused
    // above, so there is text after the cut.
    const std::string below = whole->text.substr(3);
    if (EqualsIgnoreCase(CurrentDirectoryOf(whole->drive), below)) return ERROR_CURRENT_DIRECTORY;
  }
  return StatusOf(PathCall({.operation = Operation::kDeleteDir}, whole->text));
}

// Moves the contents through this process with the general file calls. A new target is written
// directly; an existing one is replaced by way of a temporary file, so that a failure while
// copying does not cost the old contents.
Status CopyThrough(PathIn from, PathIn to, bool replace) {
  Result<FileStatus3> source = QueryPathStatus(from);
  if (!source.ok()) return source.status();
  if (source->attributes & kAttrDirectory) return ERROR_ACCESS_DENIED;
  Result<FileStatus3> target = QueryPathStatus(to);
  const bool exists = target.ok();
  // Only a missing file means that the name is free. Any other error, such as a missing directory,
  // ends the copy before anything is opened.
  if (!exists && target.status() != ERROR_FILE_NOT_FOUND) return target.status();
  if (exists && (!replace || (target->attributes & (kAttrDirectory | kAttrReadOnly)))) {
    return ERROR_ACCESS_DENIED;
  }
  // Writers are kept out while the source is open, so the copy does not mix two states of the
  // file.
  Result<Opened> input = DosOpen(from, kOpenIfExists, kAccessRead | kShareDenyWrite);
  if (!input.ok()) return input.status();
  const OwnedFile input_file(input->handle);
  if (!exists) return CopyInto(input->handle, source->attributes, to);

  // A file that is replaced stays whole until the copy is: the copy is made beside it under a
  // name of its own and then takes its place.
  const size_t cut = to.path.find_last_of("\\:");
  // Keeps everything up to the last separator, so the temporary file lands beside the target and
  // the final move stays within one directory: "X:\A\B.TXT" gives "X:\A\" and "X:B.TXT" gives
  // "X:". Without a separator the directory is empty and the current one applies.
  const std::string directory(cut == std::string_view::npos ? "" : to.path.substr(0, cut + 1));
  const std::string temporary = Concat(directory, Format("~QM%d-%u.TMP", ::getpid(), ++copies));
  const PathIn copy = to.root.empty() ? PathIn(temporary) : PathIn(to.root, temporary);
  if (Status status = CopyInto(input->handle, source->attributes, copy)) return status;
  if (Status status = DosDelete(to)) {
    Ignore(DosDelete(copy));
    return status;
  }
  // Should the rename fail now, the copy keeps the contents under its own name.
  return DosMove(copy, to);
}

Result<std::shared_ptr<Listing>> StartRemoteSearch(std::string_view pattern, uint32_t attributes,
                                                   uint32_t level, Bytes names) {
  std::vector<std::string> ea_names;
  if (level == kLevelEasFromList) {
    Result<std::vector<std::string>> parsed = ParseNameList(names);
    if (!parsed.ok()) return parsed.status();
    ea_names = std::move(*parsed);
  }
  Result<WholePath> whole = Whole(pattern, LeafIs::kPattern);
  if (!whole.ok()) return whole.status();
  // A root leaves no component that could serve as the pattern.
  if (whole->root) return ERROR_PATH_NOT_FOUND;
  Result<std::shared_ptr<Connection>> link = kernel::TheConnection();
  if (!link.ok()) return NotOwned(whole->text);
  Result<Reply> reply = (*link)->Call({.operation = Operation::kFindFirst,
                                       .name = whole->text,
                                       .function = attributes,
                                       .category = kBatch,
                                       .data_capacity = kListCapacity});
  if (!reply.ok()) return reply.status();
  if (reply->status) return reply->status;
  std::deque<RemoteEntry> first;
  const Status parsed = ParseEntries(reply->data, first);
  // Built even when the entries could not be parsed, because the search is already open at the
  // file system and the destructor of this object is what closes it.
  auto search = std::make_shared<RemoteSearch>(*link, reply->value, attributes, level,
                                               std::move(ea_names), std::move(first));
  if (parsed) return parsed;
  return std::shared_ptr<Listing>(std::move(search));
}

Status RemoteQueryFSInfo(char drive, uint32_t level, MutableBytes buffer) {
  const std::string root{drive, ':', '\\'};
  switch (level) {
    case 1: {
      Result<Reply> reply = PathCall({.operation = Operation::kQuerySpace}, root);
      if (!reply.ok()) return reply.status();
      if (reply->status) return reply->status;
      if (reply->data.size() != sizeof(wire::SpaceRecord)) return ERROR_BAD_NET_RESP;
      ByteReader reader(reply->data);
      const auto space = reader.Read<wire::SpaceRecord>();
      // The file system id is not filled in and stays 0.
      FsAllocate allocation{};
      allocation.sectors_per_unit = space.sectors_per_unit;
      allocation.units = space.units;
      allocation.units_free = space.free_units;
      allocation.bytes_per_sector = space.bytes_per_sector;
      return Put(allocation, buffer);
    }
    case 2: {
      // A remote drive has no label of its own here.
      if (Status status = RemoteDriveExists(drive)) return status;
      // Six bytes in all: a zero u32, a label length of 0 and the NUL that ends the empty label.
      // The writer notes a buffer that is too short, so one test at the end is enough.
      ByteWriter writer(buffer);
      writer.U32(0);
      writer.U8(0);
      writer.U8(0);
      return writer.ok() ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
    }
    default:
      return ERROR_INVALID_LEVEL;
  }
}

Status RemoteSetCurrentDir(std::string_view path) {
  Result<WholePath> whole = Whole(path, LeafIs::kName);
  if (!whole.ok()) return whole.status();
  if (whole->drive == 0) return ERROR_PATH_NOT_FOUND;  // a UNC path is no drive's directory
  if (whole->root) {
    // For a root it is enough that a file system owns the drive; no directory is queried.
    if (Status status = RemoteDriveExists(whole->drive)) return status;
  } else {
    Result<FileStatus3> status = RemoteQueryPathStatus(whole->text);
    if (!status.ok()) {
      // A directory that is missing is reported as a missing path, the same error as for a name
      // that turns out to be a file.
      return status.status() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : status.status();
    }
    if (!(status->attributes & kAttrDirectory)) return ERROR_PATH_NOT_FOUND;
  }
  // Stored only after every check, so a failed change keeps the old directory. The text has
  // neither drive nor leading backslash and is empty for the root; Whole reads it back for
  // relative paths.
  SetCurrentDirectoryOf(whole->drive, whole->root ? std::string() : whole->text.substr(3));
  return NO_ERROR;
}

// A drive exists here when some file system owns its root, whatever state that root is in.
Status RemoteDriveExists(char drive) {
  const std::string root{ToUpper(drive), ':', '\\'};
  return StatusOf(PathCall({.operation = Operation::kOwns}, root));
}

void CancelRemoteWaits() {
  // The caller (the thread that takes signals) must not wait for a qmeshd that does not
  // answer, so the request goes out without waiting for its answer.
  if (std::shared_ptr<Connection> link = kernel::ExistingConnection()) {
    // Without an existing connection no call can be waiting, so none is opened. The request names
    // no instance, unlike RemoteFile::CancelWaits, which speaks for one file.
    link->PostWhileCallsWait({.operation = Operation::kCancel});
  }
}

// Gives one bit per drive letter, bit 0 for A:, so an attached "C:" adds 1 << 2, or 4. No
// connection or a failed call gives 0, the same as nothing attached.
uint32_t AttachedDriveMap() {
  Result<std::shared_ptr<Connection>> link = kernel::TheConnection();
  if (!link.ok()) return 0;
  Result<Reply> reply = (*link)->Call({.operation = Operation::kListAttached});
  if (!reply.ok() || reply->status) return 0;
  uint32_t map = 0;
  for (const std::string_view device : Split(AsText(reply->data), '\0')) {
    // The list may also hold names that are not drives, such as devices; those are passed over.
    if (device.size() == 2 && IsLetter(device[0]) && device[1] == ':') {
      map |= 1u << (ToUpper(device[0]) - 'A');
    }
  }
  return map;
}

}  // namespace qm::os2
