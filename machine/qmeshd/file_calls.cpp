/*
 * Serves the file requests of one process by passing them to the file system that owns the path,
 * file or search concerned. Serve sorts them into calls on a path, on an open file and on a
 * search; an open or a first search puts an entry in a table, and the number returned for it
 * selects that entry in later requests. Calls into a file system that may block are bracketed by
 * Enter and Leave, which count them under `mutex_`. End refuses new calls, cancels the running
 * ones, waits for them, and then closes whatever the tables still hold.
 */
#include "machine/qmeshd/file_calls.h"

#include <chrono>
#include <string_view>

#include "base/text.h"
#include "machine/qmeshd/kernel.h"

namespace qm::machine {

using os2::wire::Operation;

namespace {

// What a call on a path that no file system owns answers.
Answer NotOwned(std::string_view path) {
  // `value` marks the answer as "no owner", which sets it apart from a file system's own error
  // with the same status. The status depends on the form: "Q:\A" gives ERROR_INVALID_DRIVE,
  // "\\SRV\A" gives ERROR_PATH_NOT_FOUND.
  Answer answer;
  answer.value = os2::wire::kNoOwner;
  const bool drive = path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
  answer.status = drive ? ERROR_INVALID_DRIVE : ERROR_PATH_NOT_FOUND;
  return answer;
}

// Carries any status, NO_ERROR included; ServeSearch uses it to pass on the result of FindClose.
Answer Failed(Status status) {
  Answer answer;
  answer.status = status;
  return answer;
}

template <typename Record>
void Put(const Record& record, ByteVector& data) {
  Append(data, BytesOf(record));
}

// A level-1 record of the request's data, which must be exactly one.
Result<os2::FileStatus3> StatusIn(const Call& call) {
  // The size is compared before reading, so the reader below has exactly the bytes of one record.
  if (call.data.size() != sizeof(os2::FileStatus3)) return ERROR_INVALID_PARAMETER;
  ByteReader reader(call.data);
  return reader.Read<os2::FileStatus3>();
}

// Whether the name of an entry can travel: one component of a name, as a search gives.
bool IsComponent(std::string_view name) {
  return !name.empty() && name.size() <= os2::wire::kMaxEntryName &&
         name.find_first_of("\\/") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

// End may have run already; a repeated call finds nothing left and returns early.
FileCalls::~FileCalls() { End(); }

// Relies on the numbering of the operations: the file calls must stay together between kOwns and
// kCancel. An operation numbered outside that range is not recognised as a file call.
bool FileCalls::IsFileCall(Operation operation) {
  const auto code = static_cast<uint16_t>(operation);
  return code >= static_cast<uint16_t>(Operation::kOwns) &&
         code <= static_cast<uint16_t>(Operation::kCancel);
}

// Every true result must be matched by one Leave, or End waits forever. The test of `ended_` and
// the count share one lock, so no call can slip in once End has set the flag. `used_` remembers
// the file system for later cancels, also after the call has left.
bool FileCalls::Enter(os2::RemoteFiles* files) {
  const std::lock_guard lock(mutex_);
  if (ended_) return false;
  ++running_;
  used_.insert(files);
  return true;
}

void FileCalls::Leave() {
  const std::lock_guard lock(mutex_);
  // Only the step to zero matters to End, which sleeps on `idle_` until no call runs.
  if (--running_ == 0) idle_.notify_all();
}

void FileCalls::End() {
  std::set<os2::RemoteFiles*> used;
  {
    std::unique_lock lock(mutex_);
    // Returns early only if nothing is left to do, so a second call made while others still run
    // joins the waiting.
    if (ended_ && running_ == 0 && files_.empty() && searches_.empty()) return;
    ended_ = true;
    // A call may enter its file system just after a Cancel went by: cancel again until none
    // runs.
    while (running_ > 0) {
      used = used_;
      // The lock is released around the cancels because a call that gives up needs `mutex_` in
      // Leave. `used` is a copy, so the set may change meanwhile.
      lock.unlock();
      for (os2::RemoteFiles* files : used) files->Cancel(caller_);
      lock.lock();
      idle_.wait_for(lock, std::chrono::milliseconds(100), [&] { return running_ == 0; });
    }
  }
  std::map<uint32_t, File> files;
  std::map<uint32_t, std::shared_ptr<Search>> searches;
  {
    const std::lock_guard lock(mutex_);
    // The tables are emptied under the lock but closed after it is released, so that no file
    // system is called with `mutex_` held.
    files.swap(files_);
    searches.swap(searches_);
  }
  for (const auto& [instance, file] : files) Ignore(file.files->Close(caller_, file.id));
  for (const auto& [instance, search] : searches) {
    // Waits for a request that may still be using this search. `mutex_` is not held here:
    // ServeSearch takes a search's mutex first and `mutex_` second, through Enter, and the
    // opposite order could deadlock.
    const std::lock_guard lock(search->mutex);
    if (!search->ended) Ignore(search->files->FindClose(caller_, search->id));
  }
}

bool FileCalls::FindFile(uint32_t instance, File* file) {
  const std::lock_guard lock(mutex_);
  const auto found = files_.find(instance);
  if (found == files_.end()) return false;
  *file = found->second;
  return true;
}

Result<uint64_t> FileCalls::FileOf(const os2::RemoteFiles* owner, uint32_t number) {
  File file;
  // A number that exists but belongs to another file system is refused like an unknown one, since
  // `id` has a meaning only to the file system that gave it.
  if (!FindFile(number, &file) || file.files != owner) return ERROR_INVALID_HANDLE;
  return file.id;
}

std::shared_ptr<FileCalls::Search> FileCalls::FindSearch(uint32_t instance) {
  const std::lock_guard lock(mutex_);
  const auto found = searches_.find(instance);
  // The shared pointer keeps the search alive for the caller even if a kFindClose takes it out of
  // the table meanwhile.
  return found == searches_.end() ? nullptr : found->second;
}

Answer FileCalls::Serve(const Call& call) {
  const auto operation = static_cast<Operation>(call.header.operation.value());
  switch (operation) {
    case Operation::kListAttached: {
      Answer answer;
      // The names are packed one after another, each ended by a zero byte: "F:" and "G:" take six
      // bytes.
      for (const std::string& device : kernel_.AttachedDevices()) {
        Append(answer.data, AsBytes(device));
        answer.data.push_back(0);
      }
      return answer;
    }
    case Operation::kCancel: {
      std::set<os2::RemoteFiles*> used;
      {
        const std::lock_guard lock(mutex_);
        used = used_;
      }
      // Runs without `mutex_` and without Enter, so it can reach calls that are blocked in a file
      // system at this moment.
      for (os2::RemoteFiles* files : used) files->Cancel(caller_);
      return {};
    }
    case Operation::kCloseFile:
    case Operation::kReadFile:
    case Operation::kWriteFile:
    case Operation::kSetFileSize:
    case Operation::kFlushFile:
    case Operation::kQueryFile:
    case Operation::kSetFile:
    case Operation::kLockFile:
      return ServeFile(operation, call);
    case Operation::kFindNext:
    case Operation::kFindClose:
      return ServeSearch(operation, call);
    default:
      // Unknown operation numbers also come here. They fail on their path or, if the path has an
      // owner, in the default case with ERROR_INVALID_FUNCTION.
      return ServePath(operation, call);
  }
}

Answer FileCalls::ServePath(Operation operation, const Call& call) {
  std::string_view path = call.name;
  std::string_view second;
  if (operation == Operation::kMovePath) {
    // A move carries both paths in one name, old path first, with a zero byte between them. A
    // further zero byte in either part is refused below.
    const size_t nul = path.find('\0');
    if (nul == std::string_view::npos) return Failed(ERROR_INVALID_PARAMETER);
    second = path.substr(nul + 1);
    path = path.substr(0, nul);
  }
  if (path.empty() || path.find('\0') != std::string_view::npos ||
      second.find('\0') != std::string_view::npos) {
    return Failed(ERROR_INVALID_NAME);
  }
  os2::RemoteFiles* files = kernel_.FilesOwning(path);
  if (!files) return NotOwned(path);
  // The question is answered by the lookup alone; no file system is called, so there is nothing to
  // count with Enter.
  if (operation == Operation::kOwns) return {};
  // One file system has to carry out the whole move, so both paths must have the same owner.
  if (operation == Operation::kMovePath && kernel_.FilesOwning(second) != files) {
    return Failed(ERROR_NOT_SAME_DEVICE);
  }
  // From here on, cases leave the switch with break, never with return, so that Leave at the end
  // is reached.
  if (!Enter(files)) return Failed(ERROR_INTERRUPT);
  Answer answer;
  switch (operation) {
    case Operation::kOpenFile: {
      if (call.parameters.size() != sizeof(os2::wire::OpenParameters)) {
        answer.status = ERROR_INVALID_PARAMETER;
        break;
      }
      ByteReader reader(call.parameters);
      const auto open = reader.Read<os2::wire::OpenParameters>();
      Result<os2::RemoteOpened> opened =
          files->Open(caller_, path, open.open_flags, open.open_mode, open.attributes, open.size);
      if (!opened.ok()) {
        answer.status = opened.status();
        break;
      }
      os2::wire::OpenedRecord record{};
      record.action = opened->action;
      record.status = opened->status;
      Put(record, answer.data);
      // The lock ends with this case's block, before Leave, which takes `mutex_` itself; holding
      // it any longer would deadlock.
      std::unique_lock lock(mutex_);
      if (ended_) {
        // The process went while the open ran: nobody will close it.
        lock.unlock();
        Ignore(files->Close(caller_, opened->file));
        answer = Failed(ERROR_INTERRUPT);
        break;
      }
      // Files and searches draw their numbers from the same counter, so an open file and a search
      // do not get the same one in turn.
      answer.value = next_instance_++;
      files_[answer.value] = File{files, opened->file};
      break;
    }
    case Operation::kQueryPath: {
      Result<os2::FileStatus3> status = files->QueryPath(caller_, path);
      answer.status = status.status();
      if (status.ok()) Put(*status, answer.data);
      break;
    }
    case Operation::kSetPath: {
      Result<os2::FileStatus3> status = StatusIn(call);
      answer.status = status.ok() ? files->SetPath(caller_, path, *status) : status.status();
      break;
    }
    case Operation::kDeletePath:
      answer.status = files->Delete(caller_, path);
      break;
    case Operation::kMovePath:
      answer.status = files->Move(caller_, path, second);
      break;
    case Operation::kCreateDir:
      answer.status = files->CreateDir(caller_, path);
      break;
    case Operation::kDeleteDir:
      answer.status = files->DeleteDir(caller_, path);
      break;
    case Operation::kQuerySpace: {
      Result<os2::RemoteSpace> space = files->QuerySpace(caller_, path);
      answer.status = space.status();
      if (!space.ok()) break;
      os2::wire::SpaceRecord record{};
      record.sectors_per_unit = space->sectors_per_unit;
      record.units = space->units;
      record.free_units = space->free_units;
      record.bytes_per_sector = space->bytes_per_sector;
      Put(record, answer.data);
      break;
    }
    case Operation::kFindFirst: {
      Result<os2::RemoteFiles::Found> found =
          files->FindFirst(caller_, path, call.header.function, call.header.category);
      if (!found.ok()) {
        answer.status = found.status();
        break;
      }
      auto search = std::make_shared<Search>();
      search->files = files;
      search->id = found->search;
      for (os2::RemoteEntry& entry : found->entries) search->pending.push_back(std::move(entry));
      // The search is not in the table yet, so no other thread can see it and its own mutex is not
      // needed. Entries that do not fit stay in `pending` for kFindNext.
      SendEntries(*search, call.header.data_capacity, answer);
      std::unique_lock lock(mutex_);
      if (ended_) {
        lock.unlock();
        Ignore(files->FindClose(caller_, search->id));
        answer = Failed(ERROR_INTERRUPT);
        break;
      }
      answer.value = next_instance_++;
      searches_[answer.value] = std::move(search);
      break;
    }
    default:
      answer.status = ERROR_INVALID_FUNCTION;
      break;
  }
  Leave();
  return answer;
}

Answer FileCalls::ServeFile(Operation operation, const Call& call) {
  const os2::wire::RequestHeader& header = call.header;
  File file;
  if (operation == Operation::kCloseFile) {
    const std::lock_guard lock(mutex_);
    const auto found = files_.find(header.instance);
    if (found == files_.end()) return Failed(ERROR_INVALID_HANDLE);
    file = found->second;
    // Taken out of the table before the file system closes it. A second close of the same number
    // then gets ERROR_INVALID_HANDLE, and End does not close the file again.
    files_.erase(found);
  } else if (!FindFile(header.instance, &file)) {
    return Failed(ERROR_INVALID_HANDLE);
  }
  if (!Enter(file.files)) {
    // Closed all the same when the process's files are: this one is out of the table already.
    if (operation == Operation::kCloseFile) Ignore(file.files->Close(caller_, file.id));
    return Failed(ERROR_INTERRUPT);
  }
  Answer answer;
  switch (operation) {
    case Operation::kCloseFile:
      answer.status = file.files->Close(caller_, file.id);
      break;
    case Operation::kReadFile: {
      ByteVector buffer(header.data_capacity);
      uint32_t count = 0;
      answer.status = file.files->Read(caller_, file.id, header.function, buffer, &count);
      // Cuts the buffer to what was read: with room for 4096 bytes and a count of 100, 100 go
      // back. The minimum keeps a count above the capacity from enlarging the answer with bytes
      // that nobody read.
      buffer.resize(std::min<size_t>(count, buffer.size()));
      answer.data = std::move(buffer);
      break;
    }
    case Operation::kWriteFile: {
      uint32_t count = 0;
      answer.status = file.files->Write(caller_, file.id, header.function, call.data, &count);
      // A process is never told that more was written than it sent, whatever count the file system
      // reports.
      answer.value = std::min<uint32_t>(count, static_cast<uint32_t>(call.data.size()));
      break;
    }
    case Operation::kSetFileSize:
      answer.status = file.files->SetSize(caller_, file.id, header.function);
      break;
    case Operation::kFlushFile:
      answer.status = file.files->Flush(caller_, file.id);
      break;
    case Operation::kQueryFile: {
      Result<os2::FileStatus3> status = file.files->QueryFile(caller_, file.id);
      answer.status = status.status();
      if (status.ok()) Put(*status, answer.data);
      break;
    }
    case Operation::kSetFile: {
      Result<os2::FileStatus3> status = StatusIn(call);
      answer.status =
          status.ok() ? file.files->SetFile(caller_, file.id, *status) : status.status();
      break;
    }
    case Operation::kLockFile: {
      if (call.parameters.size() != sizeof(os2::wire::LockParameters)) {
        answer.status = ERROR_INVALID_PARAMETER;
        break;
      }
      ByteReader reader(call.parameters);
      const auto lock = reader.Read<os2::wire::LockParameters>();
      // One request carries a range to unlock and a range to lock, and both go to the file system
      // in a single call together with the time limit.
      answer.status =
          file.files->Lock(caller_, file.id, lock.unlock_offset, lock.unlock_length,
                           lock.lock_offset, lock.lock_length, lock.timeout_ms, lock.shared != 0);
      break;
    }
    default:
      answer.status = ERROR_INVALID_FUNCTION;
      break;
  }
  Leave();
  return answer;
}

Answer FileCalls::ServeSearch(Operation operation, const Call& call) {
  const os2::wire::RequestHeader& header = call.header;
  std::shared_ptr<Search> search;
  if (operation == Operation::kFindClose) {
    const std::lock_guard lock(mutex_);
    const auto found = searches_.find(header.instance);
    if (found == searches_.end()) return Failed(ERROR_INVALID_HANDLE);
    // Removed first, so that later requests no longer find the search. One that already holds it
    // finishes before the mutex below is granted.
    search = std::move(found->second);
    searches_.erase(found);
  } else {
    search = FindSearch(header.instance);
    if (!search) return Failed(ERROR_INVALID_HANDLE);
  }
  const std::lock_guard search_lock(search->mutex);
  if (operation == Operation::kFindClose) {
    // A search that has reported its end is not closed at the file system; End makes the same
    // exception.
    if (search->ended || !Enter(search->files)) return {};
    Answer answer = Failed(search->files->FindClose(caller_, search->id));
    Leave();
    return answer;
  }
  Answer answer;
  // Entries left over from an earlier answer go out first; the file system is asked for more only
  // when none are waiting.
  if (search->pending.empty() && !search->ended) {
    if (!Enter(search->files)) return Failed(ERROR_INTERRUPT);
    Result<std::vector<os2::RemoteEntry>> more =
        search->files->FindNext(caller_, search->id, std::max<uint32_t>(header.category, 1));
    Leave();
    if (more.ok()) {
      for (os2::RemoteEntry& entry : *more) search->pending.push_back(std::move(entry));
    } else if (more.status() == ERROR_NO_MORE_FILES) {
      // Remembered, so that further requests do not ask a finished search again.
      search->ended = true;
    } else {
      return Failed(more.status());
    }
  }
  SendEntries(*search, header.data_capacity, answer);
  if (answer.data.empty() && search->pending.empty()) answer.status = ERROR_NO_MORE_FILES;
  return answer;
}

// Moves entries from the front of `pending` into the answer, whole records only. With three
// waiting and room for two, the third stays at the front and opens the next answer.
void FileCalls::SendEntries(Search& search, uint32_t capacity, Answer& answer) {
  while (!search.pending.empty()) {
    const os2::RemoteEntry& entry = search.pending.front();
    if (!IsComponent(entry.name)) {
      search.pending.pop_front();  // the file system's fault; the rest still count
      continue;
    }
    if (answer.data.size() + sizeof(os2::wire::EntryHeader) + entry.name.size() > capacity) {
      break;
    }
    os2::wire::EntryHeader header{};
    header.status = entry.status;
    header.name_length = static_cast<uint16_t>(entry.name.size());
    Put(header, answer.data);
    Append(answer.data, AsBytes(entry.name));
    // `entry` refers to the front element, so it may be removed only after its name has been
    // copied.
    search.pending.pop_front();
  }
}

}  // namespace qm::machine
