#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "base/status.h"
#include "platform/dos/memory.h"
#include "platform/dos/registers.h"
#include "platform/os2/handles.h"

// A DOS session: a process of the machine that runs a DOS program. There is no processor: the
// program is native code that calls interrupts with its registers, and every piece of "code"
// in the session's memory (the DOS kernel, the stubs of device drivers, the trap sites of
// virtual drivers) is a native handler installed at its address. An interrupt reads its vector
// and calls what stands there; a handler that chains calls the vector that it saved, as a stub
// would jump to it.
//
// The session owns 1 MiB of DOS memory laid out as DOS lays it out: the 256 interrupt vectors
// at 0000:0000, the kernel's own data at segment 0070h (the device chain begins with its NUL
// device), and the memory arena from segment 0100h to A000h in paragraphs, each block behind a
// 16-byte arena header. The DOS kernel at the end of the INT 21h chain serves the program's
// files on the machine's drives (platform/os2), so that a path on a redirected drive reaches
// the redirector. Its handles are the session's own numbers, each standing for a handle of the
// process.
//
// A session belongs to the thread that runs it: none of its calls is thread-safe.
namespace qm::dos {

class Console;
class NetbiosInterface;
class Session;
struct Search;
using Handler = std::function<void(Session& session, Registers& registers)>;

// Places of the kernel.
constexpr uint16_t kKernelSegment = 0x0070;
constexpr FarPointer kKernelEntry{0x0000, kKernelSegment};    // INT 21h
constexpr FarPointer kNullDevice{0x0010, kKernelSegment};     // head of the device chain
constexpr FarPointer kDeviceRequest{0x0030, kKernelSegment};  // request header for drivers
// Where unhooked vectors point: behind the longest command line that follows the request.
constexpr FarPointer kKernelIret{0x0068, kKernelSegment};
constexpr uint16_t kArenaStart = 0x0100;
constexpr uint16_t kArenaEnd = 0xA000;
constexpr uint16_t kSystemOwner = 0x0008;  // owner of the blocks that drivers allocate
constexpr uint16_t kBreakpointSegment = 0xF000;
constexpr uint32_t kMaxBreakpoints = 256;
constexpr uint32_t kHandleCount = 20;

// The two instructions that code may end in when no handler stands at its address.
constexpr uint8_t kIretOpcode = 0xCF;
constexpr uint8_t kRetfOpcode = 0xCB;

#pragma pack(push, 1)
// The header of a DOS device driver, the first bytes of the driver.
struct DeviceHeader {
  StoredFarPointer next;  // FFFF:FFFF ends the chain
  Le16 attributes;        // 0x8000: a character device
  Le16 strategy;          // offsets in the driver's segment
  Le16 interrupt;
  FixedText<8> name;  // blank-padded
};
static_assert(sizeof(DeviceHeader) == 18);

// The request header that the kernel hands a driver's strategy routine in ES:BX.
struct DeviceRequest {
  uint8_t length = 0;
  uint8_t unit = 0;
  uint8_t command = 0;
  Le16 status;
  uint8_t reserved[8] = {};
  // INIT only: the number of units, the end of the resident part (which the driver sets) and
  // its command line.
  uint8_t units = 0;
  StoredFarPointer end_of_driver;
  StoredFarPointer arguments;
  uint8_t first_drive = 0;
};
static_assert(sizeof(DeviceRequest) == 23);

// A block of the memory arena: its header stands one paragraph before the block.
struct ArenaHeader {
  uint8_t kind = 0;  // 'M', or 'Z' for the last block
  Le16 owner;        // 0 = free
  Le16 paragraphs;
  uint8_t reserved[3] = {};
  FixedText<8> name;
};
static_assert(sizeof(ArenaHeader) == 16);
#pragma pack(pop)

constexpr uint16_t kDeviceDone = 0x0100;
constexpr uint16_t kDeviceError = 0x8000;
constexpr uint16_t kUnknownCommand = 0x8103;  // error, done, "unknown command"
constexpr uint8_t kDeviceInit = 0x00;
constexpr uint16_t kCharacterDevice = 0x8000;
constexpr FarPointer kEndOfChain{0xFFFF, 0xFFFF};

// DOS error codes that the session gives beyond those it shares with the control program.
constexpr uint16_t kDosInvalidFunction = 1;
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosTooManyFiles = 4;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosArenaTrashed = 7;
constexpr uint16_t kDosNoMemory = 8;
constexpr uint16_t kDosInvalidBlock = 9;  // also an address that leaves the session's memory
constexpr uint16_t kDosInvalidEnvironment = 10;
constexpr uint16_t kDosBadFormat = 11;
constexpr uint16_t kDosInvalidAccess = 12;
constexpr uint16_t kDosInvalidDrive = 15;
constexpr uint16_t kDosCurrentDirectory = 16;
constexpr uint16_t kDosNotSameDevice = 17;
constexpr uint16_t kDosNoMoreFiles = 18;
constexpr uint16_t kDosNotReady = 21;
constexpr uint16_t kDosGeneralFailure = 31;
constexpr uint16_t kDosFileExists = 80;
constexpr uint16_t kDosFailedCriticalError = 83;  // INT 24h answered "fail"

// Failures of the arena that the control program has no name for.
constexpr Status kArenaDamaged{kDosArenaTrashed};
constexpr Status kInvalidBlock{kDosInvalidBlock};

// The DOS error that stands for a failure of the control program.
uint16_t DosErrorOf(Status status);

// The program segment prefix: the 256 bytes that DOS puts before a program.
constexpr uint16_t kPrefixParent = 0x16;
constexpr uint16_t kPrefixHandleTable = 0x18;  // 20 bytes, one a handle; 0xFF free
constexpr uint16_t kPrefixEnvironment = 0x2C;
constexpr uint16_t kPrefixFirstFcb = 0x5C;
constexpr uint16_t kPrefixSecondFcb = 0x6C;
constexpr uint16_t kPrefixTail = 0x80;
constexpr uint32_t kTailLimit = 126;  // characters of a command tail, without its count and CR

// What INT 21h AH=59h reports of the last call that failed.
struct ExtendedError {
  uint16_t code = 0;
  uint8_t error_class = 0;
  uint8_t action = 0;
  uint8_t locus = 0;
};

class Session {
 public:
  // Makes a session and runs the creation hooks of the virtual drivers that the process has
  // started (see virtual_driver.h); a hook's failure fails the creation. With `config_drivers`
  // the drivers of the machine's CONFIG.SYS are loaded first, once a process.
  static Result<std::unique_ptr<Session>> Create(bool config_drivers = true);
  // Runs the termination hooks and closes what the program left open.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A number for the session, unique in the process.
  uint32_t id() const { return id_; }
  Memory& memory() { return memory_; }
  // The screen, keyboard, mouse and clock of the PC around the program (console.h).
  Console& console() { return *console_; }
  const Memory& memory() const { return memory_; }

