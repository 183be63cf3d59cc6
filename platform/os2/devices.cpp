/*
 * Turns device and file system calls into requests to qmeshd and copies the replies into the
 * caller's buffers. OpenDevice obtains an instance number and wraps it in a DeviceHandle, together
 * with the connection that issued it; DosDevIOCtl later finds that object by its handle. Control
 * calls try the device's process part first and go to qmeshd when it declines. Failure has two
 * levels: the Result tells whether an answer came, and the reply's status what the answer was.
 * Drives with a host directory are settled here without asking qmeshd.
 */
#include "platform/os2/devices.h"

#include <dlfcn.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "platform/os2/driver.h"
#include "platform/os2/files.h"
#include "platform/os2/kernel_client.h"
#include "platform/os2/kernel_connection.h"
#include "platform/os2/kernel_wire.h"
#include "platform/os2/machine.h"

namespace qm::os2 {
namespace {

using kernel::Call;
using kernel::Connection;
using kernel::Reply;
using kernel::Request;
using kernel::TheConnection;
using wire::Operation;

// Reply bytes into a caller's buffer; the length out, when asked.
void CopyOut(const ByteVector& from, MutableBytes to, uint32_t* length) {
  const size_t count = CopyBytes(from, to);
  if (length) *length = static_cast<uint32_t>(count);
}

// The bytes of `buffer` that a call sends: `*length` of them, or all when no length is given.
Result<Bytes> Sent(MutableBytes buffer, const uint32_t* length) {
  if (!length) return Bytes(buffer);
  // Checked before the buffer is cut: with 16 bytes, a length of 4 sends the first four and a
  // length of 20 is refused.
  if (*length > buffer.size()) return ERROR_INVALID_PARAMETER;
  return Bytes(buffer.first(*length));
}

// A device name without "\DEV\", upper-cased.
std::string BareDeviceName(std::string_view name) {
  // "\dev\lpt1" and "LPT1" both become "LPT1", so a device has one key in `parts` however it was
  // opened. The bare prefix becomes empty, which OpenDevice refuses.
  if (StartsWithIgnoreCase(name, "\\DEV\\")) name.remove_prefix(5);
  return ToUpper(name);
}

// The kind of host file system, as a name.
std::string HostFileSystemName(const std::string& directory) {
  struct statfs about {};
  if (::statfs(directory.c_str(), &about) != 0) return "UNKNOWN";
  // The type of `f_type` differs between architectures; the cast gives the comparison one width.
  // "HOSTFS" means a kind not listed here, "UNKNOWN" that statfs failed.
  switch (static_cast<uint64_t>(about.f_type)) {
    case 0xEF53:
      return "EXT4";
    case 0x01021994:
      return "TMPFS";
    case 0x9123683E:
      return "BTRFS";
    case 0x58465342:
      return "XFS";
    case 0x794C7630:
      return "OVERLAY";
    case 0x6969:
      return "NFS";
    case 0x65735546:
      return "FUSE";
    case 0x2FC12FC1:
      return "ZFS";
    case 0x4D44:
      return "FAT";
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
      return "CDFS";
    default:
      return "HOSTFS";
  }
}

// The process parts of the devices that this process opened, by device name. They and their
// libraries stay until the process ends: calls and completions of theirs may still run.
std::mutex parts_mutex;  // alone
// Held through a pointer so that no destructor runs at exit, when other threads may still be using
// the map.
std::map<std::string, ProcessPart*>* parts = new std::map<std::string, ProcessPart*>();

// The part of `device` that qmeshd's answer to an open names: its library and its argument.
// A part that cannot be made leaves every call to qmeshd.
ProcessPart* PartOf(const std::string& device, const std::string& library, Bytes argument) {
  // Held across the loading and the entry call, so that two threads opening one device at once
  // make a single part. The entry must therefore not itself open a device that has a process part:
  // the mutex is not recursive.
  const std::lock_guard lock(parts_mutex);
  const auto found = parts->find(device);
  // The first successful open decides; the library and argument of later opens are not looked at.
  if (found != parts->end()) return found->second;
  // RTLD_NOW makes a library with unresolved functions fail here, where the call can still fall
  // back to qmeshd, instead of at first use.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  const auto entry = reinterpret_cast<ProcessPartEntry>(::dlsym(handle, kProcessPartEntryName));
  ProcessPart* part = entry ? entry(device, AsText(argument)) : nullptr;
  // A failure is not remembered, so the next open of the device tries again.
  if (part) (*parts)[device] = part;
  return part;
}

// An open device: its calls go to the device's part in this process, when it takes them, else
// to the instance that qmeshd keeps for this connection.
class DeviceHandle final : public OpenObject {
 public:
  DeviceHandle(std::shared_ptr<Connection> link, uint32_t instance, ProcessPart* part)
      : link_(std::move(link)), instance_(instance), part_(part) {}

