/*
 * Serves the INT 21h calls of a DOS program: the function number in AH picks a method from a
 * table, which works on the caller's registers and answers in them, with carry marking a failure.
 * Each attempt runs on a new KernelCalls object, where a method leaves a CriticalError if the user
 * may mend the cause. Serve then consults the INT 24h handler and retries, ignores, aborts or
 * fails by its answer. What must outlast a call is kept in the session: open handles, their device
 * words and headers, and the last error. The device word set at open steers later transfers, seeks
 * and error reports on that handle.
 */
#include "platform/dos/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/devices.h"
#include "platform/dos/kernel_calls.h"
#include "platform/dos/session.h"
#include "platform/os2/clock.h"
#include "platform/os2/errors.h"
#include "platform/os2/files.h"

namespace qm::dos {
namespace {

// The sharing bits of a DOS open mode; compatibility mode shares with everybody, as a DOS
// session's files do with the rest of the machine.
uint32_t SharingOf(uint8_t mode) {
  // Bits 4 to 6 choose the sharing: AL=22h gives 20h, deny write. Both 00h and 40h end in the
  // default; Open has refused 50h to 70h before it asks.
  switch (mode & 0x70) {
    case 0x10:
      return os2::kShareDenyReadWrite;
    case 0x20:
      return os2::kShareDenyWrite;
    case 0x30:
      return os2::kShareDenyRead;
    default:
      return os2::kShareDenyNone;
  }
}

// The functions of INT 21h, by AH.
struct Function {
  uint8_t number;
  // A plain pointer suffices because the lambdas of the table capture nothing; the choice between
  // the two uses of a method, such as Open(true) and Open(false), is fixed inside the lambda.
  void (*call)(KernelCalls& calls);
};

// A number without an entry is answered as an invalid function. FunctionOf takes the first match,
// so a second entry with the same number would not be reached.
constexpr Function kFunctions[] = {
    {0x0E, [](KernelCalls& c) { c.SelectDrive(); }},
    {0x19, [](KernelCalls& c) { c.CurrentDrive(); }},
    {0x1A, [](KernelCalls& c) { c.SetTransferArea(); }},
    {0x25, [](KernelCalls& c) { c.SetVector(); }},
    {0x2A, [](KernelCalls& c) { c.GetDate(); }},
    {0x2B, [](KernelCalls& c) { c.SetDate(); }},
    {0x2C, [](KernelCalls& c) { c.GetTime(); }},
    {0x2D, [](KernelCalls& c) { c.SetTime(); }},
    {0x2F, [](KernelCalls& c) { c.GetTransferArea(); }},
    {0x30, [](KernelCalls& c) { c.Version(); }},
    {0x33, [](KernelCalls& c) { c.BreakCheck(); }},
    {0x35, [](KernelCalls& c) { c.GetVector(); }},
    {0x36, [](KernelCalls& c) { c.FreeSpace(); }},
    {0x38, [](KernelCalls& c) { c.CountryInformation(); }},
    {0x3B, [](KernelCalls& c) { c.ChangeDirectory(); }},
    {0x3C, [](KernelCalls& c) { c.Open(true); }},
    {0x3D, [](KernelCalls& c) { c.Open(false); }},
    {0x3E, [](KernelCalls& c) { c.Close(); }},
    {0x3F, [](KernelCalls& c) { c.Transfer(false); }},
    {0x40, [](KernelCalls& c) { c.Transfer(true); }},
    {0x41, [](KernelCalls& c) { c.Delete(); }},
    {0x42, [](KernelCalls& c) { c.Seek(); }},
    {0x43, [](KernelCalls& c) { c.Attributes(); }},
    {0x44, [](KernelCalls& c) { c.DeviceControl(); }},
    {0x47, [](KernelCalls& c) { c.CurrentDirectory(); }},
    {0x48, [](KernelCalls& c) { c.Allocate(); }},
    {0x49, [](KernelCalls& c) { c.Free(); }},
    {0x4A, [](KernelCalls& c) { c.Resize(); }},
    {0x4B, [](KernelCalls& c) { c.Execute(); }},
    {0x4C, [](KernelCalls& c) { c.Terminate(); }},
    {0x4D, [](KernelCalls& c) { c.ChildResult(); }},
    {0x4E, [](KernelCalls& c) { c.FindFirst(); }},
    {0x4F, [](KernelCalls& c) { c.FindNext(); }},
    {0x51, [](KernelCalls& c) { c.ProgramPrefix(); }},
    {0x56, [](KernelCalls& c) { c.Rename(); }},
    {0x57, [](KernelCalls& c) { c.FileDateTime(); }},
    {0x59, [](KernelCalls& c) { c.GetExtendedError(); }},
    {0x5A, [](KernelCalls& c) { c.CreateUnique(); }},
    {0x5B, [](KernelCalls& c) { c.CreateNew(); }},
    {0x60, [](KernelCalls& c) { c.TrueName(); }},
    {0x62, [](KernelCalls& c) { c.ProgramPrefix(); }},
    {0x65, [](KernelCalls& c) { c.ExtendedCountryInformation(); }},
    {0x68, [](KernelCalls& c) { c.Commit(); }},
};

const Function* FunctionOf(uint8_t number) {
  for (const Function& function : kFunctions) {
    if (function.number == number) return &function;
  }
  return nullptr;
}

// These values must agree with those that AskCriticalHandler returns. Its fourth answer, fail,
// needs no name here: it is what remains in Serve after the other three.
constexpr uint8_t kIgnore = 0, kRetry = 1, kAbort = 2;

}  // namespace

void Kernel::Serve(Session& session, Registers& registers) {
  KernelCalls::Serve(session, registers);
}

void KernelCalls::Serve(Session& session, Registers& registers) {
  // A Ctrl-Break that came in since: DOS raises INT 23h, and a handler that returns lets the
  // call go on with the registers that it left.
  if (session.console().BreakDue(registers.ah())) session.Interrupt(0x23, registers);
  // The function number and the copy in `asked` are taken after INT 23h, because its handler may
  // leave other registers, even another AH.
  const uint8_t number = registers.ah();
  const Function* function = FunctionOf(number);
  if (function == nullptr) {
    registers.Fail(kDosInvalidFunction);
    Record(session, kDosInvalidFunction);
    return;
  }
  const Registers asked = registers;
  for (;;) {
    // Carry starts clear on each attempt, so a method that sets neither Succeed nor Fail, such as
    // GetDate, counts as successful.
    registers.set_carry(false);
    KernelCalls calls(session, registers);
    function->call(calls);
    // A plain DOS error leaves critical() empty and goes straight back to the program; the handler
    // is consulted for those that FailOnDrive or FailOnHandle marked.
    if (!calls.critical()) break;
    const CriticalError error = *calls.critical();
    // Recorded before the handler runs, so that AH=59h can tell it the real error. The record
    // stays if the error is ignored or a retry succeeds.
    Record(session, error.error);
    const uint8_t answer = AskCriticalHandler(session, error);
    if (answer == kRetry) {
      // The failed attempt has put its error code in AX, where AH held the function's number and
      // AL often a parameter, so a retry needs the registers as they were asked.
      registers = asked;
      continue;
    }
    if (answer == kIgnore && error.may_ignore) {
      // The transfer counts as done.
      registers = asked;
      // A read or write reports its byte count in AX, so an ignored one claims all of CX: asked
      // for 200h bytes, it returns AX=200h with carry clear.
      registers.ax = asked.cx;
      registers.Succeed();
      return;
    }
    if (answer == kAbort) {
      // The program ends as DOS's own Ctrl-Break handler ends it.
      Registers ending = registers;
      // The exit routine gets a copy of the registers. If it cannot be called, the whole process
      // ends with the same exit code.
      if (session.Call(kBreakExit, ending) != NO_ERROR) std::exit(kBreakExitCode);
    }
    // The program sees this general code in place of the original one, and since carry is set, the
    // record below changes to it as well.
    registers.Fail(kDosFailedCriticalError);
    break;
  }
  // AH=59h is left out so that asking for the last error cannot replace it. A successful call does
  // not clear the record either.
  if (registers.carry() && number != 0x59) Record(session, registers.ax);
}

// The class, action and place are worked out now and stored with the code, so GetExtendedError has
// nothing left to compute.
void KernelCalls::Record(Session& session, uint16_t error) {
  const os2::ErrorInfo info = os2::ClassifyError(error);
  session.last_error_ = {error, static_cast<uint8_t>(info.error_class),
                         static_cast<uint8_t>(info.action), static_cast<uint8_t>(info.locus)};
}

// Takes a DOS error code, after DosErrorOf. Sharing and lock violations count during a transfer on
// an open handle; an open that meets one simply fails, without a question to the user.
bool IsCriticalError(uint16_t error, bool transfer) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return transfer;
    case ERROR_REM_NOT_LIST:     // the server does not answer
    case ERROR_ADAP_HDW_ERR:     // the network adapter failed
    case ERROR_BAD_NET_RESP:     // the server answered nonsense
    case ERROR_UNEXP_NET_ERR:    // the session to the server broke
    case ERROR_NETNAME_DELETED:  // the server's session is gone
    case ERROR_NET_WRITE_FAULT:
      return true;
    default:
      // Write protect, unknown unit, not ready, ... general failure; and a bad disk change.
      return (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) || error == 34;
  }
}

