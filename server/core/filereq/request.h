#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/files.h"
#include "server/core/kernel/request_block.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"

// What the handlers of file requests share: the request as the gate prepared it, and the
// opening of client paths through their resources.
namespace qm::core::filereq {

// The largest EA or name list that a request carries.
constexpr uint32_t kLargestList = 65447;

// What a FILE object stands for. A file or directory lies below its share's directory (its
// root); a pipe and a path on another server have no root, and a pipe's path is its name.
inline bool IsPipe(const FileBody& body) {
  return body.root.empty() && body.path.starts_with("\\PIPE\\");
}
inline bool IsOtherServer(const FileBody& body) {
  return body.root.empty() && body.path.starts_with("\\\\");
}

// A FILE object that a request works on: opened for its path, or referenced by its handle.
class FileObject {
 public:
  FileObject() = default;
  FileObject(FileObject&&) = default;
  FileObject& operator=(FileObject&&) = default;

  // A path's object, whose handle the request owns (and closes, unless kept).
  void Opened(uint32_t number, ObjectRef body) {
    handle_ = ObjectHandle(number);
    number_ = number;
    body_ = std::move(body);
  }
  // A handle's object, referenced.
  void Referenced(uint32_t number, void* body) {
    number_ = number;
    body_.reset(body);
  }
  // Leaves the handle open beyond the request: it is the client's now.
  uint32_t Keep() {
    static_cast<void>(handle_.release());
    return number_;
  }
  // Closes the handle that the request opened.
  Status Close() { return number_ != 0 && handle_ ? ObjCloseObject(handle_.release()) : NO_ERROR; }

  uint32_t number() const { return number_; }
  FileBody& body() const { return *body_.as<FileBody>(); }
  bool isPipe() const { return IsPipe(body()); }
  explicit operator bool() const { return static_cast<bool>(body_); }

 private:
  ObjectHandle handle_;
  uint32_t number_ = 0;
  ObjectRef body_;
};

// A request on its way through the gate to its handler.
struct Request {
  SXB& sxb;
  std::string path;     // the client path that the request works on, after indirect files
  FileObject file;      // of the path, or of the handle
  FileObject target;    // the rename target, or the copy target
  uint32_t rights = 0;  // asked for on the path
};

// The host path of a file or directory object below its share, or of a pipe by its name.
os2::PathIn LocalPath(const FileBody& body);

// Opens a client path for the connection of `sxb` with `rights`, audited. A path on an alias of
// another server's resource gives ERROR_NO_MORE_FILES with sxb_flag::kOtherServer set and the
// network path where the file really lies in the scratch buffer.
Status OpenClientPath(SXB& sxb, std::string_view path, uint32_t rights, FileObject* file);

// The drive number (A = 1) of a path's local drive.
uint32_t DriveNumberOf(const FileBody& body);

// Views of the SXB's buffers: none for a null pointer.
inline MutableBytes BufferAt(void* data, uint32_t size) {
  return data ? MutableBytes(static_cast<uint8_t*>(data), size) : MutableBytes();
}
inline Bytes BytesAt(const void* data, uint32_t size) {
  return data ? Bytes(static_cast<const uint8_t*>(data), size) : Bytes();
}
// An EA or name list, which states its own size in its first four bytes.
Bytes ListAt(const void* list);

// Counts the bytes of a transfer on the caller's connection.
void CountTransfer(const SXB& sxb, uint32_t bytes);

// The handlers, each with the request that the gate prepared for it.
using Handler = Status (*)(Request& request);

Status Open(Request& request);
Status OpenExt(Request& request);
Status Close(Request& request);
Status Create(Request& request);
Status CreateNew(Request& request);
Status CreateUnique(Request& request);
Status CreateIndirect(Request& request);
Status GetIndirect(Request& request);

Status Flush(Request& request);
Status Read(Request& request);
Status Write(Request& request);
Status Seek(Request& request);
Status CopyRange(Request& request);
Status Lock(Request& request);
Status Unlock(Request& request);
Status CancelLockRange(Request& request);
Status LockTimeout(Request& request);

Status Delete(Request& request);
Status SetAttributes(Request& request);
Status MakeDir(Request& request);
Status RemoveDir(Request& request);
Status Move(Request& request);
Status DiskInfo(Request& request);
Status QueryPath(Request& request);
Status CheckDir(Request& request);
Status QueryPathInformation(Request& request);
Status SetPathInformation(Request& request);
Status QueryFsInformation(Request& request);

Status FindFirstCached(Request& request);
Status FindNextCached(Request& request);
Status FindFirstLevel(Request& request);
Status FindNextLevel(Request& request);
Status FindCloseLevel(Request& request);

Status QueryFileInformation(Request& request);
Status SetFileInformation(Request& request);
Status DevIOCtl(Request& request);

Status PipeCall(Request& request);
Status PipeConnect(Request& request);
Status PipeCreate(Request& request);
Status PipeDisconnect(Request& request);
Status PipePeek(Request& request);
Status PipeQueryInfo(Request& request);
Status PipeQueryState(Request& request);
Status PipeSetState(Request& request);
Status PipeTransact(Request& request);
Status PipeWait(Request& request);

Status Nothing(Request& request);

}  // namespace qm::core::filereq
