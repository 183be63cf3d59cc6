// The redirector's sessions with a real server: a server machine that shares its drive C: and a
// workstation machine whose NetBIOS the test uses through an engine context of its own. Logins
// and their refusals, requests sent ahead from many threads, streams longer than the server's
// buffer, and a server that stops answering or dies and comes back.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "platform/netbios/config.h"
#include "tests/support/machine_rig.h"
#include "workstation/redirector/session/netbios_link.h"
#include "workstation/redirector/session/servers.h"
#include "workstation/redirector/session/session.h"

namespace qm::redirector {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The tag is made once from the low 16 bits of the pid, as four hex digits: pid 70000 is 0x11170,
// so "QSRV" becomes "QSRV1170". Runs side by side thus get different names unless those 16 bits
// agree.
std::string Tagged(std::string_view base) {
  static const std::string tag = Format("%04X", static_cast<unsigned>(::getpid()) & 0xFFFF);
  return std::string(base) + tag;
}

// The pid of the machine's SERVER, found by its environment; 0 when none runs.
pid_t ServerOf(const std::string& machine_directory) {
  const std::string wanted = "QMESH_MACHINE=" + machine_directory;
  pid_t found = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (const dirent* entry = ::readdir(proc)) {
    // Entries of /proc that are not numbers belong to no process and are skipped.
    const std::optional<uint32_t> pid = ParseUnsigned(entry->d_name);
    if (!pid) continue;
    std::ifstream comm("/proc/" + std::string(entry->d_name) + "/comm");
    std::string name;
    std::getline(comm, name);
    // A process that ended since the directory was read leaves `name` empty and is passed over
    // here too.
    if (name != "SERVER") continue;
    std::ifstream environ("/proc/" + std::string(entry->d_name) + "/environ");
    const std::string variables((std::istreambuf_iterator<char>(environ)), {});
    // The environment is a run of strings that each end in a NUL. Comparing a whole entry keeps a
    // machine whose directory merely begins with the wanted one from matching.
    for (const std::string_view variable : Split(variables, '\0')) {
      if (variable == wanted) found = static_cast<pid_t>(*pid);
    }
  }
  ::closedir(proc);
  return found;
}

// Whether every thread of `process` has stopped: a stop signal reaches each thread on its way
// back from the kernel, so a thread may still answer for a moment after kill() returned.
bool Stopped(pid_t process) {
  const std::string tasks = "/proc/" + std::to_string(process) + "/task";
  DIR* directory = ::opendir(tasks.c_str());
  // A process that is gone counts as not stopped, so a caller that polls does not take its absence
  // for success.
  if (!directory) return false;
  bool stopped = true;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    // The state is the letter two places after the ")" that closes the program name, as in "412
    // (SERVER) T 1". The search runs from the end because the name itself may hold brackets and
    // blanks.
    const size_t end = line.rfind(')');
    // A thread that ended meanwhile yields an empty line and makes the answer false; the caller
    // then simply asks again.
    if (end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'T') stopped = false;
  }
  ::closedir(directory);
  return stopped;
}

// A server and a workstation on loopback, for the whole program.
struct Network {
  // Members are destroyed in reverse order, so the link goes before the two machines it depends
  // on.
  std::unique_ptr<test::TestMachine> server;
  std::unique_ptr<test::TestMachine> workstation;
  std::unique_ptr<ContextNetbios> link;
  // Empty when both machines and the link are ready, otherwise the output that tells what failed.
  std::string why;

  // A constructor cannot use the fatal assertions of the test library, so failures are gathered in
  // `why`, which the fixture checks before each test.
  Network() {
    server = std::make_unique<test::TestMachine>(
        test::TestMachine::Options{.name = Tagged("QSRV"),
                                   .init_arguments = {"--share", "ROOT=C:\\", "--user", "ADMIN"},
                                   .init_input = "Secret\n"});
    // The workstation takes over the server's port base, so both machines work with the same
    // ports.
    workstation = std::make_unique<test::TestMachine>(
        test::TestMachine::Options{.name = Tagged("QWKS"), .port_base = server->port_base()});
    // The second machine is brought up even if the first failed, so that `why` holds the output of
    // both.
    for (test::TestMachine* machine : {server.get(), workstation.get()}) {
      if (!machine->created()) why += machine->init_outcome().output;
      const test::Outcome up = machine->Up();
      if (up.exit_code != 0) why += up.output + machine->Log();
    }
    // From here on `link` may stay null; it must not be used unless `why` is empty.
    if (!why.empty()) return;
    Result<std::unique_ptr<ContextNetbios>> opened = ContextNetbios::Open(workstation->directory());
    if (!opened.ok()) {
      why = "no NetBIOS context on the workstation";
      return;
    }
    link = std::move(*opened);
    netbios::Ncb add;
    add.command = netbios::kAddName;
    // This is the name that Options() and the Servers objects give as their own machine name, so
    // it has to be on the link before a session is opened.
    const netbios::wire::Name name = netbios::MakeName(client_name());
    std::memcpy(add.name, name.data(), name.size());
    if (link->Submit(&add) != netbios::kGood) why = "the client's name cannot be added";
  }

