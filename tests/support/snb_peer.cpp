/*
 * Plays a server of the SNB protocol to a workstation under test, over NetBIOS, from a script held
 * in memory. Start claims the server's name and starts a listener thread; each session that it
 * accepts gets a thread in Serve. Serve collects a whole message, and Answer takes the mutex,
 * chooses between a scripted refusal, a demand for a login and Handle, and records the arrival.
 * The replies go out after the lock is released. Requests change the script as they would change a
 * real server, so later requests see the effects, and tests look in through Edit, Current and
 * Recorded.
 */
#include "tests/support/snb_peer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "formats/password.h"
#include "formats/resource_record.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"
#include "platform/netbios/config.h"
#include "platform/netbios/engine.h"
#include "platform/os2/files.h"
#include "platform/os2/records.h"

namespace qm::test {

using namespace snb;

namespace {

// A message of the workstation is at most a write of 60 KB behind its request.
constexpr size_t kReceiveBuffer = 0x1FFFF;
// Receives wake this often (half seconds) to see whether the peer stops.
constexpr uint8_t kReceiveTimeout = 2;
// Also in half seconds: 20 is ten seconds.
constexpr uint8_t kSendTimeout = 20;
// The next index in a printer's status reply when the printer asked for is the last.
constexpr uint16_t kNoNext = 0xFFFF;
// Both handle counters go back to 1 before they reach the job bit. A file, screen or keyboard
// handle therefore stays below the bit, and a job's handle is its counter with the bit added.
constexpr uint16_t kJobHandleLimit = kPrintJobHandleBit;
// The status of a job that is ready to print: Close gives it to a job whose status is still zero,
// and the release control sets it again.
constexpr uint8_t kWaiting = 3;
// What the job controls make of an entry's status: delete, hold, release, rush.
constexpr uint8_t kDeleteJob = 6;
constexpr uint8_t kHoldJob = 7;
constexpr uint8_t kReleaseJob = 8;
constexpr uint8_t kRushJob = 9;
constexpr uint8_t kHeld = 2;
constexpr uint8_t kRushed = 8;
constexpr uint8_t kClockPrivilege = 0x04;

// The records include the message header, so reading starts at the message's first byte. Whether
// the message was long enough is not passed on; a caller that must know keeps a reader of its own,
// as Login does.
template <Record T>
T FieldsOf(Bytes message) {
  return ByteReader(message).Read<T>();
}

// The NUL-terminated text at `offset` of a message; empty when there is none.
std::string TextAt(Bytes message, size_t offset) {
  if (offset >= message.size()) return {};
  return std::string(UpToNul(AsText(message.subspan(offset))));
}

// Cuts at the first NUL and then drops the blanks before it: "ANNA" padded to 16 bytes gives
// "ANNA". A field of blanks alone gives an empty text, which Login refuses.
std::string Trimmed(const Name16& field) {
  std::string text(UpToNul(AsText(Bytes(field))));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Writes a record at an offset and lengthens the message when it is too short; it never shortens
// it. A 4-byte record put at offset 12 of a 10-byte message makes it 16 bytes long.
template <Record T>
void Put(ByteVector& message, size_t offset, const T& record) {
  if (message.size() < offset + sizeof(T)) message.resize(offset + sizeof(T));
  std::memcpy(message.data() + offset, &record, sizeof(T));
}

// A reply of `size` bytes (zero behind the header) to the request of `header`.
ByteVector ReplyTo(const SnbRequestHeader& header, Status status, size_t size = kBareReplySize) {
  // A size below the bare reply is raised to it, so the header always fits.
  ByteVector message(std::max(size, kBareReplySize), 0);
  SnbReplyHeader reply{};
  reply.signature = kSignature;
  // The copy starts at the request's `zero` field and runs on through the fields behind it for the
  // length of the echo, so it depends on those fields standing next to each other in the request
  // header.
  std::memcpy(reply.echo.data(), &header.zero, reply.echo.size());
  reply.command = static_cast<uint8_t>(header.command | kReplyBit);
  // On success the four error fields stay zero.
  if (status != NO_ERROR) {
    reply.error = static_cast<uint16_t>(status);
    reply.error_class = kDefaultErrorClass;
    reply.action = kDefaultErrorAction;
    reply.locus = kDefaultErrorLocus;
  }
  Put(message, 0, reply);
  return message;
}

// The first message of a stream's reply echoes only the stream tag.
ByteVector StreamReply(const SnbRequestHeader& header, Status status, size_t size) {
  // Clearing `zero` in a copy of the header leaves just the tag for ReplyTo to echo. The caller's
  // header is unchanged.
  SnbRequestHeader bare = header;
  bare.zero = 0;
  return ReplyTo(bare, status, size);
}

// The kind decides what a handle can do. A screen and a file can be read but not written, a
// keyboard takes writes and reads as empty, and a job can be both written and read back.
enum class OpenKind : uint8_t { kScreen, kKeyboard, kJob, kFile };

// What one handle stands for between Open and Close. A job carries its own data here until Close
// moves it into the queue. A file holds only its path: its contents are looked up in the script's
// queue at each read, so a change made there meanwhile is seen.
struct OpenObject {
  OpenKind kind = OpenKind::kFile;
  std::string device;  // the resource of a device or job
  std::string path;    // a file's path on the peer
  SnbPeer::Job job;    // a job being spooled
};

// A directory search that has not reached its end. Each reply takes its entries off the front of
// `left`, and the search is dropped once nothing is left.
struct Search {
  std::vector<std::pair<std::string, uint32_t>> left;  // names and their attributes
};

}  // namespace

// Makes a queued job for a script. The spool file's name follows from the number, so job 7 is
// \SPOOL\00007.SPL, and that is the path by which a workstation opens and reads its data. Date and
// time are not set here.
SnbPeer::Job SnbPeer::Job::Print(uint16_t number, uint32_t sequence, std::string_view user,
                                 std::string_view destination, std::string_view data) {
  Job job;
  job.number = number;
  job.data = std::string(data);
  job.entry.QE_status = kWaiting;
  job.entry.QE_size = static_cast<uint32_t>(data.size());
  job.entry.QE_copies = 1;
  job.entry.QE_sequence = sequence;
  job.entry.QE_spooled_file.Assign(Format("\\SPOOL\\%05u.SPL", unsigned{number}));
  AssignNetName(job.entry.QE_user, user);
  job.entry.QE_destination.Assign(destination);
  return job;
}

// A mail item is a print job of type 1, with the sender in the user field and the addressee in the
// destination.
SnbPeer::Job SnbPeer::Job::Mail(uint16_t number, uint32_t sequence, std::string_view from,
                                std::string_view to, std::string_view data) {
  Job job = Print(number, sequence, from, to, data);
  job.entry.QE_type = 1;
  return job;
}

// The block that SNB_TRANSACTION sends as its second message, cut to the size that the request
// names. Byte 10 holds the block's own length, 160.
std::array<uint8_t, 160> SnbPeer::DefaultFeatures() {
  std::array<uint8_t, 160> features{};
  features[0] = 1;     // version 1.0
  features[2] = 0xFF;  // every capability, setting the clock (0x08) among them
  features[3] = 0xE7;  // printing and mail (0x80), streams (0x04)
  features[4] = 0xFF;  // every statistic
  features[5] = 0xC0;  // the detailed information, the start time
  features[10] = static_cast<uint8_t>(features.size());
  features[22] = 1;
  return features;
}

// The account carries no password: Login checks one password, the script's, whichever account is
// named.
USER_ACCOUNT SnbPeer::Account(std::string_view name, uint8_t privilege, uint8_t xprivilege) {
  USER_ACCOUNT account{};
  AssignNetName(account.UA_name, name);
  account.UA_privilege = privilege;
  account.UA_xprivilege = xprivilege;
  account.UA_concurrent = 1;
  return account;
}

// The peer's state, shared by the listener, the session threads and the test. The mutex guards the
// script, the record, the open objects, the searches and their counters. The NetBIOS members and
// the threads are handled outside it, by the order in which Start and Stop work.
class SnbPeer::State {
 public:
  explicit State(Script script) : script(std::move(script)) {}

