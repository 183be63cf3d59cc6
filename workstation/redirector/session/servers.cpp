#include "workstation/redirector/session/servers.h"

#include <algorithm>
#include <condition_variable>
#include <utility>

#include "base/text.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"

namespace qm::redirector {

namespace {

constexpr uint8_t kAnyAdapter = 255;
constexpr size_t kLongestServerName = 15;

// A server name as NetBIOS carries it: 1 to 15 characters, no blank, no control character.
bool IsServerName(std::string_view name) {
  if (name.empty() || name.size() > kLongestServerName) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == ' ' || c == '\\' || IsControl(c); });
}

// The stored form of a clear password, upper-cased first as the server's own accounts are; the
// upper-cased copy does not outlive the call.
EncodedPassword Encode(std::string_view clear, const PasswordSettings& settings) {
  std::string upper = ToUpper(clear);
  const EncodedPassword encoded = EncodePassword(upper, settings);
  Wipe(MutableBytes(reinterpret_cast<uint8_t*>(upper.data()), upper.size()));
  return encoded;
}

// Sessions given up under the lock, hung up once it is released: declared before the lock, it
// ends after it.
class Retired {
 public:
  Retired() = default;
  Retired(const Retired&) = delete;
  Retired& operator=(const Retired&) = delete;
  ~Retired() {
    for (const std::shared_ptr<ServerSession>& session : sessions_) session->Abort();
  }
  void Add(std::shared_ptr<ServerSession> session) {
    if (session) sessions_.push_back(std::move(session));
  }

 private:
  std::vector<std::shared_ptr<ServerSession>> sessions_;
};

}  // namespace

class Servers::State {
 public:
  // What the workstation knows of one server it logs in to.
  struct Entry {
    std::string server;
    std::string user;
    EncodedPassword password;
    uint8_t adapter = kAnyAdapter;  // asked for; the session's once one is open
    bool listed = false;            // a login that has been made or noted
    bool deferred = false;          // noted, made at the first request
    std::shared_ptr<ServerSession> session;
    // A thread opens a session or changes the user; the others wait for it.
    bool busy = false;
    uint64_t attempts = 0;           // sessions tried so far
    Status last_failure = NO_ERROR;  // of the last of them
    std::condition_variable_any changed;

    ~Entry() { Wipe(password.bytes); }
  };

  State(NetbiosLink& link, PasswordSettings passwords,
        std::function<Result<std::string>()> machine_name,
        std::function<void(std::string_view)> log)
      : link(link),
        passwords(passwords),
        machine_name(std::move(machine_name)),
        log(std::move(log)) {}

  // With `mutex` held.
  std::shared_ptr<Entry> Find(const std::string& server) const {
    for (const std::shared_ptr<Entry>& entry : entries) {
      if (entry->server == server) return entry;
    }
    return nullptr;
  }
  void Remove(const std::shared_ptr<Entry>& entry) { std::erase(entries, entry); }
  void NoteSeen(const std::string& server, uint8_t adapter) {
    for (KnownServer& known_server : known) {
      if (known_server.server == server) {
        known_server.adapter = adapter;
        return;
      }
    }
    known.push_back({server, adapter});
  }

  // Opens a logged-in session, on the login's adapter or, for any adapter, on the first that
  // finds the server. Without `mutex`.
  Result<std::unique_ptr<ServerSession>> Open(redirector::Login login);

  NetbiosLink& link;
  const PasswordSettings passwords;
  const std::function<Result<std::string>()> machine_name;
  const std::function<void(std::string_view)> log;

  // Lock order: alone. Never held across a NetBIOS command; the busy flag of an entry keeps
  // the threads of one server in turn while one of them waits for the network.
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;  // in the order of the logins
  std::string default_user;
  EncodedPassword default_password;
  uint8_t default_flag = 0;
  uint16_t control = 0;
  std::vector<KnownServer> known;
  std::chrono::milliseconds timeout{30000};
};

Result<std::unique_ptr<ServerSession>> Servers::State::Open(redirector::Login login) {
  Result<std::string> name = machine_name();
  if (!name.ok()) return name.status();
  ServerSession::Options options;
  options.machine_name = *name;
  {
    const std::lock_guard lock(mutex);
    options.timeout = timeout;
  }
  if (login.adapter != kAnyAdapter) return ServerSession::Open(link, login, options);
  Status failure = ERROR_BAD_NETPATH;
  for (uint8_t adapter = 0; adapter < link.adapters(); ++adapter) {
    login.adapter = adapter;
    Result<std::unique_ptr<ServerSession>> session = ServerSession::Open(link, login, options);
    if (session.ok() || session.status() != ERROR_BAD_NETPATH) return session;
    failure = session.status();
  }
  return failure;
}

Servers::Servers(NetbiosLink& link, PasswordSettings passwords,
                 std::function<Result<std::string>()> machine_name,
                 std::function<void(std::string_view)> log)
    : state_(std::make_unique<State>(link, passwords, std::move(machine_name), std::move(log))) {}

