#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/dos/registers.h"
#include "platform/dos/session.h"

// The functions of the DOS kernel (kernel.h), one INT 21h call each, on the session's state.
// Each subject's calls are defined in a source of its own; kernel.cpp holds the table that
// selects them and the gate that reports failures and raises critical errors.
namespace qm::dos {

// The longest path that DOS takes, with its NUL.
constexpr uint32_t kPathLimit = 128;

// The critical errors: a device or drive that failed in a way that the user may mend (a
// printer out of paper, a server that does not answer). DOS asks its INT 24h handler what to
// do before the call fails.
struct CriticalError {
  uint16_t error = 0;  // the DOS error, which AH=59h reports meanwhile
  bool character_device = false;
  bool write = false;
  uint8_t drive = 0;        // 0 = A:, for a drive
  FarPointer device;        // the header of the device or drive's driver
  bool may_ignore = false;  // a transfer, which ignoring lets go on as if done
};

class KernelCalls {
 public:
  KernelCalls(Session& session, Registers& registers) : s_(session), r_(registers) {}

  // One INT 21h call: selects the function, raises INT 24h for a critical error and acts on
  // its answer, and keeps the error of a call that failed for AH=59h.
  static void Serve(Session& session, Registers& registers);

  // The critical error that the call ended in, if it ended in one.
  const std::optional<CriticalError>& critical() const { return critical_; }

  // Vectors, version and BREAK: kernel.cpp.
  void SetVector();   // 25h
  void GetVector();   // 35h
  void Version();     // 30h
  void BreakCheck();  // 33h

  // Files: kernel.cpp.
  void Open(bool create);
  void CreateNew();     // 5Bh
  void CreateUnique();  // 5Ah
  void Close();
  void Transfer(bool write);
  void Seek();
  void Commit();  // 68h
  void Allocate();
  void Free();
  void Resize();
  void GetExtendedError();  // 59h

  // Names and their attributes: file_calls.cpp.
  void Delete();         // 41h
  void Attributes();     // 43h
  void Rename();         // 56h
  void FileDateTime();   // 57h
  void TrueName();       // 60h
  void DeviceControl();  // 44h

  // Searches: search.cpp.
  void FindFirst();  // 4Eh
  void FindNext();   // 4Fh

  // Drives and directories: drives.cpp.
  void SelectDrive();       // 0Eh
  void CurrentDrive();      // 19h
  void FreeSpace();         // 36h
  void ChangeDirectory();   // 3Bh
  void CurrentDirectory();  // 47h

  // The clock: date_time.cpp.
  void GetDate();  // 2Ah
  void SetDate();  // 2Bh
  void GetTime();  // 2Ch
  void SetTime();  // 2Dh

  // Country information: country.cpp.
  void CountryInformation();          // 38h
  void ExtendedCountryInformation();  // 65h

  // The program: program.cpp.
  void SetTransferArea();  // 1Ah
  void GetTransferArea();  // 2Fh
  void ProgramPrefix();    // 51h, 62h
  void Execute();          // 4Bh
  void Terminate();        // 4Ch
  void ChildResult();      // 4Dh

 private:
  // The NUL-terminated path at `where`, or nothing when it is empty or longer than DOS takes.
  std::optional<std::string> PathAt(FarPointer where) const;
  void Answer(Status status);
  // Fails the call with the DOS error of `status`; when that is a critical error of a drive
  // (for `path`, or the current drive) notes it for the gate.
  void FailOnDrive(Status status, std::string_view path, bool write, bool transfer = false);
  // The same for a handle: a file's drive or a character device.
  void FailOnHandle(Status status, uint16_t handle, bool write);
  // Opens `path` as 3Ch, 3Dh, 5Ah and 5Bh do, and gives the program a handle for it.
  void OpenPath(const std::string& path, uint32_t flags, uint32_t mode, uint32_t attributes);
  // Asks the program's INT 24h handler about `error`: 0 ignore, 1 retry, 2 abort, 3 fail
  // (critical_error.cpp).
  static uint8_t AskCriticalHandler(Session& session, const CriticalError& error);
  static void Record(Session& session, uint16_t error);

  Session& s_;
  Registers& r_;
  std::optional<CriticalError> critical_;
};

// Whether a DOS error is a critical error: in a transfer (a read or write) sharing and lock
// violations are too.
bool IsCriticalError(uint16_t error, bool transfer);

// The drive that a path names: its letter, or the current drive; 0 = A:. A UNC path has none
// (0xFF).
uint8_t DriveOf(std::string_view path);

// DOS's upper case of a byte of code page 437, as the country tables give it.
uint8_t UpperCase437(uint8_t character);

}  // namespace qm::dos
