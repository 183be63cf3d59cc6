// The installable file system "QUILLMES": the workstation's redirector, loaded by the line
// IFS=QUILLMES.IFS of CONFIG.SYS behind FSLINK's DEVICE= line. Programs reach it with DosFSCtl
// by its name (the functions of OS2NPI); each call carries one data packet that holds the
// request and receives the reply from offset 0. DOS sessions' requests come through FSLINK's
// redirector callback with the same codes and packets.
//
// The redirector reaches NetBIOS through FSLINK's inter-driver entry, the workstation's name and
// its sessions alike.
//
// When the machine comes up, the workstation starts under the computer name of the user
// profile (application "Quillmesh", key "ComputerName") with the start-up values of the key
// "Config"; a machine without a computer name waits for a program to start it.
//
// Drives and devices attach to a server's resource with DosFSAttach; a drive is also mounted on
// the host at drives/X of the machine when the host has FUSE, a port as the file drives/LPT1,
// and each works for the machine's own programs without it.

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "base/bytes.h"
#include "base/export.h"
#include "base/text.h"
#include "client/api/records.h"
#include "formats/password.h"
#include "platform/os2/driver.h"
#include "platform/os2/profile.h"
#include "workstation/drivers/fslink/link_entry.h"
#include "workstation/redirector/control/control.h"
#include "workstation/redirector/files/drives.h"
#include "workstation/redirector/fuse/mounts.h"
#include "workstation/redirector/session/netbios_link.h"
#include "workstation/redirector/session/servers.h"
#include "workstation/redirector/workstation.h"

namespace qm::redirector {
namespace {

constexpr std::string_view kLinkDevice = "FSLINK$";

// FSLINK's inter-driver entry. Once the machine's NetBIOS runs, the redirector resets each
// adapter through it, which claims the adapter where the link goes through NETBIOS$, and so
// learns how many there are.
class MachineLink final : public NetbiosLink {
 public:
  explicit MachineLink(fslink::InterDriverEntry* entry) : link_(entry, 0) {}

  void ClaimAdapters(const std::function<void(std::string_view)>& log) {
    uint8_t count = 0;
    for (; count < kMostAdapters; ++count) {
      netbios::Ncb reset;
      reset.command = netbios::kReset;
      reset.lana_num = count;
      reset.reset = {kResetLimit, kResetLimit, 0, 0};
      const uint8_t code = link_.Submit(&reset);
      if (code == netbios::kInvalidAdapter) break;
      if (code != netbios::kGood && code != netbios::kResourcesNotAvailable) {
        log(Format("redirector: adapter %u cannot be reset (NetBIOS code 0x%02X)", count, code));
        break;
      }
    }
    adapters_ = count;
  }

  uint8_t Submit(netbios::Ncb* ncb) override { return link_.Submit(ncb); }
  uint8_t adapters() const override { return adapters_; }

 private:
  static constexpr uint8_t kMostAdapters = 16;
  // Sessions and commands: logins each hold a session and send their requests ahead.
  static constexpr uint8_t kResetLimit = 254;

  FslinkNetbios link_;
  std::atomic<uint8_t> adapters_ = 0;
};

// The letter of a drive "X:", or none for a device.
std::optional<char> DriveLetter(std::string_view device) {
  if (device.size() == 2 && device[1] == ':' && IsLetter(device[0])) return ToUpper(device[0]);
  return std::nullopt;
}

class Redirector final : public os2::FileSystem {
 public:
  Redirector(os2::DriverHost& host, fslink::InterDriverEntry* entry, PasswordSettings passwords)
      : host_(host),
        entry_(entry),
        link_(entry),
        workstation_(link_, [&host](std::string_view line) { host.Log(line); }),
        servers_(
            link_, passwords,
            [this]() -> Result<std::string> {
              Result<Workstation::Identity> identity = workstation_.MachineName();
              if (!identity.ok()) return identity.status();
              return std::move(identity->name);
            },
            [&host](std::string_view line) { host.Log(line); }),
        drives_(servers_),
        mounts_(host.machine_directory(), drives_,
                [&host](std::string_view line) { host.Log(line); }),
        control_(workstation_, servers_, drives_) {
    callback_.owner = this;
    callback_.call = &Redirector::Serve;
    entry_->register_redirector(entry_, &callback_);
  }
  ~Redirector() override { entry_->register_redirector(entry_, nullptr); }

  std::string_view name() const override { return "QUILLMES"; }

  Status FsCtl(const os2::Caller& caller, uint32_t function, MutableBytes data,
               uint32_t* data_length) override {
    // The workstation daemon, while it serves a DOS session's request, names the files of
    // that session and none of its own.
    if (entry_->serves_request(entry_, caller.process_id)) {
      LentFiles lent(entry_, caller.process_id);
      os2::Caller borrower = caller;
      borrower.files = &lent;
      return control_.Call(borrower, function, data, data_length);
    }
    return control_.Call(caller, function, data, data_length);
  }

