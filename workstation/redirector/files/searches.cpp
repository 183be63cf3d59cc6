#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"
#include "platform/os2/files.h"
#include "workstation/redirector/files/drives_state.h"

// Directory searches, in batches, with the names that a program can use.
namespace qm::redirector {
namespace {

using os2::Caller;
using os2::FileStatus3;
using Reply = ServerSession::Reply;
using State = Drives::State;

// A search asks for as many entries as fit this much of a reply.
constexpr uint32_t kSearchBuffer = 60 * 1024;

// The entries of a level-1 search behind a reply's fixed part: each a FindEntry3, a length, the
// name and a NUL, chained by offsets. Entries with names that cannot be used are dropped.
Status ReadEntries(Bytes entries, uint32_t count, std::vector<os2::RemoteEntry>* into) {
  size_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (offset >= entries.size()) return ERROR_BAD_NET_RESP;
    ByteReader reader(entries.subspan(offset));
    const auto entry = reader.Read<os2::FindEntry3>();
    const uint8_t length = reader.U8();
    const std::string_view name = reader.Text(length);
    if (!reader.ok()) return ERROR_BAD_NET_RESP;
    if (UsableListedName(name) && name.find('\0') == std::string_view::npos) {
      FileStatus3 status{};
      status.times = entry.times;
      status.size = entry.size;
      status.allocated = entry.allocated;
      status.attributes = entry.attributes;
      into->push_back({std::string(name), status});
    }
    const uint32_t next = entry.next_entry;
    if (next == 0) break;
    if (next < sizeof(os2::FindEntry3) + 1u + length) return ERROR_BAD_NET_RESP;
    offset += next;
  }
  return NO_ERROR;
}

}  // namespace

Result<os2::RemoteFiles::Found> Drives::FindFirst(const Caller& caller, std::string_view pattern,
                                                  uint32_t attributes, uint32_t most) {
  Result<Target> target = state_->Resolve(pattern, true);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_NOT_SUPPORTED;
  // A root is no pattern; the server's own directory is, and lists its resources.
  if (target->where.rest.empty() && !target->where.resources) return ERROR_PATH_NOT_FOUND;
  const State::Scope scope(*state_, caller);
  auto build = [&](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    snb::FindFirstEaRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_FIND_FIRST_EA);
    fixed.flags = kRequestFlags;
    fixed.buffer_size = kSearchBuffer;
    fixed.attribute = attributes;
    fixed.level = os2::kLevelStandard;
    fixed.wanted = std::max<uint32_t>(most, 1);
    if (wire.size() + 1 > snb::kPathFixed314 - sizeof(fixed)) return ERROR_FILENAME_EXCED_RANGE;
    return PathMessage(fixed, wire, sizeof(fixed), snb::kPathFixed314 + sizeof(Le32));
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, true, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  const Reply& reply = exchange->reply;
  if (reply.status != NO_ERROR && reply.status != ERROR_NO_MORE_FILES) return reply.status;
  ByteReader reader(reply.message);
  const auto head = reader.Read<snb::FindFirstEaReply>();
  if (!reader.ok()) {
    // A failure may come as a bare status reply.
    return reply.status != NO_ERROR ? reply.status : ERROR_BAD_NET_RESP;
  }
  Found found;
  if (Status status = ReadEntries(reader.TakeRest(), head.count, &found.entries)) return status;
  auto search = std::make_shared<OpenSearch>();
  search->session = exchange->session;
  search->handle = head.search_handle;
  // The server ends a search that it has run to its end.
  search->ended = reply.status == ERROR_NO_MORE_FILES;
  if (search->ended && found.entries.empty()) return ERROR_NO_MORE_FILES;
  found.search = state_->NewId();
  const std::lock_guard lock(state_->mutex);
  state_->searches.emplace(found.search, std::move(search));
  return found;
}

Result<std::vector<os2::RemoteEntry>> Drives::FindNext(const Caller& caller, uint64_t id,
                                                       uint32_t most) {
  const std::shared_ptr<OpenSearch> search = state_->SearchOf(id);
  if (!search) return ERROR_INVALID_HANDLE;
  const State::Scope scope(*state_, caller);
  const std::lock_guard one_batch(search->mutex);
  if (search->closed) return ERROR_INVALID_HANDLE;
  if (search->ended) return ERROR_NO_MORE_FILES;
  if (!search->session->alive()) return ERROR_INVALID_HANDLE;
  std::vector<os2::RemoteEntry> entries;
  // A batch may come back without usable names; then the next one is asked for.
  while (entries.empty()) {
    snb::FindNextEaRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_FIND_NEXT_EA);
    fixed.search_handle = search->handle;
    fixed.flags = kRequestFlags;
    fixed.buffer_size = kSearchBuffer;
    fixed.level = os2::kLevelStandard;
    fixed.wanted = std::max<uint32_t>(most, 1);
    const ByteVector request = Message(fixed, sizeof(fixed) + sizeof(Le32));
    Result<Reply> reply = search->session->Call(request, ReplyShape::kOne, {}, scope.token());
    if (!reply.ok()) return reply.status();
    if (reply->status != NO_ERROR && reply->status != ERROR_NO_MORE_FILES) return reply->status;
    ByteReader reader(reply->message);
    const auto head = reader.Read<snb::FindNextEaReply>();
    if (!reader.ok()) return reply->status != NO_ERROR ? reply->status : ERROR_BAD_NET_RESP;
    if (Status status = ReadEntries(reader.TakeRest(), head.count, &entries)) return status;
    if (reply->status == ERROR_NO_MORE_FILES || head.count == 0) {
      search->ended = true;
      break;
    }
  }
  if (entries.empty()) return ERROR_NO_MORE_FILES;
  return entries;
}

Status Drives::FindClose(const Caller& caller, uint64_t id) {
  std::shared_ptr<OpenSearch> search;
  {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->searches.find(id);
    if (found == state_->searches.end()) return ERROR_INVALID_HANDLE;
    search = std::move(found->second);
    state_->searches.erase(found);
  }
  // After a batch under way, and before none.
  const std::lock_guard one_batch(search->mutex);
  search->closed = true;
  if (!search->session->alive()) return NO_ERROR;  // the server has forgotten it already
  const State::Scope scope(*state_, caller);
  snb::FindCloseRequest fixed{};
  fixed.header = HeaderOf(snb::SNB_FIND_CLOSE);
  fixed.search_handle = search->handle;
  fixed.flags = kRequestFlags;
  Result<Reply> reply = search->session->Call(BytesOf(fixed), ReplyShape::kOne, {}, scope.token());
  if (!reply.ok()) return reply.status();
  // A search that the server ended at its last entry is closed there already.
  if (search->ended && reply->status == ERROR_INVALID_HANDLE) return NO_ERROR;
  return reply->status;
}

}  // namespace qm::redirector