Servers::~Servers() { LogoutAll(); }

Status Servers::Login(std::string_view server, std::string_view user, std::string_view password,
                      uint8_t adapter) {
  const std::string name = ToUpper(server);
  if (!IsServerName(name)) return ERROR_BAD_NET_NAME;
  if (user.size() > snb::kNameSize || password.size() > snb::kNameSize) {
    return ERROR_INVALID_PASSWORD;
  }
  State& s = *state_;
  Retired retired;
  std::unique_lock lock(s.mutex);
  std::string login_user = ToUpper(user);
  EncodedPassword encoded;
  if (login_user.empty()) {
    if (s.default_user.empty()) return ERROR_INVALID_PASSWORD;
    login_user = s.default_user;
    encoded = s.default_password;
  } else {
    encoded = Encode(password, s.passwords);
  }

  std::shared_ptr<State::Entry> entry = s.Find(name);
  while (entry && entry->busy) {
    entry->changed.wait(lock);
    entry = s.Find(name);
  }
  const bool live = entry && entry->session && entry->session->alive();
  if ((s.control & kDeferLogins) && !live) {
    if (!entry) {
      entry = std::make_shared<State::Entry>();
      entry->server = name;
      s.entries.push_back(entry);
    }
    entry->user = login_user;
    entry->password = encoded;
    entry->adapter = adapter;
    entry->listed = true;
    entry->deferred = true;
    retired.Add(std::move(entry->session));
    return NO_ERROR;
  }

  if (live) {
    // A second login to a server changes the user of its session.
    snb::ChangeUserRequest request{};
    request.header.signature = snb::kSignature;
    request.header.command = snb::SNB_CHANGE_USERNAME;
    std::fill(request.user.begin(), request.user.end(), ' ');
    std::copy(login_user.begin(), login_user.end(), request.user.begin());
    request.password = encoded.bytes;
    const std::shared_ptr<ServerSession> session = entry->session;
    entry->busy = true;
    lock.unlock();
    Result<ServerSession::Reply> reply = session->Call(BytesOf(request));
    Wipe(MutableBytesOf(request));
    lock.lock();
    entry->busy = false;
    entry->changed.notify_all();
    const Status status = reply.ok() ? reply->status : reply.status();
    if (status == NO_ERROR) {
      entry->user = login_user;
      entry->password = encoded;
      return NO_ERROR;
    }
    // A session that was lost meanwhile is replaced below; any other refusal leaves the
    // login as it was.
    if (status != ERROR_NETNAME_DELETED) return status;
  }

  const bool existed = entry != nullptr;
  if (!entry) {
    entry = std::make_shared<State::Entry>();
    entry->server = name;
    s.entries.push_back(entry);
  }
  entry->busy = true;
  ++entry->attempts;
  lock.unlock();
  Result<std::unique_ptr<ServerSession>> session =
      s.Open(redirector::Login{name, login_user, encoded, adapter});
  lock.lock();
  entry->busy = false;
  entry->last_failure = session.ok() ? NO_ERROR : session.status();
  entry->changed.notify_all();
  if (!session.ok()) {
    if (!existed) s.Remove(entry);
    return session.status();
  }
  // A logout while the session was being opened wins.
  if (s.Find(name) != entry) {
    retired.Add(std::move(*session));
    return ERROR_NETNAME_DELETED;
  }
  retired.Add(std::move(entry->session));
  entry->session = std::move(*session);
  entry->user = login_user;
  entry->password = encoded;
  entry->adapter = entry->session->login().adapter;
  entry->listed = true;
  entry->deferred = false;
  s.NoteSeen(name, entry->adapter);
  return NO_ERROR;
}

Status Servers::Logout(std::string_view server) {
  const std::string name = ToUpper(server);
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  std::shared_ptr<State::Entry> entry = s.Find(name);
  while (entry && entry->busy) {
    entry->changed.wait(lock);
    entry = s.Find(name);
  }
  if (!entry || !entry->listed) return ERROR_BAD_NETPATH;
  const std::shared_ptr<ServerSession> session = std::move(entry->session);
  s.Remove(entry);
  lock.unlock();
  if (session) session->Abort();
  return NO_ERROR;
}

std::vector<Servers::LoginEntry> Servers::Logins() const {
  const std::lock_guard lock(state_->mutex);
  std::vector<LoginEntry> logins;
  for (const std::shared_ptr<State::Entry>& entry : state_->entries) {
    if (entry->listed) logins.push_back({entry->server, entry->user, entry->adapter});
  }
  return logins;
}

