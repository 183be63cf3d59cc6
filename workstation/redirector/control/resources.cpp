// The control calls about a server's resources, network paths and indirect files.

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "workstation/redirector/control/handlers.h"
#include "workstation/redirector/session/servers.h"

namespace qm::redirector {
namespace {

using namespace snb;

// What a resource request answers first: the caller's rights and the description.
constexpr size_t kRightsAndDescription = 2 + 64;
// Where a device's printer fields lie over the resource information, and how many there are.
constexpr size_t kPrinterFieldsAt = 66;
constexpr size_t kPrinterFields = 114;
constexpr size_t kResourceInfoSize = kPrinterFieldsAt + kPrinterFields;
constexpr size_t kIndirectRecord = 128;
constexpr size_t kUserField = 17;
constexpr size_t kLongestAuthenticatePath = 47;

// The network path at `from` of the packet.
Result<ServerPath> PathAt(const Call& call, size_t from = 0) {
  Strings in(call.packet, from);
  const std::string_view text = in.Next();
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  return SplitServerPath(text);
}

// The path of a file as the server takes it: "\RES\DIR\FILE".
Result<std::string> ServerSide(const ServerPath& path) {
  if (ResourceOf(path).empty()) return ERROR_BAD_NET_NAME;
  if (path.rest.size() + 1 > kLongestPath) return ERROR_FILENAME_EXCED_RANGE;
  return Concat("\\", path.rest);
}

// The information of a resource: the caller's rights, its description, and what the server
// tells besides.
Result<ByteVector> LinkInfo(Call& call, const ServerPath& path) {
  const std::string resource = ResourceOf(path);
  if (resource.empty()) return ERROR_BAD_NET_NAME;
  const NamedResourceRequest request{.header = SnbHeader(SNB_GET_LINK_INFO), .name_given = 1};
  return AskServer(call, path.server, SnbMessage(BytesOf(request), resource),
                   kRightsAndDescription);
}

// A path text of a 128-byte reply record: up to its NUL, which the record must hold.
Result<std::string> RecordText(Bytes record) {
  const std::string_view text = AsText(record.first(std::min(record.size(), kIndirectRecord)));
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return ERROR_BAD_NET_RESP;
  return std::string(text.substr(0, nul));
}

}  // namespace

// The caller's rights on the resource and its 64-byte description.
Status GetDirInfo(Call& call) {
  Result<ServerPath> path = PathAt(call);
  if (!path.ok()) return path.status();
  Result<ByteVector> info = LinkInfo(call, *path);
  if (!info.ok()) return info.status();
  call.Reply().Put(Bytes(*info).first(kRightsAndDescription));
  return NO_ERROR;
}

// Level 1 gives the network form (an alias names the server that holds the files), level 2
// the server's own path.
Status TranslatePath(Call& call) {
  const uint16_t level = ByteReader(call.packet).U16();
  Strings in(call.packet, 2);
  const std::string text = ToUpper(in.Next());
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  if (level != 1 && level != 2) return ERROR_INVALID_LEVEL;
  Result<ServerPath> path = SplitServerPath(text);
  if (!path.ok()) return path.status();
  if (text.size() > kLongestPath) return ERROR_FILENAME_EXCED_RANGE;
  const TranslatePathRequest request{.header = SnbHeader(SNB_TRANSLATE_PATH),
                                     .flags = level == 2 ? kTranslateLocalForm : uint16_t{0}};
  Result<ByteVector> reply =
      AskServer(call, path->server, SnbMessage(BytesOf(request), text), kIndirectRecord);
  if (!reply.ok()) return reply.status();
  Result<std::string> translated = RecordText(*reply);
  if (!translated.ok()) return translated.status();
  call.Reply().CString(*translated);
  return NO_ERROR;
}

// What the indirect file stands for, then the indirect file's network path.
Status CreateIndirect(Call& call) {
  Strings in(call.packet);
  const std::string target(in.Next());
  const std::string file(in.Next());
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  CreateIndirectRequest request{.header = SnbHeader(SNB_CREATE_INDIRECT), .record = {}};
  if (target.size() >= request.record.size()) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(request.record.data(), target.data(), target.size());
  Result<ServerPath> path = SplitServerPath(file);
  if (!path.ok()) return path.status();
  Result<std::string> on_server = ServerSide(*path);
  if (!on_server.ok()) return on_server.status();
  Result<ByteVector> reply =
      AskServer(call, path->server, SnbMessage(BytesOf(request), *on_server), 0);
  return reply.ok() ? NO_ERROR : reply.status();
}

Status GetIndirect(Call& call) {
  Result<ServerPath> path = PathAt(call);
  if (!path.ok()) return path.status();
  Result<std::string> on_server = ServerSide(*path);
  if (!on_server.ok()) return on_server.status();
  const SnbRequestHeader header = SnbHeader(SNB_GET_INDIRECT);
  Result<ByteVector> reply =
      AskServer(call, path->server, SnbMessage(BytesOf(header), *on_server), kIndirectRecord);
  if (!reply.ok()) return reply.status();
  Result<std::string> target = RecordText(*reply);
  if (!target.ok()) return target.status();
  call.Reply().CString(*target);
  return NO_ERROR;
}

// The buffer's length, then the resource's path. The buffer gets the resource information;
// for a device ("@" name) its printer fields lie over bytes 66 to 179, where the callers read
// them. The word at 0 tells how many bytes of the buffer the server filled.
Status GetResourceInfo(Call& call) {
  const size_t wanted = std::min<size_t>(ByteReader(call.packet).U16(), call.packet.size() - 2);
  Result<ServerPath> path = PathAt(call, 2);
  if (!path.ok()) return path.status();
  Result<ByteVector> info = LinkInfo(call, *path);
  if (!info.ok()) return info.status();
  ByteVector buffer = std::move(*info);
  const std::string resource = ResourceOf(*path);
  if (resource.starts_with('@')) {
    const NamedResourceRequest request{.header = SnbHeader(SNB_PRINTER_FIELDS), .name_given = 1};
    Result<ByteVector> fields =
        AskServer(call, path->server, SnbMessage(BytesOf(request), resource), 2 + kPrinterFields);
    if (!fields.ok()) return fields.status();
    buffer.resize(std::max(buffer.size(), kResourceInfoSize));
    std::memcpy(buffer.data() + kPrinterFieldsAt, fields->data() + 2, kPrinterFields);
  }
  const size_t given = std::min(wanted, buffer.size());
  ByteWriter reply = call.Reply();
  reply.U16(static_cast<uint16_t>(given));
  reply.Put(Bytes(buffer).first(given));
  return NO_ERROR;
}

// Logins here are per server: a resource that the login reaches is authenticated, and the
// login's user is the one that it is authenticated for.
Status AuthenticateResource(Call& call) {
  Strings in(call.packet, 21);
  const std::string text(in.Next());
  if (!in.ok() || text.size() > kLongestAuthenticatePath) return ERROR_INVALID_PARAMETER;
  Result<ServerPath> path = SplitServerPath(text);
  if (!path.ok()) return path.status();
  Result<ByteVector> info = LinkInfo(call, *path);
  if (!info.ok()) return info.status();
  std::string user = call.state.servers.default_login().user;
  for (const Servers::LoginEntry& login : call.state.servers.Logins()) {
    if (login.server == path->server) user = login.user;
  }
  ByteWriter reply = call.Reply();
  reply.U16(1);  // the user name comes back
  reply.U16(1);  // authenticated
  std::string field = user.substr(0, kUserField - 1);
  field.resize(kUserField, '\0');
  reply.Text(field);
  return NO_ERROR;
}

// The packet names the files by the machine's numbers of them (the caller's programming interface
// turns its handles into these), which name the caller's files: for the workstation daemon at
// work on a DOS session's copy, the files that the session lent it.
Status CopyFile(Call& call) {
  if (call.caller.files == nullptr) return ERROR_INVALID_HANDLE;
  ByteReader reader(call.packet);
  reader.Skip(8);
  const uint16_t source = reader.U16();
  const uint32_t source_position = reader.U32();
  const uint16_t target = reader.U16();
  const uint32_t target_position = reader.U32();
  const uint32_t count = reader.U32();
  if (!reader.ok()) return ERROR_INVALID_PARAMETER;
  Drives& drives = call.state.drives;
  const Result<uint64_t> from = call.caller.files->FileOf(&drives, source);
  const Result<uint64_t> to = call.caller.files->FileOf(&drives, target);
  if (!from.ok() || !to.ok()) return ERROR_INVALID_HANDLE;
  const Result<uint32_t> copied =
      drives.CopyFile(call.caller, *from, source_position, *to, target_position, count);
  if (!copied.ok()) return copied.status();
  call.Reply().U32(*copied);
  return NO_ERROR;
}

}  // namespace qm::redirector
