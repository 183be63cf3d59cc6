#include "server/core/filereq/request.h"
#include "server/core/files/files.h"

// Directory searches: the cached ones that clients continue by a resume key, and those with an
// information level whose handle the client holds. Both belong to the connection that began
// them; another connection's handle finds nothing.
namespace qm::core::filereq {
namespace {

// The room of the entries that the client wants.
MutableBytes EntriesOf(SXB& sxb) {
  const SxbFileParams& params = sxb.file;
  const size_t entry = size_t{params.entryExtra} + 9 + params.nameLength + 1;
  return BufferAt(params.data, static_cast<uint32_t>(
                                   std::min<size_t>(entry * params.searchCount, kLargestList)));
}

LevelSearch LevelSearchOf(const SxbFileParams& params) {
  LevelSearch search;
  search.level = params.level;
  search.buffer = BufferAt(params.ioBuffer, params.done);
  search.count = params.searchCount;
  search.form16 = params.callForm16 != 0;
  if (params.level == os2::kLevelEasFromList) search.names = ListAt(params.eaList);
  return search;
}

}  // namespace

Status FindFirstCached(Request& request) {
  SXB& sxb = request.sxb;
  const FileBody& file = request.file.body();
  sxb.file.driveNumber = DriveNumberOf(file);
  return FindFirstForSxb(sxb, LocalPath(file), EntriesOf(sxb));
}

Status FindNextCached(Request& request) {
  SXB& sxb = request.sxb;
  return FindNextForSxb(sxb, EntriesOf(sxb));
}

Status FindFirstLevel(Request& request) {
  SxbFileParams& params = request.sxb.file;
  LevelSearch search = LevelSearchOf(params);
  os2::HDIR handle = os2::kNoSearch;
  const Status status =
      ServerLevelSearches().First(request.sxb.hConnection, LocalPath(request.file.body()),
                                  params.searchAttributes, search, &handle);
  params.searchCount = search.count;
  if (status == NO_ERROR) params.hFile = handle;
  return status;
}

Status FindNextLevel(Request& request) {
  SxbFileParams& params = request.sxb.file;
  LevelSearch search = LevelSearchOf(params);
  const Status status = ServerLevelSearches().Next(request.sxb.hConnection, params.hFile, search);
  params.searchCount = search.count;
  return status;
}

Status FindCloseLevel(Request& request) {
  return ServerLevelSearches().Close(request.sxb.hConnection, request.sxb.file.hFile);
}

}  // namespace qm::core::filereq
