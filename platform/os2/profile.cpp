/*
 * Keeps profile files parsed in memory and rewrites the whole file on a change. A Prf call turns
 * its handle into a shared ProfileFile through FindProfile and passes that a lambda, which runs on
 * the parsed contents under the file's mutex. Refresh runs before the lambda for reads and writes
 * alike, and parses again when the path leads to another inode. Write gives the lambda a copy,
 * serializes it, replaces the file and then adopts the copy as the cache. Handles opened on one
 * path share a ProfileFile, and with it the cache and the mutex.
 */
#include "platform/os2/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "base/fixed_text.h"
#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"

namespace qm::os2 {
namespace {

// The file's layout is in the header.
constexpr std::string_view kMagic = "QMPROF01";
struct ProfileHeader {
  FixedText<8> magic;
  Le32 application_count;
};
static_assert(sizeof(ProfileHeader) == 12);
struct ApplicationHeader {
  Le16 name_length;
  Le32 key_count;
};
static_assert(sizeof(ApplicationHeader) == 6);
struct KeyHeader {
  Le16 name_length;
  Le32 value_length;
};
static_assert(sizeof(KeyHeader) == 6);

struct Key {
  std::string name;
  ByteVector value;
};
struct Application {
  std::string name;
  std::vector<Key> keys;
};
using Contents = std::vector<Application>;

// The pointer leads into `list`, so adding to or erasing from that vector may invalidate it. With
// duplicates the first match wins.
template <typename Named>
Named* FindNamed(std::vector<Named>& list, std::string_view name) {
  for (Named& item : list) {
    if (EqualsIgnoreCase(item.name, name)) return &item;
  }
  return nullptr;
}

// Failure collects in the reader: both loops test it, so a damaged count such as 4 billion ends at
// the first failed read instead of running to its end.
Result<Contents> Parse(Bytes bytes) {
  ByteReader reader(bytes);
  const auto header = reader.Read<ProfileHeader>();
  if (!reader.ok() || header.magic.view() != kMagic) return ERROR_BAD_FORMAT;
  Contents contents;
  for (uint32_t a = 0; a < header.application_count && reader.ok(); ++a) {
    const auto application = reader.Read<ApplicationHeader>();
    // This reference stays good through the key loop, because `contents` grows again only in the
    // next round.
    Application& added = contents.emplace_back();
    added.name = std::string(reader.Text(application.name_length));
    for (uint32_t k = 0; k < application.key_count && reader.ok(); ++k) {
      const auto key = reader.Read<KeyHeader>();
      std::string name(reader.Text(key.name_length));
      const Bytes value = reader.Take(key.value_length);
      // A nameless key spoils the reader. The entry is still appended, but the check after the
      // loops throws the whole result away.
      if (name.empty()) reader.Fail();
      added.keys.push_back({std::move(name), ByteVector(value.begin(), value.end())});
    }
    if (added.name.empty() || added.keys.empty()) reader.Fail();
  }
  // Bytes left over are an error too: a profile without applications is exactly 12 bytes, and a
  // 13th makes it ERROR_BAD_FORMAT.
  if (!reader.ok() || reader.remaining() != 0) return ERROR_BAD_FORMAT;
  return contents;
}

// The narrowing casts rely on PrfWriteProfileData, which limits names to 65535 bytes and values to
// what 32 bits can count. One application "A" with a key "K" of two bytes takes 12 + 6 + 1 + 6 + 1
// + 2 = 28 bytes.
std::string Serialize(const Contents& contents) {
  ByteVector bytes;
  ProfileHeader header{};
  header.magic.Assign(kMagic);
  header.application_count = static_cast<uint32_t>(contents.size());
  Append(bytes, BytesOf(header));
  for (const Application& application : contents) {
    const ApplicationHeader head{static_cast<uint16_t>(application.name.size()),
                                 static_cast<uint32_t>(application.keys.size())};
    Append(bytes, BytesOf(head));
    Append(bytes, AsBytes(application.name));
    for (const Key& key : application.keys) {
      const KeyHeader entry{static_cast<uint16_t>(key.name.size()),
                            static_cast<uint32_t>(key.value.size())};
      Append(bytes, BytesOf(entry));
      Append(bytes, AsBytes(key.name));
      Append(bytes, key.value);
    }
  }
  return std::string(AsText(bytes));
}

// One profile file as this process last read it. The version that the cache holds is kept
// open, so that its inode cannot be reused: the file is unchanged exactly when the path still
// leads to that inode, since every write replaces it with a new one.
class ProfileFile {
 public:
  explicit ProfileFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The result has the type that `reader` returns, which must therefore also be constructible from
  // a Status. `reader` runs under mutex_ and has to copy out what it needs: a reference into
  // contents_ could dangle after the next refresh.
  template <typename Reader>
  auto Read(Reader reader) -> decltype(reader(std::declval<const Contents&>())) {
    const std::lock_guard lock(mutex_);
    if (Status status = Refresh()) return status;
    return reader(contents_);
  }

