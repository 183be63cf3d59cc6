#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/export.h"
#include "base/status.h"
#include "platform/os2/devices.h"
#include "platform/os2/remote_files.h"

// How qmeshd and its drivers meet. A device driver (DEVICE=) or installable file system (IFS=)
// is a shared library that exports QmDriverEntry; qmeshd loads it at start, in CONFIG.SYS order,
// and serves the machine's DosDevIOCtl, DosFSCtl and DosFSAttach calls through it.
//
// Drivers run on qmeshd's threads: each call comes on a thread that serves the calling process,
// one for each call that process has in flight, so calls from different processes and from the
// threads of one process may run at once. A driver guards its own state. No driver call may
// block for long, except where its interface says so; a call that waits is let go by
// ProcessEnded when its process ends.
namespace qm::os2 {

// Who made a call: the process, as the host knows it.
class CallerFiles;
struct Caller {
  int32_t process_id = 0;
  uint32_t user_id = 0;
  // The files that the process opened through file systems, for a control call whose packet
  // names them; nullptr when the call does not come from a process. A device's Open gets them
  // too; they may be used until the device's ProcessEnded for the process has returned.
  CallerFiles* files = nullptr;
};

// A process's remote files by the numbers that it knows them by (RemoteFileNumber in the
// process): the file system's own id of the file, when `owner` gave it. Thread-safe.
class CallerFiles {
 public:
  virtual ~CallerFiles() = default;
  virtual Result<uint64_t> FileOf(const RemoteFiles* owner, uint32_t number) = 0;
};

// The part of a device that runs inside each process that opens the device, so that calls which
// act on the caller's own memory, or carry its session data, stay on the calling thread. The
// platform makes it once a process, on the first open of its device, from the device's library
// (ProcessPartEntry), and keeps it until the process ends; it serves every open instance of the
// device in that process. Its calls may come from any number of threads at once.
class ProcessPart {
 public:
  virtual ~ProcessPart() = default;
  // Serves a DosDevIOCtl in the calling process and returns true with `*status` set, or returns
  // false, having touched nothing, so that the call goes to the device's instance in qmeshd.
  virtual bool IoCtl(uint32_t category, uint32_t function, MutableBytes parameters,
                     uint32_t* parameter_length, MutableBytes data, uint32_t* data_length,
                     Status* status) = 0;
};

// An open instance of a device (one DosOpen of its name).
class DeviceInstance {
 public:
  virtual ~DeviceInstance() = default;
  virtual Status IoCtl(uint32_t category, uint32_t function, MutableBytes parameters,
                       uint32_t* parameter_length, MutableBytes data, uint32_t* data_length) = 0;
  virtual Status Read(MutableBytes buffer, uint32_t* count) {
    static_cast<void>(buffer), static_cast<void>(count);
    return ERROR_INVALID_FUNCTION;
  }
  virtual Status Write(Bytes bytes, uint32_t* count) {
    static_cast<void>(bytes), static_cast<void>(count);
    return ERROR_INVALID_FUNCTION;
  }
};

// A character device such as "FSLINK$".
class Device {
 public:
  virtual ~Device() = default;
  virtual std::string_view name() const = 0;
  virtual Result<std::unique_ptr<DeviceInstance>> Open(const Caller& caller,
                                                       uint32_t open_mode) = 0;
  // The inter-driver entry that other drivers reach through DriverHost::FindDevice; its
  // requests are the driver's own. nullptr when it has none.
  virtual void* InterDriverEntry() { return nullptr; }
  // Called when a process that opened or used the device has ended.
  virtual void ProcessEnded(const Caller& caller) { static_cast<void>(caller); }
  // Whether the device has a part that runs in the processes that open it; if so, the text that
  // its library's ProcessPartEntry is given there (what the driver settled when it loaded).
  virtual std::optional<std::string> ProcessPartArgument() const { return std::nullopt; }
  // Called once, when the machine's own services (its NetBIOS) run and before the RUN=
  // programs start: the time for work that needs the network.
  virtual void MachineUp() {}
};

// An installable file system such as "QUILLMES".
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::string_view name() const = 0;
  virtual Status FsCtl(const Caller& caller, uint32_t function, MutableBytes data,
                       uint32_t* data_length) = 0;
  virtual Status Attach(const Caller& caller, std::string_view device, Bytes data,
                        AttachMode mode) = 0;
  // The attach data of an attached device, or ERROR_INVALID_DRIVE.
  virtual Result<ByteVector> QueryAttach(std::string_view device) = 0;
  virtual void ProcessEnded(const Caller& caller) { static_cast<void>(caller); }
  // As Device::MachineUp.
  virtual void MachineUp() {}
  // The file calls on what is attached to it, for a file system that has them; nullptr for
  // one that has not. It lives as long as the file system.
  virtual RemoteFiles* Files() { return nullptr; }
};

// What qmeshd offers its drivers.
class DriverHost {
 public:
  virtual ~DriverHost() = default;
  virtual const std::string& machine_directory() const = 0;
  // A device that an earlier line of CONFIG.SYS loaded, or nullptr.
  virtual Device* FindDevice(std::string_view name) = 0;
  virtual FileSystem* FindFileSystem(std::string_view name) = 0;
  // A line for the machine's log, run/qmeshd.log.
  virtual void Log(std::string_view line) = 0;
};

// What a driver library gives qmeshd: its devices and file systems. `arguments` are the words
// of its CONFIG.SYS line behind the library's name. A failure stops the start of the machine
// and is reported with the line.
struct LoadedDriver {
  std::vector<std::unique_ptr<Device>> devices;
  std::vector<std::unique_ptr<FileSystem>> file_systems;
};
using DriverEntry = Result<LoadedDriver> (*)(DriverHost& host,
                                             const std::vector<std::string>& arguments);
constexpr const char* kDriverEntryName = "QmDriverEntry";

// Makes the process part of `device` in a process that opens it, or returns nullptr when it
// cannot; the caller owns what it returns. A library whose devices have process parts exports
// it under this name (QM_EXPORT).
using ProcessPartEntry = ProcessPart* (*)(std::string_view device, std::string_view argument);
constexpr const char* kProcessPartEntryName = "QmProcessPartEntry";

}  // namespace qm::os2

// Each driver library defines:
//   QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(qm::os2::DriverHost&,
//                                                            const std::vector<std::string>&);
// The declaration below gives it C linkage once, so that its definition needs no more.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(
    qm::os2::DriverHost& host, const std::vector<std::string>& arguments);
#ifdef __clang__
#pragma clang diagnostic pop
#endif
