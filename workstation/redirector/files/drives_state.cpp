#include "workstation/redirector/files/drives_state.h"

namespace qm::redirector {

// A path on another server: error 18 and, at 14, its network path.
std::optional<std::string> AliasOf(const ServerSession::Reply& reply) {
  if (reply.status != ERROR_NO_MORE_FILES) return std::nullopt;
  ByteReader reader(reply.message);
  reader.Skip(snb::kBareReplySize);
  const Bytes rest = reader.TakeRest();
  if (rest.size() < 3 || rest[0] != '\\' || rest[1] != '\\') return std::nullopt;
  ByteReader text(rest);
  const std::string_view where = text.CString();
  if (!text.ok()) return std::nullopt;
  return std::string(where);
}

}  // namespace qm::redirector