  // `change` edits the newest contents and answers whether there is anything to write.
  template <typename Change>
  Status Write(Change change) {
    const std::lock_guard lock(mutex_);
    // Other processes replace the file under the same lock: on the directory, because the file
    // itself is a new one after every write.
    const std::string directory = path_.substr(0, path_.rfind('/') + 1);
    // For "/a/b.ini" this opens "/a/". A path without a slash gives an empty directory, since npos
    // + 1 is 0, and so the current one. The descriptor carries the lock, which ends when `held` is
    // destroyed on leaving the method.
    const host::Fd held(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : host::StatusFromErrno();
    // This may wait for another process while mutex_ is held, so reads of this profile by other
    // threads wait as well.
    if (host::Retry([&] { return ::flock(held.get(), LOCK_EX); }) != 0) {
      return host::StatusFromErrno();
    }
    if (!swept_) SweepLeftovers(held.get());
    if (Status status = Refresh()) return status;
    // The change is made on a copy. If `change` or the replacement fails, contents_ still matches
    // the version that version_, device_ and inode_ describe.
    Contents changed = contents_;
    if (Status status = change(changed)) return status;
    if (Status status = host::ReplaceFile(path_, Serialize(changed))) return status;
    // Nobody else writes while we hold the lock, so what lies there now is ours.
    version_.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // Without a descriptor on the new file its inode can't be pinned. An empty version_ makes the
    // next Refresh parse the file instead of trusting the cache.
    if (!version_ || ::fstat(version_.get(), &status) != 0) {
      version_.reset();
      return NO_ERROR;  // written; the next call reads it again
    }
    device_ = status.st_dev, inode_ = status.st_ino;
    contents_ = std::move(changed);
    return NO_ERROR;
  }

 private:
  // Removes what writers that were killed mid-write left: the temporary files of this
  // profile ("NAME.XXXXXX"). Under the lock no other writer of it is at work, so every such file
  // is a leftover. Once a process is enough.
  void SweepLeftovers(int directory) {
    // Set before the work, so a directory that can't be listed is not tried again at the next
    // write.
    swept_ = true;
    const std::string name = path_.substr(path_.rfind('/') + 1);
    // closedir closes the descriptor that the stream was given. The duplicate spares the caller's,
    // which still carries the lock; closing a duplicate does not release an flock.
    const int listed = ::dup(directory);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
      if (listed >= 0) ::close(listed);
      return;
    }
    while (const dirent* entry = ::readdir(entries)) {
      const std::string_view other = entry->d_name;
      // The suffix is a dot and six letters or digits, 7 characters in all: for OS2.INI the name
      // OS2.INI.a1B2c3 matches, while OS2.INI.old is too short.
      if (other.size() == name.size() + 7 && other.starts_with(name) && other[name.size()] == '.' &&
          other.substr(name.size() + 1)
                  .find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
              std::string_view::npos) {
        ::unlinkat(directory, entry->d_name, 0);
      }
    }
    ::closedir(entries);
  }