// Counts from 0 for A:, while the os2 calls count from 1, hence the added or subtracted ones
// around its uses. A network path gives FFh. A path without a valid letter, the empty one
// included, gives the current drive.
uint8_t DriveOf(std::string_view path) {
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
      (path[1] == '\\' || path[1] == '/')) {
    return 0xFF;
  }
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = static_cast<char>(UpperCase437(static_cast<uint8_t>(path[0])));
    if (letter >= 'A' && letter <= 'Z') return static_cast<uint8_t>(letter - 'A');
  }
  uint32_t drive = 3, map = 0;
  // If the current drive cannot be told, 3 stands for C:, which the next line returns as 2.
  if (os2::DosQueryCurrentDisk(&drive, &map) != NO_ERROR || drive == 0) drive = 3;
  return static_cast<uint8_t>(drive - 1);
}

// Yields nothing for an empty path as well as an unreadable one. The result is a copy, which
// CreateUnique relies on: it writes its answer to the address that the directory was read from.
std::optional<std::string> KernelCalls::PathAt(FarPointer where) const {
  std::optional<std::string_view> path = s_.memory().String(where, kPathLimit);
  if (!path || path->empty()) return std::nullopt;
  return std::string(*path);
}

void KernelCalls::Answer(Status status) {
  if (status == NO_ERROR) {
    r_.Succeed();
  } else {
    r_.Fail(DosErrorOf(status));
  }
}