  // One session of a workstation, on its own thread.
  struct Connection {
    uint8_t lsn = 0;
    std::string machine;  // the caller's name
    // Until this is set, only the two login commands get past Answer, apart from commands that the
    // script refuses anyway.
    bool logged_in = false;
    std::string user;
  };

  Status Start(const std::string& machine_directory);
  void Stop();
  void Listen();
  void Serve(Connection connection);
  bool Send(uint8_t lsn, Bytes message);
  // The replies to one request; the status of the first is recorded.
  std::vector<ByteVector> Answer(Connection& connection, Bytes message);

  // With `mutex` held.
  std::vector<ByteVector> Handle(Connection& connection, const SnbRequestHeader& header,
                                 Bytes message, Status* answer);
  const Resource* FindResource(std::string_view name) const;
  const USER_ACCOUNT* FindAccount(std::string_view name) const;
  std::vector<ByteVector> Login(Connection& connection, const SnbRequestHeader& header,
                                Bytes message, Status* answer);
  std::vector<ByteVector> Open(Connection& connection, const SnbRequestHeader& header,
                               Bytes message, Status* answer);
  std::vector<ByteVector> Read(const SnbRequestHeader& header, Bytes message, Status* answer);
  std::vector<ByteVector> Write(const SnbRequestHeader& header, Bytes message, Status* answer);
  std::vector<ByteVector> Close(Connection& connection, const SnbRequestHeader& header,
                                Bytes message, Status* answer);
  std::vector<ByteVector> FindFirst(const SnbRequestHeader& header, Bytes message, Status* answer);
  std::vector<ByteVector> FindNext(const SnbRequestHeader& header, Bytes message, Status* answer);
  std::vector<ByteVector> QueueEntry(const SnbRequestHeader& header, Bytes message, Status* answer);
  std::vector<ByteVector> ControlQueue(const SnbRequestHeader& header, Bytes message,
                                       Status* answer);
  ByteVector Entries(uint32_t handle_or_count, bool first,
                     std::vector<std::pair<std::string, uint32_t>>& left, uint32_t wanted,
                     const SnbRequestHeader& header, Status* answer);
  uint32_t SizeOf(const OpenObject& object) const;

  mutable std::mutex mutex;  // alone
  Script script;
  Record record;
  // Keyed by handle and shared by the sessions: a handle belongs to the peer, not to the
  // connection that opened it, and stays until a Close names it.
  std::map<uint16_t, OpenObject> open_objects;
  std::map<uint32_t, Search> searches;
  uint16_t next_file = 1;
  // Counts job handles. The number that a job has in the queue is a different one, which Close
  // gives it.
  uint16_t next_job = 1;
  uint32_t next_search = 1;

