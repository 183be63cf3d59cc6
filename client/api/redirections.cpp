// Redirected drives and printers, and logging out of servers.

#include <array>
#include <string>
#include <string_view>

#include "base/text.h"
#include "client/api/hard_errors.h"
#include "client/api/nos.h"
#include "client/api/packet.h"
#include "platform/os2/devices.h"

using namespace qm;
using namespace qm::nos;

namespace {

constexpr char kFirstDrive = 'C';
constexpr char kLastDrive = 'Z';
// The attach data that a drive query reads.
constexpr size_t kAttachDataSize = 256;
// The printer redirections that a logout looks at.
constexpr uint16_t kPrinterSlots = 14;
constexpr uint32_t kCancelDataSize = 80;
constexpr std::string_view kDevicePrefix = "\\DEV\\";
constexpr std::string_view kDefaultPrinter = "\\DEV\\PRN";
constexpr uint32_t kMaxLogouts = 255;

std::string DriveName(char letter) { return {letter, ':'}; }

// The network path of a drive that the redirector holds; empty for any other drive.
std::string RedirectedDrive(char letter) {
  Result<os2::FsAttachment> attachment = os2::DosQueryFSAttach(DriveName(letter));
  if (!attachment.ok() || attachment->type != os2::AttachType::kRemoteDrive ||
      attachment->file_system != kRedirectorName) {
    return {};
  }
  const Bytes data(attachment->attach_data);
  return std::string(FieldString(data.first(std::min(data.size(), kAttachDataSize))));
}

struct PrinterRedirection {
  std::string device;
  std::string network_path;
};

// The redirector's printer redirection with that index.
Result<PrinterRedirection> ListPrinter(uint16_t index) {
  FullPacket packet;
  packet.request().U16(index);
  if (Status status = packet.Send(kListPrinter)) return status;
  ByteReader reply = packet.reply();
  PrinterRedirection printer;
  printer.device = ReadString(reply);
  printer.network_path = ReadString(reply);
  return printer;
}

// Whether `path` lies on the server of `server_path`: the server path itself, or behind it a
// backslash and more; `\\SERVER` does not take in `\\SERVER2\X`.
bool OnServer(std::string_view path, std::string_view server_path, bool alone_too) {
  if (!StartsWithIgnoreCase(path, server_path)) return false;
  if (path.size() == server_path.size()) return alone_too;
  return path[server_path.size()] == '\\';
}

// The name under which a device is attached: drives as they are, ports under "\DEV\" and
// without the colon that DOS programs may write ("LPT1:"), so that a program that opens the
// port by its name finds the redirection.
std::string AttachName(std::string_view device, bool drive) {
  if (drive) return ToUpper(device);
  if (device.ends_with(':')) device.remove_suffix(1);
  return ToUpper(Concat(kDevicePrefix, device));
}

// "X:" is a drive; anything else ("LPT1", "LPT1:") names a port.
bool IsDriveName(std::string_view device) { return device.size() == 2 && device[1] == ':'; }

}  // namespace

Status NOSGetRedirDevice(uint16_t index, char* device, uint32_t device_size, char* network_path,
                         uint32_t network_path_size, uint16_t* type) {
  {
    const HardErrorsOffForScan scan;
    for (char letter = kFirstDrive; letter <= kLastDrive; ++letter) {
      const std::string path = RedirectedDrive(letter);
      if (path.empty()) continue;
      if (index > 0) {
        --index;
        continue;
      }
      const std::string name = DriveName(letter);
      if (!Fits(name, device, device_size) || !Fits(path, network_path, network_path_size)) {
        return NOS_BUFFER_TOO_SMALL;
      }
      CopyOut(name, device);
      CopyOut(path, network_path);
      SetOut(type, kDriveRedirection);
      return NO_ERROR;
    }
  }
  Result<PrinterRedirection> printer = ListPrinter(index);
  if (!printer.ok()) return NOS_NO_MORE_REDIRECTIONS;
  if (!Fits(printer->device, device, device_size) ||
      !Fits(printer->network_path, network_path, network_path_size)) {
    return NOS_BUFFER_TOO_SMALL;
  }
  CopyOut(printer->device, device);
  CopyOut(printer->network_path, network_path);
  SetOut(type, kPrinterRedirection);
  return NO_ERROR;
}

Status NOSRedirDevice(uint16_t type, const char* device, const char* network_path,
                      const char* password) {
  const auto name = Argument(device);
  const auto path = Argument(network_path, {.network_path = true});
  if (!name || name->empty() || !path) return NOS_BAD_ARGUMENT;
  FullPacket data;
  ByteWriter& writer = data.request();
  PutUpper(writer, *path);
  PutString(writer, OptionalArgument(password));
  if (!writer.ok()) return NOS_BAD_ARGUMENT;
  return os2::DosFSAttach(AttachName(*name, type == kDriveRedirection), kRedirectorName,
                          data.bytes(), os2::AttachMode::kAttach);
}

Status NOSCancelRedir(const char* device) {
  const auto name = Argument(device);
  if (!name || name->empty()) return NOS_BAD_ARGUMENT;
  const std::string attached = AttachName(*name, IsDriveName(*name));
  Packet<kCancelDataSize> data;
  if (Status status =
          os2::DosFSAttach(attached, kRedirectorName, data.bytes(), os2::AttachMode::kDetach)) {
    return status;
  }
  if (attached != kDefaultPrinter) return NO_ERROR;
  data.request().Text(kDefaultPrinter);
  uint32_t length = static_cast<uint32_t>(kDefaultPrinter.size());
  return Control(kCancelPrinter, data.bytes(), &length);
}

Status NOSLogout(const char* server_path) {
  const auto server = Argument(server_path, {.network_path = true, .shorter_than = kPacketSize});
  if (!server) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  PutUpper(packet.request(), *server);
  if (!packet.request().ok()) return NOS_BAD_ARGUMENT;
  const std::string upper = ToUpper(*server);

  {
    const HardErrorsOffForScan scan;
    for (char letter = kFirstDrive; letter <= kLastDrive; ++letter) {
      const std::string path = RedirectedDrive(letter);
      if (path.empty() || !OnServer(path, upper, /*alone_too=*/true)) continue;
      Ignore(os2::DosFSAttach(DriveName(letter), kRedirectorName, packet.bytes(),
                              os2::AttachMode::kDetach));
    }
  }

  // A cancelled printer leaves the list, and the next one takes its index; so the index only
  // moves on past a printer that stays. The count of steps bounds the scan whatever the
  // redirector answers.
  uint16_t index = 0;
  for (uint32_t step = 0; index < kPrinterSlots && step < 2 * kPrinterSlots; ++step) {
    Result<PrinterRedirection> printer = ListPrinter(index);
    if (!printer.ok()) break;
    if (OnServer(printer->network_path, upper, /*alone_too=*/false) &&
        NOSCancelRedir(printer->device.c_str()) == NO_ERROR) {
      continue;
    }
    ++index;
  }

  return Control(kLogout, packet.bytes());
}

Status NOSLogoutAll() {
  // A server whose logout fails stays in the list; the next one is then at the next index.
  uint16_t index = 0;
  for (uint32_t round = 0; round < kMaxLogouts; ++round) {
    std::array<char, 32> server{};
    if (NOSGetLogin(index, server.data(), server.size(), nullptr) != NO_ERROR) break;
    const std::string_view name(server.data());
    const std::string path = Concat("\\\\", name.substr(0, name.find(' ')));
    if (NOSLogout(path.c_str()) != NO_ERROR) ++index;
  }
  return NO_ERROR;
}