// For calls that work on a path. The registers hold the failure in any case; critical_ is set on
// top of it, and Serve decides whether the program gets to see that failure. `transfer` both
// widens what counts as critical and permits the answer "ignore".
void KernelCalls::FailOnDrive(Status status, std::string_view path, bool write, bool transfer) {
  const uint16_t error = DosErrorOf(status);
  r_.Fail(error);
  if (!IsCriticalError(error, transfer)) return;
  const uint8_t drive = DriveOf(path);
  critical_ = CriticalError{.error = error,
                            .write = write,
                            .drive = drive == 0xFF ? uint8_t{0} : drive,
                            .device = kDiskDevice,
                            .may_ignore = transfer};
}

void KernelCalls::FailOnHandle(Status status, uint16_t handle, bool write) {
  // A file of another computer that the session holds open but the redirector no longer knows
  // lost its server: DOS tells the program that the network name went away.
  if (status == ERROR_INVALID_HANDLE && handle < kHandleCount &&
      (s_.device_words_[handle] & (kDeviceIsCharacter | kDeviceIsRemote)) == kDeviceIsRemote) {
    // An invalid handle is not critical, but a deleted network name is, so this change also brings
    // the handler into play.
    status = ERROR_NETNAME_DELETED;
  }
  const uint16_t error = DosErrorOf(status);
  r_.Fail(error);
  // The range is checked before device_words_ and device_headers_ are indexed with the program's
  // own number.
  if (handle >= kHandleCount || !IsCriticalError(error, true)) return;
  const uint16_t word = s_.device_words_[handle];
  if ((word & kDeviceIsCharacter) != 0) {
    critical_ = CriticalError{.error = error,
                              .character_device = true,
                              .write = write,
                              .device = s_.device_headers_[handle],
                              .may_ignore = true};
  } else {
    // For a file, the low six bits of the word are the drive that OpenPath stored: 42h means drive
    // 2, C:.
    critical_ = CriticalError{.error = error,
                              .write = write,
                              .drive = static_cast<uint8_t>(word & 0x3F),
                              .device = kDiskDevice,
                              .may_ignore = true};
  }
}