  std::string server_name() const { return Tagged("QSRV"); }
  std::string client_name() const { return Tagged("QCLI"); }

  // Brings SERVER back after it was killed.
  std::string Restart() {
    // Down() comes first although the process is already dead. Its outcome does not decide the
    // result and is only shown when Up() fails; an empty string means success.
    const test::Outcome down = server->Down();
    const test::Outcome up = server->Up();
    return up.exit_code == 0 ? std::string() : down.output + up.output + server->Log();
  }
};

Network& Machines() {
  // Built on first use and then shared by all tests of the program, so a test that stops or kills
  // the server must bring it back for the ones that follow.
  static Network network;
  return network;
}

// The default is the upper-case form of the password given when the server machine was set up.
Login AdminLogin(std::string_view password = "SECRET") {
  return Login{Machines().server_name(), "ADMIN", EncodePassword(password, {}), 0};
}

// The long default keeps a slow machine from failing a test; the tests that expect a time-out
// choose a shorter one.
ServerSession::Options Options(std::chrono::milliseconds timeout = 30s) {
  return {.machine_name = Machines().client_name(), .timeout = timeout};
}

// ---- requests

template <typename T>
ByteVector Message(const T& fields, std::string_view path = {}) {
  ByteVector bytes(BytesOf(fields).begin(), BytesOf(fields).end());
  // A path follows the fixed fields directly and ends in a NUL. Without a path nothing is added,
  // not even the NUL, so the message is exactly the size of the structure.
  if (!path.empty()) {
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.push_back(0);
  }
  return bytes;
}
template <typename T>
T Fields(uint8_t command) {
  // Value initialisation sends every field that a caller does not set as zero.
  T fields{};
  fields.header.signature = snb::kSignature;
  fields.header.command = command;
  return fields;
}

ByteVector Create(std::string_view path) {
  auto fields = Fields<snb::CreateRequest>(snb::SNB_CREATE_FILE);
  return Message(fields, path);
}
// Serves reads and writes alike. For a write the data is not part of this message; it is handed to
// Send() or Call() separately and its length must equal `count`.
ByteVector Transfer(uint8_t command, uint16_t handle, uint32_t position, uint16_t count) {
  auto fields = Fields<snb::TransferRequest>(command);
  fields.handle = handle;
  fields.position = position;
  fields.count = count;
  return Message(fields);
}
ByteVector Close(uint16_t handle) {
  auto fields = Fields<snb::HandleRequest>(snb::SNB_CLOSE_FILE);
  fields.handle = handle;
  return Message(fields);
}
ByteVector ServerTime() { return Message(Fields<snb::PathRequest>(snb::SNB_GET_SERVER_TIME)); }

// A pattern that differs at every position and for every writer.
ByteVector Pattern(size_t count, uint32_t seed) {
  // For i = 300 and seed = 5 the sum is 9335, XOR 1 gives 9334, and its low byte is 0x76. Without
  // the i >> 8 term the bytes would repeat every 256 positions, and a piece misplaced by a
  // multiple of 256 would go unnoticed.
  ByteVector bytes(count);
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<uint8_t>((i * 31 + seed * 7) ^ (i >> 8));
  return bytes;
}

// Creates `path` on the server's share and returns its handle.
uint16_t CreateFile(ServerSession& session, std::string_view path) {
  // The checks here are the non-fatal kind, since the fatal ones need a function that returns
  // void. After a failed call the caller gets handle 0 and a test already marked as failed.
  Result<ServerSession::Reply> reply = session.Call(Create(path));
  EXPECT_TRUE(reply.ok());
  if (!reply.ok()) return 0;
  EXPECT_EQ(reply->status, NO_ERROR);
  EXPECT_EQ(reply->message.size(), sizeof(snb::OpenReply));
  ByteReader reader(reply->message);
  return reader.Read<snb::OpenReply>().handle;
}