  // Makes contents_ the file's current contents.
  Status Refresh() {
    host::Fd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
      // A missing file reads as an empty profile. Other errors are reported and leave the cache as
      // it was.
      if (errno != ENOENT) return host::StatusFromErrno();
      version_.reset();
      contents_.clear();  // not written yet
      return NO_ERROR;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return host::StatusFromErrno();
    // The numbers can be compared only while version_ is open; once it is closed, the host may
    // give the same inode number to another file.
    if (version_ && status.st_dev == device_ && status.st_ino == inode_) return NO_ERROR;

    std::string bytes;
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    // A read may return less than was asked for, so it goes on from `done`. If the file ends
    // early, the buffer is cut to what was read and Parse judges it.
    while (done < bytes.size()) {
      const ssize_t count = host::Retry(
          [&] { return ::pread(file.get(), bytes.data() + done, bytes.size() - done, done); });
      if (count < 0) return host::StatusFromErrno();
      if (count == 0) break;
      done += static_cast<size_t>(count);
    }
    bytes.resize(done);
    Result<Contents> parsed = Parse(AsBytes(bytes));
    // Nothing has been stored yet, so after a bad file the earlier contents and version remain a
    // matching pair, and the next call tries again.
    if (!parsed.ok()) return parsed.status();
    contents_ = std::move(*parsed);
    version_ = std::move(file);
    device_ = status.st_dev, inode_ = status.st_ino;
    return NO_ERROR;
  }