  HandleKind kind() const override { return HandleKind::kDevice; }

  Status Read(MutableBytes buffer, uint32_t* count) override {
    // Within this class `Call` is the private member below, which fills in the instance, and not
    // kernel::Call.
    Result<Reply> reply = Call({.operation = Operation::kDeviceRead,
                                .data_capacity = static_cast<uint32_t>(buffer.size())});
    if (!reply.ok()) {
      // Without an answer the count is cleared, so the caller does not take an old value for bytes
      // received.
      if (count) *count = 0;
      return reply.status();
    }
    // Copied whatever the status is: an error that qmeshd answers can still carry data.
    CopyOut(reply->data, buffer, count);
    return reply->status;
  }

  Status Write(Bytes bytes, uint32_t* count) override {
    Result<Reply> reply = Call({.operation = Operation::kDeviceWrite, .data = bytes});
    if (!reply.ok()) {
      if (count) *count = 0;
      return reply.status();
    }
    if (count) *count = reply->value;
    return reply->status;
  }

  Status DevIOCtl(uint32_t category, uint32_t function, MutableBytes parameters,
                  uint32_t* parameter_length, MutableBytes data, uint32_t* data_length) override {
    Status served = NO_ERROR;
    // A forked child inherits this object and the part's address, but the part belongs to the
    // process that opened the device, hence the comparison of process ids. When the part returns
    // false it has touched nothing, so the lengths still describe the request below.
    if (part_ && link_->process() == ::getpid() &&
        part_->IoCtl(category, function, parameters, parameter_length, data, data_length,
                     &served)) {
      return served;
    }
    Result<Bytes> sent_parameters = Sent(parameters, parameter_length);
    Result<Bytes> sent_data = Sent(data, data_length);
    if (!sent_parameters.ok() || !sent_data.ok()) return ERROR_INVALID_PARAMETER;
    // The lengths limit what is sent, the capacities what may come back. A 64-byte data buffer
    // with `*data_length` 8 sends 8 bytes and accepts up to 64.
    Result<Reply> reply = Call({.operation = Operation::kDevIoCtl,
                                .function = function,
                                .category = category,
                                .parameters = *sent_parameters,
                                .parameter_capacity = static_cast<uint32_t>(parameters.size()),
                                .data = *sent_data,
                                .data_capacity = static_cast<uint32_t>(data.size())});
    if (!reply.ok()) {
      if (parameter_length) *parameter_length = 0;
      if (data_length) *data_length = 0;
      return reply.status();
    }
    CopyOut(reply->parameters, parameters, parameter_length);
    CopyOut(reply->data, data, data_length);
    return reply->status;
  }

  Status Close() override {
    // Tested before Call, which would answer ERROR_INVALID_HANDLE here and make an ordinary close
    // in the child fail.
    if (link_->process() != ::getpid()) return NO_ERROR;  // the parent's instance
    Result<Reply> reply = Call({.operation = Operation::kCloseDevice});
    return reply.ok() ? reply->status : reply.status();
  }

 private:
  // A call on the connection that opened the device. Another connection knows nothing of this
  // instance: after qmeshd restarted, or in a child process, the handle is dead.
  Result<Reply> Call(Request request) {
    if (link_->process() != ::getpid()) return ERROR_INVALID_HANDLE;
    request.instance = instance_;
    Result<Reply> reply = link_->Call(request);
    // A broken connection is reported as ERROR_NOT_READY, the same as having no qmeshd. Failures
    // that leave the connection intact keep their own status.
    if (!reply.ok() && link_->broken()) return ERROR_NOT_READY;
    return reply;
  }

