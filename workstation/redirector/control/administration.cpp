// The control calls that ask a server about accounts, users, its clock, and that administer it.

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "client/api/records.h"
#include "formats/password.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "workstation/redirector/control/handlers.h"
#include "workstation/redirector/session/servers.h"

namespace qm::redirector {
namespace {

using namespace snb;

constexpr size_t kLongestPassword = 16;

// A copy of outside text that holds a password, wiped when it goes.
class Secret {
 public:
  explicit Secret(std::string_view text) : text_(ToUpper(text)) {}
  ~Secret() { Wipe(MutableBytes(reinterpret_cast<uint8_t*>(text_.data()), text_.size())); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  std::string& text() { return text_; }

 private:
  std::string text_;
};

Name16 Encoded(std::string_view password, const PasswordSettings& settings) {
  return EncodePassword(password, settings).bytes;
}

// A request whose packet holds only a server path (at `from`).
Result<ServerPath> PathAt(const Call& call, size_t from = 0) {
  Strings in(call.packet, from);
  const std::string_view text = in.Next();
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  return SplitServerPath(text);
}

// A request to the server of the path at `from` that is only its header, answered with status.
Status HeaderOnly(Call& call, uint8_t command, size_t from = 0) {
  Result<ServerPath> path = PathAt(call, from);
  if (!path.ok()) return path.status();
  const SnbRequestHeader header = SnbHeader(command);
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(header), 0);
  return reply.ok() ? NO_ERROR : reply.status();
}

// A pattern of the terminate-user request: the server takes a field with a blank behind the
// name as that name exactly, one without as a prefix. A name ending in '*' is a prefix.
Name16 UserPattern(std::string_view name) {
  Name16 field{};
  const bool prefix = name.ends_with('*');
  if (prefix) name.remove_suffix(1);
  const std::string upper = ToUpper(name.substr(0, field.size()));
  std::fill(field.begin(), field.end(), prefix ? 0 : ' ');
  std::memcpy(field.data(), upper.data(), upper.size());
  return field;
}

}  // namespace

// "\\SERVER\OLD\" and "\NEW\": the logged-in user's password changes.
Status ChangePassword(Call& call) {
  Strings in(call.packet);
  Secret first(in.Next());
  Secret second(in.Next());
  const bool whole = in.ok();
  std::ranges::fill(call.packet, 0);
  if (!whole) return ERROR_INVALID_PARAMETER;
  Result<ServerPath> path = SplitServerPath(first.text());
  if (!path.ok()) return path.status();
  Secret old_password(path->rest);
  Wipe(MutableBytes(reinterpret_cast<uint8_t*>(path->rest.data()), path->rest.size()));
  std::string& old_text = old_password.text();
  if (old_text.ends_with('\\')) old_text.pop_back();
  std::string& new_text = second.text();
  if (new_text.starts_with('\\')) new_text.erase(0, 1);
  if (new_text.ends_with('\\')) new_text.pop_back();
  if (old_text.size() > kLongestPassword || new_text.size() > kLongestPassword) {
    return ERROR_INVALID_PASSWORD;
  }
  const Result<PasswordSettings> settings = LoadPasswordSettings();
  if (!settings.ok()) return settings.status();

  PasswordChangeRequest request{.header = SnbHeader(SNB_CHANGE_PASSWORD),
                                .old_password = Encoded(old_text, *settings),
                                .new_password = Encoded(new_text, *settings)};
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(request), 0);
  Wipe(MutableBytesOf(request));
  if (!reply.ok()) return reply.status();

  // The login goes on with the new password, so that a new session logs in with it.
  for (const Servers::LoginEntry& login : call.state.servers.Logins()) {
    if (login.server != path->server) continue;
    Ignore(call.state.servers.Login(login.server, login.user, new_text, login.adapter));
    break;
  }
  return NO_ERROR;
}

// "\\SERVER\PASSWORD": the logged-in user's account is disabled.
Status Disable(Call& call) {
  Strings in(call.packet);
  Secret text(in.Next());
  const bool whole = in.ok();
  std::ranges::fill(call.packet, 0);
  if (!whole) return ERROR_INVALID_PARAMETER;
  Result<ServerPath> path = SplitServerPath(text.text());
  if (!path.ok()) return path.status();
  Secret password(path->rest);
  Wipe(MutableBytes(reinterpret_cast<uint8_t*>(path->rest.data()), path->rest.size()));
  if (password.text().size() > kLongestPassword) return ERROR_INVALID_PASSWORD;
  const Result<PasswordSettings> settings = LoadPasswordSettings();
  if (!settings.ok()) return settings.status();
  NameRequest request{.header = SnbHeader(SNB_DISABLE_ACCOUNT),
                      .name = Encoded(password.text(), *settings)};
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(request), 0);
  Wipe(MutableBytesOf(request));
  return reply.ok() ? NO_ERROR : reply.status();
}