  const std::string path_;
  std::mutex mutex_;  // guards all below; taken before the host lock
  host::Fd version_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  Contents contents_;
  bool swept_ = false;
};

std::mutex profiles_mutex;  // guards the tables below; never held with a file's mutex
HINI next_profile = 1;
// Allocated once and not destroyed, so calls made while static objects are torn down at exit still
// find the table.
std::map<HINI, std::shared_ptr<ProfileFile>>& OpenProfiles() {
  static auto* profiles = new std::map<HINI, std::shared_ptr<ProfileFile>>;
  return *profiles;
}
// The weak pointers let a ProfileFile go with its last user. Its entry remains, expired, until
// FileAt fills it again.
std::map<std::string, std::weak_ptr<ProfileFile>>& FilesByPath() {
  static auto* files = new std::map<std::string, std::weak_ptr<ProfileFile>>;
  return *files;
}

// The caller holds profiles_mutex. Paths are compared as text, so two spellings of one file get
// separate caches; the directory lock and the inode check keep those in agreement.
std::shared_ptr<ProfileFile> FileAt(const std::string& path) {
  std::weak_ptr<ProfileFile>& known = FilesByPath()[path];
  std::shared_ptr<ProfileFile> file = known.lock();
  if (!file) known = file = std::make_shared<ProfileFile>(path);
  return file;
}

// The shared pointer keeps the file alive for the caller's work even if another thread closes the
// handle meanwhile. Null means an unknown handle.
std::shared_ptr<ProfileFile> FindProfile(HINI profile) {
  const std::lock_guard lock(profiles_mutex);
  if (profile == kUserProfile) {
    // Held for the life of the process, so that its cache lasts.
    static auto* user = new std::shared_ptr<ProfileFile>;
    const std::string path = MachinePath("OS2.INI");
    // The path is worked out at each call, so the user profile follows a change in what
    // MachinePath answers.
    if (!*user || (*user)->path() != path) *user = FileAt(path);
    return *user;
  }
  auto found = OpenProfiles().find(profile);
  return found == OpenProfiles().end() ? nullptr : found->second;
}

bool ValidName(std::string_view name) { return !name.empty() && name.size() <= 0xFFFF; }

// A profile's path on the host: a host path as it is, a machine path where its drive keeps it.
Result<std::string> ProfileHostPath(std::string_view path) {
  // The path later goes to the host through c_str(), where a NUL inside it would cut it short and
  // name a different file.
  if (path.empty() || path.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  if (path.front() == '/') return std::string(path);
  return HostPathOf(path);
}

}  // namespace

// The profile file itself is not touched here, so a missing or malformed one shows up only at the
// first read or write.
Result<HINI> PrfOpenProfile(std::string_view path) {
  Result<std::string> host_path = ProfileHostPath(path);
  if (!host_path.ok()) return host_path.status();
  const std::lock_guard lock(profiles_mutex);
  const HINI profile = next_profile++;
  OpenProfiles().emplace(profile, FileAt(*host_path));
  return profile;
}

Status PrfCloseProfile(HINI profile) {
  const std::lock_guard lock(profiles_mutex);
  return OpenProfiles().erase(profile) == 1 ? NO_ERROR : ERROR_INVALID_HANDLE;
}

Result<ByteVector> PrfQueryProfileData(HINI profile, std::string_view application,
                                       std::string_view key) {
  const std::shared_ptr<ProfileFile> file = FindProfile(profile);
  if (!file) return ERROR_INVALID_HANDLE;
  return file->Read([&](const Contents& contents) -> Result<ByteVector> {
    for (const Application& app : contents) {
      if (!EqualsIgnoreCase(app.name, application)) continue;
      for (const Key& entry : app.keys) {
        if (EqualsIgnoreCase(entry.name, key)) return entry.value;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

Result<std::string> PrfQueryProfileString(HINI profile, std::string_view application,
                                          std::string_view key) {
  Result<ByteVector> value = PrfQueryProfileData(profile, application, key);
  if (!value.ok()) return value.status();
  return std::string(UpToNul(AsText(*value)));
}

Status PrfWriteProfileData(HINI profile, std::string_view application, std::string_view key,
                           Bytes value) {
  if (!ValidName(application) || !ValidName(key)) return ERROR_INVALID_PARAMETER;
  if (value.size() > 0xFFFFFFFFu) return ERROR_INVALID_PARAMETER;
  const std::shared_ptr<ProfileFile> file = FindProfile(profile);
  if (!file) return ERROR_INVALID_HANDLE;
  // The lambda reports a change even if the value is the same as before, so each successful call
  // replaces the file.
  return file->Write([&](Contents& contents) {
    Application* app = FindNamed(contents, application);
    if (!app) app = &contents.emplace_back(Application{std::string(application), {}});
    if (Key* entry = FindNamed(app->keys, key)) {
      entry->value.assign(value.begin(), value.end());
    } else {
      app->keys.push_back({std::string(key), ByteVector(value.begin(), value.end())});
    }
    return NO_ERROR;
  });
}

// "ab" is stored as three bytes. A NUL inside `value` is stored too, but PrfQueryProfileString
// stops there.
Status PrfWriteProfileString(HINI profile, std::string_view application, std::string_view key,
                             std::string_view value) {
  ByteVector bytes(value.begin(), value.end());
  bytes.push_back(0);
  return PrfWriteProfileData(profile, application, key, bytes);
}

Status PrfDeleteProfile(HINI profile, std::string_view application, std::string_view key) {
  if (!ValidName(application)) return ERROR_INVALID_PARAMETER;
  const std::shared_ptr<ProfileFile> file = FindProfile(profile);
  if (!file) return ERROR_INVALID_HANDLE;
  // An error returned from here makes Write leave before it replaces the file, so a failed
  // deletion changes nothing.
  return file->Write([&](Contents& contents) -> Status {
    Application* app = FindNamed(contents, application);
    if (!app) return ERROR_FILE_NOT_FOUND;
    if (!key.empty()) {
      Key* entry = FindNamed(app->keys, key);
      if (!entry) return ERROR_FILE_NOT_FOUND;
      // The pointer's distance from the start of the vector gives the iterator to erase. `app`
      // remains valid, since only its own keys move.
      app->keys.erase(app->keys.begin() + (entry - app->keys.data()));
    }
    // An application lives as long as it has keys.
    if (key.empty() || app->keys.empty())
      contents.erase(contents.begin() + (app - contents.data()));
    return NO_ERROR;
  });
}

Result<std::vector<std::string>> PrfQueryProfileNames(HINI profile, std::string_view application) {
  const std::shared_ptr<ProfileFile> file = FindProfile(profile);
  if (!file) return ERROR_INVALID_HANDLE;
  return file->Read([&](const Contents& contents) -> Result<std::vector<std::string>> {
    std::vector<std::string> names;
    // A profile without applications gives an empty list and no error, unlike a missing
    // application below.
    if (application.empty()) {
      for (const Application& app : contents) names.push_back(app.name);
      return names;
    }
    for (const Application& app : contents) {
      if (!EqualsIgnoreCase(app.name, application)) continue;
      for (const Key& entry : app.keys) names.push_back(entry.name);
      return names;
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

}  // namespace qm::os2