  // The connection is shared, so it lives at least as long as the handles opened through it.
  const std::shared_ptr<Connection> link_;
  const uint32_t instance_;
  ProcessPart* const part_;  // nullptr when the device has none
};

}  // namespace

Status DosFSCtl(std::string_view file_system, uint32_t function, MutableBytes data,
                uint32_t* data_length) {
  // The request is a view of `data`, which also receives the reply. That works because the reply
  // arrives in a buffer of its own and is copied over only after the call.
  Result<Bytes> sent = Sent(data, data_length);
  if (!sent.ok()) return sent.status();
  Result<Reply> reply = Call({.operation = Operation::kFsCtl,
                              .name = file_system,
                              .function = function,
                              .data = *sent,
                              .data_capacity = static_cast<uint32_t>(data.size())});
  if (!reply.ok()) {
    if (data_length) *data_length = 0;
    return reply.status();
  }
  CopyOut(reply->data, data, data_length);
  return reply->status;
}

Status DosFSAttach(std::string_view device, std::string_view file_system, Bytes data,
                   AttachMode mode) {
  const std::string key = wire::DeviceKey(device);
  if (key.empty()) return ERROR_INVALID_DRIVE;
  // A NUL is refused because it separates the two names in the request; a second one would make
  // the split ambiguous.
  if (file_system.empty() || file_system.find('\0') != std::string_view::npos) {
    return ERROR_INVALID_FSD_NAME;
  }
  // A key of two characters is a drive letter with its colon. A local drive can be neither
  // attached over nor detached, so both modes end here with different errors.
  if (key.size() == 2 && !DriveHostDirectory(key[0]).empty()) {
    return mode == AttachMode::kAttach ? ERROR_ALREADY_ASSIGNED : ERROR_INVALID_DRIVE;
  }
  // Gives "X:", a NUL and "QUILLMES" in one field. The length 1 is needed, since a view made from
  // the plain literal would be empty.
  const std::string names = Concat(key, std::string_view("\0", 1), file_system);
  Result<Reply> reply = Call({.operation = Operation::kFsAttach,
                              .name = names,
                              .category = static_cast<uint32_t>(mode),
                              .data = data});
  return reply.ok() ? reply->status : reply.status();
}

Result<FsAttachment> DosQueryFSAttach(std::string_view device) {
  const std::string key = wire::DeviceKey(device);
  if (key.empty()) return ERROR_INVALID_DRIVE;
  if (key.size() == 2) {
    // The host directory decides first, so a local drive is described even with no qmeshd running.
    if (std::string directory = DriveHostDirectory(key[0]); !directory.empty()) {
      return FsAttachment{.type = AttachType::kLocalDrive,
                          .name = std::string(device),
                          .file_system = HostFileSystemName(directory)};
    }
  }
  Result<Reply> reply = Call({.operation = Operation::kQueryFsAttach, .name = key});
  if (!reply.ok()) return reply.status();
  if (reply->status != NO_ERROR) return reply->status;
  // The value is cast unchecked, so qmeshd's numbers must be those of AttachType. The name is the
  // caller's spelling, not the key.
  return FsAttachment{.type = static_cast<AttachType>(reply->value),
                      .name = std::string(device),
                      .file_system = std::move(reply->name),
                      .attach_data = std::move(reply->data)};
}

Result<HFILE> OpenDevice(std::string_view name, uint32_t open_mode) {
  const std::string bare = BareDeviceName(name);
  if (bare.empty()) return ERROR_FILE_NOT_FOUND;
  // Fetched once and used for both the request and the handle, because the instance number means
  // something only on the connection that issued it.
  Result<std::shared_ptr<Connection>> link = TheConnection();
  if (!link.ok()) return link.status();
  Result<Reply> reply =
      (*link)->Call({.operation = Operation::kOpenDevice, .name = bare, .category = open_mode});
  if (!reply.ok()) return reply.status();
  if (reply->status != NO_ERROR) return reply->status;
  // In the reply to an open, `name` is the library of the process part and `data` its argument; an
  // empty name means that the device has none.
  ProcessPart* part = reply->name.empty() ? nullptr : PartOf(bare, reply->name, reply->data);
  const HFILE handle = AddHandle(std::make_shared<DeviceHandle>(*link, reply->value, part));
  if (handle == kNoHandle) return ERROR_TOO_MANY_OPEN_FILES;
  return handle;
}

Status DosDevIOCtl(HFILE handle, uint32_t category, uint32_t function, MutableBytes parameters,
                   uint32_t* parameter_length, MutableBytes data, uint32_t* data_length) {
  // The shared pointer keeps the object alive through the call even if another thread closes the
  // handle meanwhile.
  const std::shared_ptr<OpenObject> object = FindHandle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  return object->DevIOCtl(category, function, parameters, parameter_length, data, data_length);
}

bool IsDeviceName(std::string_view name) {
  if (StartsWithIgnoreCase(name, "\\DEV\\")) {
    // With the prefix only the form is judged: "\DEV\NOSUCH" counts as a device name, and its open
    // then reports the error.
    return name.size() > 5 && name.substr(5).find_first_of("\\/:") == std::string_view::npos;
  }
  // Names with a path, drive or extension, such as "A.TXT", are turned away before qmeshd is
  // involved.
  if (name.empty() || name.find_first_of("\\/:.") != std::string_view::npos) return false;
  Result<std::shared_ptr<Connection>> link = TheConnection();
  // Without a connection a plain name counts as no device.
  if (!link.ok()) return false;
  for (const std::string& device : (*link)->DeviceNames()) {
    if (EqualsIgnoreCase(device, name)) return true;
  }
  return false;
}

Status PingKernel() {
  Result<Reply> reply = Call({.operation = Operation::kPing});
  return reply.ok() ? reply->status : reply.status();
}

Result<std::string> QueryKernelStatus() {
  Result<Reply> reply = Call({.operation = Operation::kStatus});
  if (!reply.ok()) return reply.status();
  // An answered error becomes a failed Result, so a caller never takes an error reply's data for
  // the status text.
  if (reply->status != NO_ERROR) return reply->status;
  return std::string(AsText(reply->data));
}

}  // namespace qm::os2