class Sessions : public testing::Test {
 protected:
  // A fatal failure in SetUp() keeps the test body from running, so link() never dereferences the
  // null pointer of a network that did not come up.
  void SetUp() override { ASSERT_EQ(Machines().why, ""); }
  NetbiosLink& link() { return *Machines().link; }
  test::TestMachine& server() { return *Machines().server; }
};

// ---- logins

TEST_F(Sessions, LoginsAndTheirRefusals) {
  // This session stays open through all the refusals below, so that the last check can show they
  // did not disturb it.
  Result<std::unique_ptr<ServerSession>> session =
      ServerSession::Open(link(), AdminLogin(), Options());
  ASSERT_TRUE(session.ok()) << session.status() << server().Log();
  EXPECT_TRUE((*session)->alive());
  EXPECT_EQ((*session)->login().user, "ADMIN");
  Result<ServerSession::Reply> time = (*session)->Call(ServerTime());
  ASSERT_TRUE(time.ok());
  EXPECT_EQ(time->status, NO_ERROR);
  EXPECT_EQ(time->message.size(), 22u);

  struct Refusal {
    Login login;
    Status expected;
  };
  // Each row spoils one thing: the password, the user, the server, the last field of the login. An
  // unknown user gets the same status as a wrong password, so the two cannot be told apart by it.
  const Refusal refusals[] = {
      {AdminLogin("WRONG"), ERROR_INVALID_PASSWORD},
      {Login{Machines().server_name(), "NOBODY", EncodePassword("SECRET", {}), 0},
       ERROR_INVALID_PASSWORD},
      {Login{"NOSUCHSERVER", "ADMIN", EncodePassword("SECRET", {}), 0}, ERROR_BAD_NETPATH},
      {Login{Machines().server_name(), "ADMIN", EncodePassword("SECRET", {}), 9},
       ERROR_INVALID_PARAMETER},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.login.server + " " + refusal.login.user);
    Result<std::unique_ptr<ServerSession>> refused =
        ServerSession::Open(link(), refusal.login, Options());
    EXPECT_EQ(refused.status(), refusal.expected);
  }
  // The refusals left the first session alone.
  EXPECT_EQ((*session)->Call(ServerTime())->status, NO_ERROR);
}