  // Runs software interrupt `number` as INT does: the flags come back as the handler's IRET
  // leaves them.
  void Interrupt(uint8_t number, Registers& registers);
  // Calls the code at `target`: the native handler installed there, or an IRET or RETF that
  // returns at once. ERROR_INVALID_ADDRESS when neither stands there; the registers are then
  // as they came.
  Status Call(FarPointer target, Registers& registers);

  FarPointer Vector(uint8_t number) const;
  void SetVector(uint8_t number, FarPointer target);

  // Native code at an address of the session's memory, such as the routines of a driver's stub.
  void InstallCode(FarPointer at, Handler handler);
  void RemoveCode(FarPointer at);

  // The services of virtual drivers.
  //
  // A block of DOS memory of `bytes` bytes for the system (offset 0 of a segment of its own).
  Result<FarPointer> AllocateSystemMemory(uint32_t bytes);
  // A trap site: an address that calls `hook` when code calls it.
  Result<FarPointer> AddBreakpoint(Handler hook);
  // Links the DOS device driver whose header stands at `header` into the device chain and
  // sends it its INIT request with `arguments` as its command line. A driver that answers INIT
  // with an error is taken out again and its status returned (ERROR_GEN_FAILURE).
  Status RegisterDeviceDriver(FarPointer header, std::string_view arguments = {});
  // The header of the character device named `name` (case as written), or kEndOfChain.
  FarPointer FindDevice(std::string_view name) const;

