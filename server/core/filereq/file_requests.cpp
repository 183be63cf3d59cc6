#include "server/core/filereq/file_requests.h"

#include <array>

#include "formats/resource_record.h"
#include "platform/os2/files.h"
#include "server/core/filereq/request.h"
#include "server/core/kernel/forwarders.h"

// The table of file requests and the one gate that gives each handler what the table says it
// needs: its path opened with the rights, or its handle referenced for the connection with the
// rights and opened access.
namespace qm::core {
namespace {

using filereq::Handler;
using filereq::Request;

constexpr uint32_t R = kRightRead;
constexpr uint32_t W = kRightWrite;
constexpr uint32_t C = kRightCreate;
constexpr uint32_t M = kRightMakeDirectory;
constexpr uint32_t L = kRightLookUp;
constexpr uint32_t D = kRightDelete;
constexpr uint32_t K = kRightRemoveDirectory;
constexpr uint32_t N = kRightRename;
constexpr uint32_t E = kRightExecute;
constexpr uint32_t A = kRightAttributes;

constexpr uint32_t kReadable = opened_access::kRead;
constexpr uint32_t kWritable = opened_access::kWrite;

// What a request works on.
enum class Operand : uint8_t {
  kNothing,
  kPath,         // a file or directory below a share
  kOpenPath,     // the same, or a pipe: opens and creates
  kPipePath,     // a pipe's name
  kPathPair,     // source (+116) and target (+120), both below shares
  kHandle,       // a FILE handle of the connection (+104)
  kHandleOrAll,  // the same, or 0xFFFF for every file of the connection
  kHandleOrJob,  // the same, or with sxb_flag::kPrintJobHandle a print job of the connection
  kHandlePair,   // source (+104) and target (+108) handles
  kSearch,       // a search of the connection; the search itself checks its owner
};

// The rights that a request asks for on its path when they depend on the request; a request
// that is malformed gives its error.
using RightsOf = Status (*)(const SXB& sxb, uint32_t* rights);

struct FileCommand {
  FileFunction function;
  Operand operand;
  uint32_t rights;  // on the path, or granted on the handle
  uint32_t opened;  // opened_access bits that the handle needs
  uint32_t targetRights;
  uint32_t targetOpened;
  RightsOf rightsOf;  // in place of `rights`
  bool followIndirect;
  Handler handler;
};

// Opens: R, W or both by the access asked for; an open for execution E. A multi-mode open that
// may create needs C, one that may replace an existing file W as well.
Status OpenRights(const SXB& sxb, uint32_t* rights) {
  const uint32_t mode = sxb.file.openMode;
  if (mode & 0x0004) {
    *rights = E;
    return NO_ERROR;
  }
  switch (mode & os2::kAccessMask) {
    case os2::kAccessRead:
      *rights = R;
      break;
    case os2::kAccessWrite:
      *rights = W;
      break;
    case os2::kAccessReadWrite:
      *rights = R | W;
      break;
    default:
      return ERROR_INVALID_ACCESS;
  }
  return NO_ERROR;
}

Status OpenExtRights(const SXB& sxb, uint32_t* rights) {
  if (Status status = OpenRights(sxb, rights)) return status;
  if (sxb.file.openMode & 0x0004) return NO_ERROR;
  if (sxb.file.openFlags & os2::kCreateIfNew) *rights |= C;
  if (sxb.file.openFlags & os2::kReplaceIfExists) *rights |= C | W;
  return NO_ERROR;
}

using O = Operand;

// clang-format off
constexpr std::array<FileCommand, kFileFunctionCount> kCommands = {{
  {kFileOpen,           O::kOpenPath,    0,         0,         0,         0,         OpenRights,    true,  filereq::Open},
  {kFileClose,          O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::Close},
  {kFileCreate,         O::kOpenPath,    R | W | C, 0,         0,         0,         nullptr,       false, filereq::Create},
  {kFileCreateNew,      O::kOpenPath,    R | W | C, 0,         0,         0,         nullptr,       false, filereq::CreateNew},
  {kFileCreateUnique,   O::kPath,        R | W | C, 0,         0,         0,         nullptr,       false, filereq::CreateUnique},
  {kFileFlush,          O::kHandleOrAll, 0,         0,         0,         0,         nullptr,       false, filereq::Flush},
  {kFileRead,           O::kHandle,      0,         kReadable, 0,         0,         nullptr,       false, filereq::Read},
  {kFileWrite,          O::kHandle,      0,         kWritable, 0,         0,         nullptr,       false, filereq::Write},
  {kFileDelete,         O::kPath,        D,         0,         0,         0,         nullptr,       false, filereq::Delete},
  {kFileSetAttrib,      O::kPath,        A,         0,         0,         0,         nullptr,       false, filereq::SetAttributes},
  {kFileLock,           O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::Lock},
  {kFileUnlock,         O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::Unlock},
  {kFileMakeDir,        O::kPath,        M,         0,         0,         0,         nullptr,       false, filereq::MakeDir},
  {kFileRemoveDir,      O::kPath,        K,         0,         0,         0,         nullptr,       false, filereq::RemoveDir},
  {kFileMove,           O::kPathPair,    N,         0,         N,         0,         nullptr,       false, filereq::Move},
  {kFileFindFirst,      O::kPath,        L,         0,         0,         0,         nullptr,       false, filereq::FindFirstCached},
  {kFileFindNext,       O::kSearch,      0,         0,         0,         0,         nullptr,       false, filereq::FindNextCached},
  {kFileDiskInfo,       O::kPath,        L,         0,         0,         0,         nullptr,       false, filereq::DiskInfo},
  {kFileSeek,           O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::Seek},
  {kFileOpenExt,        O::kOpenPath,    0,         0,         0,         0,         OpenExtRights, true,  filereq::OpenExt},
  {kFileCopyRange,      O::kHandlePair,  R,         kReadable, W | C | D, kWritable, nullptr,       false, filereq::CopyRange},
  {kFileNop,            O::kNothing,     0,         0,         0,         0,         nullptr,       false, filereq::Nothing},
  {kFileNop2,           O::kNothing,     0,         0,         0,         0,         nullptr,       false, filereq::Nothing},
  {kFileQueryPath,      O::kPath,        L,         0,         0,         0,         nullptr,       false, filereq::QueryPath},
  {kFileCheckDir,       O::kPath,        L,         0,         0,         0,         nullptr,       false, filereq::CheckDir},
  {kFileCreateIndirect, O::kPath,        R | W | C, 0,         0,         0,         nullptr,       false, filereq::CreateIndirect},
  {kFileGetIndirect,    O::kPath,        R,         0,         0,         0,         nullptr,       false, filereq::GetIndirect},
  {kFileCancelLock,     O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::CancelLockRange},
  {kFileLockTimeout,    O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::LockTimeout},
  {kFileFindFirstLevel, O::kPath,        L,         0,         0,         0,         nullptr,       false, filereq::FindFirstLevel},
  {kFileFindNextLevel,  O::kSearch,      0,         0,         0,         0,         nullptr,       false, filereq::FindNextLevel},
  {kFileFindClose,      O::kSearch,      0,         0,         0,         0,         nullptr,       false, filereq::FindCloseLevel},
  {kFileQueryFileInfo,  O::kHandleOrJob, 0,         0,         0,         0,         nullptr,       false, filereq::QueryFileInformation},
  {kFileSetFileInfo,    O::kHandleOrJob, W,         kWritable, 0,         0,         nullptr,       false, filereq::SetFileInformation},
  {kFileQueryPathInfo,  O::kPath,        0,         0,         0,         0,         nullptr,       false, filereq::QueryPathInformation},
  {kFileSetPathInfo,    O::kPath,        W | A,     0,         0,         0,         nullptr,       false, filereq::SetPathInformation},
  {kFileDevIOCtl,       O::kHandleOrJob, 0,         0,         0,         0,         nullptr,       false, filereq::DevIOCtl},
  {kPipeCall,           O::kPipePath,    R | W,     0,         0,         0,         nullptr,       false, filereq::PipeCall},
  {kPipeConnect,        O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::PipeConnect},
  {kPipeCreate,         O::kPipePath,    R | W | C, 0,         0,         0,         nullptr,       false, filereq::PipeCreate},
  {kPipeDisconnect,     O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::PipeDisconnect},
  {kPipePeek,           O::kHandle,      R,         kReadable, 0,         0,         nullptr,       false, filereq::PipePeek},
  {kPipeQueryInfo,      O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::PipeQueryInfo},
  {kPipeQueryState,     O::kHandle,      0,         0,         0,         0,         nullptr,       false, filereq::PipeQueryState},
  {kPipeSetState,       O::kHandle,      A,         0,         0,         0,         nullptr,       false, filereq::PipeSetState},
  {kPipeTransact,       O::kHandle,      R | W,     kReadable | kWritable, 0, 0,    nullptr,       false, filereq::PipeTransact},
  {kPipeWait,           O::kPipePath,    0,         0,         0,         0,         nullptr,       false, filereq::PipeWait},
  {kFileQueryFsInfo,    O::kPath,        L,         0,         0,         0,         nullptr,       false, filereq::QueryFsInformation},
}};
// clang-format on

constexpr bool TableInOrder() {
  for (size_t i = 0; i < kCommands.size(); ++i) {
    if (kCommands[i].function != i + 1) return false;
  }
  return true;
}
static_assert(TableInOrder(), "the table is indexed by function code");

constexpr uint32_t kAllFilesOfConnection = 0xFFFF;

// A handle of the connection: a FILE object whose handle grants `rights` and whose open allows
// `opened`. A handle that is another connection's, of another kind or closed meanwhile is none.
Status ReferenceFile(const SXB& sxb, uint32_t number, uint32_t rights, uint32_t opened,
                     filereq::FileObject* file) {
  void* body = nullptr;
  if (Status status =
          ObjReferenceOwnedObject(&body, number, sxb.hConnection, rights, kObjectFile)) {
    return status;
  }
  file->Referenced(number, body);
  const FileBody& opened_file = file->body();
  if (opened_file.handle.load() == FileBody::kNoHandle) return ERROR_INVALID_HANDLE;
  if ((opened & ~opened_file.openedAccess) != 0) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

Status OpenPath(const FileCommand& command, Request& request, std::string_view path,
                uint32_t rights, filereq::FileObject* file) {
  if (Status status = filereq::OpenClientPath(request.sxb, path, rights, file)) return status;
  const bool pipe = file->isPipe();
  switch (command.operand) {
    case Operand::kOpenPath:
      return NO_ERROR;
    case Operand::kPipePath:
      return pipe ? NO_ERROR : ERROR_INVALID_NAME;
    default:
      // A pipe's name is no path of the file system.
      return pipe ? ERROR_PATH_NOT_FOUND : NO_ERROR;
  }
}

Status Prepare(const FileCommand& command, Request& request) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  switch (command.operand) {
    case Operand::kNothing:
    case Operand::kSearch:
      return NO_ERROR;
    case Operand::kPath:
    case Operand::kOpenPath:
    case Operand::kPipePath:
    case Operand::kPathPair: {
      if (params.path == nullptr) return ERROR_PATH_NOT_FOUND;
      request.path = params.path;
      if (command.followIndirect) {
        std::string resolved;
        if (Status status = RecurseIndirectFile(request.path, &resolved, sxb)) return status;
        request.path = std::move(resolved);
      }
      request.rights = command.rights;
      if (command.rightsOf) {
        if (Status status = command.rightsOf(sxb, &request.rights)) return status;
      }
      if (Status status = OpenPath(command, request, request.path, request.rights, &request.file)) {
        return status;
      }
      if (command.operand != Operand::kPathPair) return NO_ERROR;
      if (params.targetPath == nullptr) return ERROR_PATH_NOT_FOUND;
      return OpenPath(command, request, params.targetPath, command.targetRights, &request.target);
    }
    case Operand::kHandleOrAll:
      if (params.hFile == kAllFilesOfConnection) return NO_ERROR;
      return ReferenceFile(sxb, params.hFile, command.rights, command.opened, &request.file);
    case Operand::kHandleOrJob:
      // A print job is the print module's object; its handler sees to it.
      if (sxb.dwFlags & sxb_flag::kPrintJobHandle) return NO_ERROR;
      return ReferenceFile(sxb, params.hFile, command.rights, command.opened, &request.file);
    case Operand::kHandle:
      return ReferenceFile(sxb, params.hFile, command.rights, command.opened, &request.file);
    case Operand::kHandlePair:
      if (Status status =
              ReferenceFile(sxb, params.hFile, command.rights, command.opened, &request.file)) {
        return status;
      }
      return ReferenceFile(sxb, params.hTarget, command.targetRights, command.targetOpened,
                           &request.target);
  }
  return ERROR_INVALID_FUNCTION;
}

}  // namespace

Status DoFileRq(SXB& sxb) {
  if (sxb.dwFunction == 0 || sxb.dwFunction > kCommands.size()) {
    return static_cast<Status>(LogError(kUnknownFileFunction, "FILEMOD", 2183, kLogGoOn));
  }
  const FileCommand& command = kCommands[sxb.dwFunction - 1];
  Request request{sxb};
  Status status = Prepare(command, request);
  if (status == NO_ERROR) status = command.handler(request);
  return MapError(sxb, status);
}

}  // namespace qm::core
