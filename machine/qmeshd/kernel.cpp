/*
 * Keeps one table of loaded drivers in load order, and a map from attached device names to file
 * systems. Load and AddBuiltIn append to the table; lookups by name, path or address walk it from
 * the front, so the earliest match wins. Attach and QueryAttach choose a file system under
 * attach_mutex_ and call it with the mutex released. The raw pointers kept in attachments_ and
 * handed to callers stay good because table entries are removed only in the destructor.
 */
#include "machine/qmeshd/kernel.h"

#include <dlfcn.h>
#include <unistd.h>

#include <ctime>

#include "base/text.h"
#include "machine/common/layout.h"
#include "platform/dos/virtual_driver.h"
#include "platform/host/fd.h"

namespace qm::machine {

Kernel::Kernel(std::string machine_directory) : machine_directory_(std::move(machine_directory)) {}

// A vector promises no order for destroying its elements, hence the explicit loop from the back.
Kernel::~Kernel() {
  // Later drivers may use earlier ones, so they go first. The libraries stay mapped: code of
  // theirs may still run in a thread that the process is about to end.
  while (!drivers_.empty()) drivers_.pop_back();
}

// A name with a slash is taken as a path unchanged. Otherwise the last extension is dropped:
// "Abc.sys" gives libAbc.so if that exists, else libABC.so, which is returned unchecked so that
// dlopen reports the failure.
std::string Kernel::LibraryPath(const std::string& name) const {
  if (name.find('/') != std::string::npos) return name;
  const std::string stem = name.substr(0, name.rfind('.'));
  std::string as_written = Concat(LibraryDirectory(), "/lib", stem, ".so");
  if (::access(as_written.c_str(), F_OK) == 0) return as_written;
  return Concat(LibraryDirectory(), "/lib", ToUpper(stem), ".so");
}

Status Kernel::Load(const os2::ConfigStatement& statement, std::string* why) {
  std::vector<std::string> arguments = os2::SplitWords(statement.value);
  if (arguments.empty()) {
    *why = "no library named";
    return ERROR_BAD_FORMAT;
  }
  const std::string name = arguments.front();
  arguments.erase(arguments.begin());
  const std::string path = LibraryPath(name);

  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps the
  // libraries' symbols apart, as each exports the same entry name.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    *why = Concat("cannot load ", path, ": ", error ? error : "unknown error");
    return ERROR_MOD_NOT_FOUND;
  }
  const auto entry = reinterpret_cast<os2::DriverEntry>(::dlsym(library, os2::kDriverEntryName));
  // Only a DEVICE line may be passed over; an IFS line naming such a library fails below with
  // ERROR_PROC_NOT_FOUND.
  if (!entry && statement.key == "DEVICE" && ::dlsym(library, dos::kVirtualDriverEntryName)) {
    // A virtual driver: DOS sessions load it in their own processes.
    *why = Concat("passed over ", name, ", a virtual driver of DOS sessions");
    ::dlclose(library);
    return NO_ERROR;
  }
  if (!entry) {
    *why = Concat(path, " has no ", os2::kDriverEntryName);
    ::dlclose(library);
    return ERROR_PROC_NOT_FOUND;
  }
  // The entry may already call back into this host, but its own devices are not in drivers_ yet,
  // so FindDevice shows it only what was loaded before.
  Result<os2::LoadedDriver> loaded = entry(*this, arguments);
  if (!loaded.ok()) {
    *why = Format("%s did not start (error %u)", name.c_str(), loaded.status());
    return loaded.status();
  }
  // Checked before the driver enters the table: FindDevice returns the first match, so a second
  // device of the same name could never be found.
  for (const auto& device : loaded->devices) {
    if (FindDevice(device->name())) {
      *why = Concat("a device named ", device->name(), " is loaded already");
      return ERROR_DUP_NAME;
    }
  }
  for (const auto& file_system : loaded->file_systems) {
    if (FindFileSystem(file_system->name())) {
      *why = Concat("a file system named ", file_system->name(), " is loaded already");
      return ERROR_DUP_NAME;
    }
  }
  drivers_.push_back({statement.line, Concat(statement.key, "=", statement.value), library, path,
                      std::move(*loaded)});
  return NO_ERROR;
}

void Kernel::AddBuiltIn(std::string what, os2::LoadedDriver loaded) {
  drivers_.push_back({0, std::move(what), nullptr, {}, std::move(loaded)});
}

std::string Kernel::LibraryOf(const os2::Device* device) const {
  for (const Driver& driver : drivers_) {
    for (const auto& mine : driver.loaded.devices) {
      if (mine.get() == device) return driver.path;
    }
  }
  return {};
}

void Kernel::MachineUp() {
  for (Driver& driver : drivers_) {
    for (auto& device : driver.loaded.devices) device->MachineUp();
    for (auto& file_system : driver.loaded.file_systems) file_system->MachineUp();
  }
}