Status GetAccount(Call& call) {
  Result<ServerPath> path = PathAt(call);
  if (!path.ok()) return path.status();
  const SnbRequestHeader header = SnbHeader(SNB_GET_ACCOUNT);
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(header), sizeof(USER_ACCOUNT));
  if (!reply.ok()) return reply.status();
  auto account = ByteReader(*reply).Read<USER_ACCOUNT>();
  // No query gives a password away, in any form.
  account.UA_internal = {};
  call.Reply().Write(account);
  return NO_ERROR;
}

// The record kind, the text, and the server path.
Status CreateAudit(Call& call) {
  Strings in(call.packet);
  const std::string kind(in.Next());
  const std::string text(in.Next());
  const std::string server_path(in.Next());
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  Result<ServerPath> path = SplitServerPath(server_path);
  if (!path.ok()) return path.status();
  AuditEntryRequest request{.header = SnbHeader(SNB_AUDIT_ENTRY), .kind = {}};
  if (kind.size() >= request.kind.size()) return ERROR_INVALID_PARAMETER;
  std::memcpy(request.kind.data(), kind.data(), kind.size());
  Result<ByteVector> reply = AskServer(call, path->server, SnbMessage(BytesOf(request), text), 0);
  return reply.ok() ? NO_ERROR : reply.status();
}

// One connection of the server, by index, as USER_INFO: the server's connection record holds
// the position (the index of the next) and the two session bytes first, and a spare byte
// inside the byte count, so its names stand two bytes further on than USER_INFO has them.
Status GetUserInfo(Call& call) {
  const uint16_t index = ByteReader(call.packet).U16();
  Result<ServerPath> path = PathAt(call, 2);
  if (!path.ok()) return path.status();
  const IndexRequest request{.header = SnbHeader(SNB_USER_STATUS), .index = index};
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(request), kConnectionRecordSize);
  if (!reply.ok()) return reply.status();
  ByteReader record(*reply);
  const uint16_t next = record.U16();
  const uint8_t session = record.U8();
  const uint8_t adapter = record.U8();
  USER_INFO info{};
  info.connection_id = static_cast<uint16_t>((adapter & 0x0F) << 8 | session);
  info.in_use = record.U8();
  info.last_request = record.U8();
  const uint32_t bytes = record.U32();
  const uint8_t bytes_high = record.U8();
  info.bytes_transferred = static_cast<uint64_t>(bytes_high) << 32 | bytes;
  info.requests = record.Read<Le24>();
  CopyBytes(record.Take(sizeof info.user), MutableBytesOf(info.user));
  CopyBytes(record.Take(sizeof info.machine), MutableBytesOf(info.machine));
  info.privilege = record.U8();
  if (!record.ok()) return ERROR_INVALID_DATA;
  ByteWriter out = call.Reply();
  out.U16(next);
  out.Write(info);
  return NO_ERROR;
}

Status GetUserAcct(Call& call) {
  const uint16_t index = ByteReader(call.packet).U16();
  Result<ServerPath> path = PathAt(call, 2);
  if (!path.ok()) return path.status();
  const IndexRequest request{.header = SnbHeader(SNB_GET_USERNAME), .index = index};
  Result<ByteVector> reply =
      AskServer(call, path->server, BytesOf(request), sizeof(UserNameReply) - kBareReplySize);
  if (!reply.ok()) return reply.status();
  ByteReader in(*reply);
  const uint16_t next = in.U16();
  ByteWriter out = call.Reply();
  out.U16(next);
  out.Put(in.Take(kNameSize));
  out.U8(0);
  return NO_ERROR;
}

// Also the DOS clock call, which tries the default login by itself as every request does.
Status GetTime(Call& call) {
  Result<ServerPath> path = PathAt(call);
  if (!path.ok()) return path.status();
  const SnbRequestHeader header = SnbHeader(SNB_GET_SERVER_TIME);
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(header), sizeof(TIME_BLOCK));
  if (!reply.ok()) return reply.status();
  const auto time = ByteReader(*reply).Read<TIME_BLOCK>();
  call.Reply().Write(time);
  return NO_ERROR;
}

// The TIME_BLOCK, then the server path. The server refuses a user without the privilege.
Status SetServerTime(Call& call) {
  const auto time = ByteReader(call.packet).Read<TIME_BLOCK>();
  Result<ServerPath> path = PathAt(call, sizeof(TIME_BLOCK));
  if (!path.ok()) return path.status();
  const SetServerTimeRequest request{.header = SnbHeader(SNB_SET_SERVER_TIME), .time = time};
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(request), 0);
  return reply.ok() ? NO_ERROR : reply.status();
}

