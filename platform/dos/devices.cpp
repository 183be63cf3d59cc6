#include "platform/dos/devices.h"

#include <memory>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/remote.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"

namespace qm::dos {
namespace {

struct KernelDevice {
  const char* name;
  uint16_t attributes;
  uint16_t word;  // what INT 21h AX=4400h reports of an open one
};

// In chain order behind NUL; the drives' block device stands between CLOCK$ and the ports, as
// DOS loads them.
constexpr KernelDevice kDevices[] = {
    {"CON", 0x8013, 0x80D3},    {"AUX", 0x8000, 0x80C0},  {"PRN", 0xA040, 0xA8C0},
    {"CLOCK$", 0x8008, 0x80C8}, {"COM1", 0x8000, 0x80C0}, {"COM2", 0x8000, 0x80C0},
    {"COM3", 0x8000, 0x80C0},   {"COM4", 0x8000, 0x80C0}, {"LPT1", 0xA040, 0xA8C0},
    {"LPT2", 0xA040, 0xA8C0},   {"LPT3", 0xA040, 0xA8C0}, {"LPT4", 0xA040, 0xA8C0},
};
constexpr uint16_t kNullWord = 0x80C4;
constexpr uint32_t kClockIndex = 3;

FarPointer HeaderAt(uint32_t index) {
  return kDiskDevice + static_cast<uint16_t>(sizeof(DeviceHeader) * (index + 1));
}

// The port that a device name stands for: PRN is LPT1, AUX COM1.
std::string PortOf(std::string_view name) {
  if (name == "PRN") return "LPT1";
  if (name == "AUX") return "COM1";
  return std::string(name);
}

// NUL: reads end at once, writes vanish.
class NullDevice final : public os2::OpenObject {
 public:
  os2::HandleKind kind() const override { return os2::HandleKind::kDevice; }
  Status Read(MutableBytes, uint32_t* count) override {
    *count = 0;
    return NO_ERROR;
  }
  Status Write(Bytes bytes, uint32_t* count) override {
    *count = static_cast<uint32_t>(bytes.size());
    return NO_ERROR;
  }
};

// CON: the session's screen through the video BIOS, and lines typed on its keyboard.
class ConsoleDevice final : public os2::OpenObject {
 public:
  explicit ConsoleDevice(Session& session) : session_(&session) {}
  os2::HandleKind kind() const override { return os2::HandleKind::kDevice; }
  Status Read(MutableBytes buffer, uint32_t* count) override {
    *count = 0;
    if (!session_) return ERROR_INVALID_HANDLE;
    // A line is typed (Backspace takes back a character), then handed out as far as asked.
    while (line_.empty()) {
      std::string typed;
      for (;;) {
        Registers key;
        key.set_ah(0x00);
        session_->Interrupt(0x16, key);
        const auto character = static_cast<char>(key.al());
        if (key.ax == 0) return NO_ERROR;  // no keyboard: the end of the input
        if (character == '\r') break;
        if (character == '\b') {
          if (!typed.empty()) {
            typed.pop_back();
            Echo("\b \b");
          }
          continue;
        }
        if (character == 0) continue;
        typed.push_back(character);
        Echo(std::string_view(&character, 1));
      }
      Echo("\r\n");
      line_ = typed + "\r\n";
    }
    const size_t taken = std::min(line_.size(), buffer.size());
    CopyBytes(AsBytes(std::string_view(line_).substr(0, taken)), buffer.first(taken));
    line_.erase(0, taken);
    *count = static_cast<uint32_t>(taken);
    return NO_ERROR;
  }
  Status Write(Bytes bytes, uint32_t* count) override {
    if (!session_) return ERROR_INVALID_HANDLE;
    Echo(AsText(bytes));
    *count = static_cast<uint32_t>(bytes.size());
    return NO_ERROR;
  }
  Status Close() override {
    session_ = nullptr;
    return NO_ERROR;
  }

 private:
  void Echo(std::string_view text) {
    for (const char c : text) {
      Registers teletype;
      teletype.ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c));
      session_->Interrupt(0x10, teletype);
    }
  }

  Session* session_;
  std::string line_;
};

// A port that no file system took: a print job of the machine's printer for the port, begun at
// the first byte and queued when the port is closed; "not ready" without a printer.
class PortDevice final : public os2::OpenObject {
 public:
  explicit PortDevice(std::string port) : port_(std::move(port)) {}
  ~PortDevice() override { static_cast<void>(Finish()); }
  os2::HandleKind kind() const override { return os2::HandleKind::kDevice; }
  Status Read(MutableBytes, uint32_t* count) override {
    *count = 0;
    return port_.starts_with("LPT") ? ERROR_READ_FAULT : ERROR_NOT_READY;
  }
  Status Write(Bytes bytes, uint32_t* count) override {
    *count = 0;
    std::lock_guard lock(mutex_);
    if (spool_ == 0) {
      const std::vector<spooler::Printer> printers = spooler::ConfiguredPrinters();
      const spooler::Printer* printer = spooler::FindDevice(printers, port_);
      if (!printer) return ERROR_NOT_READY;
      spooler::QmOpenData data;
      data.queue = printer->queue.c_str();
      data.data_type = spooler::kRawDataType;
      Result<spooler::HSPL> spool = spooler::SplQmOpen("*", 4, data);
      if (!spool.ok()) return ERROR_NOT_READY;
      if (spooler::SplQmStartDoc(*spool, port_) != NO_ERROR) {
        Ignore(spooler::SplQmClose(*spool));
        return ERROR_WRITE_FAULT;
      }
      spool_ = *spool;
    }
    if (spooler::SplQmWrite(spool_, bytes) != NO_ERROR) return ERROR_WRITE_FAULT;
    *count = static_cast<uint32_t>(bytes.size());
    return NO_ERROR;
  }
  Status Close() override { return Finish(); }