  // A drive or port is mounted on the host too; where that cannot be, it still works for the
  // machine's own programs.
  Status Attach(const os2::Caller&, std::string_view device, Bytes data,
                os2::AttachMode mode) override {
    const std::optional<char> letter = DriveLetter(device);
    if (mode == os2::AttachMode::kDetach) {
      if (drives_.NetworkPathOf(device).ok()) {
        if (letter) {
          mounts_.Unmount(*letter);
        } else {
          mounts_.UnmountPort(device);
        }
      }
      return drives_.Detach(device);
    }
    if (Status status = drives_.Attach(device, data)) return status;
    if (Status status = letter ? mounts_.Mount(*letter) : mounts_.MountPort(device)) {
      host_.Log(
          Format("redirector: %.*s works for the machine's programs only; it is not mounted "
                 "on the host (error %u)",
                 static_cast<int>(device.size()), device.data(), status));
    }
    return NO_ERROR;
  }

  Result<ByteVector> QueryAttach(std::string_view device) override {
    Result<std::string> path = drives_.NetworkPathOf(device);
    if (!path.ok()) return path.status();
    const Bytes bytes = AsBytes(*path);
    return ByteVector(bytes.begin(), bytes.end());
  }

  os2::RemoteFiles* Files() override { return &drives_; }

  void ProcessEnded(const os2::Caller& caller) override {
    drives_.Cancel(caller);
    control_.ProcessEnded(caller);
  }

  void MachineUp() override {
    link_.ClaimAdapters([this](std::string_view line) { host_.Log(line); });
    const Result<std::string> name =
        os2::PrfQueryProfileString(os2::kUserProfile, "Quillmesh", "ComputerName");
    if (!name.ok() || name->empty()) {
      host_.Log("redirector: the machine has no computer name; the workstation waits for a start");
      return;
    }
    const Result<ByteVector> config =
        os2::PrfQueryProfileData(os2::kUserProfile, "Quillmesh", "Config");
    const STARTUP startup = StartupFromProfile(config.ok() ? Bytes(*config) : Bytes());
    if (Status status = workstation_.Start(*name, startup)) {
      host_.Log(Format("redirector: the workstation does not start as %s (error %u)", name->c_str(),
                       status));
    }
  }

 private:
  struct Callback : fslink::RedirectorCallback {
    Redirector* owner = nullptr;
  };
  // The files that the link driver lends a daemon for the request it serves.
  class LentFiles final : public os2::CallerFiles {
   public:
    LentFiles(fslink::InterDriverEntry* entry, int32_t borrower)
        : entry_(entry), borrower_(borrower) {}
    Result<uint64_t> FileOf(const os2::RemoteFiles* owner, uint32_t number) override {
      uint64_t file = 0;
      if (Status status = entry_->lent_file(entry_, borrower_, owner, number, &file)) {
        return status;
      }
      return file;
    }

   private:
    fslink::InterDriverEntry* const entry_;
    const int32_t borrower_;
  };

  // A DOS session's request: its packet is packed as the DOS-session bridge packs it, which
  // the control calls read as they read the programming interface's.
  static uint32_t Serve(fslink::RedirectorCallback* self, const fslink::RedirectorCall& call) {
    Redirector& owner = *static_cast<Callback*>(self)->owner;
    const MutableBytes packet =
        call.data.first(std::min<size_t>(call.data.size(), *call.data_length));
    uint32_t length = static_cast<uint32_t>(packet.size());
    const Status status = owner.control_.Call(*call.caller, call.function, packet, &length);
    if (status == NO_ERROR) {
      *call.data_length = static_cast<uint16_t>(std::min<uint32_t>(length, packet.size()));
    }
    return status;
  }

  os2::DriverHost& host_;
  fslink::InterDriverEntry* const entry_;
  MachineLink link_;
  // Ended in the reverse order: the calls, the mounts, the drives, the sessions, the name.
  Workstation workstation_;
  Servers servers_;
  Drives drives_;
  Mounts mounts_;
  Control control_;
  Callback callback_;
};

}  // namespace
}  // namespace qm::redirector

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(
    qm::os2::DriverHost& host, const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    host.Log(qm::Concat("redirector: unknown argument ", arguments.front()));
    return qm::ERROR_INVALID_PARAMETER;
  }
  qm::os2::Device* link = host.FindDevice(qm::redirector::kLinkDevice);
  auto* entry =
      link ? static_cast<qm::fslink::InterDriverEntry*>(link->InterDriverEntry()) : nullptr;
  if (entry == nullptr) {
    host.Log("redirector: FSLINK.SYS must be loaded by a DEVICE= line before the redirector");
    return qm::ERROR_DEV_NOT_EXIST;
  }
  qm::Result<qm::PasswordSettings> passwords = qm::LoadPasswordSettings();
  if (!passwords.ok()) {
    host.Log("redirector: the password settings of the user profile are not valid");
    return passwords.status();
  }
  qm::os2::LoadedDriver driver;
  driver.file_systems.push_back(
      std::make_unique<qm::redirector::Redirector>(host, entry, *passwords));
  return driver;
}
