#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/bytes.h"
#include "base/status.h"

// The process's table of file handles. Files, pipes and devices are all reached through one
// handle number, as the control program hands them out; each kind of object implements the
// calls that make sense for it and refuses the rest.
namespace qm::os2 {

using HFILE = uint32_t;
constexpr HFILE kNoHandle = 0xFFFFFFFF;

// What DosQueryHType reports.
enum class HandleKind : uint32_t { kFile = 0, kDevice = 1, kPipe = 2 };

// One open object. Calls may come from several threads at once; an implementation guards its
// own state. The table keeps the object alive while a call on it runs, so Close() may race
// only with calls that began before it.
class OpenObject {
 public:
  virtual ~OpenObject() = default;

  virtual HandleKind kind() const = 0;

  virtual Status Read(MutableBytes buffer, uint32_t* count) = 0;
  virtual Status Write(Bytes bytes, uint32_t* count) = 0;
  // Called once, when the last handle to the object is closed.
  virtual Status Close() { return NO_ERROR; }

  // Moves the position; `origin` is 0 (start), 1 (current) or 2 (end).
  virtual Status Seek(int64_t distance, uint32_t origin, uint32_t* position) {
    static_cast<void>(distance), static_cast<void>(origin), static_cast<void>(position);
    return ERROR_SEEK_ON_DEVICE;
  }
  virtual Status Flush() { return NO_ERROR; }
  virtual Status DevIOCtl(uint32_t category, uint32_t function, MutableBytes parameters,
                          uint32_t* parameter_length, MutableBytes data, uint32_t* data_length) {
    static_cast<void>(category), static_cast<void>(function), static_cast<void>(parameters);
    static_cast<void>(parameter_length), static_cast<void>(data), static_cast<void>(data_length);
    return ERROR_INVALID_FUNCTION;
  }
  // The host descriptor behind the object, or -1; for polling and for handing a handle to a
  // child process.
  virtual int HostDescriptor() const { return -1; }
};

// Thread-safe. Handle numbers are small and reused lowest first, as programs expect; 0, 1 and 2
// are the process's standard input, output and error from the start.
HFILE AddHandle(std::shared_ptr<OpenObject> object);
// The object behind a handle, or nullptr (the caller then answers ERROR_INVALID_HANDLE).
std::shared_ptr<OpenObject> FindHandle(HFILE handle);
// Typed lookup: nullptr also when the handle names another kind of object.
template <typename T>
std::shared_ptr<T> FindHandleOf(HFILE handle) {
  return std::dynamic_pointer_cast<T>(FindHandle(handle));
}
// Removes the handle; the object's Close() runs when no other handle or running call holds it.
// Its result is returned when it runs at once.
Status RemoveHandle(HFILE handle);
// A second handle to the object behind `handle`; a file's two handles share one position.
// `*duplicate` in: kNoHandle for the lowest free number, or the number to use, whose object is
// closed first; out: the new handle.
Status DosDupHandle(HFILE handle, HFILE* duplicate);

// The number of handles that the process may have open: the host's limit on descriptors, which
// DosSetMaxFH raises (never lowers; ERROR_NOT_ENOUGH_MEMORY beyond what the host allows).
// DosSetRelMaxFH's `adjust` asks for that many more, given as far as the host allows (fewer are
// not given back), and `current` receives the limit.
Status DosSetMaxFH(uint32_t count);
Status DosSetRelMaxFH(int32_t* adjust, uint32_t* current);

// Calls `visit` for each open handle, outside the table's lock (the objects stay alive meanwhile).
void ForEachHandle(const std::function<void(HFILE, OpenObject&)>& visit);

}  // namespace qm::os2
