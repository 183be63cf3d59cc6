// The control calls of logins, the default login and the list of servers.

#include <string>

#include "base/text.h"
#include "client/api/records.h"
#include "workstation/redirector/control/handlers.h"
#include "workstation/redirector/session/servers.h"
#include "workstation/redirector/workstation.h"

namespace qm::redirector {
namespace {

constexpr size_t kServerField = 15;
constexpr size_t kUserField = 16;
constexpr size_t kLongestPassword = 16;

// A clear password, wiped when it goes.
class Secret {
 public:
  explicit Secret(std::string_view text) : text_(ToUpper(text)) {}
  ~Secret() { Wipe(MutableBytes(reinterpret_cast<uint8_t*>(text_.data()), text_.size())); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A name as the list replies carry it: blank-padded to its field, then a NUL.
void PutPadded(ByteWriter& reply, std::string_view name, size_t field) {
  std::string padded(name.substr(0, field));
  padded.resize(field, ' ');
  reply.CString(padded);
}

// The entry of an index at 0 of a list, or ERROR_NO_MORE_FILES past its end.
template <typename T>
Result<T> Indexed(const Call& call, const std::vector<T>& list) {
  const uint16_t index = ByteReader(call.packet).U16();
  if (index >= list.size()) return ERROR_NO_MORE_FILES;
  return list[index];
}

}  // namespace

Status GetLogin(Call& call) {
  const Result<Servers::LoginEntry> login = Indexed(call, call.state.servers.Logins());
  if (!login.ok()) return login.status();
  ByteWriter reply = call.Reply();
  reply.U8(login->adapter);
  reply.U8(0);
  PutPadded(reply, login->server, kServerField);
  return NO_ERROR;
}

Status GetUserName(Call& call) {
  const Result<Servers::LoginEntry> login = Indexed(call, call.state.servers.Logins());
  if (!login.ok()) return login.status();
  ByteWriter reply = call.Reply();
  reply.U8(login->adapter);
  reply.U8(0);
  PutPadded(reply, login->user, kUserField);
  return NO_ERROR;
}

Status GetServer(Call& call) {
  Servers& servers = call.state.servers;
  for (const Workstation::Heard& heard : call.state.workstation.TakeHeard()) {
    servers.Seen(heard.server, heard.adapter);
  }
  const Result<Servers::KnownServer> known = Indexed(call, servers.Known());
  if (!known.ok()) return known.status();
  ByteWriter reply = call.Reply();
  reply.U8(known->adapter);
  reply.U8(0);
  PutPadded(reply, known->server, kServerField);
  return NO_ERROR;
}

// The login string is the server path, a backslash and the user (none for the default login),
// and from DOS sessions may end in a backslash; the password follows, then the adapter: one
// byte from DOS, a word whose low byte it is from the programming interface.
Status Login(Call& call) {
  Strings in(call.packet);
  const std::string login(in.Next());
  const Secret password(in.Next());
  const uint8_t adapter = in.reader.U8();
  const bool whole = in.ok();
  std::ranges::fill(call.packet, 0);
  if (!whole) return ERROR_INVALID_PARAMETER;

  Result<ServerPath> path = SplitServerPath(login);
  if (!path.ok()) return path.status();
  std::string_view user = path->rest;
  if (user.ends_with('\\')) user.remove_suffix(1);
  if (user.size() > kUserField || user.find('\\') != std::string_view::npos ||
      password.text().size() > kLongestPassword) {
    return ERROR_INVALID_PASSWORD;
  }
  return call.state.servers.Login(path->server, user, password.text(), adapter);
}

Status Logout(Call& call) {
  Strings in(call.packet);
  const std::string_view text = in.Next();
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  Result<ServerPath> path = SplitServerPath(text);
  if (!path.ok()) return path.status();
  return call.state.servers.Logout(path->server);
}

Status GetAutoLogin(Call& call) {
  const Servers::DefaultLogin login = call.state.servers.default_login();
  ByteWriter reply = call.Reply();
  reply.U8(login.flag);
  reply.U8(0);
  reply.CString(login.user);
  return NO_ERROR;
}

// The flag word, then the user and the password; an empty user clears the default login.
Status SetAutoLogin(Call& call) {
  Strings in(call.packet);
  const uint16_t flag = in.reader.U16();
  const std::string user = NetworkName(in.Next());
  const Secret password(in.NextOrEmpty());
  const bool whole = in.ok();
  std::ranges::fill(call.packet, 0);
  if (!whole) return ERROR_INVALID_PARAMETER;
  if (user.size() > kUserField || password.text().size() > kLongestPassword) {
    return ERROR_INVALID_PARAMETER;
  }
  if (user.empty()) {
    call.state.servers.SetDefaultLogin("", "", 0);
  } else {
    call.state.servers.SetDefaultLogin(user, password.text(), static_cast<uint8_t>(flag));
  }
  return NO_ERROR;
}

Status GetConnectInfo(Call& call) {
  const Result<Servers::LoginEntry> login = Indexed(call, call.state.servers.Logins());
  if (!login.ok()) return login.status();
  SINFO info;
  info.rlogin_connected_type = 1;  // a session of this redirector
  ByteWriter reply = call.Reply();
  reply.U16(sizeof info);
  reply.Write(info);
  return NO_ERROR;
}

}  // namespace qm::redirector