  // The program's files: the handle of the process that a DOS handle stands for, in this
  // session's table alone; ERROR_INVALID_HANDLE for a number that is not open.
  Result<os2::HFILE> FileOf(uint16_t dos_handle) const;

  // The program's memory (INT 21h 48h, 49h, 4Ah). On ERROR_NOT_ENOUGH_MEMORY, `largest`
  // receives the largest block that could have been had.
  Result<uint16_t> AllocateParagraphs(uint16_t paragraphs, uint16_t owner, uint16_t* largest);
  Status FreeParagraphs(uint16_t segment);
  Status ResizeParagraphs(uint16_t segment, uint16_t paragraphs, uint16_t* largest);
  // The program's own block (what DOS calls its PSP), the owner of what it allocates.
  uint16_t program_segment() const { return program_segment_; }

  // What the program is started with, set before it runs. The command tail is the text behind
  // the program's name (normally beginning with a blank), at most 126 characters: it stands at
  // PSP offset 80h behind its count, ended by a CR, and its first two words fill the default
  // FCBs. The environment is "NAME=VALUE" strings; the program's path, a full DOS path, stands
  // behind them. A session starts with the process's arguments as its tail, the SET lines of
  // the machine's CONFIG.SYS as its environment and the DOS path of the process's program.
  // ERROR_BUFFER_OVERFLOW for a tail too long, ERROR_INVALID_PARAMETER for a string that holds
  // a NUL (or a CR in the tail), ERROR_NOT_ENOUGH_MEMORY when DOS memory is short.
  Status SetCommandTail(std::string_view tail);
  Status SetEnvironment(const std::vector<std::string>& variables);
  Status SetProgramPath(std::string_view dos_path);
  const std::string& program_path() const { return program_path_; }
  // The disk transfer area (INT 21h AH=1Ah, 2Fh); at PSP offset 80h at the start.
  FarPointer transfer_area() const { return transfer_area_; }
  const ExtendedError& last_error() const { return last_error_; }

 private:
  friend class KernelCalls;
  Session();

  Status SetUp();
  Status SetUpPrefix();
  Status WriteEnvironment();
  // The DOS handle for a process handle, or kDosTooManyFiles, with its device information.
  Result<uint16_t> AddFile(os2::HFILE file, uint16_t device_word = 0,
                           FarPointer device_header = {});
  Status CloseFile(uint16_t dos_handle);
  void MarkHandle(uint16_t dos_handle, bool open);
  bool Arena(uint16_t header_segment, ArenaHeader* header) const;

  uint32_t id_;
  Memory memory_;
  std::map<uint32_t, Handler> code_;  // by linear address
  std::unique_ptr<Console> console_;
  // INT 5Ch; it goes before the memory that its commands' buffers lie in.
  std::unique_ptr<NetbiosInterface> netbios_;
  uint32_t breakpoints_ = 0;
  uint16_t program_segment_ = 0;
  std::array<os2::HFILE, kHandleCount> handles_;
  // The device information word of each handle (INT 21h AX=4400h): for a file its drive and
  // whether it is remote, for a character device its kind and raw mode, which the program may
  // change; and the header of the character device, for INT 24h.
  std::array<uint16_t, kHandleCount> device_words_{};
  std::array<FarPointer, kHandleCount> device_headers_{};
  std::vector<std::string> environment_;
  std::string program_path_;
  FarPointer transfer_area_;
  ExtendedError last_error_;
  // How the last child that INT 21h AX=4B00h ran ended (AH=4Dh): AH the kind, AL its code.
  uint16_t child_result_ = 0;
  // The searches of INT 21h AH=4Eh, by the number that the disk transfer area keeps.
  std::map<uint16_t, std::shared_ptr<Search>> searches_;
  uint16_t next_search_ = 1;
  // The drive that the session showed the program's directory on itself, to take back at its
  // end; 0 for none.
  char program_drive_ = 0;
  // The termination hooks of the creation hooks that ran, run in reverse order at the end.
  std::vector<std::function<void(Session&)>> end_hooks_;
};

}  // namespace qm::dos