  std::unique_ptr<netbios::Context> context;
  netbios::wire::Name listen_name{};
  // Atomic because the threads read it without taking the mutex.
  std::atomic<bool> stopping = false;
  netbios::Ncb listen;
  std::thread listener;
  std::vector<std::thread> servers;
};

// The name has to be added before the listener starts, since its LISTEN is made under that name.
// If adding it fails, the context stays open and the destructor still goes through Stop, where
// there is then no thread to join.
Status SnbPeer::State::Start(const std::string& machine_directory) {
  Result<std::unique_ptr<netbios::Context>> opened = netbios::Context::Open(machine_directory);
  if (!opened.ok()) return opened.status();
  context = std::move(*opened);
  // Workstations call a server's name with 0x01 as its sixteenth byte.
  listen_name = netbios::MakeName(script.name, 0x01);
  netbios::Ncb add;
  add.command = netbios::kAddName;
  std::copy(listen_name.begin(), listen_name.end(), add.name);
  if (const uint8_t code = context->Submit(&add); code != netbios::kGood) {
    return static_cast<Status>(ERROR_UNEXP_NET_ERR);
  }
  listener = std::thread([this] { Listen(); });
  return NO_ERROR;
}

// Needs an open context. The flag is set before the reset, so that a thread woken by the reset
// sees it.
void SnbPeer::State::Stop() {
  stopping = true;
  // A reset ends the pending LISTEN and every session; a thread that submits again afterwards
  // finds its name or session gone.
  netbios::Ncb reset;
  reset.command = netbios::kReset;
  static_cast<void>(context->Submit(&reset));
  // The listener is joined first because it alone adds to `servers`; after that the list no longer
  // changes and can be walked. The context goes last, since the threads submit through it until
  // they end.
  if (listener.joinable()) listener.join();
  for (std::thread& server : servers) server.join();
  context.reset();
}

void SnbPeer::State::Listen() {
  while (!stopping) {
    // A fresh block for each round, because a completed LISTEN has filled in the caller's name and
    // the session number.
    listen = netbios::Ncb();
    listen.command = netbios::kListen;
    std::memset(listen.callname, ' ', netbios::kNameLength);
    // An asterisk padded with blanks accepts a call from whatever name.
    listen.callname[0] = '*';
    std::copy(listen_name.begin(), listen_name.end(), listen.name);
    listen.rto = kReceiveTimeout;
    listen.sto = kSendTimeout;
    const uint8_t code = context->Submit(&listen);
    // Tested again after the wait, because Stop sets the flag while the LISTEN is pending.
    if (stopping) return;
    if (code != netbios::kGood) {
      // The pause keeps a LISTEN that fails at once from turning the loop into a busy one.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    Connection connection;
    connection.lsn = listen.lsn;
    // The sixteenth byte of a NetBIOS name tells its type, so only the first 15 make up the
    // machine's name, without the blanks behind it.
    connection.machine = std::string(TrimRight(std::string_view(listen.callname, 15)));
    // The connection is copied into the thread, since the local one goes out of scope with this
    // round. The thread object stays in the list after its session has ended, until Stop joins it.
    servers.emplace_back([this, connection] { Serve(connection); });
  }
}

// The block's length field has 16 bits, so a message can have at most 65,535 bytes. The cast is
// there because the block has one buffer pointer for both directions; a send only reads from it.
// False makes Serve give up the session.
bool SnbPeer::State::Send(uint8_t lsn, Bytes message) {
  netbios::Ncb send;
  send.command = netbios::kSend;
  send.lsn = lsn;
  send.buffer = const_cast<uint8_t*>(message.data());
  send.length = static_cast<uint16_t>(message.size());
  return context->Submit(&send) == netbios::kGood;
}

void SnbPeer::State::Serve(Connection connection) {
  // A server greets the session that it takes with an empty message.
  if (!Send(connection.lsn, {})) return;
  ByteVector buffer(kReceiveBuffer);
  while (!stopping) {
    size_t length = 0;
    uint8_t code = netbios::kGood;
    // Collects one message, which may be longer than a single receive can take. Each round asks
    // for at most 65,535 bytes and puts them behind what has come so far. A message of 70,000
    // bytes comes as 65,535 marked incomplete and then 4,465 marked good.
    for (;;) {
      netbios::Ncb receive;
      receive.command = netbios::kReceive;
      receive.lsn = connection.lsn;
      receive.buffer = buffer.data() + length;
      receive.length = static_cast<uint16_t>(std::min<size_t>(0xFFFF, buffer.size() - length));
      code = context->Submit(&receive);
      if (code == netbios::kGood || code == netbios::kMessageIncomplete) length += receive.length;
      // A message that fills the buffer and is still incomplete leaves the loop with that code,
      // and the session's thread then ends.
      if (code != netbios::kMessageIncomplete || length == buffer.size()) break;
    }
    // A timeout only means that the workstation was silent for a second; the loop goes round to
    // look at `stopping`.
    if (code == netbios::kCommandTimedOut) continue;
    if (code != netbios::kGood) return;
    // Answer has released the mutex by the time it returns, so a slow send does not hold up other
    // sessions or the test.
    for (const ByteVector& reply : Answer(connection, Bytes(buffer).first(length))) {
      if (!Send(connection.lsn, reply)) return;
    }
  }
}

std::vector<ByteVector> SnbPeer::State::Answer(Connection& connection, Bytes message) {
  ByteReader reader(message);
  const auto header = reader.Read<SnbRequestHeader>();
  // Anything else is not a request of this protocol: no reply.
  if (!reader.ok() || header.signature != kSignature) return {};
  const std::lock_guard lock(mutex);
  Status answer = NO_ERROR;
  std::vector<ByteVector> replies;
  // The script's refusals come first, before the login check, so a test can refuse the login
  // itself. A refused command reaches no handler and changes nothing but the list of arrivals.
  if (const auto refused = script.refusals.find(header.command); refused != script.refusals.end()) {
    answer = refused->second;
    replies = {ReplyTo(header, answer)};
  } else if (!connection.logged_in && header.command != SNB_LOGIN &&
             header.command != SNB_CHANGE_USERNAME) {
    answer = ERROR_ACCESS_DENIED;
    replies = {ReplyTo(header, answer)};
  } else {
    replies = Handle(connection, header, message, &answer);
  }
  // Added under the same lock as the command's effects, so a test that finds the arrival in the
  // record finds what the command did as well. The status is the one that the first reply carries.
  record.arrivals.push_back({header.command, ByteVector(message.begin(), message.end()), answer});
  return replies;
}

// Takes the first match, without regard to case. The pointer leads into the script, so it holds
// only while the mutex is held and the list is left alone.
const SnbPeer::Resource* SnbPeer::State::FindResource(std::string_view name) const {
  for (const Resource& resource : script.resources) {
    if (EqualsIgnoreCase(resource.name, name)) return &resource;
  }
  return nullptr;
}

const USER_ACCOUNT* SnbPeer::State::FindAccount(std::string_view name) const {
  for (const USER_ACCOUNT& account : script.accounts) {
    if (EqualsIgnoreCase(account.UA_name.trimmed(), name)) return &account;
  }
  return nullptr;
}

std::vector<ByteVector> SnbPeer::State::Login(Connection& connection,
                                              const SnbRequestHeader& header, Bytes message,
                                              Status* answer) {
  const bool change = header.command == SNB_CHANGE_USERNAME;
  ByteReader reader(message);
  // Both login commands have the user's name and the password, 16 bytes each, directly behind the
  // header.
  reader.Skip(sizeof(SnbRequestHeader));
  const auto user = reader.Read<Name16>();
  const auto password = reader.Read<Name16>();
  const LoginRequest login = FieldsOf<LoginRequest>(message);
  const std::string name = Trimmed(user);
  // A script without accounts knows everybody.
  const bool known = script.accounts.empty() || FindAccount(name) != nullptr;
  // When the script sets no password, whatever arrives is accepted. Otherwise the script's
  // password is encoded with default settings and compared with the bytes received, so the
  // workstation has to send the encoded form.
  bool matches = script.password.empty();
  if (!matches) {
    const EncodedPassword expected = EncodePassword(script.password, PasswordSettings{});
    matches = std::equal(password.begin(), password.end(), expected.bytes.begin());
  }
  if (!reader.ok() || name.empty() || !known || !matches) {
    *answer = ERROR_INVALID_PASSWORD;
    return {ReplyTo(header, *answer)};
  }
  // Login may come again in the same session; the new name then replaces the old one for the jobs
  // and account requests that follow.
  connection.logged_in = true;
  connection.user = name;
  record.logins.push_back(name);
  if (change) {
    ByteVector reply = ReplyTo(header, NO_ERROR, sizeof(WordReply));
    Put(reply, kBareReplySize, Le16(0xFFFF));
    return {reply};
  }
  // The longer reply goes only to a workstation that asks for level 2 or above and names
  // capabilities; others get the plain one.
  const bool extended = login.level >= 2 && login.capabilities != 0;
  ByteVector reply =
      ReplyTo(header, NO_ERROR, extended ? sizeof(ExtendedLoginReply) : sizeof(LoginReply));
  ExtendedLoginReply fields{};
  // The copy below overwrites the reply from its first byte, so the header that ReplyTo made has
  // to be carried over into the fields.
  fields.base.header = FieldsOf<SnbReplyHeader>(reply);
  fields.base.version = kLoginVersion;
  fields.base.one = 1;
  fields.base.two = 2;
  fields.base.all_ones = 0xFFFF;
  fields.value1 = kLoginValue1;
  fields.value2 = kLoginValue2;
  fields.longest_path = kLoginLongestPath;
  fields.os_major = 20;
  // The plain reply is the beginning of the extended one. Copying as many bytes as the reply has
  // therefore serves both.
  std::memcpy(reply.data(), &fields, reply.size());
  return {reply};
}

// The size that Open and the file information report. A file's size is that of the queued job
// whose spool file it names, and becomes 0 when that job has left the queue.
uint32_t SnbPeer::State::SizeOf(const OpenObject& object) const {
  switch (object.kind) {
    case OpenKind::kScreen:
      return static_cast<uint32_t>(script.screen.size());
    case OpenKind::kKeyboard:
      return 0;
    case OpenKind::kJob:
      return static_cast<uint32_t>(object.job.data.size());
    case OpenKind::kFile:
      for (const Job& job : script.queue) {
        if (EqualsIgnoreCase(job.entry.QE_spooled_file.view(), object.path)) {
          return static_cast<uint32_t>(job.data.size());
        }
      }
      return 0;
  }
  return 0;
}

std::vector<ByteVector> SnbPeer::State::Open(Connection& connection, const SnbRequestHeader& header,
                                             Bytes message, Status* answer) {
  const auto fields = FieldsOf<OpenEaRequest>(message);
  const std::string path = TextAt(message, sizeof(OpenEaRequest));
  OpenObject object;
  // Splits off the first part of the path. For \SPOOL\00007.SPL the second backslash is at 6 and
  // the part is "SPOOL"; for \@PRINT there is none and the part is "@PRINT". Only a path that
  // consists of a device's name alone opens a device.
  const size_t second = path.find('\\', 1);
  const std::string first = path.substr(1, second == std::string::npos ? second : second - 1);
  const Resource* resource = FindResource(first);
  bool created = false;
  if (!path.starts_with('\\')) {
    *answer = ERROR_PATH_NOT_FOUND;
  } else if (resource != nullptr && resource->name.starts_with('@') &&
             second == std::string::npos) {
    object.device = resource->name;
    if (resource->device == static_cast<int16_t>(kScreenDevice)) {
      object.kind = OpenKind::kScreen;
    } else if (resource->device == static_cast<int16_t>(kKeyboardDevice)) {
      object.kind = OpenKind::kKeyboard;
    } else {
      // A printer or the mail device spools a new job.
      object.kind = OpenKind::kJob;
      object.job.entry.QE_type = resource->kind == kMailResource ? 1 : 0;
      object.job.entry.QE_destination.Assign(resource->name);
      AssignNetName(object.job.entry.QE_user, connection.user);
      AssignNetName(object.job.entry.QE_machine, connection.machine);
      created = true;
    }
  } else {
    object.path = path;
    // The only files that exist on the peer are the spool files of queued jobs.
    const bool spooled = std::any_of(script.queue.begin(), script.queue.end(), [&](const Job& job) {
      return EqualsIgnoreCase(job.entry.QE_spooled_file.view(), path);
    });
    if (!spooled) *answer = ERROR_FILE_NOT_FOUND;
    // Comes after the test for existence and overrides it: opening a missing file for writing
    // gives access denied, not file not found.
    if ((fields.mode & os2::kAccessMask) != os2::kAccessRead) *answer = ERROR_ACCESS_DENIED;
  }
  if (*answer != NO_ERROR) return {ReplyTo(header, *answer)};

  uint16_t handle = 0;
  if (object.kind == OpenKind::kJob) {
    if (next_job >= kJobHandleLimit) next_job = 1;
    // The counter without the bit is the job number that a later SNB_SET_QUEUE_ENTRY may name;
    // Handle adds the bit again to find the object.
    handle = static_cast<uint16_t>(next_job++ | kPrintJobHandleBit);
  } else {
    if (next_file >= kJobHandleLimit) next_file = 1;
    handle = next_file++;
  }
  OpenEaReply reply{};
  reply.base.header = FieldsOf<SnbReplyHeader>(ReplyTo(header, NO_ERROR));
  reply.record_length = sizeof(FileRecord);
  reply.handle = handle;
  reply.action = created ? os2::kFileCreated : os2::kFileExisted;
  if (object.kind == OpenKind::kJob) {
    reply.record.mode = kPrintJobRecordMode;
    reply.record.word5 = kPrintJobRecordWord;
  } else {
    // Of the mode asked for, bits 0 to 2 and 4 to 6 are returned: 0x2042 becomes 0x42 before the
    // record's own bit is added.
    reply.record.mode = static_cast<uint16_t>((fields.mode & 0x77) | kFileRecordModeBit);
    reply.record.word5 = kFileRecordWord;
    reply.record.size = SizeOf(object);
  }
  reply.record.name.fill(' ');
  // The object is moved away here, so SizeOf had to be asked before.
  open_objects.emplace(handle, std::move(object));
  const Bytes bytes = BytesOf(reply);
  return {ByteVector(bytes.begin(), bytes.end())};
}

std::vector<ByteVector> SnbPeer::State::Read(const SnbRequestHeader& header, Bytes message,
                                             Status* answer) {
  const auto fields = FieldsOf<TransferRequest>(message);
  const auto found = open_objects.find(fields.handle);
  if (found == open_objects.end()) {
    *answer = ERROR_INVALID_HANDLE;
    return {StreamReply(header, *answer, sizeof(ReadReply))};
  }
  const OpenObject& object = found->second;
  std::string_view contents;
  uint32_t from = fields.position;
  if (object.kind == OpenKind::kScreen) {
    contents = script.screen;
    // Positions from kCursorOffset on address the cursor's bytes instead of the screen's:
    // kCursorOffset + 2 starts at the cursor's third byte.
    if (from >= kCursorOffset) {
      contents = AsText(Bytes(script.cursor));
      from -= kCursorOffset;
    }
  } else if (object.kind == OpenKind::kFile) {
    for (const Job& job : script.queue) {
      if (EqualsIgnoreCase(job.entry.QE_spooled_file.view(), object.path)) contents = job.data;
    }
  } else if (object.kind == OpenKind::kJob) {
    contents = object.job.data;
  }
  // Reading past the end is no error. With 100 bytes of contents, 20 bytes from position 90 give
  // 10, and a read from position 100 succeeds with a count of 0.
  const std::string_view got =
      from < contents.size() ? contents.substr(from, fields.count) : std::string_view{};
  ByteVector reply = StreamReply(header, NO_ERROR, sizeof(ReadReply));
  Put(reply, kBareReplySize, Le16(static_cast<uint16_t>(got.size())));
  Append(reply, AsBytes(got));
  return {reply};
}

std::vector<ByteVector> SnbPeer::State::Write(const SnbRequestHeader& header, Bytes message,
                                              Status* answer) {
  const auto fields = FieldsOf<TransferRequest>(message);
  // The data is whatever stands behind the fixed fields; its length comes from the message, not
  // from a count in the request.
  const Bytes data = message.subspan(std::min(message.size(), sizeof(TransferRequest)));
  const auto found = open_objects.find(fields.handle);
  uint32_t written = 0;
  if (found == open_objects.end()) {
    *answer = ERROR_INVALID_HANDLE;
  } else if (found->second.kind == OpenKind::kKeyboard) {
    // Keystrokes are kept in the order in which they arrive, and the position is ignored.
    record.keyboard.append(AsText(data));
    written = static_cast<uint32_t>(data.size());
  } else if (found->second.kind == OpenKind::kJob) {
    std::string& spooled = found->second.job.data;
    const size_t position = fields.position;
    // A write of nothing sets the size.
    spooled.resize(data.empty() ? position : std::max(spooled.size(), position + data.size()));
    std::memcpy(spooled.data() + position, data.data(), data.size());
    written = static_cast<uint32_t>(data.size());
  } else {
    *answer = ERROR_ACCESS_DENIED;
  }
  // A write that sets the size is no stream: its reply echoes the request.
  ByteVector reply = data.empty() ? ReplyTo(header, *answer, sizeof(LongReply))
                                  : StreamReply(header, *answer, sizeof(LongReply));
  // Zero when the write was refused.
  Put(reply, kBareReplySize, Le32(written));
  return {reply};
}

std::vector<ByteVector> SnbPeer::State::Close(Connection& connection,
                                              const SnbRequestHeader& header, Bytes message,
                                              Status* answer) {
  const auto fields = FieldsOf<HandleRequest>(message);
  auto found = open_objects.find(fields.handle);
  if (found == open_objects.end()) {
    *answer = ERROR_INVALID_HANDLE;
    return {ReplyTo(header, *answer)};
  }
  // Taken out of the table before anything else, so the handle is invalid from here on, whatever
  // kind it was.
  OpenObject object = std::move(found->second);
  open_objects.erase(found);
  if (object.kind == OpenKind::kJob) {
    // The job goes into the queue behind the last one, with the next sequence number.
    Job job = std::move(object.job);
    // The number follows the highest one now in the queue, so it can come up again after a
    // deletion. The sequence also looks at the jobs made earlier, so it does not. With number 5
    // and sequence 12 the highest in the queue, and a job of sequence 13 made and since deleted,
    // the new job gets number 6 and sequence 14.
    uint16_t number = 0;
    uint32_t sequence = 0;
    for (const Job& queued : script.queue) {
      number = std::max(number, queued.number);
      sequence = std::max<uint32_t>(sequence, queued.entry.QE_sequence);
    }
    for (const Job& made : record.created) {
      sequence = std::max<uint32_t>(sequence, made.entry.QE_sequence);
    }
    job.number = static_cast<uint16_t>(number + 1);
    job.entry.QE_sequence = sequence + 1;
    job.entry.QE_size = static_cast<uint32_t>(job.data.size());
    // Status and copies are filled in only where they are zero, so what the workstation set
    // through the queue entry before closing stays.
    if (job.entry.QE_status == 0) job.entry.QE_status = kWaiting;
    if (job.entry.QE_copies == 0) job.entry.QE_copies = 1;
    // Spooled at the peer's clock, when the script set one.
    if (job.entry.QE_date.bits == 0 && script.time.TB_year != 0) {
      job.entry.QE_date =
          os2::PackedDate::From(script.time.TB_year, script.time.TB_month, script.time.TB_day);
      job.entry.QE_time = os2::PackedTime::From(script.time.TB_hour, script.time.TB_minutes, 0);
    }
    job.entry.QE_spooled_file.Assign(Format("\\SPOOL\\%05u.SPL", unsigned{job.number}));
    if (job.entry.QE_user.empty()) AssignNetName(job.entry.QE_user, connection.user);
    // The queue and the record each get a copy. Later controls change or delete the queued one,
    // while the record keeps the job as it was spooled.
    script.queue.push_back(job);
    record.created.push_back(std::move(job));
  }
  return {ReplyTo(header, NO_ERROR)};
}

// Builds the reply to either search command and takes the entries that it sends off `left`. The
// handle is used only for the first reply; the reply to a continued search has no place for it.
ByteVector SnbPeer::State::Entries(uint32_t handle, bool first,
                                   std::vector<std::pair<std::string, uint32_t>>& left,
                                   uint32_t wanted, const SnbRequestHeader& header,
                                   Status* answer) {
  const size_t fixed = first ? sizeof(FindFirstEaReply) : sizeof(FindNextEaReply);
  // With five names left and three wanted, three go out with success. The next request for three
  // gets the last two together with ERROR_NO_MORE_FILES. This is settled before the reply is made,
  // because the status stands in its header.
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(left.size()), wanted);
  // A search run to its end ends here, with its last entries, as a server ends it.
  if (count == left.size()) *answer = ERROR_NO_MORE_FILES;
  ByteVector reply = ReplyTo(header, *answer, fixed);
  if (first) {
    Put(reply, offsetof(FindFirstEaReply, search_handle), Le32(handle));
    Put(reply, offsetof(FindFirstEaReply, count), Le32(count));
  } else {
    Put(reply, offsetof(FindNextEaReply, count), Le16(static_cast<uint16_t>(count)));
  }
  for (uint32_t i = 0; i < count; ++i) {
    const auto& [name, attributes] = left[i];
    os2::FindEntry3 entry{};
    // An entry is the fixed part, a length byte, the name and a NUL. next_entry is the distance to
    // the following entry, and zero marks the last one in the reply.
    const size_t size = sizeof entry + 1 + name.size() + 1;
    entry.next_entry = i + 1 < count ? static_cast<uint32_t>(size) : 0;
    entry.attributes = attributes;
    Append(reply, BytesOf(entry));
    reply.push_back(static_cast<uint8_t>(name.size()));
    Append(reply, AsBytes(name));
    reply.push_back(0);
  }
  left.erase(left.begin(), left.begin() + count);
  return reply;
}

std::vector<ByteVector> SnbPeer::State::FindFirst(const SnbRequestHeader& header, Bytes message,
                                                  Status* answer) {
  const auto fields = FieldsOf<FindFirstEaRequest>(message);
  const std::string path = TextAt(message, sizeof(FindFirstEaRequest));
  // Only the peer's own directory is searched: its entries are the resources.
  if (!path.starts_with('\\') || path.find('\\', 1) != std::string::npos) {
    *answer = ERROR_PATH_NOT_FOUND;
    return {ReplyTo(header, *answer)};
  }
  const std::string pattern = path.substr(1);
  Search search;
  for (const Resource& resource : script.resources) {
    // The name tells the kind: with an @ in front it is a device, otherwise a directory.
    const bool directory = !resource.name.starts_with('@');
    // Directories come only to a search that asks for them, as any search finds them.
    if (directory && (fields.attribute & os2::kAttrDirectory) == 0) continue;
    if (!os2::MatchesPattern(pattern, resource.name)) continue;
    search.left.emplace_back(resource.name, directory ? os2::kAttrDirectory : 0u);
  }
  if (search.left.empty()) {
    *answer = ERROR_NO_MORE_FILES;
    return {ReplyTo(header, *answer)};
  }
  const uint32_t handle = next_search++;
  // A request for no entries is treated as one for a single entry, so a search always moves on.
  ByteVector reply =
      Entries(handle, true, search.left, std::max<uint32_t>(fields.wanted, 1), header, answer);
  // A search that this reply has already finished is not kept. Its handle still goes out, and a
  // FindNext with it gets ERROR_NO_MORE_FILES.
  if (!search.left.empty()) searches.emplace(handle, std::move(search));
  return {reply};
}

std::vector<ByteVector> SnbPeer::State::FindNext(const SnbRequestHeader& header, Bytes message,
                                                 Status* answer) {
  const auto fields = FieldsOf<FindNextEaRequest>(message);
  const auto found = searches.find(fields.search_handle);
  if (found == searches.end()) {
    *answer = ERROR_NO_MORE_FILES;
    return {ReplyTo(header, *answer, sizeof(FindNextEaReply))};
  }
  ByteVector reply =
      Entries(0, false, found->second.left, std::max<uint32_t>(fields.wanted, 1), header, answer);
  // Once the last names have gone out the handle is forgotten, so an SNB_FIND_CLOSE that follows
  // gets ERROR_INVALID_HANDLE.
  if (found->second.left.empty()) searches.erase(found);
  return {reply};
}

// Finds one queue entry, either by its exact sequence number or as the job with the lowest number
// not below the index. The queue need not be in order. The reply names the found number plus one,
// with which the workstation goes on: with jobs 2, 5 and 9, index 3 gives job 5 and 6 as the next
// index.
std::vector<ByteVector> SnbPeer::State::QueueEntry(const SnbRequestHeader& header, Bytes message,
                                                   Status* answer) {
  const bool by_sequence = header.command == SNB_GET_QUEUE_SEQ;
  const uint16_t index = FieldsOf<IndexRequest>(message).index;
  const uint32_t sequence = FieldsOf<QueueSequenceRequest>(message).sequence;
  const Job* found = nullptr;
  for (const Job& job : script.queue) {
    if (by_sequence ? job.entry.QE_sequence.value() != sequence : job.number < index) {
      continue;
    }
    if (found == nullptr || job.number < found->number) found = &job;
  }
  if (found == nullptr) {
    *answer = ERROR_NO_MORE_FILES;
    return {ReplyTo(header, *answer)};
  }
  ByteVector reply = ReplyTo(header, NO_ERROR, sizeof(QueueEntryReply));
  Put(reply, kBareReplySize, Le16(static_cast<uint16_t>(found->number + 1)));
  Put(reply, offsetof(QueueEntryReply, entry), found->entry);
  return {reply};
}

std::vector<ByteVector> SnbPeer::State::ControlQueue(const SnbRequestHeader& header, Bytes message,
                                                     Status* answer) {
  const auto fields = FieldsOf<QueueControlRequest>(message);
  // Kept before it is checked, so the record also shows controls that fail.
  record.controls.push_back({fields.control, fields.argument});
  // Commands below delete act on printers and are only kept.
  if (fields.control >= kDeleteJob) {
    // The argument of a job control is the job's sequence number, not its number in the queue.
    const auto job = std::find_if(script.queue.begin(), script.queue.end(), [&](const Job& j) {
      return j.entry.QE_sequence == fields.argument;
    });
    if (fields.control > kRushJob) {
      *answer = ERROR_INVALID_PARAMETER;
    } else if (job == script.queue.end()) {
      *answer = ERROR_FILE_NOT_FOUND;
    } else if (fields.control == kDeleteJob) {
      script.queue.erase(job);
    } else {
      // Hold, release and rush only change the status; the job keeps its place in the queue.
      job->entry.QE_status = fields.control == kHoldJob      ? kHeld
                             : fields.control == kReleaseJob ? kWaiting
                                                             : kRushed;
    }
  }
  return {ReplyTo(header, *answer)};
}

// Sends a request to its handler, or answers it here when little is needed. The caller holds the
// mutex and has checked the signature and the login. `answer` comes in as NO_ERROR and has to be
// set on failure, since Answer records it.
std::vector<ByteVector> SnbPeer::State::Handle(Connection& connection,
                                               const SnbRequestHeader& header, Bytes message,
                                               Status* answer) {
  // Read only when a command asks for it, as not every request has an index behind its header.
  const auto index = [&] { return FieldsOf<IndexRequest>(message).index.value(); };
  switch (header.command) {
    case SNB_LOGIN:
    case SNB_CHANGE_USERNAME:
      return Login(connection, header, message, answer);
    case SNB_TERMINATE:
      // Only acknowledged: the login and the open objects stay, and Serve goes on receiving until
      // the session ends.
      return {ReplyTo(header, NO_ERROR, sizeof(WordReply))};
    case SNB_OPEN_EA:
      return Open(connection, header, message, answer);
    case SNB_CLOSE_FILE:
      return Close(connection, header, message, answer);
    case SNB_FILE_READ:
      return Read(header, message, answer);
    case SNB_FILE_WRITE:
    case SNB_WRITE_W_COMMIT:
      return Write(header, message, answer);
    case SNB_COMMIT_FILE:
      // There is nothing to write out, and the handle is not looked at.
      return {ReplyTo(header, NO_ERROR)};
    case SNB_QUERY_FILE_INFO: {
      const auto fields = FieldsOf<QueryFileInfoRequest>(message);
      const auto found = open_objects.find(fields.handle);
      if (found == open_objects.end()) {
        *answer = ERROR_INVALID_HANDLE;
        return {ReplyTo(header, *answer, sizeof(ExtendedLengthReply))};
      }
      ByteVector reply = ReplyTo(header, NO_ERROR, sizeof(ExtendedLengthReply));
      Put(reply, offsetof(ExtendedLengthReply, length), Le32(sizeof(os2::FileStatus3)));
      os2::FileStatus3 status{};
      status.size = SizeOf(found->second);
      status.allocated = status.size;
      Append(reply, BytesOf(status));
      return {reply};
    }
    case SNB_FIND_FIRST_EA:
      return FindFirst(header, message, answer);
    case SNB_FIND_NEXT_EA:
      return FindNext(header, message, answer);
    case SNB_FIND_CLOSE: {
      const auto fields = FieldsOf<FindCloseRequest>(message);
      if (searches.erase(fields.search_handle) == 0) *answer = ERROR_INVALID_HANDLE;
      return {ReplyTo(header, *answer)};
    }

    case SNB_GET_LINK_INFO:
    case SNB_PRINTER_FIELDS: {
      const Resource* resource = FindResource(TextAt(message, sizeof(NamedResourceRequest)));
      if (resource == nullptr) {
        *answer = ERROR_BAD_NET_NAME;
        return {ReplyTo(header, *answer)};
      }
      if (header.command == SNB_GET_LINK_INFO) {
        // The area behind the header is filled by offset: rights at 0, description at 2, the
        // path's length at 66, the path at 68, the kind at 156. The path is cut to 88 bytes so
        // that it cannot run into the kind.
        ByteVector reply = ReplyTo(header, NO_ERROR, kBareReplySize + kLinkInfoSize);
        size_t at = kBareReplySize;
        Put(reply, at, Le16(resource->rights));
        FixedText<64> description;
        description.Assign(resource->description);
        Put(reply, at += 2, description);
        const std::string_view path = std::string_view(resource->path).substr(0, 88);
        Put(reply, at += 64, Le16(static_cast<uint16_t>(path.size())));
        std::memcpy(reply.data() + (at += 2), path.data(), path.size());
        Put(reply, at += 88, Le16(resource->kind));
        return {reply};
      }
      // A device's settings: a blank and its name (or another server's path), its device
      // code and its mode.
      ResourcePathArea area{};
      const std::string name = resource->path.empty() ? " " + resource->name : resource->path;
      std::memcpy(area.name.data(), name.data(), std::min(name.size(), area.name.size()));
      area.device_code = resource->device;
      area.mode = resource->sub_kind;
      ByteVector reply = ReplyTo(header, NO_ERROR, kBareReplySize + kPrinterFieldsSize);
      Put(reply, kBareReplySize, Le16(resource->rights));
      std::memcpy(reply.data() + kBareReplySize + 2, &area, 114);
      return {reply};
    }

    case SNB_GET_QUEUE_ENTRY:
    case SNB_X_GET_QUEUE:
    case SNB_GET_QUEUE_DSPL:
    case SNB_GET_QUEUE_SEQ:
      return QueueEntry(header, message, answer);
    case SNB_SET_QUEUE_ENTRY:
    case SNB_X_SET_QUEUE: {
      const auto fields = FieldsOf<SetQueueRequest>(message);
      // Recorded even when the job turns out to be unknown.
      record.entries_set.push_back(fields.entry);
      const auto found = open_objects.find(static_cast<uint16_t>(fields.job | kPrintJobHandleBit));
      if (found == open_objects.end() || found->second.kind != OpenKind::kJob) {
        *answer = ERROR_INVALID_HANDLE;
      } else {
        // The workstation chooses what the entry says; the peer keeps who spooled it.
        QUEUE_ENTRY& entry = found->second.job.entry;
        // Saved before the entry is overwritten as a whole; the user, the machine and, where the
        // new entry names none, the destination are then put back.
        const QUEUE_ENTRY kept = entry;
        entry = fields.entry;
        entry.QE_user = kept.QE_user;
        entry.QE_machine = kept.QE_machine;
        if (entry.QE_destination.empty()) entry.QE_destination = kept.QE_destination;
        // A job opened on the mail device remains mail whatever type the workstation sent.
        if (found->second.device == "@MAIL") entry.QE_type = 1;
      }
      return {ReplyTo(header, *answer)};
    }
    case SNB_CONTROL_QUEUE:
    case SNB_REMOTE_Q_CNTRL:
      return ControlQueue(header, message, answer);

    case SNB_PRINTER_STATUS:
    case SNB_X_PRINT_STATUS: {
      const uint16_t number = index();
      if (number >= script.printers.size()) {
        *answer = ERROR_INVALID_PARAMETER;
        return {ReplyTo(header, *answer)};
      }
      const Printer& printer = script.printers[number];
      // With three printers, index 1 names 2 as the next and index 2 names 0xFFFF, at which a
      // workstation can stop.
      const uint16_t next = number + 1u < script.printers.size() ? number + 1 : kNoNext;
      ByteVector reply = ReplyTo(header, NO_ERROR);
      ByteVector record_bytes(header.command == SNB_X_PRINT_STATUS ? kExtendedPrinterRecordSize
                                                                   : kPrinterRecordSize);
      ByteWriter out(record_bytes);
      out.U16(next);
      out.U8(printer.state);
      if (header.command == SNB_X_PRINT_STATUS) {
        // The extended record has the printer's name, cut or zero-filled to 8 bytes, where the
        // plain one has the job number.
        std::array<char, 8> name{};
        std::memcpy(name.data(), printer.name.data(), std::min(printer.name.size(), name.size()));
        out.Write(name);
      } else {
        out.U16(printer.job);
      }
      out.U16(printer.speed);
      out.U32(printer.value2);
      out.U32(printer.printed);
      out.U16(printer.copies);
      Append(reply, record_bytes);
      return {reply};
    }
    case SNB_GET_STREAM: {
      const uint16_t number = index();
      if (number >= script.streams.size()) {
        *answer = ERROR_INVALID_PARAMETER;
        return {ReplyTo(header, *answer)};
      }
      const Stream& stream = script.streams[number];
      ByteVector reply = ReplyTo(header, NO_ERROR);
      // The next index is given even for the last stream; the end shows when the request after it
      // gets ERROR_INVALID_PARAMETER.
      Append(reply, BytesOf(Le16(static_cast<uint16_t>(number + 1))));
      reply.push_back(stream.enabled ? 1 : 0);
      FixedText<kStreamPatternSize> mask;
      mask.AssignBlankPadded(stream.mask);
      Append(reply, BytesOf(mask));
      return {reply};
    }
    case SNB_SET_STREAM: {
      const auto fields = FieldsOf<SetStreamRequest>(message);
      // The record gets the pattern with its blanks, as it was sent. The script's copy loses the
      // trailing ones below, and SNB_GET_STREAM pads it again.
      Stream stream{fields.enable != 0, std::string(fields.pattern.begin(), fields.pattern.end())};
      record.streams_set.emplace_back(fields.stream, stream);
      if (fields.stream >= script.streams.size()) {
        *answer = ERROR_INVALID_PARAMETER;
      } else {
        while (!stream.mask.empty() && stream.mask.back() == ' ') stream.mask.pop_back();
        script.streams[fields.stream] = std::move(stream);
      }
      return {ReplyTo(header, *answer)};
    }

    case SNB_GET_ACCOUNT: {
      // A request too short to hold a name asks for the account of the user who is logged in.
      const std::string name = message.size() >= sizeof(NameRequest)
                                   ? Trimmed(FieldsOf<NameRequest>(message).name)
                                   : connection.user;
      const USER_ACCOUNT* account = FindAccount(name);
      if (account == nullptr) {
        *answer = ERROR_ACCESS_DENIED;
        return {ReplyTo(header, *answer)};
      }
      USER_ACCOUNT copy = *account;
      copy.UA_internal = {};  // no password leaves the peer either
      ByteVector reply = ReplyTo(header, NO_ERROR, kBareReplySize + sizeof(USER_ACCOUNT) + 2);
      Put(reply, kBareReplySize, copy);
      return {reply};
    }
    case SNB_GET_USERNAME: {
      const uint16_t number = index();
      if (number >= script.accounts.size()) {
        *answer = ERROR_NO_MORE_FILES;
        return {ReplyTo(header, *answer)};
      }
      ByteVector reply = ReplyTo(header, NO_ERROR, sizeof(UserNameReply));
      Put(reply, kBareReplySize, Le16(static_cast<uint16_t>(number + 1)));
      Put(reply, offsetof(UserNameReply, name), script.accounts[number].UA_name);
      reply.push_back(0);
      return {reply};
    }

    case SNB_USER_STATUS: {
      // The connection record of the server's connection list.
      struct ConnectionRecord {
        Le16 position;  // counted from 1
        std::array<uint8_t, 2> sessions;
        uint8_t privileges;
        uint8_t command;
        Le32 bytes;
        uint8_t unused;
        Le24 requests;
        FixedText<16> user;
        std::array<char, 16> machine;  // blank-padded, a NUL last
        uint8_t xprivileges;
        Le16 minutes_left;
      };
      // The record is sent byte for byte, so padding or a changed field would shift what the
      // workstation reads; this stops the build instead.
      static_assert(sizeof(ConnectionRecord) == kConnectionRecordSize);
      const uint16_t number = index();
      if (number >= script.active.size()) {
        *answer = ERROR_NO_MORE_FILES;
        return {ReplyTo(header, *answer)};
      }
      const ActiveUser& active = script.active[number];
      ConnectionRecord out{};
      out.position = static_cast<uint16_t>(number + 1);
      out.sessions = {static_cast<uint8_t>(number + 1), 0};
      out.privileges = active.privileges;
      out.command = active.command;
      out.bytes = active.bytes;
      // The field has 24 bits, so higher ones are dropped.
      out.requests = active.requests & 0xFFFFFF;
      out.user.Assign(active.user);
      out.machine.fill(' ');
      std::memcpy(out.machine.data(), active.machine.data(),
                  std::min(active.machine.size(), out.machine.size() - 1));
      out.machine.back() = '\0';
      out.xprivileges = active.xprivileges;
      out.minutes_left = active.minutes_left;
      ByteVector reply = ReplyTo(header, NO_ERROR);
      Append(reply, BytesOf(out));
      return {reply};
    }
    case SNB_SERVER_CONTROL: {
      const auto fields = FieldsOf<ServerControlRequest>(message);
      record.server_controls.emplace_back(fields.mask, fields.bits);
      // Only the bits in the mask change. With 0101 set, mask 0011 and bits 0010 give 0110. A mask
      // of zero leaves them as they are and so just reads them.
      script.control_bits =
          static_cast<uint16_t>((script.control_bits & ~fields.mask) | (fields.bits & fields.mask));
      ByteVector reply = ReplyTo(header, NO_ERROR, sizeof(WordReply));
      Put(reply, kBareReplySize, Le16(script.control_bits));
      return {reply};
    }
    case SNB_FLUSH_CACHE:
      return {ReplyTo(header, NO_ERROR)};

    case SNB_TRANSACTION: {
      const auto fields = FieldsOf<TransactionRequest>(message);
      if (fields.sub_code != 0) {
        *answer = ERROR_INVALID_FUNCTION;
        return {ReplyTo(header, *answer)};
      }
      ByteVector first = ReplyTo(header, NO_ERROR, sizeof(TransactionReply));
      std::memcpy(first.data() + kBareReplySize, message.data() + sizeof(SnbRequestHeader),
                  kTransactionEcho);
      // The answer is two messages: the echo of the request's fields, then as much of the feature
      // block as was asked for, up to the limit.
      const size_t length = std::min<size_t>(kStatisticsReplyMax, fields.statistics_size);
      ByteVector statistics(script.features.begin(), script.features.begin() + length);
      return {first, statistics};
    }
    case SNB_GET_SERVER_TIME: {
      ByteVector reply = ReplyTo(header, NO_ERROR);
      Append(reply, BytesOf(script.time));
      return {reply};
    }
    case SNB_SET_SERVER_TIME: {
      // Only an account with the S privilege sets the clock.
      const USER_ACCOUNT* account = FindAccount(connection.user);
      // The privilege is asked of a known account only. Where the script lists no accounts, no
      // user has one, and the clock can be set.
      if (account != nullptr && (account->UA_privilege & kClockPrivilege) == 0) {
        *answer = ERROR_NETWORK_ACCESS_DENIED;
        return {ReplyTo(header, *answer)};
      }
      const auto time = ByteReader(message.subspan(sizeof(SnbRequestHeader))).Read<TIME_BLOCK>();
      record.times_set.push_back(time);
      // Later time requests get this value, and Close stamps new jobs with it.
      script.time = time;
      return {ReplyTo(header, NO_ERROR)};
    }

    default:
      // Kept so that a test can see which commands the peer did not know.
      record.unknown.push_back(header.command);
      *answer = ERROR_BAD_COMMAND;
      return {ReplyTo(header, *answer)};
  }
}

// Brings the peer up in steps and stops at the first that fails, with the reason in failure_.
SnbPeer::SnbPeer(Script script, uint32_t port_base)
    : state_(std::make_unique<State>(std::move(script))) {
  // The name is read from the state, because `script` has been moved into it.
  machine_ = std::make_unique<TestMachine>(
      TestMachine::Options{.name = state_->script.name, .port_base = port_base});
  if (!machine_->created()) {
    failure_ = "peer machine: " + machine_->init_outcome().output;
    return;
  }
  if (const Outcome up = machine_->Up(); up.exit_code != 0) {
    failure_ = "peer machine up: " + up.output + machine_->Log();
    return;
  }
  if (const Status status = state_->Start(machine_->directory())) {
    failure_ = "peer NetBIOS: status " + std::to_string(status);
  }
}

// The threads use the state and have to be joined before it goes. Without a context Start did not
// get as far as making them, and Stop could not submit its reset.
SnbPeer::~SnbPeer() {
  if (state_->context) state_->Stop();
}

uint32_t SnbPeer::port_base() const { return machine_->port_base(); }

// The change runs with the mutex held, so no request sees it half done. It must not call Edit,
// Current or Recorded of the same peer, which would wait for that mutex for ever.
void SnbPeer::Edit(const std::function<void(Script&)>& change) {
  const std::lock_guard lock(state_->mutex);
  change(state_->script);
}

// A copy of the script as it stands now, with what the workstation has changed: queued jobs,
// streams, control bits, the clock.
SnbPeer::Script SnbPeer::Current() const {
  const std::lock_guard lock(state_->mutex);
  return state_->script;
}

// A copy too, so a test can look through it while the sessions go on adding to the record.
SnbPeer::Record SnbPeer::Recorded() const {
  const std::lock_guard lock(state_->mutex);
  return state_->record;
}

}  // namespace qm::test
