#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/driver.h"
#include "platform/os2/machine.h"

// The machine's drivers and file systems, and which devices are attached to which file system.
//
// Drivers are loaded once, at start, from the main thread; after that the tables of drivers are
// only read, and any thread may call in. Attachments are guarded by attach_mutex_. A file
// system's Attach runs without it, with the device marked busy meanwhile, so that a slow attach
// of one drive neither lets another attach of it cross nor holds up the queries of others.
namespace qm::machine {

class Kernel final : public os2::DriverHost {
 public:
  explicit Kernel(std::string machine_directory);
  ~Kernel() override;
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Loads the library of a DEVICE= or IFS= line and takes what its entry gives. On failure
  // `why` says what went wrong and nothing of the line stays loaded. A virtual driver of DOS
  // sessions is passed over: NO_ERROR, with `why` saying so.
  Status Load(const os2::ConfigStatement& statement, std::string* why);
  // Devices of qmeshd's own, such as those of the machine's NetBIOS; `what` names them.
  void AddBuiltIn(std::string what, os2::LoadedDriver loaded);
  // Tells every driver, in the order of loading, that the machine's own services run.
  void MachineUp();

  const std::string& machine_directory() const override { return machine_directory_; }
  os2::Device* FindDevice(std::string_view name) override;
  os2::FileSystem* FindFileSystem(std::string_view name) override;
  void Log(std::string_view line) override;

  // `device` is "X:" or "\DEV\NAME", upper-cased.
  Status Attach(const os2::Caller& caller, const std::string& device, std::string_view file_system,
                Bytes data, os2::AttachMode mode);
  struct Attachment {
    os2::AttachType type = os2::AttachType::kRemoteDrive;
    std::string file_system;
    ByteVector data;
  };
  Result<Attachment> QueryAttach(const std::string& device);
  // The attached drives and devices, as "X:" and "\DEV\NAME".
  std::vector<std::string> AttachedDevices();
  // The file calls of the file system that owns `path` (a path on a drive or device attached to
  // it, or a UNC path), or nullptr. Cheap: it asks only the file systems themselves.
  os2::RemoteFiles* FilesOwning(std::string_view path);

  std::vector<std::string> DeviceNames() const;
  // The path of the library that gave `device`; empty for a device of qmeshd's own.
  std::string LibraryOf(const os2::Device* device) const;
  // Lines that say what is loaded and attached.
  std::string Describe();

 private:
  struct Driver {
    uint32_t line = 0;
    std::string statement;  // "DEVICE=..."
    void* library = nullptr;
    std::string path;  // of the library
    os2::LoadedDriver loaded;
  };

  std::string LibraryPath(const std::string& name) const;

  const std::string machine_directory_;
  std::vector<Driver> drivers_;
  std::mutex log_mutex_;
  std::mutex attach_mutex_;
  std::map<std::string, os2::FileSystem*> attachments_;
  std::set<std::string> busy_;  // devices whose attach or detach is running
};

}  // namespace qm::machine
