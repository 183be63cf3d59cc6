// The installable file system "QUILLMES": the workstation's redirector, loaded by the line
// IFS=QUILLMES.IFS of CONFIG.SYS. Programs reach it with DosFSCtl by its name (the functions
// of OS2NPI); each call carries one data packet that holds the request and receives the reply
// from offset 0.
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

#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "base/export.h"
#include "base/text.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/os2/driver.h"
#include "platform/os2/profile.h"
#include "workstation/redirector/workstation.h"

namespace qm::redirector {
namespace {

constexpr size_t kMachineNameLength = 15;

class Redirector final : public os2::FileSystem {
 public:
  explicit Redirector(os2::DriverHost& host)
      : host_(host),
        workstation_(host.machine_directory(), [&host](std::string_view line) { host.Log(line); }) {
  }

  std::string_view name() const override { return "QUILLMES"; }

  Status FsCtl(const os2::Caller&, uint32_t function, MutableBytes data,
               uint32_t* data_length) override {
    const size_t length = data_length ? std::min<size_t>(*data_length, data.size()) : data.size();
    const MutableBytes packet = data.first(length);
    switch (function) {
      case nos::kStartWorkstation:
        return StartWorkstation(packet);
      case nos::kStopWorkstation:
        return workstation_.Stop();
      case nos::kGetMachineName:
        return GetMachineName(packet);
      case nos::kSendMsg:
        return SendMessage(packet);
      case nos::kGetMsg:
        return GetMessage(packet);
      default:
        return ERROR_NOT_SUPPORTED;
    }
  }

  Status Attach(const os2::Caller&, std::string_view, Bytes, os2::AttachMode) override {
    return ERROR_NOT_SUPPORTED;
  }

  Result<ByteVector> QueryAttach(std::string_view) override { return ERROR_INVALID_DRIVE; }

  void MachineUp() override {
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
  Status StartWorkstation(MutableBytes packet) {
    if (packet.size() < kMachineNameLength + 1) return ERROR_INVALID_PARAMETER;
    ByteReader reader(packet);
    const Bytes field = reader.Take(kMachineNameLength + 1);
    const std::string_view name = UpToNul(AsText(field));
    if (name.size() > kMachineNameLength) return ERROR_BAD_NET_NAME;
    STARTUP startup;
    if (reader.remaining() >= sizeof(STARTUP)) startup = reader.Read<STARTUP>();
    return workstation_.Start(name, startup);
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
  Workstation workstation_;
};

}  // namespace
}  // namespace qm::redirector

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(
    qm::os2::DriverHost& host, const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    host.Log(qm::Concat("redirector: unknown argument ", arguments.front()));
    return qm::ERROR_INVALID_PARAMETER;
  }
  qm::os2::LoadedDriver driver;
  driver.file_systems.push_back(std::make_unique<qm::redirector::Redirector>(host));
  return driver;
}
