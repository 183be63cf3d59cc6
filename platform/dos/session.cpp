#include "platform/dos/session.h"

#include <atomic>

#include "platform/dos/console.h"
#include "platform/dos/devices.h"
#include "platform/dos/kernel.h"
#include "platform/dos/multiplex.h"
#include "platform/dos/netbios.h"
#include "platform/dos/program.h"
#include "platform/dos/virtual_driver.h"
#include "platform/os2/files.h"

namespace qm::dos {
namespace {

std::atomic<uint32_t> next_session{1};

constexpr uint8_t kLastBlock = 'Z';
constexpr uint8_t kMiddleBlock = 'M';
constexpr uint16_t kProgramParagraphs = 0x10;
// What a trap site holds, so that a dump shows it: the byte that traps in a DOS session.
constexpr uint8_t kTrapOpcode = 0x63;

}  // namespace

uint16_t DosErrorOf(Status status) {
  switch (status) {
    case NO_ERROR:
      return 0;
    case ERROR_OPEN_FAILED:
      return kDosFileNotFound;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return kDosPathNotFound;
    case ERROR_TOO_MANY_OPENS:
      return kDosTooManyFiles;
    case ERROR_INVALID_ADDRESS:
      return kDosInvalidBlock;
    default:
      // The control program's numbers below 0x59 are DOS's own.
      return status < 0x59 ? static_cast<uint16_t>(status) : kDosGeneralFailure;
  }
}

Session::Session() : id_(next_session++) { handles_.fill(os2::kNoHandle); }

Result<std::unique_ptr<Session>> Session::Create(bool config_drivers) {
  if (config_drivers) {
    if (Status status = LoadVirtualDrivers()) return status;
  }
  std::unique_ptr<Session> session(new Session());
  if (Status status = session->SetUp()) return status;
  for (const SessionHooks& hooks : AllSessionHooks()) {
    if (Status status = hooks.create(*session)) return status;  // the destructor ends the rest
    session->end_hooks_.push_back(hooks.end);
  }
  return session;
}

Session::~Session() {
  while (!end_hooks_.empty()) {
    const SessionEndHook end = std::move(end_hooks_.back());
    end_hooks_.pop_back();
    if (end) end(*this);
  }
  for (uint16_t handle = 0; handle < kHandleCount; ++handle) Ignore(CloseFile(handle));
  searches_.clear();
  ReleaseProgramDrive(program_drive_);
}

Status Session::SetUp() {
  // Every vector points at an IRET until something hooks it; INT 21h at the kernel.
  const uint8_t iret = kIretOpcode;
  if (!memory_.Put(kKernelIret, BytesOf(iret))) return ERROR_INVALID_ADDRESS;
  for (uint32_t number = 0; number < 256; ++number) {
    SetVector(static_cast<uint8_t>(number), kKernelIret);
  }
  InstallCode(kKernelEntry, &Kernel::Serve);
  SetVector(0x21, kKernelEntry);
  InstallCode(kMultiplexHandler, &Multiplex::Serve);
  SetVector(0x2F, kMultiplexHandler);
  console_ = std::make_unique<Console>(*this);
  netbios_ = std::make_unique<NetbiosInterface>(*this);
  InstallCode(kNetbiosInterface,
              [](Session& session, Registers& r) { session.netbios_->Serve(r); });
  SetVector(0x5C, kNetbiosInterface);

  DeviceHeader null_device;
  null_device.next = kEndOfChain;
  null_device.attributes = 0x8004;
  null_device.name.AssignBlankPadded("NUL");
  if (!memory_.Write(kNullDevice, null_device)) return ERROR_INVALID_ADDRESS;

  ArenaHeader arena;
  arena.kind = kLastBlock;
  arena.paragraphs = static_cast<uint16_t>(kArenaEnd - kArenaStart - 1);
  if (!memory_.Write(FarPointer{0, kArenaStart}, arena)) return ERROR_INVALID_ADDRESS;

  // The program's own block, which owns itself.
  uint16_t largest = 0;
  Result<uint16_t> program = AllocateParagraphs(kProgramParagraphs, 0xFFFF, &largest);
  if (!program.ok()) return program.status();
  program_segment_ = *program;
  ArenaHeader header;
  if (!Arena(static_cast<uint16_t>(program_segment_ - 1), &header)) return ERROR_INVALID_ADDRESS;
  header.owner = program_segment_;
  if (!memory_.Write(FarPointer{0, static_cast<uint16_t>(program_segment_ - 1)}, header)) {
    return ERROR_INVALID_ADDRESS;
  }
  handles_[0] = 0;
  handles_[1] = 1;
  handles_[2] = 2;
  if (Status status = AddKernelDevices(*this)) return status;
  InstallKernelHandlers(*this);
  for (uint16_t handle = 0; handle < 3; ++handle) {
    device_words_[handle] = kStandardDeviceWord;
    device_headers_[handle] = FindDevice("CON");
  }
  return SetUpPrefix();
}

void Session::Interrupt(uint8_t number, Registers& registers) {
  // The clock runs between the program's calls as the timer would have run it.
  if (console_) console_->Tick();
  // So do the network's completions, which the program sees at its next interrupt.
  if (netbios_) netbios_->Deliver(number);
  const FarPointer target = Vector(number);
  if (Call(target, registers) != NO_ERROR) {
    // A vector into nothing: the call cannot be served.
    registers.Fail(kDosInvalidFunction);
  }
  // What completed while the program waited for a key or idled is there when the call returns.
  if (netbios_ && (number == 0x16 || number == 0x28)) netbios_->Deliver(number);
}

Status Session::Call(FarPointer target, Registers& registers) {
  const auto found = code_.find(target.linear());
  if (found != code_.end()) {
    // The handler may install or remove code, so it runs from a copy.
    const Handler handler = found->second;
    handler(*this, registers);
    return NO_ERROR;
  }
  const std::optional<Bytes> opcode = memory_.At(target, 1);
  if (opcode && ((*opcode)[0] == kIretOpcode || (*opcode)[0] == kRetfOpcode)) return NO_ERROR;
  return ERROR_INVALID_ADDRESS;
}

FarPointer Session::Vector(uint8_t number) const {
  StoredFarPointer stored;
  static_cast<void>(memory_.Read(FarPointer{static_cast<uint16_t>(number * 4u), 0}, &stored));
  return stored.value();
}

void Session::SetVector(uint8_t number, FarPointer target) {
  static_cast<void>(
      memory_.Write(FarPointer{static_cast<uint16_t>(number * 4u), 0}, StoredFarPointer(target)));
}

void Session::InstallCode(FarPointer at, Handler handler) {
  code_[at.linear()] = std::move(handler);
}

void Session::RemoveCode(FarPointer at) { code_.erase(at.linear()); }

Result<FarPointer> Session::AllocateSystemMemory(uint32_t bytes) {
  if (bytes == 0 || bytes > 0xFFFF0) return ERROR_INVALID_PARAMETER;
  uint16_t largest = 0;
  Result<uint16_t> segment =
      AllocateParagraphs(static_cast<uint16_t>((bytes + 15) / 16), kSystemOwner, &largest);
  if (!segment.ok()) return segment.status();
  return FarPointer{0, *segment};
}

Result<FarPointer> Session::AddBreakpoint(Handler hook) {
  if (breakpoints_ >= kMaxBreakpoints) return ERROR_NOT_ENOUGH_MEMORY;
  const FarPointer at{static_cast<uint16_t>(breakpoints_++), kBreakpointSegment};
  const uint8_t trap = kTrapOpcode;
  if (!memory_.Put(at, BytesOf(trap))) return ERROR_INVALID_ADDRESS;
  InstallCode(at, std::move(hook));
  return at;
}

Status Session::RegisterDeviceDriver(FarPointer header_at, std::string_view arguments) {
  DeviceHeader header;
  DeviceHeader null_device;
  if (!memory_.Read(header_at, &header) || !memory_.Read(kNullDevice, &null_device)) {
    return ERROR_INVALID_ADDRESS;
  }
  // DOS puts a new driver right behind NUL, so that it is found before the older ones.
  const FarPointer old_next = null_device.next.value();
  header.next = old_next;
  null_device.next = header_at;
  if (!memory_.Write(header_at, header) || !memory_.Write(kNullDevice, null_device)) {
    return ERROR_INVALID_ADDRESS;
  }

  // The command line lies behind the request header, NUL-terminated.
  const FarPointer line_at = kDeviceRequest + sizeof(DeviceRequest);
  std::string line(arguments.substr(0, 0x1F));
  line.push_back('\0');
  DeviceRequest request;
  request.length = sizeof(DeviceRequest);
  request.command = kDeviceInit;
  request.end_of_driver = FarPointer{0, 0};
  request.arguments = line_at;
  if (!memory_.Write(kDeviceRequest, request) || !memory_.Put(line_at, AsBytes(line))) {
    return ERROR_INVALID_ADDRESS;
  }
  Registers registers;
  registers.es = kDeviceRequest.segment;
  registers.bx = kDeviceRequest.offset;
  Status status = Call(FarPointer{header.strategy, header_at.segment}, registers);
  if (status == NO_ERROR) status = Call(FarPointer{header.interrupt, header_at.segment}, registers);
  if (status == NO_ERROR && memory_.Read(kDeviceRequest, &request) &&
      (request.status & kDeviceError) != 0) {
    status = ERROR_GEN_FAILURE;
  }
  if (status != NO_ERROR) {
    null_device.next = old_next;
    static_cast<void>(memory_.Write(kNullDevice, null_device));
  }
  return status;
}

FarPointer Session::FindDevice(std::string_view name) const {
  FixedText<8> wanted;
  wanted.AssignBlankPadded(name);
  DeviceHeader header;
  FarPointer at = kNullDevice;
  // A chain that loops is cut off after as many drivers as the memory could hold.
  for (uint32_t steps = 0; at != kEndOfChain && steps < kMemorySize / sizeof(DeviceHeader);
       ++steps) {
    if (!memory_.Read(at, &header)) break;
    if ((header.attributes & kCharacterDevice) != 0 && header.name == wanted) return at;
    at = header.next.value();
  }
  return kEndOfChain;
}

Result<os2::HFILE> Session::FileOf(uint16_t dos_handle) const {
  if (dos_handle >= kHandleCount || handles_[dos_handle] == os2::kNoHandle) {
    return ERROR_INVALID_HANDLE;
  }
  return handles_[dos_handle];
}

Result<uint16_t> Session::AddFile(os2::HFILE file, uint16_t device_word, FarPointer device_header) {
  for (uint16_t handle = 0; handle < kHandleCount; ++handle) {
    if (handles_[handle] == os2::kNoHandle) {
      handles_[handle] = file;
      device_words_[handle] = device_word;
      device_headers_[handle] = device_header;
      MarkHandle(handle, true);
      return handle;
    }
  }
  return ERROR_TOO_MANY_OPEN_FILES;
}

void Session::MarkHandle(uint16_t dos_handle, bool open) {
  // The prefix's handle table shows which numbers are in use, as DOS keeps it.
  const uint8_t entry = open ? static_cast<uint8_t>(dos_handle) : uint8_t{0xFF};
  static_cast<void>(memory_.Put(
      FarPointer{static_cast<uint16_t>(kPrefixHandleTable + dos_handle), program_segment_},
      BytesOf(entry)));
}

Status Session::CloseFile(uint16_t dos_handle) {
  Result<os2::HFILE> file = FileOf(dos_handle);
  if (!file.ok()) return file.status();
  handles_[dos_handle] = os2::kNoHandle;
  device_words_[dos_handle] = 0;
  device_headers_[dos_handle] = {};
  MarkHandle(dos_handle, false);
  // The process's standard handles outlive the session.
  if (*file <= 2) return NO_ERROR;
  return os2::DosClose(*file);
}

bool Session::Arena(uint16_t header_segment, ArenaHeader* header) const {
  return memory_.Read(FarPointer{0, header_segment}, header) &&
         (header->kind == kMiddleBlock || header->kind == kLastBlock);
}

Result<uint16_t> Session::AllocateParagraphs(uint16_t paragraphs, uint16_t owner,
                                             uint16_t* largest) {
  *largest = 0;
  ArenaHeader header;
  for (uint32_t at = kArenaStart; at < kArenaEnd;) {
    const auto segment = static_cast<uint16_t>(at);
    if (!Arena(segment, &header)) return kArenaDamaged;
    if (header.owner == 0) {
      *largest = std::max<uint16_t>(*largest, header.paragraphs);
      if (header.paragraphs >= paragraphs) {
        if (header.paragraphs > paragraphs) {
          // Split: the rest becomes a free block behind this one.
          ArenaHeader rest;
          rest.kind = header.kind;
          rest.paragraphs = static_cast<uint16_t>(header.paragraphs - paragraphs - 1);
          if (!memory_.Write(FarPointer{0, static_cast<uint16_t>(segment + 1 + paragraphs)},
                             rest)) {
            return kArenaDamaged;
          }
          header.kind = kMiddleBlock;
          header.paragraphs = paragraphs;
        }
        header.owner = owner;
        if (!memory_.Write(FarPointer{0, segment}, header)) return kArenaDamaged;
        const auto block = static_cast<uint16_t>(segment + 1);
        if (std::optional<MutableBytes> bytes =
                memory_.At(FarPointer{0, block}, uint32_t{paragraphs} * 16)) {
          std::fill(bytes->begin(), bytes->end(), uint8_t{0});
        }
        return block;
      }
    }
    if (header.kind == kLastBlock) break;
    at += 1u + header.paragraphs;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

Status Session::FreeParagraphs(uint16_t segment) {
  ArenaHeader header;
  const auto header_segment = static_cast<uint16_t>(segment - 1);
  if (segment <= kArenaStart || segment >= kArenaEnd || !Arena(header_segment, &header) ||
      header.owner == 0) {
    return kInvalidBlock;
  }
  header.owner = 0;
  if (!memory_.Write(FarPointer{0, header_segment}, header)) return kArenaDamaged;
  // Free neighbours merge, so that the arena does not crumble: walk once and join runs.
  ArenaHeader current;
  for (uint32_t at = kArenaStart; at < kArenaEnd;) {
    const auto here = static_cast<uint16_t>(at);
    if (!Arena(here, &current)) return kArenaDamaged;
    if (current.kind == kLastBlock) break;
    const auto next_segment = static_cast<uint16_t>(here + 1 + current.paragraphs);
    ArenaHeader next;
    if (!Arena(next_segment, &next)) return kArenaDamaged;
    if (current.owner == 0 && next.owner == 0) {
      current.paragraphs = static_cast<uint16_t>(current.paragraphs + 1 + next.paragraphs);
      current.kind = next.kind;
      if (!memory_.Write(FarPointer{0, here}, current)) return kArenaDamaged;
      continue;
    }
    at = next_segment;
  }
  return NO_ERROR;
}

Status Session::ResizeParagraphs(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  *largest = 0;
  ArenaHeader header;
  const auto header_segment = static_cast<uint16_t>(segment - 1);
  if (segment <= kArenaStart || segment >= kArenaEnd || !Arena(header_segment, &header) ||
      header.owner == 0) {
    return kInvalidBlock;
  }
  // What the block could grow to: itself and a free block behind it.
  uint32_t available = header.paragraphs;
  ArenaHeader next;
  const auto next_segment = static_cast<uint16_t>(segment + header.paragraphs);
  const bool free_behind =
      header.kind == kMiddleBlock && Arena(next_segment, &next) && next.owner == 0;
  if (free_behind) available += 1u + next.paragraphs;
  if (paragraphs > available) {
    *largest = static_cast<uint16_t>(available);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  uint8_t last_kind = header.kind;
  if (free_behind) last_kind = next.kind;
  if (paragraphs + 1u <= available && (free_behind || paragraphs < header.paragraphs)) {
    // What is left over becomes a free block (joined with a free one behind it).
    ArenaHeader rest;
    rest.kind = last_kind;
    rest.paragraphs = static_cast<uint16_t>(available - paragraphs - 1);
    if (!memory_.Write(FarPointer{0, static_cast<uint16_t>(segment + paragraphs)}, rest)) {
      return kArenaDamaged;
    }
    header.kind = kMiddleBlock;
    header.paragraphs = paragraphs;
  } else {
    header.kind = last_kind;
    header.paragraphs = static_cast<uint16_t>(available);
  }
  if (!memory_.Write(FarPointer{0, header_segment}, header)) return kArenaDamaged;
  return NO_ERROR;
}

}  // namespace qm::dos