os2::Device* Kernel::FindDevice(std::string_view name) {
  // "\dev\abc" and "ABC" find the same device, since both the prefix and the name are matched
  // without regard to case.
  if (StartsWithIgnoreCase(name, "\\DEV\\")) name.remove_prefix(5);
  for (Driver& driver : drivers_) {
    for (auto& device : driver.loaded.devices) {
      if (EqualsIgnoreCase(device->name(), name)) return device.get();
    }
  }
  return nullptr;
}

os2::FileSystem* Kernel::FindFileSystem(std::string_view name) {
  for (Driver& driver : drivers_) {
    for (auto& file_system : driver.loaded.file_systems) {
      if (EqualsIgnoreCase(file_system->name(), name)) return file_system.get();
    }
  }
  return nullptr;
}

void Kernel::Log(std::string_view line) {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char stamp[32];
  ::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  // Joined into one text and written under the mutex, so that lines from different threads don't
  // mix even if the write takes several steps.
  const std::string text = Concat(stamp, line, "\n");
  const std::lock_guard lock(log_mutex_);
  Ignore(host::WriteAll(STDERR_FILENO, AsBytes(text)));
}

Status Kernel::Attach(const os2::Caller& caller, const std::string& device,
                      std::string_view file_system, Bytes data, os2::AttachMode mode) {
  os2::FileSystem* target = FindFileSystem(file_system);
  if (!target) return ERROR_INVALID_FSD_NAME;
  const bool attach = mode == os2::AttachMode::kAttach;
  {
    const std::lock_guard lock(attach_mutex_);
    if (busy_.contains(device)) return ERROR_ALREADY_ASSIGNED;
    const auto found = attachments_.find(device);
    // With X: attached to file system A, an attach through B is refused here, but another through
    // A goes on, and A decides. A detach through B gets ERROR_INVALID_DRIVE.
    if (attach && found != attachments_.end() && found->second != target) {
      return ERROR_ALREADY_ASSIGNED;
    }
    if (!attach && (found == attachments_.end() || found->second != target)) {
      return ERROR_INVALID_DRIVE;
    }
    // From here until the erase below, a second attach or detach of this device gets
    // ERROR_ALREADY_ASSIGNED at once instead of waiting.
    busy_.insert(device);
  }
  const Status status = target->Attach(caller, device, data, mode);
  const std::lock_guard lock(attach_mutex_);
  busy_.erase(device);
  // The map changes only on success: after a failed detach the device still counts as attached.
  if (status == NO_ERROR) {
    if (attach) {
      attachments_[device] = target;
    } else {
      attachments_.erase(device);
    }
  }
  return status;
}

Result<Kernel::Attachment> Kernel::QueryAttach(const std::string& device) {
  os2::FileSystem* file_system = nullptr;
  {
    const std::lock_guard lock(attach_mutex_);
    if (const auto found = attachments_.find(device); found != attachments_.end()) {
      file_system = found->second;
    }
  }
  // Two characters mean a drive, "X:"; a longer name is a device such as "\DEV\NAME".
  const bool is_drive = device.size() == 2;
  if (!file_system) {
    // A loaded driver's device that is attached to nothing is still a valid answer, with no file
    // system name and no data.
    if (!is_drive && FindDevice(device)) {
      return Attachment{.type = os2::AttachType::kCharacterDevice};
    }
    return ERROR_INVALID_DRIVE;
  }
  Result<ByteVector> data = file_system->QueryAttach(device);
  if (!data.ok()) return data.status();
  return Attachment{
      .type = is_drive ? os2::AttachType::kRemoteDrive : os2::AttachType::kPseudoDevice,
      .file_system = std::string(file_system->name()),
      .data = std::move(*data)};
}

std::vector<std::string> Kernel::AttachedDevices() {
  std::vector<std::string> devices;
  const std::lock_guard lock(attach_mutex_);
  for (const auto& [device, file_system] : attachments_) devices.push_back(device);
  return devices;
}

os2::RemoteFiles* Kernel::FilesOwning(std::string_view path) {
  for (Driver& driver : drivers_) {
    for (auto& file_system : driver.loaded.file_systems) {
      os2::RemoteFiles* files = file_system->Files();
      // Files() may be null, and such a file system is passed over.
      if (files && files->Owns(path)) return files;
    }
  }
  return nullptr;
}

std::vector<std::string> Kernel::DeviceNames() const {
  std::vector<std::string> names;
  for (const Driver& driver : drivers_) {
    for (const auto& device : driver.loaded.devices) names.emplace_back(device->name());
  }
  return names;
}

std::string Kernel::Describe() {
  std::string text;
  for (const Driver& driver : drivers_) {
    text += driver.line == 0 ? Concat("built in: ", driver.statement, "\n")
                             : Format("line %u: %s\n", driver.line, driver.statement.c_str());
    for (const auto& device : driver.loaded.devices) {
      text += Concat("  device ", device->name(), "\n");
    }
    for (const auto& file_system : driver.loaded.file_systems) {
      text += Concat("  file system ", file_system->name(), "\n");
    }
  }
  const std::lock_guard lock(attach_mutex_);
  for (const auto& [device, file_system] : attachments_) {
    text += Concat(device, " attached to ", file_system->name(), "\n");
  }
  return text;
}

}  // namespace qm::machine
