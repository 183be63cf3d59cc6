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
// Control calls served:
//   0x8000  start the workstation: the name at 0 (NUL-terminated, at most 15 characters), the
//           STARTUP record at 16 when the packet holds one. 85 when it runs already, 52 when
//           the name is taken, 67 for a name that cannot be one.
//   0x8001  stop the workstation.
//   0x8002  the machine name: 15 characters blank-padded at 0, the name's NetBIOS number at 15.
//   0x800C  send the message_block at 0: to the machine it names, or to everybody.
//   0x800D  the oldest message received: the message_block at 0; 232 when none waits.
// A call that needs a started workstation fails with 21 while it is stopped.
//
// Every other control call, and attaching drives and printers, answers 50 (not supported) for
// now.

#include <atomic>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "base/export.h"
#include "base/text.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/os2/driver.h"
#include "platform/os2/profile.h"
#include "workstation/drivers/fslink/link_entry.h"
#include "workstation/redirector/session/netbios_link.h"
#include "workstation/redirector/workstation.h"

namespace qm::redirector {
namespace {

constexpr size_t kMachineNameLength = 15;
constexpr std::string_view kLinkDevice = "FSLINK$";

// FSLINK's inter-driver entry, whose adapters are counted once the machine's NetBIOS runs.
class MachineLink final : public NetbiosLink {
 public:
  explicit MachineLink(fslink::InterDriverEntry* entry) : entry_(entry), link_(entry, 0) {}
  void CountAdapters() { adapters_ = FslinkNetbios::CountAdapters(entry_); }

  uint8_t Submit(netbios::Ncb* ncb) override { return link_.Submit(ncb); }
  uint8_t adapters() const override { return adapters_; }

 private:
  fslink::InterDriverEntry* const entry_;
  FslinkNetbios link_;
  std::atomic<uint8_t> adapters_ = 0;
};

class Redirector final : public os2::FileSystem {
 public:
  Redirector(os2::DriverHost& host, fslink::InterDriverEntry* entry)
      : host_(host),
        entry_(entry),
        link_(entry),
        workstation_(link_, [&host](std::string_view line) { host.Log(line); }) {
    callback_.owner = this;
    callback_.call = &Redirector::Serve;
    entry_->register_redirector(entry_, &callback_);
  }
  ~Redirector() override { entry_->register_redirector(entry_, nullptr); }

  std::string_view name() const override { return "QUILLMES"; }

  Status FsCtl(const os2::Caller&, uint32_t function, MutableBytes data,
               uint32_t* data_length) override {
    const MutableBytes packet = data;
    Status status = ERROR_NOT_SUPPORTED;
    switch (function) {
      case nos::kStartWorkstation:
        status = StartWorkstation(packet);
        break;
      case nos::kStopWorkstation:
        status = workstation_.Stop();
        break;
      case nos::kGetMachineName:
        status = GetMachineName(packet);
        break;
      case nos::kSendMsg:
        status = SendMessage(packet);
        break;
      case nos::kGetMsg:
        status = GetMessage(packet);
        break;
      default:
        break;
    }
    if (data_length) *data_length = status == NO_ERROR ? static_cast<uint32_t>(data.size()) : 0;
    return status;
  }

  Status Attach(const os2::Caller&, std::string_view, Bytes, os2::AttachMode) override {
    return ERROR_NOT_SUPPORTED;
  }

  Result<ByteVector> QueryAttach(std::string_view) override { return ERROR_INVALID_DRIVE; }

  void MachineUp() override {
    link_.CountAdapters();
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

  // A DOS session's request, packed as the DOS-session bridge packs it.
  static uint32_t Serve(fslink::RedirectorCallback* self, const fslink::RedirectorCall& call) {
    Redirector& owner = *static_cast<Callback*>(self)->owner;
    const MutableBytes packet =
        call.data.first(std::min<size_t>(call.data.size(), *call.data_length));
    uint32_t length = static_cast<uint32_t>(packet.size());
    const Status status = owner.FsCtl(*call.caller, call.function, packet, &length);
    *call.data_length = static_cast<uint16_t>(std::min<uint32_t>(length, packet.size()));
    return status;
  }

  Status StartWorkstation(MutableBytes packet) {
    if (packet.size() < kMachineNameLength + 1) return ERROR_INVALID_PARAMETER;
    ByteReader reader(packet);
    const Bytes field = reader.Take(kMachineNameLength + 1);
    const std::string_view name = UpToNul(AsText(field));
    if (name.size() > kMachineNameLength) return ERROR_BAD_NET_NAME;
    STARTUP startup;
    if (reader.remaining() >= sizeof(STARTUP)) startup = reader.Read<STARTUP>();
    return workstation_.Start(std::string(name), startup);
  }

  Status GetMachineName(MutableBytes packet) {
    if (packet.size() < kMachineNameLength + 1) return ERROR_INVALID_PARAMETER;
    const Result<Workstation::Identity> identity = workstation_.MachineName();
    if (!identity.ok()) return identity.status();
    ByteWriter reply(packet);
    FixedText<kMachineNameLength> name;
    name.AssignBlankPadded(identity->name);
    reply.Write(name);
    reply.U8(identity->name_number);
    return NO_ERROR;
  }

  Status SendMessage(MutableBytes packet) {
    if (packet.size() < sizeof(message_block)) return ERROR_INVALID_PARAMETER;
    ByteReader reader(packet);
    return workstation_.Send(reader.Read<message_block>());
  }

  Status GetMessage(MutableBytes packet) {
    if (packet.size() < sizeof(message_block)) return ERROR_INVALID_PARAMETER;
    const Result<message_block> message = workstation_.TakeMessage();
    if (!message.ok()) return message.status();
    ByteWriter reply(packet);
    reply.Write(*message);
    return NO_ERROR;
  }

  os2::DriverHost& host_;
  fslink::InterDriverEntry* const entry_;
  MachineLink link_;
  Workstation workstation_;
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
  qm::os2::LoadedDriver driver;
  driver.file_systems.push_back(std::make_unique<qm::redirector::Redirector>(host, entry));
  return driver;
}