void Servers::SetDefaultLogin(std::string_view user, std::string_view password, uint8_t flag) {
  const std::lock_guard lock(state_->mutex);
  state_->default_user = ToUpper(user.substr(0, snb::kNameSize));
  state_->default_password =
      state_->default_user.empty() ? EncodedPassword{} : Encode(password, state_->passwords);
  state_->default_flag = state_->default_user.empty() ? uint8_t{0} : flag;
}

Servers::DefaultLogin Servers::default_login() const {
  const std::lock_guard lock(state_->mutex);
  return {state_->default_user, state_->default_flag};
}

uint16_t Servers::control_word() const {
  const std::lock_guard lock(state_->mutex);
  return state_->control;
}

void Servers::set_control_word(uint16_t word) {
  const std::lock_guard lock(state_->mutex);
  state_->control = word;
}

void Servers::Seen(std::string_view server, uint8_t adapter) {
  const std::string name = ToUpper(server);
  if (!IsServerName(name)) return;
  const std::lock_guard lock(state_->mutex);
  state_->NoteSeen(name, adapter);
}

std::vector<Servers::KnownServer> Servers::Known() const {
  const std::lock_guard lock(state_->mutex);
  return state_->known;
}

// The token is taken by value as the interface has it, and waited on more than once.
Result<std::shared_ptr<ServerSession>> Servers::SessionOf(
    std::string_view server, std::stop_token stop) {  // NOLINT(performance-unnecessary-value-param)
  const std::string name = ToUpper(server);
  if (!IsServerName(name)) return ERROR_BAD_NET_NAME;
  State& s = *state_;
  Retired retired;
  std::unique_lock lock(s.mutex);
  std::shared_ptr<State::Entry> entry = s.Find(name);
  // The threads that come while a session is being opened take its outcome.
  while (entry && entry->busy) {
    const uint64_t awaited = entry->attempts;
    const std::shared_ptr<State::Entry> waited = entry;
    if (!waited->changed.wait(lock, stop, [&] { return !waited->busy; })) return ERROR_INTERRUPT;
    entry = s.Find(name);
    if (entry == waited && entry->attempts == awaited && entry->last_failure != NO_ERROR &&
        !(entry->session && entry->session->alive())) {
      return entry->last_failure;
    }
  }
  if (entry && entry->session && entry->session->alive()) return entry->session;

  redirector::Login login;
  login.server = name;
  const bool existed = entry != nullptr && entry->listed;
  if (existed) {
    // Lost or deferred: logged in again as before.
    login.user = entry->user;
    login.password = entry->password;
    login.adapter = entry->adapter;
  } else if (!s.default_user.empty()) {
    login.user = s.default_user;
    login.password = s.default_password;
    login.adapter = kAnyAdapter;
    if (!entry) {
      entry = std::make_shared<State::Entry>();
      entry->server = name;
      s.entries.push_back(entry);
    }
  } else {
    return ERROR_INVALID_PASSWORD;
  }
  entry->busy = true;
  ++entry->attempts;
  lock.unlock();
  Result<std::unique_ptr<ServerSession>> session = s.Open(login);
  lock.lock();
  entry->busy = false;
  entry->last_failure = session.ok() ? NO_ERROR : session.status();
  entry->changed.notify_all();
  if (!session.ok()) {
    if (!existed) s.Remove(entry);
    s.log(Format("redirector: no session with %s (error %u)", name.c_str(),
                 static_cast<unsigned>(session.status())));
    return session.status();
  }
  // A logout while the session was being opened wins.
  if (s.Find(name) != entry) {
    retired.Add(std::move(*session));
    return ERROR_NETNAME_DELETED;
  }
  retired.Add(std::move(entry->session));
  entry->session = std::move(*session);
  entry->user = login.user;
  entry->password = login.password;
  entry->adapter = entry->session->login().adapter;
  entry->listed = true;
  entry->deferred = false;
  s.NoteSeen(name, entry->adapter);
  return entry->session;
}

bool Servers::LoggedIn(std::string_view server) const {
  const std::string name = ToUpper(server);
  const std::lock_guard lock(state_->mutex);
  const std::shared_ptr<State::Entry> entry = state_->Find(name);
  return entry && entry->listed;
}

void Servers::LogoutAll() {
  Retired retired;
  std::unique_lock lock(state_->mutex);
  // Sessions being opened are waited for, so that none outlives the call.
  for (;;) {
    const auto busy = std::find_if(state_->entries.begin(), state_->entries.end(),
                                   [](const auto& entry) { return entry->busy; });
    if (busy == state_->entries.end()) break;
    const std::shared_ptr<State::Entry> entry = *busy;
    entry->changed.wait(lock, [&] { return !entry->busy; });
  }
  for (const std::shared_ptr<State::Entry>& entry : state_->entries) {
    retired.Add(std::move(entry->session));
  }
  state_->entries.clear();
}

void Servers::set_timeout(std::chrono::milliseconds timeout) {
  const std::lock_guard lock(state_->mutex);
  state_->timeout = timeout;
}

}  // namespace qm::redirector