void KernelCalls::SetVector() { s_.SetVector(r_.al(), {r_.dx, r_.ds}); }

void KernelCalls::GetVector() {
  const FarPointer vector = s_.Vector(r_.al());
  r_.es = vector.segment;
  r_.bx = vector.offset;
}

void KernelCalls::Version() {
  r_.ax = 0x0005;  // 5.0
  r_.bx = 0;
  r_.cx = 0;
}

void KernelCalls::BreakCheck() {
  // AL 0 gets it into DL, 1 sets it from DL, 2 exchanges.
  if (r_.al() > 2) {
    r_.set_al(0xFF);
    return;
  }
  // The old state is read before the new one is set, which makes AL=2 an exchange: with checking
  // off and DL=1, checking goes on and DL returns 0.
  const bool was = s_.console().break_checking();
  if (r_.al() != 0) s_.console().set_break_checking((r_.dl() & 1) != 0);
  if (r_.al() != 1) r_.set_dl(was ? 1 : 0);
}

void KernelCalls::Open(bool create) {
  const std::optional<std::string> path = PathAt({r_.dx, r_.ds});
  if (!path) return r_.Fail(kDosPathNotFound);
  if (create) {
    // Replacing an existing file is what sets AH=3Ch apart from AH=5Bh. The mask drops the volume
    // label and directory bits: CX=37h becomes 27h.
    return OpenPath(*path, os2::kReplaceIfExists | os2::kCreateIfNew,
                    os2::kAccessReadWrite | os2::kShareDenyNone, r_.cx & 0x27u);
  }
  const uint8_t access = r_.al() & 0x07;
  // AL=A2h passes: access 2 is read and write, 20h denies others writing, and 80h keeps the handle
  // from child programs. Access 3 or sharing 50h is refused.
  if (access > 2 || (r_.al() & 0x70) > 0x40) return r_.Fail(kDosInvalidAccess);
  uint32_t mode = access | SharingOf(r_.al());
  if ((r_.al() & 0x80) != 0) mode |= os2::kNoInherit;
  OpenPath(*path, os2::kOpenIfExists | os2::kFailIfNew, mode, os2::kAttrNormal);
}

void KernelCalls::CreateNew() {
  const std::optional<std::string> path = PathAt({r_.dx, r_.ds});
  if (!path) return r_.Fail(kDosPathNotFound);
  OpenPath(*path, os2::kFailIfExists | os2::kCreateIfNew,
           os2::kAccessReadWrite | os2::kShareDenyNone, r_.cx & 0x27u);
  // DOS calls an existing file by its own name.
  if (r_.carry() && r_.ax == kDosFileNotFound) r_.ax = kDosFileExists;
}

