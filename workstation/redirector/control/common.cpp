/*
 * Turns the text of a control packet into server names and paths, builds request messages, and
 * carries one request to a server and its reply back. A handler usually splits the path, builds a
 * message on a header, passes it to AskServer and calls Reply last.
 */
#include <algorithm>

#include "base/text.h"
#include "workstation/redirector/control/handlers.h"
#include "workstation/redirector/session/servers.h"

namespace qm::redirector {

namespace {
constexpr size_t kLongestServerName = 15;
}  // namespace

// The reply shares the request's memory, so whatever a handler still needs, string views included,
// must be used or copied first.
ByteWriter Call::Reply() {
  std::ranges::fill(packet, 0);
  return ByteWriter(packet);
}

std::string NetworkName(std::string_view text) { return ToUpper(TrimRight(text, " ")); }

// `\\srv\res\a` gives SRV and RES\A. `\\srv` has no further backslash, so all of it is the name
// and the rest stays empty.
Result<ServerPath> SplitServerPath(std::string_view path) {
  if (!path.starts_with("\\\\")) return ERROR_BAD_NETPATH;
  path.remove_prefix(2);
  const size_t backslash = path.find('\\');
  const std::string_view server = path.substr(0, backslash);
  if (server.empty() || server.size() > kLongestServerName ||
      server.find_first_of(" /:*?\"<>|") != std::string_view::npos) {
    return ERROR_BAD_NETPATH;
  }
  ServerPath split;
  split.server = ToUpper(server);
  if (backslash != std::string_view::npos) split.rest = ToUpper(path.substr(backslash + 1));
  return split;
}

std::string ResourceOf(const ServerPath& path) {
  return std::string(std::string_view(path.rest).substr(0, path.rest.find('\\')));
}

snb::SnbRequestHeader SnbHeader(uint8_t command) {
  return snb::SnbRequestHeader{
      .signature = snb::kSignature, .zero = {}, .stream_tag = 0, .command = command};
}

ByteVector SnbMessage(Bytes fixed) { return ByteVector(fixed.begin(), fixed.end()); }

ByteVector SnbMessage(Bytes fixed, std::string_view text) {
  ByteVector message(fixed.begin(), fixed.end());
  Append(message, AsBytes(text));
  message.push_back(0);
  return message;
}

// Opening the session, the exchange and the server's own status can each fail, and the caller gets
// that code unchanged.
Result<ByteVector> AskServer(Call& call, std::string_view server, Bytes message, size_t least) {
  Result<std::shared_ptr<ServerSession>> session = call.state.servers.SessionOf(server, call.stop);
  if (!session.ok()) return session.status();
  Result<ServerSession::Reply> reply = (*session)->Call(message, ReplyShape::kOne, {}, call.stop);
  if (!reply.ok()) return reply.status();
  if (reply->status != NO_ERROR) return reply->status;
  // The reply is outside input: a reply too short for its layout is not taken.
  if (reply->message.size() < sizeof(snb::SnbReplyHeader) + least) return ERROR_BAD_NET_RESP;
  return ByteVector(reply->message.begin() + sizeof(snb::SnbReplyHeader), reply->message.end());
}

}  // namespace qm::redirector