 private:
  Status Finish() {
    std::lock_guard lock(mutex_);
    if (spool_ == 0) return NO_ERROR;
    const Result<uint32_t> job = spooler::SplQmEndDoc(spool_);
    Ignore(spooler::SplQmClose(spool_));
    spool_ = 0;
    return job.ok() ? NO_ERROR : ERROR_WRITE_FAULT;
  }

  std::string port_;
  std::mutex mutex_;
  spooler::HSPL spool_ = 0;
};

}  // namespace

Status AddKernelDevices(Session& session) {
  const uint8_t retf = kRetfOpcode;
  if (!session.memory().Put(kDeviceReturn, BytesOf(retf))) return ERROR_INVALID_ADDRESS;
  DeviceHeader null_device;
  if (!session.memory().Read(kNullDevice, &null_device)) return ERROR_INVALID_ADDRESS;
  FarPointer next = null_device.next.value();
  constexpr uint32_t count = sizeof kDevices / sizeof kDevices[0];
  // Written from the last, each pointing at the one behind it.
  for (uint32_t index = count; index-- > 0;) {
    DeviceHeader header;
    header.next = next;
    header.attributes = kDevices[index].attributes;
    header.strategy = kDeviceReturn.offset;
    header.interrupt = kDeviceReturn.offset;
    header.name.AssignBlankPadded(kDevices[index].name);
    if (!session.memory().Write(HeaderAt(index), header)) return ERROR_INVALID_ADDRESS;
    next = HeaderAt(index);
    if (index == kClockIndex + 1) {
      // The drives' block device: one unit for every letter.
      DeviceHeader disk;
      disk.next = next;
      disk.attributes = 0x0842;  // removable media calls, 32-bit sectors, generic IOCTL
      disk.strategy = kDeviceReturn.offset;
      disk.interrupt = kDeviceReturn.offset;
      disk.name.chars[0] = 26;
      if (!session.memory().Write(kDiskDevice, disk)) return ERROR_INVALID_ADDRESS;
      next = kDiskDevice;
    }
  }
  null_device.next = next;
  return session.memory().Write(kNullDevice, null_device) ? NO_ERROR : ERROR_INVALID_ADDRESS;
}

std::optional<std::string> DeviceNameOf(std::string_view path) {
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
      (path[1] == '\\' || path[1] == '/')) {
    return std::nullopt;  // a name on another computer
  }
  std::string_view name = path;
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  const size_t cut = name.find_last_of("\\/:");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::string upper = ToUpper(name);
  if (upper == "NUL") return upper;
  for (const KernelDevice& device : kDevices) {
    if (upper == device.name) return upper;
  }
  return std::nullopt;
}

std::optional<OpenedDevice> OpenDosDevice(Session& session, std::string_view path, uint32_t mode) {
  const std::optional<std::string> name = DeviceNameOf(path);
  if (!name) return std::nullopt;
  OpenedDevice opened;
  if (*name == "NUL") {
    opened.handle = os2::AddHandle(std::make_shared<NullDevice>());
    opened.word = kNullWord;
    opened.header = kNullDevice;
    return opened;
  }
  uint32_t index = 0;
  while (*name != kDevices[index].name) ++index;
  opened.word = kDevices[index].word;
  opened.header = HeaderAt(index);
  if (*name == "CON") {
    opened.handle = os2::AddHandle(std::make_shared<ConsoleDevice>(session));
    return opened;
  }
  if (*name == "CLOCK$") {
    opened.status = ERROR_ACCESS_DENIED;  // its binary records are not offered
    return opened;
  }
  // A port that the redirector took goes to the network.
  const std::string port = PortOf(*name);
  if (os2::DosQueryFSAttach(Concat("\\DEV\\", port)).ok()) {
    Result<os2::Opened> remote =
        os2::DosOpen(port, os2::kOpenIfExists | os2::kCreateIfNew, mode, os2::kAttrNormal);
    if (!remote.ok()) {
      opened.status = remote.status();
      return opened;
    }
    opened.handle = remote->handle;
    opened.word = static_cast<uint16_t>((opened.word & ~0x2000u) | 0x1000u);  // a network device
    return opened;
  }
  opened.handle = os2::AddHandle(std::make_shared<PortDevice>(port));
  return opened;
}

}  // namespace qm::dos
