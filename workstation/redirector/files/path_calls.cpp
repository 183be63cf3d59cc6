/*
 * Turns path-based file calls into single request and reply exchanges with a server. Each call
 * resolves the program's path to a server, a resource and the rest below it, refuses printers, and
 * opens a Scope for the caller. It then gives OnPath a builder that makes the message from the
 * path in its wire form. Failure has two layers: the exchange itself may fail, or it may succeed
 * and carry the server's own error in the reply. Queries go on to decode the reply, and the other
 * calls return its status.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"
#include "platform/os2/files.h"
#include "workstation/redirector/files/drives_state.h"

// The calls on paths: information, deletes, renames, directories and the drive's space.
namespace qm::redirector {
namespace {

using os2::Caller;
using os2::FileStatus3;
using Reply = ServerSession::Reply;
using State = Drives::State;

// The attributes that a rename moves: every kind of file and directory.
constexpr uint32_t kRenameAttributes = 0x37;

}  // namespace

Result<FileStatus3> Drives::QueryPath(const Caller& caller, std::string_view path) {
  // False refuses wildcards, which only a search may hold; FindFirst passes true here.
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_NOT_SUPPORTED;
  // Has to outlive the OnPath call below, which is given its token.
  const State::Scope scope(*state_, caller);
  // The builder works from the wire path that OnPath hands it, not from `target`, because an alias
  // may have led to another place.
  auto build = [](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    snb::QueryPathInfoRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_QUERY_PATH_INFO);
    fixed.flags = kRequestFlags;
    fixed.buffer_size = sizeof(FileStatus3);
    fixed.level = os2::kLevelStandard;
    // The path has a field of fixed width between the request's fixed part and
    // kQueryPathInfoFixed. The extra one is for the terminator: in a field of 10 bytes, 9
    // characters fit and 10 are refused.
    if (wire.size() + 1 > snb::kQueryPathInfoFixed - sizeof(fixed)) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    return PathMessage(fixed, wire, sizeof(fixed), snb::kQueryPathInfoFixed);
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  // Comes before the decoding, since a failure may be a bare status without the data that the
  // reader expects.
  if (exchange->reply.status != NO_ERROR) return exchange->reply.status;
  ByteReader reader(exchange->reply.message);
  const auto head = reader.Read<snb::ExtendedLengthReply>();
  const auto status = reader.Read<FileStatus3>();
  // Two separate checks: the reader fails when the message is too short, and the length tells how
  // much the server says it returned. A long enough message with a smaller length is refused too.
  if (!reader.ok() || head.length < sizeof(FileStatus3)) return ERROR_BAD_NET_RESP;
  return status;
}

Status Drives::SetPath(const Caller& caller, std::string_view path, const FileStatus3& status) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_NOT_SUPPORTED;
  const State::Scope scope(*state_, caller);
  auto build = [&status](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    snb::SetPathInfoRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_SET_PATH_INFO);
    fixed.flags = kRequestFlags;
    fixed.data_length = sizeof(FileStatus3);
    fixed.level = os2::kLevelStandard;
    // The bound is the start of the data and not the end of the message, so that a long path
    // cannot run into the status behind it.
    if (wire.size() + 1 > snb::kSetPathInfoFixed - sizeof(fixed)) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    // The size covers the fixed part and the FileStatus3 after it; the copy below fills exactly
    // that tail.
    ByteVector message =
        PathMessage(fixed, wire, sizeof(fixed), snb::kSetPathInfoFixed + sizeof(FileStatus3));
    std::memcpy(message.data() + snb::kSetPathInfoFixed, &status, sizeof status);
    return message;
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

namespace {

// A request of a command whose only field is the path behind the header.
auto PlainPath(uint8_t command) {
  // Captures the command by value, because the builder is used after PlainPath has returned.
  return [command](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    return PathMessage(HeaderOf(command), wire);
  };
}

}  // namespace

Status Drives::Delete(const Caller& caller, std::string_view path) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  // An empty rest is the resource's root, which would go out as "\RES\." and name no file.
  if (target->printer || target->where.rest.empty()) return ERROR_ACCESS_DENIED;
  const State::Scope scope(*state_, caller);
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, false, PlainPath(snb::SNB_DELETE_FILE), ReplyShape::kOne,
                     scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

Status Drives::Move(const Caller& caller, std::string_view from, std::string_view to) {
  Result<Target> source = state_->Resolve(from, false);
  if (!source.ok()) return source.status();
  Result<Target> target = state_->Resolve(to, false);
  if (!target.ok()) return target.status();
  if (source->printer || target->printer) return ERROR_ACCESS_DENIED;
  // One request carries both names, so they must share a server and a resource. Plain comparison
  // is enough as RemotePath holds both in upper case. On the FUSE side ErrnoOf makes this error
  // EXDEV, on which tools such as mv copy instead.
  if (source->where.server != target->where.server ||
      source->where.resource != target->where.resource) {
    return ERROR_NOT_SAME_DEVICE;
  }
  if (source->where.rest.empty() || target->where.rest.empty()) return ERROR_ACCESS_DENIED;
  const State::Scope scope(*state_, caller);
  const std::string target_rest = target->where.rest;
  auto build = [&target_rest](std::string_view wire,
                              const RemotePath& where) -> Result<ByteVector> {
    // The target lies on the same resource as the source, wherever an alias took it.
    Result<std::string> to_wire = WirePath({where.server, where.resource, target_rest});
    // With "\B" as the target's rest, a source on DATA gives "\DATA\B"; if an alias took the
    // source to OTHER, it gives "\OTHER\B".
    if (!to_wire.ok()) return to_wire.status();
    snb::RenameExRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_RENAME_EX);
    fixed.attribute = kRenameAttributes;
    constexpr size_t kRoom = snb::kRenameExTargetOffset - sizeof(fixed);
    // The source's name must end before kRenameExTargetOffset, or the two names would overlap; the
    // target's name is held to the same limit.
    if (wire.size() + 1 > kRoom || to_wire->size() + 1 > kRoom) return ERROR_FILENAME_EXCED_RANGE;
    ByteVector message = Message(fixed, snb::kRenameExFixed);
    PutText(message, sizeof(fixed), wire);
    PutText(message, snb::kRenameExTargetOffset, *to_wire);
    return message;
  };
  Result<State::Exchange> exchange =
      state_->OnPath(source->where, false, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

Status Drives::CreateDir(const Caller& caller, std::string_view path) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_ACCESS_DENIED;
  if (target->where.rest.empty()) return ERROR_ACCESS_DENIED;
  const State::Scope scope(*state_, caller);
  Result<State::Exchange> exchange = state_->OnPath(
      target->where, false, false, PlainPath(snb::SNB_CREATE_DIR), ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

Status Drives::DeleteDir(const Caller& caller, std::string_view path) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_ACCESS_DENIED;
  // Differs from CreateDir's answer for a root: ErrnoOf turns this one into EBUSY and that one
  // into EACCES.
  if (target->where.rest.empty()) return ERROR_CURRENT_DIRECTORY;
  const State::Scope scope(*state_, caller);
  Result<State::Exchange> exchange = state_->OnPath(
      target->where, false, false, PlainPath(snb::SNB_DELETE_DIR), ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

Result<os2::RemoteSpace> Drives::QuerySpace(const Caller& caller, std::string_view path) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_NOT_SUPPORTED;
  // WirePath writes an empty rest as "\RES\.", so the answer does not depend on whether the given
  // directory exists.
  target->where.rest.clear();  // the drive's, wherever on it
  const State::Scope scope(*state_, caller);
  auto build = [](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    snb::QueryFsInfoRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_QUERY_FS_INFO);
    fixed.flags = kRequestFlags;
    fixed.buffer_size = sizeof(os2::FsAllocate);
    fixed.level = 1;
    return PathMessage(fixed, wire);
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  if (exchange->reply.status != NO_ERROR) return exchange->reply.status;
  ByteReader reader(exchange->reply.message);
  const auto head = reader.Read<snb::ExtendedLengthReply>();
  const auto allocation = reader.Read<os2::FsAllocate>();
  if (!reader.ok() || head.length < sizeof(os2::FsAllocate)) return ERROR_BAD_NET_RESP;
  os2::RemoteSpace space;
  // The sizes stay in units, as the server counts them: 1000 units of 8 sectors of 512 bytes are
  // 4,096,000 bytes.
  space.sectors_per_unit = allocation.sectors_per_unit;
  space.units = allocation.units;
  space.free_units = allocation.units_free;
  space.bytes_per_sector = allocation.bytes_per_sector;
  return space;
}

}  // namespace qm::redirector