// The length wanted, then the server path; the reply is the length given and the statistics as
// the server sent them (at most 160 bytes).
Status GetServerStatistics(Call& call) {
  const uint16_t wanted = ByteReader(call.packet).U16();
  Result<ServerPath> path = PathAt(call, sizeof(uint16_t));
  if (!path.ok()) return path.status();
  TransactionRequest request{};
  request.header = SnbHeader(SNB_TRANSACTION);
  request.statistics_size = static_cast<uint16_t>(std::min<size_t>(wanted, kStatisticsReplyMax));
  Result<std::shared_ptr<ServerSession>> session =
      call.state.servers.SessionOf(path->server, call.stop);
  if (!session.ok()) return session.status();
  Result<ServerSession::Reply> reply =
      (*session)->Call(BytesOf(request), ReplyShape::kTransaction, {}, call.stop);
  if (!reply.ok()) return reply.status();
  if (reply->status != NO_ERROR) return reply->status;
  ByteWriter out = call.Reply();
  out.U16(static_cast<uint16_t>(reply->more.size()));
  out.Put(reply->more);
  return NO_ERROR;
}

// The minutes, the flags, the message and the server path.
Status Shutdown(Call& call) {
  Strings in(call.packet);
  const uint16_t minutes = in.reader.U16();
  const uint16_t flags = in.reader.U16();
  const std::string text(in.Next());
  const std::string server_path(in.Next());
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  Result<ServerPath> path = SplitServerPath(server_path);
  if (!path.ok()) return path.status();
  const ShutdownRequest request{
      .header = SnbHeader(SNB_SHUTDOWN), .minutes = minutes, .flags = flags};
  Result<ByteVector> reply = AskServer(call, path->server, SnbMessage(BytesOf(request), text), 0);
  return reply.ok() ? NO_ERROR : reply.status();
}

Status CancelShutdown(Call& call) { return HeaderOnly(call, SNB_CANCEL_SHUTDOWN); }

Status Flush(Call& call) { return HeaderOnly(call, SNB_FLUSH_CACHE); }

// The text for the server's console, an empty string, and the server path.
Status StuffServerBuffer(Call& call) {
  Strings in(call.packet);
  const std::string text(in.Next());
  const std::string_view gap = in.Next();
  const std::string server_path(in.Next());
  if (!in.ok() || !gap.empty()) return ERROR_INVALID_PARAMETER;
  Result<ServerPath> path = SplitServerPath(server_path);
  if (!path.ok()) return path.status();
  const SnbRequestHeader header = SnbHeader(SNB_RUN_COMMAND);
  Result<ByteVector> reply = AskServer(call, path->server, SnbMessage(BytesOf(header), text), 0);
  return reply.ok() ? NO_ERROR : reply.status();
}

// The minutes, the user, the machine (each may be empty) and the server path.
Status TerminateUser(Call& call) {
  Strings in(call.packet);
  const uint16_t minutes = in.reader.U16();
  const std::string user(in.Next());
  const std::string machine(in.Next());
  const std::string server_path(in.Next());
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  if (user.size() > kNameSize + 1 || machine.size() > kNameSize + 1) {
    return ERROR_INVALID_PARAMETER;
  }
  Result<ServerPath> path = SplitServerPath(server_path);
  if (!path.ok()) return path.status();
  const TerminateUserRequest request{.header = SnbHeader(SNB_TERMINATE_USER),
                                     .user_pattern = UserPattern(user),
                                     .machine_pattern = UserPattern(machine),
                                     .minutes = minutes};
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(request), 0);
  return reply.ok() ? NO_ERROR : reply.status();
}

// The mask (0 reads the state), the bits, and the server path. Only on a server logged in to.
Status ServerControl(Call& call) {
  ByteReader words(call.packet);
  const uint16_t mask = words.U16();
  const uint16_t bits = words.U16();
  Result<ServerPath> path = PathAt(call, 4);
  if (!path.ok()) return path.status();
  if (!call.state.servers.LoggedIn(path->server)) return ERROR_INVALID_PASSWORD;
  const ServerControlRequest request{
      .header = SnbHeader(SNB_SERVER_CONTROL), .mask = mask, .bits = bits};
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(request), sizeof(uint16_t));
  if (!reply.ok()) return reply.status();
  const uint16_t state = ByteReader(*reply).U16();
  call.Reply().U16(state);
  return NO_ERROR;
}

}  // namespace qm::redirector