TEST_F(Sessions, ServersKeepLoginsInOrderAndChangeTheUserOfASession) {
  // Declared before `servers`, whose log callback holds a reference to it, so it outlives every
  // call of that callback.
  std::vector<std::string> lines;
  Servers servers(
      link(), {}, [] { return Result<std::string>(Machines().client_name()); },
      [&](std::string_view line) { lines.emplace_back(line); });
  const std::string name = Machines().server_name();

  // Names and passwords are upper-cased here; a wrong password or server is refused and not
  // kept.
  EXPECT_EQ(servers.Login(ToLower(name), "admin", "wrong", 0), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(servers.Login("NOSUCHSERVER", "ADMIN", "SECRET", 255), ERROR_BAD_NETPATH);
  // A name with a blank in it is refused as a bad name, unlike a well-formed name that nobody
  // answers to.
  EXPECT_EQ(servers.Login("TWO WORDS", "ADMIN", "SECRET", 0), ERROR_BAD_NET_NAME);
  EXPECT_TRUE(servers.Logins().empty());
  EXPECT_EQ(servers.SessionOf(name).status(), ERROR_INVALID_PASSWORD) << "no default login";

  // Logs in with 255 as the adapter, but the entry checked below shows adapter 0: the number that
  // is kept is the one in use, not the one asked for.
  ASSERT_EQ(servers.Login(ToLower(name), "admin", "secret", 255), NO_ERROR) << server().Log();
  ASSERT_EQ(servers.Logins().size(), 1u);
  EXPECT_EQ(servers.Logins()[0].server, name);
  EXPECT_EQ(servers.Logins()[0].user, "ADMIN");
  EXPECT_EQ(servers.Logins()[0].adapter, 0);
  EXPECT_TRUE(servers.LoggedIn(ToLower(name)));
  ASSERT_EQ(servers.Known().size(), 1u);
  EXPECT_EQ(servers.Known()[0].server, name);

  Result<std::shared_ptr<ServerSession>> session = servers.SessionOf(name);
  ASSERT_TRUE(session.ok());
  // The serial identifies a session: an equal one later means the same session was used again, a
  // different one means a new session was opened.
  const uint64_t serial = (*session)->serial();

  // A second login goes on the same session; a refused one leaves the login as it was.
  EXPECT_EQ(servers.Login(name, "ADMIN", "SECRET", 0), NO_ERROR);
  EXPECT_EQ(servers.Login(name, "ADMIN", "WRONG", 0), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(servers.Logins().size(), 1u);
  session = servers.SessionOf(name);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ((*session)->serial(), serial);
  EXPECT_EQ((*session)->Call(ServerTime())->status, NO_ERROR);

  // A logout hangs up: the session is dead for those who still hold it.
  EXPECT_EQ(servers.Logout(name), NO_ERROR);
  EXPECT_EQ(servers.Logout(name), ERROR_BAD_NETPATH);
  // The shared pointer keeps the object alive but not its connection, so a holder gets an error
  // status instead of a dangling pointer.
  EXPECT_FALSE((*session)->alive());
  EXPECT_EQ((*session)->Call(ServerTime()).status(), ERROR_NETNAME_DELETED);
  EXPECT_FALSE(servers.LoggedIn(name));

  // The default login serves a server without a login of its own.
  servers.SetDefaultLogin("admin", "secret", 1);
  EXPECT_EQ(servers.default_login().user, "ADMIN");
  // No entry for this server exists after the logout, so SessionOf() opens a new session with the
  // default login, and the server then counts as logged in.
  session = servers.SessionOf(name);
  ASSERT_TRUE(session.ok()) << session.status();
  EXPECT_NE((*session)->serial(), serial);
  EXPECT_TRUE(servers.LoggedIn(name));
  EXPECT_EQ(servers.Logout(name), NO_ERROR);
  servers.SetDefaultLogin("", "", 0);
  EXPECT_EQ(servers.Login(name, "", "", 0), ERROR_INVALID_PASSWORD);

  // A deferred login is only noted; the first request makes it.
  servers.set_control_word(Servers::kDeferLogins);
  // Even a wrong password is accepted here, because the server is not asked yet; the refusal comes
  // from SessionOf() below.
  EXPECT_EQ(servers.Login(name, "ADMIN", "WRONG", 0), NO_ERROR);
  EXPECT_TRUE(servers.LoggedIn(name));
  EXPECT_EQ(servers.SessionOf(name).status(), ERROR_INVALID_PASSWORD);
  // Replaces the noted login that was refused, so the next SessionOf() tries the right password.
  EXPECT_EQ(servers.Login(name, "ADMIN", "SECRET", 0), NO_ERROR);
  session = servers.SessionOf(name);
  ASSERT_TRUE(session.ok()) << session.status();
  EXPECT_EQ((*session)->Call(ServerTime())->status, NO_ERROR);
  servers.LogoutAll();
  EXPECT_TRUE(servers.Logins().empty());
  EXPECT_FALSE((*session)->alive());

  // No line of the log carries a password.
  for (const std::string& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

// A peer that takes calls under a server's name and does one thing with each, in place of a
// server that misbehaves.
class FakeServer {
 public:
  // Each value picks a branch of Serve(): drop the call at once, send data where an empty message
  // is the greeting, send nothing for a while, or greet properly and then answer the first request
  // with a reply that does not belong to it.
  enum class Behaviour { kHangUp, kGreetWithData, kSilent, kGreetThenGarbage };

  FakeServer(std::string name, Behaviour behaviour)
      : name_(std::move(name)), behaviour_(behaviour) {}
  // The thread uses the link and the members of this object, so it has to end before they are
  // destroyed; destroying a thread that is still joinable would end the program.
  ~FakeServer() {
    if (thread_.joinable()) thread_.join();
  }

  // Adds the name on the server machine and starts to listen; empty when it runs.
  std::string Start() {
    Result<std::unique_ptr<ContextNetbios>> opened =
        ContextNetbios::Open(Machines().server->directory());
    if (!opened.ok()) return "no NetBIOS context on the server machine";
    link_ = std::move(*opened);
    netbios::Ncb add;
    add.command = netbios::kAddName;
    // Serve() must listen on the name with the same last byte, 0x01, or it would wait on a name
    // that was never added.
    const netbios::wire::Name name = netbios::MakeName(name_, 0x01);
    std::memcpy(add.name, name.data(), name.size());
    if (link_->Submit(&add) != netbios::kGood) return "the fake server's name cannot be added";
    // Started last, since Serve() uses the link and the name that the steps above set up.
    thread_ = std::thread([this] { Serve(); });
    return {};
  }

 private:
  void Serve() {
    netbios::Ncb listen;
    listen.command = netbios::kListen;
    const netbios::wire::Name name = netbios::MakeName(name_, 0x01);
    std::memcpy(listen.name, name.data(), name.size());
    // A caller name of "*" padded with blanks accepts a call from anybody.
    std::memset(listen.callname, ' ', sizeof listen.callname);
    listen.callname[0] = '*';
    // Returns once a caller has connected; `listen.lsn` then holds the number of the session that
    // the commands below need.
    if (link_->Submit(&listen) != netbios::kGood) return;
    // The bytes are taken by value so that the buffer lasts until Submit() returns. The outcome is
    // dropped because the peer may already have given up the session.
    const auto send = [&](ByteVector bytes) {
      netbios::Ncb ncb;
      ncb.command = netbios::kSend;
      ncb.lsn = listen.lsn;
      ncb.buffer = bytes.data();
      ncb.length = static_cast<uint16_t>(bytes.size());
      static_cast<void>(link_->Submit(&ncb));
    };
    switch (behaviour_) {
      case Behaviour::kHangUp:
        break;
      case Behaviour::kGreetWithData:
        send(ByteVector{'S', 'N', 'B', 0xFF});
        break;
      case Behaviour::kSilent:
        // Longer than the time-out of one second that the test gives the client, so the client
        // gives up before the hang-up below can reach it.
        std::this_thread::sleep_for(1500ms);
        break;
      case Behaviour::kGreetThenGarbage: {
        // An empty message is the greeting that lets the client go on to send its first request.
        send({});
        ByteVector request(2048);
        netbios::Ncb receive;
        receive.command = netbios::kReceive;
        receive.lsn = listen.lsn;
        receive.buffer = request.data();
        receive.length = static_cast<uint16_t>(request.size());
        static_cast<void>(link_->Submit(&receive));
        // The reply of another command.
        send(ByteVector{'S', 'N', 'B', 0xFF, 0, 0, 0, 0x81, 0, 0, 0, 0, 0, 0, 0, 0});
        // Keeps the session open for a while, so that the client reacts to the wrong reply and not
        // to a hang-up right behind it.
        std::this_thread::sleep_for(500ms);
        break;
      }
    }
    // Every branch ends here; for kHangUp this is all that the caller sees.
    netbios::Ncb hang_up;
    hang_up.command = netbios::kHangUp;
    hang_up.lsn = listen.lsn;
    static_cast<void>(link_->Submit(&hang_up));
  }

  const std::string name_;
  const Behaviour behaviour_;
  std::unique_ptr<ContextNetbios> link_;
  std::thread thread_;
};

TEST_F(Sessions, AServerThatHangsUpOrBreaksTheStartOfASession) {
  struct Case {
    FakeServer::Behaviour behaviour;
    Status expected;
  };
  // A call that is taken and dropped before the greeting is reported as a server without room for
  // another session. Data in place of the greeting is a bad response, while silence and a wrong
  // reply both end as a lost session.
  const Case cases[] = {
      {FakeServer::Behaviour::kHangUp, ERROR_OUT_OF_STRUCTURES},  // full
      {FakeServer::Behaviour::kGreetWithData, ERROR_BAD_NET_RESP},
      {FakeServer::Behaviour::kSilent, ERROR_NETNAME_DELETED},
      {FakeServer::Behaviour::kGreetThenGarbage, ERROR_NETNAME_DELETED},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(round);
    // Each round has a name of its own, so a name left from the round before cannot answer. With
    // tag and digit it has ten characters, within the fifteen a NetBIOS name allows before its
    // last byte.
    const std::string name = Tagged("QFAKE") + std::to_string(round++);
    FakeServer fake(name, c.behaviour);
    ASSERT_EQ(fake.Start(), "");
    Login login = AdminLogin();
    login.server = name;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(ServerSession::Open(link(), login, Options(1s)).status(), c.expected);
    // The time-out is one second; the wider bound allows for the several steps of opening a
    // session on a slow machine.
    EXPECT_LT(Clock::now() - start, 5s);
  }
}

// ---- requests in flight

TEST_F(Sessions, ManyThreadsSendAheadOnOneSessionAndGetTheirOwnReplies) {
  Result<std::unique_ptr<ServerSession>> opened =
      ServerSession::Open(link(), AdminLogin(), Options());
  ASSERT_TRUE(opened.ok()) << opened.status();
  ServerSession& session = **opened;
  const uint16_t handle = CreateFile(session, "\\ROOT\\PIPELINE.DAT");

  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  constexpr uint16_t kBlock = 3000;
  // The threads only count what goes wrong; the count is checked once they have all been joined.
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Blocks are dealt out in turn so that no two writers overlap: thread 3 in round 2 gets
        // block 2 * 8 + 3 = 19, at position 57000. The position is also the seed of the pattern.
        const uint32_t position = static_cast<uint32_t>((round * kThreads + t) * kBlock);
        const ByteVector data = Pattern(kBlock, position);
        // A write, a request of another shape and a read back, all sent before any reply.
        Result<ServerSession::Ticket> write =
            session.Send(Transfer(snb::SNB_FILE_WRITE, handle, position, kBlock),
                         ReplyShape::kWriteStream, data);
        Result<ServerSession::Ticket> time = session.Send(ServerTime());
        Result<ServerSession::Ticket> read = session.Send(
            Transfer(snb::SNB_FILE_READ, handle, position, kBlock), ReplyShape::kReadStream);
        if (!write.ok() || !time.ok() || !read.ok()) {
          ++failures;
          continue;
        }
        // The waits run in the reverse order of the sends, so the session has to keep each reply
        // for its own ticket. The read returns the new data only if the server carried out the
        // write ahead of it.
        Result<ServerSession::Reply> read_reply = session.Wait(*read);
        Result<ServerSession::Reply> time_reply = session.Wait(*time);
        Result<ServerSession::Reply> write_reply = session.Wait(*write);
        if (!read_reply.ok() || read_reply->status != NO_ERROR || read_reply->more != data) {
          ++failures;
        }
        // Byte 7 of a reply holds the command it answers, so a reply handed to the wrong ticket
        // shows up here.
        if (!time_reply.ok() || time_reply->message.size() != 22 ||
            time_reply->message[7] != 0x9A) {
          ++failures;
        }
        if (!write_reply.ok() || write_reply->status != NO_ERROR ||
            write_reply->message.size() != sizeof(snb::LongReply) ||
            ByteReader(write_reply->message).Read<snb::LongReply>().value != kBlock) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(session.alive());
  // Closed before the test reads the file from the host's side, so that the server is done with
  // it.
  EXPECT_EQ(session.Call(Close(handle))->status, NO_ERROR);

  // The file on the server holds every block where its writer put it.
  std::ifstream file(server().Path("c/PIPELINE.DAT"), std::ios::binary);
  const ByteVector written((std::istreambuf_iterator<char>(file)), {});
  ASSERT_EQ(written.size(), size_t{kThreads} * kRounds * kBlock);
  // The block number is the writers' round * kThreads + t, so block * kBlock gives back the
  // position each of them used as its seed.
  for (uint32_t block = 0; block < kThreads * kRounds; ++block) {
    const ByteVector expected = Pattern(kBlock, block * kBlock);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), written.begin() + block * kBlock))
        << "block " << block;
  }
}

TEST_F(Sessions, StreamsLongerThanTheServersBufferAndEveryOtherShape) {
  Result<std::unique_ptr<ServerSession>> opened =
      ServerSession::Open(link(), AdminLogin(), Options());
  ASSERT_TRUE(opened.ok()) << opened.status();
  ServerSession& session = **opened;
  const uint16_t handle = CreateFile(session, "\\ROOT\\LARGE.DAT");

  // The server's buffer holds 57344 bytes: these go in several pieces each way.
  constexpr uint16_t kWhole = ServerSession::kLargestTransfer;
  // 57344 bytes fill the buffer once and 2656 remain, which forces at least a second piece, while
  // the count still fits in 16 bits.
  constexpr uint16_t kFile = 60000;
  const ByteVector data = Pattern(kFile, 5);
  Result<ServerSession::Reply> wrote = session.Call(
      Transfer(snb::SNB_WRITE_W_COMMIT, handle, 0, kFile), ReplyShape::kWriteStream, data);
  ASSERT_TRUE(wrote.ok());
  EXPECT_EQ(wrote->status, NO_ERROR);
  EXPECT_EQ(wrote->message[7], 0xAB);
  EXPECT_EQ(ByteReader(wrote->message).Read<snb::LongReply>().value, kFile);

  // A read that asks for more than the file holds ends early, after its first piece.
  Result<ServerSession::Reply> read =
      session.Call(Transfer(snb::SNB_FILE_READ, handle, 0, kWhole), ReplyShape::kReadStream);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->status, NO_ERROR);
  EXPECT_EQ(read->more, data);
  // One short at once; one past the end.
  read =
      session.Call(Transfer(snb::SNB_FILE_READ, handle, kFile - 10, 100), ReplyShape::kReadStream);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->more, ByteVector(data.end() - 10, data.end()));
  read =
      session.Call(Transfer(snb::SNB_FILE_READ, handle, kFile + 10, 100), ReplyShape::kReadStream);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->more.empty());
  // A bad handle fails inside the stream's own layout.
  read = session.Call(Transfer(snb::SNB_FILE_READ, 0x3FFF, 0, 100), ReplyShape::kReadStream);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->status, ERROR_INVALID_HANDLE);

  // What the session refuses to send: a write of nothing sets the size, and lengths that do
  // not agree.
  EXPECT_EQ(
      session.Send(Transfer(snb::SNB_FILE_WRITE, handle, 0, 0), ReplyShape::kWriteStream).status(),
      ERROR_INVALID_PARAMETER);
  EXPECT_EQ(session
                .Send(Transfer(snb::SNB_FILE_WRITE, handle, 0, 5), ReplyShape::kWriteStream,
                      Pattern(4, 0))
                .status(),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(session.Send(ByteVector(3000, 0)).status(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(session.Call(Close(handle))->status, NO_ERROR);

  // A find-next: its count, then its records.
  for (const char* path : {"\\ROOT\\F1.TXT", "\\ROOT\\F2.TXT", "\\ROOT\\F3.TXT"}) {
    EXPECT_EQ(session.Call(Close(CreateFile(session, path)))->status, NO_ERROR);
  }
  auto first = Fields<snb::AttributePathRequest>(snb::SNB_FIND_FIRST_FILE);
  Result<ServerSession::Reply> found = session.Call(Message(first, "\\ROOT\\F?.TXT"));
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->status, NO_ERROR);
  // The first match comes in the message itself, as one record behind the bare reply.
  ASSERT_EQ(found->message.size(), snb::kBareReplySize + snb::kShortFindRecord);
  auto next = Fields<snb::FindNextRequest>(snb::SNB_FIND_NEXT_FILE);
  // The search state stands at the start of the record just found; copied into the next request,
  // it tells the server where to go on.
  std::memcpy(&next.state, found->message.data() + snb::kBareReplySize, sizeof next.state);
  found = session.Call(Message(next), ReplyShape::kFindNext);
  ASSERT_TRUE(found.ok());
  // Three files match the pattern and the first call returned one of them, so two are left.
  EXPECT_EQ(found->more.size(), 2 * snb::kShortFindRecord);
  EXPECT_EQ(ByteReader(found->message).Read<snb::WordReply>().value, 2);

  // The transaction: its first reply, then the statistics.
  auto statistics = Fields<snb::TransactionRequest>(snb::SNB_TRANSACTION);
  statistics.statistics_size = 100;
  Result<ServerSession::Reply> transaction =
      session.Call(Message(statistics), ReplyShape::kTransaction);
  ASSERT_TRUE(transaction.ok());
  EXPECT_EQ(transaction->status, NO_ERROR);
  EXPECT_EQ(transaction->message.size(), sizeof(snb::TransactionReply));
  EXPECT_EQ(transaction->more.size(), 100u);
  EXPECT_TRUE(session.alive());
}

// ---- a server that stops answering, or dies

TEST_F(Sessions, AServerThatStopsAnsweringFailsTheWaitersWithinTheTimeOut) {
  Servers servers(
      link(), {}, [] { return Result<std::string>(Machines().client_name()); },
      [](std::string_view) {});
  // Set before the login, so that the session opened below already has the short time-out.
  servers.set_timeout(2s);
  const std::string name = Machines().server_name();
  ASSERT_EQ(servers.Login(name, "ADMIN", "SECRET", 0), NO_ERROR);
  Result<std::shared_ptr<ServerSession>> session = servers.SessionOf(name);
  ASSERT_TRUE(session.ok());
  const uint64_t serial = (*session)->serial();

  const pid_t process = ServerOf(server().directory());
  ASSERT_NE(process, 0) << "SERVER not found";
  // A stopped process keeps its connections open but answers nothing, so only the time-out can
  // tell the client, unlike the killed server of the next test.
  ASSERT_EQ(::kill(process, SIGSTOP), 0);
  // Waits up to 200 * 10 ms, two seconds, for the stop to reach every thread; a request sent
  // earlier might still be answered.
  for (int i = 0; i < 200 && !Stopped(process); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(Stopped(process));

  // A stop request interrupts a wait; the request stays in flight.
  {
    Result<ServerSession::Ticket> ticket = (*session)->Send(ServerTime());
    ASSERT_TRUE(ticket.ok());
    std::stop_source stop;
    std::thread stopper([&] {
      // Far shorter than the time-out of two seconds, so the wait has to end through the stop
      // request.
      std::this_thread::sleep_for(200ms);
      stop.request_stop();
    });
    EXPECT_EQ((*session)->Wait(*ticket, stop.get_token()).status(), ERROR_INTERRUPT);
    stopper.join();
  }
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> waiters;
  std::atomic<int> deleted = 0;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      // All four callers share one session and must see the same status when it is given up,
      // whichever of them notices first.
      if ((*session)->Call(ServerTime()).status() == ERROR_NETNAME_DELETED) ++deleted;
    });
  }
  for (std::thread& waiter : waiters) waiter.join();
  const auto waited = Clock::now() - start;
  EXPECT_EQ(deleted, 4);
  // Four time-outs of two seconds one after another would take eight, so this bound shows that the
  // callers wait side by side.
  EXPECT_LT(waited, 6s);
  EXPECT_FALSE((*session)->alive());
  // A session that was given up does not recover, not even if the server answers again; a new one
  // has to come from SessionOf().
  EXPECT_EQ((*session)->Send(ServerTime()).status(), ERROR_NETNAME_DELETED);

  // Back again: the next request logs in again, once for every thread that asks together.
  ASSERT_EQ(::kill(process, SIGCONT), 0);
  std::vector<std::thread> askers;
  // Each thread writes only its own element, so no lock is needed. An element that stays 0 marks a
  // thread that got no session or no good reply.
  std::vector<uint64_t> serials(4);
  for (size_t i = 0; i < serials.size(); ++i) {
    askers.emplace_back([&, i] {
      Result<std::shared_ptr<ServerSession>> again = servers.SessionOf(name);
      if (again.ok() && (*again)->Call(ServerTime())->status == NO_ERROR)
        serials[i] = (*again)->serial();
    });
  }
  for (std::thread& asker : askers) asker.join();
  // Checked first, because four failures would leave four equal zeros and pass the comparison at
  // the end.
  EXPECT_NE(serials[0], 0u) << server().Log();
  EXPECT_NE(serials[0], serial);
  for (const uint64_t other : serials) EXPECT_EQ(other, serials[0]);
}