void KernelCalls::CreateUnique() {
  // DS:DX holds the directory, ending in "\", with 13 bytes free behind it for the name.
  const std::optional<std::string> directory = PathAt({r_.dx, r_.ds});
  if (!directory) return r_.Fail(kDosPathNotFound);
  std::string prefix = *directory;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != ':') prefix += '\\';
  if (prefix.size() + 13 > kPathLimit) return r_.Fail(kDosPathNotFound);
  const FarPointer name_at{static_cast<uint16_t>(r_.dx + prefix.size()), r_.ds};
  // Checked before a file is created, so a buffer too short for the name fails the call without
  // leaving a file behind.
  if (!s_.memory().At(name_at, 13)) return r_.Fail(kDosInvalidBlock);
  const uint16_t attributes = r_.cx & 0x27u;
  // Names of eight hexadecimal digits from a counter that starts at the time of day, as DOS
  // makes them; a name that exists is passed over.
  const os2::MachineInstant now = os2::MachineNow();
  auto seed = static_cast<uint32_t>(now.nanoseconds ^ static_cast<uint32_t>(now.seconds));
  // The 32-bit arithmetic wraps, so each seed fits the eight digits of the name. After 64 names
  // without success the call gives up with access denied.
  for (int attempt = 0; attempt < 64; ++attempt, seed = seed * 1103515245u + 12345u) {
    char name[9];
    std::snprintf(name, sizeof name, "%08X", seed);
    const std::string path = prefix + name;
    // Each try has its own registers and its own KernelCalls, so a name that is taken leaves no
    // error in the caller's registers.
    Registers tried = r_;
    KernelCalls calls(s_, tried);
    calls.OpenPath(path, os2::kFailIfExists | os2::kCreateIfNew,
                   os2::kAccessReadWrite | os2::kShareDenyNone, attributes);
    if (calls.critical_) {
      // Serve looks at this object, not at the inner one, so the critical error must be handed up.
      // A retry then runs the whole call again with a new seed.
      critical_ = calls.critical_;
      r_ = tried;
      return;
    }
    if (!tried.carry()) {
      r_.ax = tried.ax;
      r_.Succeed();
      // The caller's buffer receives the whole path.
      const std::string whole = *directory + (prefix.size() > directory->size() ? "\\" : "") + name;
      static_cast<void>(s_.memory().Put({r_.dx, r_.ds}, AsBytes(whole + '\0')));
      return;
    }
    // Other errors, such as a missing directory, would meet the next name too, so they end the
    // search at once.
    if (tried.ax != kDosFileNotFound && tried.ax != kDosFileExists && tried.ax != 110) {
      r_ = tried;
      return;
    }
  }
  r_.Fail(kDosAccessDenied);
}

void KernelCalls::OpenPath(const std::string& path, uint32_t flags, uint32_t mode,
                           uint32_t attributes) {
  // Device names come first and do not look at `flags`: creating "NUL", even as a new file, opens
  // the device.
  std::optional<OpenedDevice> device = OpenDosDevice(s_, path, mode);
  if (device) {
    if (device->status != NO_ERROR) return FailOnDrive(device->status, path, false);
    Result<uint16_t> handle = s_.AddFile(device->handle, device->word, device->header);
    if (!handle.ok()) {
      // With no free handle in the session, nothing else would close the file just opened.
      Ignore(os2::DosClose(device->handle));
      return r_.Fail(kDosTooManyFiles);
    }
    r_.ax = *handle;
    return r_.Succeed();
  }
  Result<os2::Opened> opened = os2::DosOpen(path, flags, mode, attributes);
  if (!opened.ok()) {
    // DOS names a file that a create-new finds by its own error.
    if (opened.status() == ERROR_OPEN_FAILED && (flags & 0x0F) == os2::kFailIfExists &&
        (flags & os2::kCreateIfNew) != 0) {
      return r_.Fail(kDosFileExists);
    }
    return FailOnDrive(opened.status(), path, (mode & os2::kAccessMask) != os2::kAccessRead);
  }
  // Builds the word that later calls read: a local file on C: starts as 42h, a remote one as
  // 8042h, and the first write takes 40h away.
  uint16_t word = DriveOf(path) & 0x3F;
  word |= 0x40;  // not written since it was opened
  if (os2::RemoteFileNumber(opened->handle).ok()) word |= kDeviceIsRemote;
  Result<uint16_t> handle = s_.AddFile(opened->handle, word);
  if (!handle.ok()) {
    Ignore(os2::DosClose(opened->handle));
    return r_.Fail(kDosTooManyFiles);
  }
  r_.ax = *handle;
  r_.Succeed();
}

void KernelCalls::Close() { Answer(s_.CloseFile(r_.bx)); }

