#include "server/modules/peer/remote_requests.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "base/bytes.h"
#include "base/text.h"
#include "client/api/records.h"
#include "formats/password.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"
#include "platform/netbios/faces.h"
#include "platform/os2/environment.h"
#include "server/core/admin/admin_records.h"
#include "server/core/dbase/dbase.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/security/security.h"
#include "server/core/security/token.h"
#include "server/modules/peer/account_servers.h"

namespace qm::peer {
namespace {

constexpr std::string_view kModule = "SVR2SVR";
constexpr uint8_t kTimeout = 10;  // half seconds
constexpr char kServerNameSuffix = 0x01;
// A transfer that failed, or a reply that is not one: the next server is asked.
constexpr uint32_t kNoAnswer = 0xFFFFFFFF;

enum Kind : uint32_t {
  kLogin = 5,
  kChangePassword = 10,
  kDisableAccount = 11,
  kAccountName = 12,
  kOwnAccount = 13,
  kFullAccount = 16,
  kStampLogin = 17,
};

struct KindEntry {
  uint32_t kind;
  uint8_t command;
  uint16_t requestLength;
  uint16_t replyLength;    // of a successful reply
  bool refusalIsPassword;  // "no such account" reads as a wrong password
};

constexpr KindEntry kKinds[] = {
    {kLogin, snb::SNB_FULL_ACCOUNT, 24, 270, true},
    {kChangePassword, snb::SNB_CHANGE_PASSWORD, 56, 14, false},
    {kDisableAccount, snb::SNB_DISABLE_ACCOUNT, 40, 14, false},
    {kAccountName, snb::SNB_GET_USERNAME, 24, 32, false},
    {kOwnAccount, snb::SNB_GET_ACCOUNT, 24, 144, true},
    {kFullAccount, snb::SNB_FULL_ACCOUNT, 24, 270, true},
    {kStampLogin, snb::SNB_UPDATE_LOGIN, 28, 14, false},
};

const KindEntry* KindOf(uint32_t kind) {
  for (const KindEntry& entry : kKinds) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

std::atomic<uint32_t> calls_under_way{0};

struct CallGuard {
  CallGuard() { calls_under_way.fetch_add(1); }
  ~CallGuard() { calls_under_way.fetch_sub(1); }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
};

// One call's command block and buffers; the receive buffer holds the longest reply.
struct Exchange {
  netbios::Ncb ncb;
  std::array<uint8_t, 64> send{};
  std::array<uint8_t, 512> receive{};
  uint16_t sendLength = 0;
  uint16_t received = 0;

  ~Exchange() {
    Wipe(send);
    Wipe(receive);
  }
};

struct Session {
  uint8_t adapter = 0;
  uint8_t lsn = 0;
};

void Prepare(Exchange& x, uint8_t command, uint8_t adapter, uint8_t lsn) {
  x.ncb = netbios::Ncb{};
  x.ncb.command = command;
  x.ncb.lana_num = adapter;
  x.ncb.lsn = lsn;
}

void HangUp(Exchange& x, const Session& session) {
  Prepare(x, netbios::kHangUp, session.adapter, session.lsn);
  static_cast<void>(netbios::SubmitForProcess(&x.ncb));
}

// Calls `server` on `adapter`; the session when the server at the listed address took the
// call and greeted.
std::optional<Session> CallOn(Exchange& x, const Snapshot& snapshot, const NetbiosName& server,
                              uint8_t adapter, const std::string& address) {
  Prepare(x, netbios::kCall, adapter, 0);
  std::memcpy(x.ncb.name, snapshot.own.data(), snapshot.own.size());
  std::memcpy(x.ncb.callname, server.data(), server.size());
  x.ncb.rto = kTimeout;
  x.ncb.sto = kTimeout;
  if (netbios::SubmitForProcess(&x.ncb) != netbios::kGood) return std::nullopt;
  const Session session{adapter, x.ncb.lsn};
  // Whoever holds the name is not yet the server that the configuration trusts.
  const Result<netbios::PeerAddress> peer = netbios::ProcessPeerOf(adapter, session.lsn);
  if (!peer.ok() || !EqualsIgnoreCase(netbios::AddressText(*peer), address)) {
    Ignore(Status{core::LogError(ERROR_BAD_NET_RESP, kModule, __LINE__)});
    HangUp(x, session);
    return std::nullopt;
  }
  Prepare(x, netbios::kReceive, adapter, session.lsn);
  x.ncb.buffer = x.receive.data();
  x.ncb.length = 1;
  x.ncb.rto = kTimeout;
  if (netbios::SubmitForProcess(&x.ncb) != netbios::kGood) {
    HangUp(x, session);
    return std::nullopt;
  }
  return session;
}

std::optional<Session> Call(Exchange& x, const Snapshot& snapshot, const AccountServerEntry& entry,
                            const std::string& address) {
  const NetbiosName server = PaddedName(entry.name.trimmed(), kServerNameSuffix);
  const bool any = entry.adapter == kAnyAdapter;
  for (uint8_t adapter = any ? 0 : entry.adapter; adapter < kAdapters; ++adapter) {
    if (snapshot.numbers[adapter] != 0) {
      if (auto session = CallOn(x, snapshot, server, adapter, address)) return session;
    }
    if (!any) break;
  }
  return std::nullopt;
}

// Sends the request in x.send and receives the reply; its error word, or kNoAnswer when the
// transfer failed or the reply is not the answer to `kind`.
uint32_t Transfer(Exchange& x, const Session& session, const KindEntry& kind) {
  Prepare(x, netbios::kSend, session.adapter, session.lsn);
  x.ncb.buffer = x.send.data();
  x.ncb.length = x.sendLength;
  x.ncb.sto = kTimeout;
  if (netbios::SubmitForProcess(&x.ncb) != netbios::kGood) return kNoAnswer;
  Prepare(x, netbios::kReceive, session.adapter, session.lsn);
  x.ncb.buffer = x.receive.data();
  x.ncb.length = static_cast<uint16_t>(x.receive.size());
  x.ncb.rto = kTimeout;
  if (netbios::SubmitForProcess(&x.ncb) != netbios::kGood) return kNoAnswer;
  x.received = x.ncb.length;

  ByteReader reader(Bytes(x.receive).first(x.received));
  const auto header = reader.Read<snb::SnbReplyHeader>();
  if (!reader.ok() || header.signature != snb::kSignature ||
      header.command != (kind.command | snb::kReplyBit)) {
    Ignore(Status{core::LogError(ERROR_BAD_NET_RESP, kModule, __LINE__)});
    return kNoAnswer;
  }
  const uint32_t error = header.error;
  if (error != 0) {
    return kind.refusalIsPassword && error == ERROR_NETWORK_ACCESS_DENIED
               ? uint32_t{ERROR_INVALID_PASSWORD}
               : error;
  }
  if (x.received != kind.replyLength) {
    Ignore(Status{core::LogError(ERROR_BAD_NET_RESP, kModule, __LINE__)});
    return kNoAnswer;
  }
  return NO_ERROR;
}

// The request of `kind` in x.send; false when the record does not carry what it needs.
bool Build(Exchange& x, const KindEntry& kind, const core::RmtSvrRequest& request) {
  x.send.fill(0);
  x.sendLength = kind.requestLength;
  snb::SnbRequestHeader header{};
  header.signature = snb::kSignature;
  header.command = kind.command;
  std::memcpy(x.send.data(), &header, sizeof header);
  const auto put = [&](size_t at, const void* bytes, size_t count) {
    std::memcpy(x.send.data() + at, bytes, count);
  };
  const std::string_view name = request.account ? request.account : "";
  if (name.size() > snb::kNameSize) return false;
  switch (kind.kind) {
    case kChangePassword:
      if (!request.password || !request.newPassword) return false;
      put(8, request.password, snb::kNameSize);
      put(24, request.newPassword, snb::kNameSize);
      put(40, name.data(), name.size());
      return true;
    case kDisableAccount:
      if (!request.password) return false;
      put(8, request.password, snb::kNameSize);
      put(24, name.data(), name.size());
      return true;
    case kAccountName: {
      const Le16 index(static_cast<uint16_t>(request.index));
      put(8, &index, sizeof index);
      return true;
    }
    case kStampLogin: {
      put(8, name.data(), name.size());
      const AccountDate today = core::DbaseToday();
      put(24, &today, sizeof today);
      return true;
    }
    case kLogin:
      if (!request.password || !request.minutes) return false;
      put(8, name.data(), name.size());
      return true;
    default:
      put(8, name.data(), name.size());
      return true;
  }
}

bool IsGroupQuery(std::string_view name) {
  return name.size() >= core::kGroupByIndexPrefix.size() &&
         std::equal(core::kGroupByIndexPrefix.begin(), core::kGroupByIndexPrefix.end(),
                    name.begin());
}

// An account record that answers for another name than the one asked is not taken.
bool RecordAnswers(const uint8_t* record, std::string_view name) {
  USER_ACCOUNT account;
  std::memcpy(&account, record, sizeof account);
  if (core::AccountNameMatches(account.UA_name.view(), name)) return true;
  Ignore(Status{core::LogError(ERROR_BAD_NET_RESP, kModule, __LINE__)});
  return false;
}

// Runs the request on the session; 0, the server's or this server's refusal, or kNoAnswer.
uint32_t Run(Exchange& x, const Session& session, const KindEntry& kind,
             core::RmtSvrRequest& request) {
  const uint32_t error = Transfer(x, session, kind);
  if (error != NO_ERROR) return error;
  const uint8_t* body = x.receive.data() + snb::kBareReplySize;
  const std::string_view name = request.account ? request.account : "";
  switch (kind.kind) {
    case kLogin: {
      if (!RecordAnswers(body, name)) return kNoAnswer;
      std::memcpy(request.reply, body, sizeof(core::FullAccountReply));
      USER_ACCOUNT account;
      std::memcpy(&account, body, sizeof account);
      EncodedPassword password;
      std::memcpy(password.bytes.data(), request.password, password.bytes.size());
      const Status checked =
          core::SecValidateRemoteLogin(account, password, request.minutes, request.connection);
      Wipe(MutableBytes(reinterpret_cast<uint8_t*>(&account), sizeof account));
      return checked;
    }
    case kAccountName: {
      ByteReader reader(Bytes(x.receive).first(x.received));
      const auto reply = reader.Read<snb::UserNameReply>();
      core::AccountNameReply named{};
      std::memcpy(named.name.chars.data(), reply.name.data(), reply.name.size());
      std::memcpy(request.reply, &named, sizeof named);
      request.index = reply.next;
      return NO_ERROR;
    }
    case kOwnAccount:
      if (!RecordAnswers(body, name)) return kNoAnswer;
      std::memcpy(request.reply, body, sizeof(core::OwnAccountReply));
      return NO_ERROR;
    case kFullAccount:
      if (!IsGroupQuery(name) && !RecordAnswers(body, name)) return kNoAnswer;
      std::memcpy(request.reply, body, sizeof(core::FullAccountReply));
      return NO_ERROR;
    default:
      return NO_ERROR;
  }
}

}  // namespace

std::string ListedAddress(std::string_view peers, std::string_view name) {
  while (!peers.empty()) {
    const size_t comma = peers.find(',');
    const std::string_view entry = peers.substr(0, comma);
    peers = comma == std::string_view::npos ? std::string_view{} : peers.substr(comma + 1);
    const size_t at = entry.find('@');
    if (at == std::string_view::npos) continue;
    if (EqualsIgnoreCase(Trim(entry.substr(0, at)), name)) {
      return std::string(Trim(entry.substr(at + 1)));
    }
  }
  return {};
}

uint32_t CallsUnderWay() { return calls_under_way.load(); }

uint32_t RemoteRequest(core::RmtSvrRequest* request) {
  const CallGuard guard;
  if (request == nullptr) return ERROR_INVALID_PARAMETER;
  const KindEntry* kind = KindOf(request->request);
  if (kind == nullptr) return ERROR_NETWORK_ACCESS_DENIED;
  if (kind->replyLength > snb::kBareReplySize && request->reply == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::unique_ptr<Exchange> x(new (std::nothrow) Exchange);
  if (!x) return ERROR_NOT_ENOUGH_MEMORY;
  if (!Build(*x, *kind, *request)) return ERROR_INVALID_PARAMETER;

  const Snapshot snapshot = TakeSnapshot();
  const Result<std::string> peers = os2::DosScanEnv("LAN_PEERS");
  uint32_t result = ERROR_NETWORK_ACCESS_DENIED;
  for (uint32_t number = 1; number <= snapshot.servers.size(); ++number) {
    const AccountServerEntry& entry = snapshot.servers[number - 1];
    if (entry.IsFree()) break;
    if (request->server != 0 && request->server != number) continue;
    const std::string address =
        peers.ok() ? ListedAddress(*peers, entry.name.trimmed()) : std::string{};
    if (address.empty()) {
      // Only a server at an address that the configuration gives is asked.
      Ignore(Status{core::LogError(ERROR_BAD_NETPATH, kModule, __LINE__)});
      continue;
    }
    const std::optional<Session> session = Call(*x, snapshot, entry, address);
    if (!session) {
      result = ERROR_REM_NOT_LIST;
      continue;
    }
    result = Run(*x, *session, *kind, *request);
    HangUp(*x, *session);
    if (result == kNoAnswer) result = ERROR_NETWORK_ACCESS_DENIED;
    if (result == NO_ERROR) {
      request->server = number;
      break;
    }
  }
  return result;
}

}  // namespace qm::peer