TEST_F(Sessions, AServerThatDiesFailsItsSessionAndTheLoginComesBackWithIt) {
  Servers servers(
      link(), {}, [] { return Result<std::string>(Machines().client_name()); },
      [](std::string_view) {});
  servers.set_timeout(5s);
  const std::string name = Machines().server_name();
  ASSERT_EQ(servers.Login(name, "ADMIN", "SECRET", 0), NO_ERROR);
  Result<std::shared_ptr<ServerSession>> session = servers.SessionOf(name);
  ASSERT_TRUE(session.ok());
  const uint16_t handle = CreateFile(**session, "\\ROOT\\DYING.DAT");

  const pid_t process = ServerOf(server().directory());
  ASSERT_NE(process, 0) << "SERVER not found";
  // Reads in flight as the server dies all end, well before the time-out.
  std::vector<Result<ServerSession::Ticket>> tickets;
  for (int i = 0; i < 16; ++i) {
    // The result is stored whether or not the send worked, as the loop after the kill accepts
    // either.
    tickets.push_back(
        (*session)->Send(Transfer(snb::SNB_FILE_READ, handle, 0, 4096), ReplyShape::kReadStream));
  }
  ASSERT_EQ(::kill(process, SIGKILL), 0);
  const Clock::time_point start = Clock::now();
  for (const Result<ServerSession::Ticket>& ticket : tickets) {
    if (!ticket.ok()) {
      EXPECT_EQ(ticket.status(), ERROR_NETNAME_DELETED);
      continue;
    }
    Result<ServerSession::Reply> reply = (*session)->Wait(*ticket);
    // A read may have been answered before the server died, so both a good reply and a lost
    // session are right here. What matters is that every wait ends.
    EXPECT_TRUE(!reply.ok() || reply->status == NO_ERROR);
  }
  EXPECT_EQ((*session)->Call(ServerTime()).status(), ERROR_NETNAME_DELETED);
  // As long as the session's own time-out, so the waiters must have ended because the loss was
  // noticed.
  EXPECT_LT(Clock::now() - start, 5s);

  // While it is down there is no session; once it is back the login is made again.
  EXPECT_FALSE(servers.SessionOf(name).ok());
  // The login outlives its session; that is what lets SessionOf() log in again below without a new
  // Login().
  EXPECT_TRUE(servers.LoggedIn(name));
  // Needed for the rest of this test and also for any test after it, since all of them share this
  // server.
  ASSERT_EQ(Machines().Restart(), "");
  Result<std::shared_ptr<ServerSession>> again = servers.SessionOf(name);
  ASSERT_TRUE(again.ok()) << again.status() << server().Log();
  EXPECT_EQ((*again)->Call(ServerTime())->status, NO_ERROR);
}

}  // namespace
}  // namespace qm::redirector