void KernelCalls::Transfer(bool write) {
  Result<os2::HFILE> file = s_.FileOf(r_.bx);
  if (!file.ok()) return r_.Fail(kDosInvalidHandle);
  // The whole of CX bytes must lie in the session's memory before anything is moved.
  std::optional<MutableBytes> buffer = s_.memory().At({r_.dx, r_.ds}, r_.cx);
  if (!buffer) return r_.Fail(kDosInvalidBlock);
  uint32_t count = 0;
  Status status = NO_ERROR;
  if (write && r_.cx == 0) {
    // A write of nothing sets the file's end at the current position; a device takes nothing.
    if ((s_.device_words_[r_.bx] & kDeviceIsCharacter) == 0) {
      // Moving by 0 from the current position just reads it. A file of 100 bytes at position 40 is
      // cut to 40; at position 150 it grows to 150.
      uint32_t position = 0;
      status = os2::DosSetFilePtr(*file, 0, 1, &position);
      if (status == NO_ERROR) status = os2::DosSetFileSize(*file, position);
    }
  } else if (write) {
    status = os2::DosWrite(*file, *buffer, &count);
    // A full disk is a short write, as DOS reports it.
    if (status == ERROR_DISK_FULL) status = NO_ERROR;
  } else {
    status = os2::DosRead(*file, *buffer, &count);
  }
  if (status != NO_ERROR) return FailOnHandle(status, r_.bx, write);
  // A file has been written to; a device's bit 40h is its input's state and stays.
  uint16_t& word = s_.device_words_[r_.bx];
  if (write && (word & kDeviceIsCharacter) == 0) word &= static_cast<uint16_t>(~0x40u);
  r_.ax = static_cast<uint16_t>(count);
  r_.Succeed();
}

void KernelCalls::Seek() {
  Result<os2::HFILE> file = s_.FileOf(r_.bx);
  if (!file.ok()) return r_.Fail(kDosInvalidHandle);
  if (r_.al() > 2) return r_.Fail(kDosInvalidFunction);
  if ((s_.device_words_[r_.bx] & kDeviceIsCharacter) != 0) {
    // A device stays where it is.
    r_.ax = 0;
    r_.dx = 0;
    return r_.Succeed();
  }
  // CX:DX is signed from the current position and the end, and unsigned from the start.
  const uint32_t raw = uint32_t{r_.cx} << 16 | r_.dx;
  // CX:DX=FFFF:FFFE means two bytes back with AL 1 or 2, but 4294967294 with AL 0. The new
  // position returns in DX:AX, so 12345h gives DX=1 and AX=2345h.
  const int64_t distance = r_.al() == 0 ? int64_t{raw} : int64_t{static_cast<int32_t>(raw)};
  uint32_t position = 0;
  if (Status status = os2::DosSetFilePtr(*file, distance, r_.al(), &position)) {
    return FailOnHandle(status, r_.bx, false);
  }
  r_.ax = static_cast<uint16_t>(position);
  r_.dx = static_cast<uint16_t>(position >> 16);
  r_.Succeed();
}

void KernelCalls::Commit() {
  Result<os2::HFILE> file = s_.FileOf(r_.bx);
  if (!file.ok()) return r_.Fail(kDosInvalidHandle);
  if ((s_.device_words_[r_.bx] & kDeviceIsCharacter) != 0) return r_.Succeed();
  const Status status = os2::DosResetBuffer(*file);
  if (status != NO_ERROR) return FailOnHandle(status, r_.bx, true);
  r_.Succeed();
}

void KernelCalls::Allocate() {
  uint16_t largest = 0;
  Result<uint16_t> segment = s_.AllocateParagraphs(r_.bx, s_.program_segment(), &largest);
  if (!segment.ok()) {
    // A program can ask for FFFFh paragraphs to learn from BX how many it may have. For other
    // errors BX stays as it was.
    if (segment.status() == ERROR_NOT_ENOUGH_MEMORY) r_.bx = largest;
    return Answer(segment.status());
  }
  r_.ax = *segment;
  r_.Succeed();
}

void KernelCalls::Free() { Answer(s_.FreeParagraphs(r_.es)); }

void KernelCalls::Resize() {
  uint16_t largest = 0;
  const Status status = s_.ResizeParagraphs(r_.es, r_.bx, &largest);
  if (status == ERROR_NOT_ENOUGH_MEMORY) r_.bx = largest;
  Answer(status);
}

// Returns what Record stored last. It leaves carry alone, which Serve has already cleared.
void KernelCalls::GetExtendedError() {
  const ExtendedError& error = s_.last_error_;
  r_.ax = error.code;
  r_.set_bh(error.error_class);
  r_.set_bl(error.action);
  r_.set_ch(error.locus);
}

}  // namespace qm::dos
