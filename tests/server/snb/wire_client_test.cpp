// A client on a plain TCP socket against a running server with the real protocol module: the
// session request of the NetBIOS session service, then SNB requests written out byte by byte,
// and the replies read back as they come off the wire.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/password.h"
#include "tests/support/machine_rig.h"

namespace qm::test {
namespace {

using Bytes = std::vector<uint8_t>;

// "QMSNB" blank-padded with 0x01 as its 16th byte, and "TESTCLNT" blank-padded, each in the
// first-level encoding of the session service (RFC 1001, 14.1).
constexpr const char* kServerName = "FBENFDEOECCACACACACACACACACACAAB";
constexpr const char* kClientName = "FEEFFDFEEDEMEOFECACACACACACACAAA";
// "VICTIM", another client.
constexpr const char* kVictimName = "FGEJEDFEEJENCACACACACACACACACAAA";

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes Zeros(size_t count) { return Bytes(count, 0); }
uint16_t Word(const Bytes& bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }

// The request header: the signature, two zero bytes, the stream tag and the command.
Bytes Header(uint8_t command, uint8_t tag = 0) { return {'S', 'N', 'B', 0xFF, 0, 0, tag, command}; }

class WireClient {
 public:
  // `from`: the address that the client calls from; empty for any.
  WireClient(const std::string& address, uint32_t port, const std::string& from = {}) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
    }
    timeval timeout{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~WireClient() { ::close(fd_); }
  bool connected() const { return connected_; }

  // The session request; true when the server takes the call.
  bool Call(const char* calling = kClientName) {
    Bytes request = {0x81, 0x00, 0x00, 0x44, 0x20};
    request = request + Text(kServerName) + Bytes{0x00, 0x20} + Text(calling) + Bytes{0x00};
    if (!SendRaw(request)) return false;
    Bytes answer(4);
    return ReceiveRaw(answer) && answer[0] == 0x82;
  }

  bool Send(const Bytes& message) {
    const size_t length = message.size();
    Bytes frame = {0x00, static_cast<uint8_t>(length >> 16 & 1), static_cast<uint8_t>(length >> 8),
                   static_cast<uint8_t>(length)};
    return SendRaw(frame + message);
  }
  // The next session message; empty with `*ok` false when the session ended.
  Bytes Receive(bool* ok = nullptr) {
    for (;;) {
      Bytes head(4);
      if (!ReceiveRaw(head)) {
        if (ok) *ok = false;
        return {};
      }
      const size_t length = (head[1] & 1) << 16 | head[2] << 8 | head[3];
      Bytes message(length);
      if (!ReceiveRaw(message)) {
        if (ok) *ok = false;
        return {};
      }
      if (head[0] == 0x85) continue;  // keep-alive
      if (ok) *ok = true;
      return message;
    }
  }
  Bytes Exchange(const Bytes& message) {
    EXPECT_TRUE(Send(message));
    return Receive();
  }

 private:
  bool SendRaw(const Bytes& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  bool ReceiveRaw(Bytes& into) {
    size_t done = 0;
    while (done < into.size()) {
      const ssize_t got = ::recv(fd_, into.data() + done, into.size() - done, 0);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
};

class WireMachine {
 public:
  // `switches`: more of SERVER's command line.
  explicit WireMachine(const std::string& switches = {})
      : machine_(TestMachine::Options{.name = "QMSNB",
                                      .init_arguments = {"--share", "ROOT=C:\\", "--user", "ADMIN"},
                                      .init_input = "Secret\n"}) {
    if (!machine_.created()) return;
    // The machine's workstation gives the server its name. The machine's own address is a
    // trusted peer; 127.0.0.1 is not.
    machine_.RemoveConfigLine("RUN=SERVER");
    machine_.AddConfigLines("SET LAN_PEERS=PEER@" + machine_.address() + "\nRUN=SERVER /SKIP_IDLE" +
                            switches + "\n");
  }
  TestMachine& machine() { return machine_; }
  uint32_t session_port() const { return machine_.port_base() + 139; }

 private:
  TestMachine machine_;
};

// Clients upper-case a password before they encode it.
Bytes Login(std::string_view user, std::string_view password) {
  const EncodedPassword encoded = EncodePassword(password, {});
  Bytes name = Text(user);
  name.resize(16, ' ');
  return Header(0x00) + name + Bytes(encoded.bytes.begin(), encoded.bytes.end()) +
         Bytes{0x00, 0x00, 0x00, 0x00, 0x01} + Zeros(5) + Bytes{0x00};
}

uint16_t Error(const Bytes& reply) { return reply.size() >= 14 ? Word(reply, 8) : 0xFFFF; }

// A client that has called and been greeted.
bool Greeted(WireClient& client, const char* calling = kClientName) {
  if (!client.connected() || !client.Call(calling)) return false;
  bool ok = false;
  return client.Receive(&ok).empty() && ok;
}

TEST(WireClient, LogsInAndUsesEachFamilyOfCommands) {
  WireMachine server;
  ASSERT_TRUE(server.machine().created()) << server.machine().init_outcome().output;
  const Outcome up = server.machine().Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << server.machine().Log();

  WireClient client(server.machine().address(), server.session_port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Call()) << server.machine().Log();
  bool ok = false;
  EXPECT_TRUE(client.Receive(&ok).empty());  // the greeting: an empty message
  ASSERT_TRUE(ok);

  // Before a login only the login is served.
  const Bytes create =
      Header(0x04) + Bytes{0x01, 0x00, 0x00} + Text("\\ROOT\\HELLO.TXT") + Zeros(1);
  Bytes reply = client.Exchange(create);
  ASSERT_GE(reply.size(), 14u);
  EXPECT_EQ(reply[7], 0x84);
  EXPECT_EQ(Error(reply), 65u);

  reply = client.Exchange(Login("ADMIN", "WRONG"));
  EXPECT_NE(Error(reply), 0u);
  reply = client.Exchange(Login("ADMIN", "SECRET"));
  ASSERT_EQ(Error(reply), 0u) << server.machine().Log();
  EXPECT_EQ(reply[7], 0x80);

  // Files: create, write, read back, close.
  reply = client.Exchange(create);
  ASSERT_EQ(Error(reply), 0u);
  const uint16_t handle = Word(reply, 14);
  const Bytes handle_bytes = {static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)};
  reply =
      client.Exchange(Header(0x09) + handle_bytes + Zeros(4) + Bytes{0x05, 0x00} + Text("hello"));
  ASSERT_EQ(Error(reply), 0u);
  reply = client.Exchange(Header(0x08) + handle_bytes + Zeros(4) + Bytes{0x40, 0x00});
  ASSERT_EQ(Error(reply), 0u);
  ASSERT_EQ(reply.size(), 16u + 5);
  EXPECT_EQ(Word(reply, 14), 5u);
  EXPECT_EQ(std::string(reply.begin() + 16, reply.end()), "hello");
  reply = client.Exchange(Header(0x03) + handle_bytes);
  EXPECT_EQ(Error(reply), 0u);
  std::ifstream written(server.machine().Path("c/HELLO.TXT"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "hello");

  // Searches.
  reply = client.Exchange(Header(0x11) + Bytes{0x00} + Text("\\ROOT\\*.TXT") + Zeros(1));
  EXPECT_EQ(Error(reply), 0u);
  EXPECT_NE(std::string(reply.begin(), reply.end()).find("HELLO.TXT"), std::string::npos);

  // Administration: the server's time, and the first account.
  reply = client.Exchange(Header(0x1A));
  EXPECT_EQ(Error(reply), 0u);
  EXPECT_EQ(reply[7], 0x9A);
  reply = client.Exchange(Header(0x20) + Bytes{0x00, 0x00});
  EXPECT_EQ(Error(reply), 0u);
  EXPECT_NE(std::string(reply.begin(), reply.end()).find("ADMIN"), std::string::npos);

  // Resources: a network path translated into the server's own.
  reply = client.Exchange(Header(0x21) + Bytes{0x00, 0x00} + Text("\\ROOT\\HELLO.TXT") + Zeros(1));
  EXPECT_EQ(Error(reply), 0u);
  EXPECT_EQ(reply[7], 0xA1);

  // Printing: the server runs without its print module here, which the reply says.
  reply = client.Exchange(Header(0x24) + Bytes{0x00, 0x00});
  ASSERT_GE(reply.size(), 14u);
  EXPECT_EQ(reply[7], 0xA4);

  // A message longer than the session buffer, of a command that takes no data, is drained and
  // refused; the session goes on.
  reply = client.Exchange(Header(0x1A) + Zeros(60000));
  EXPECT_EQ(reply.size(), 14u);
  EXPECT_EQ(Error(reply), 11u);
  reply = client.Exchange(Header(0x1A));
  EXPECT_EQ(Error(reply), 0u);
  EXPECT_EQ(reply[7], 0x9A);

  // A second client is served beside the first.
  WireClient second(server.machine().address(), server.session_port());
  ASSERT_TRUE(second.Call());
  EXPECT_TRUE(second.Receive(&ok).empty());
  ASSERT_TRUE(ok);
  EXPECT_EQ(Error(second.Exchange(Login("ADMIN", "SECRET"))), 0u);

  // The module stops with the server, which then ends in order.
  EXPECT_EQ(server.machine().Down().exit_code, 0) << server.machine().Log();
  EXPECT_NE(server.machine().Log().find("SERVER /SKIP_IDLE ended with exit code 0"),
            std::string::npos)
      << server.machine().Log();
}

// Writes and reads larger than the session buffer go as streams of raw pieces.
TEST(WireClient, StreamsCarryMoreThanTheSessionBuffer) {
  WireMachine server;
  ASSERT_TRUE(server.machine().created()) << server.machine().init_outcome().output;
  ASSERT_EQ(server.machine().Up().exit_code, 0) << server.machine().Log();
  WireClient client(server.machine().address(), server.session_port());
  ASSERT_TRUE(Greeted(client));
  ASSERT_EQ(Error(client.Exchange(Login("ADMIN", "SECRET"))), 0u);
  Bytes reply =
      client.Exchange(Header(0x04) + Bytes{0x01, 0x00, 0x00} + Text("\\ROOT\\BIG.DAT") + Zeros(1));
  ASSERT_EQ(Error(reply), 0u);
  const Bytes handle = {reply[14], reply[15]};

  Bytes data(60000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 256);
  // 60000 bytes announced (0xEA60): 40000 with the request, the rest in one raw piece. Nothing
  // is answered before the last byte.
  ASSERT_TRUE(client.Send(Header(0x09) + handle + Zeros(4) + Bytes{0x60, 0xEA} +
                          Bytes(data.begin(), data.begin() + 40000)));
  reply = client.Exchange(Bytes(data.begin() + 40000, data.end()));
  ASSERT_EQ(Error(reply), 0u);
  // A write whose request carries no data at all waits for its piece too.
  ASSERT_TRUE(
      client.Send(Header(0x09) + handle + Bytes{0x60, 0xEA, 0x00, 0x00} + Bytes{0x03, 0x00}));
  reply = client.Exchange(Text("end"));
  ASSERT_EQ(Error(reply), 0u);

  reply = client.Exchange(Header(0x08) + handle + Zeros(4) + Bytes{0x63, 0xEA});
  ASSERT_EQ(Error(reply), 0u);
  ASSERT_GE(reply.size(), 16u);
  EXPECT_EQ(Word(reply, 14), 60003u);
  Bytes read(reply.begin() + 16, reply.end());
  while (read.size() < 60003) {
    bool ok = false;
    const Bytes piece = client.Receive(&ok);
    ASSERT_TRUE(ok);
    ASSERT_FALSE(piece.empty()) << "an empty piece before the end, after " << read.size();
    read = read + piece;
  }
  EXPECT_EQ(read, data + Text("end"));
  // The session is in step again.
  EXPECT_EQ(Error(client.Exchange(Header(0x1A))), 0u);
}

// The machine has adapter 0 only: the server says that it does without adapter 2 and serves on 0.
TEST(WireClient, TheServerRunsOnTheAdaptersThatItCanReset) {
  WireMachine server(" /ADAPTERS=0,2");
  ASSERT_TRUE(server.machine().created()) << server.machine().init_outcome().output;
  ASSERT_EQ(server.machine().Up().exit_code, 0) << server.machine().Log();
  WireClient client(server.machine().address(), server.session_port());
  ASSERT_TRUE(Greeted(client));
  EXPECT_EQ(Error(client.Exchange(Login("ADMIN", "SECRET"))), 0u);
  EXPECT_NE(server.machine().Log().find("Only 1 of the 2 network adapters wanted are in use."),
            std::string::npos)
      << server.machine().Log();
}

// Whether the connections that `client` lists hold one from the machine `name`.
bool ListsMachine(WireClient& client, std::string_view name) {
  for (uint8_t index = 0; index < 16; ++index) {
    const Bytes reply = client.Exchange(Header(0x17) + Bytes{index, 0x00});
    if (Error(reply) != 0) return false;
    if (std::string(reply.begin(), reply.end()).find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(WireClient, AClientThatHangsUpLeavesNoConnectionBehind) {
  WireMachine server;
  ASSERT_TRUE(server.machine().created()) << server.machine().init_outcome().output;
  ASSERT_EQ(server.machine().Up().exit_code, 0) << server.machine().Log();
  WireClient admin(server.machine().address(), server.session_port());
  ASSERT_TRUE(Greeted(admin));
  ASSERT_EQ(Error(admin.Exchange(Login("ADMIN", "SECRET"))), 0u);
  {
    WireClient leaving(server.machine().address(), server.session_port());
    ASSERT_TRUE(Greeted(leaving, kVictimName));
    ASSERT_TRUE(ListsMachine(admin, "VICTIM"));
  }
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !ListsMachine(admin, "VICTIM");
    if (!gone) ::usleep(100000);
  }
  EXPECT_TRUE(gone) << "the connection of a client that hung up is still there";
  EXPECT_TRUE(ListsMachine(admin, "TESTCLNT"));
}

TEST(WireClient, AnAdministratorEndsAnotherClientsSession) {
  WireMachine server;
  ASSERT_TRUE(server.machine().created()) << server.machine().init_outcome().output;
  ASSERT_EQ(server.machine().Up().exit_code, 0) << server.machine().Log();
  WireClient admin(server.machine().address(), server.session_port());
  WireClient victim(server.machine().address(), server.session_port());
  ASSERT_TRUE(Greeted(admin));
  ASSERT_TRUE(Greeted(victim, kVictimName));
  ASSERT_EQ(Error(admin.Exchange(Login("ADMIN", "SECRET"))), 0u);
  ASSERT_EQ(Error(victim.Exchange(Login("ADMIN", "SECRET"))), 0u);

  // Every user on the machines whose names begin with VICTIM, now.
  Bytes pattern = Text("VICTIM");
  pattern.resize(16, ' ');
  const Bytes reply = admin.Exchange(Header(0x2D) + Bytes(16, ' ') + pattern + Bytes{0x00, 0x00});
  EXPECT_EQ(Error(reply), 0u);
  bool ok = true;
  static_cast<void>(victim.Receive(&ok));
  EXPECT_FALSE(ok) << "the session of the terminated client is still open";
  // The one who asked goes on.
  EXPECT_EQ(Error(admin.Exchange(Header(0x1A))), 0u);
}

TEST(WireClient, OnlyATrustedPeerIsGivenAnAccountWithoutALogin) {
  WireMachine server;
  ASSERT_TRUE(server.machine().created()) << server.machine().init_outcome().output;
  ASSERT_EQ(server.machine().Up().exit_code, 0) << server.machine().Log();
  Bytes name = Text("ADMIN");
  name.resize(16, ' ');
  const Bytes ask = Header(0x27) + name;

  WireClient stranger(server.machine().address(), server.session_port(), "127.0.0.1");
  ASSERT_TRUE(Greeted(stranger));
  Bytes reply = stranger.Exchange(ask);
  EXPECT_EQ(reply.size(), 14u);
  EXPECT_EQ(Error(reply), 65u);

  WireClient peer(server.machine().address(), server.session_port(), server.machine().address());
  ASSERT_TRUE(Greeted(peer));
  reply = peer.Exchange(ask);
  EXPECT_EQ(Error(reply), 0u);
  EXPECT_EQ(reply[7], 0xA7);
  EXPECT_EQ(reply.size(), 144u);
  // Trust opens the account requests only.
  EXPECT_EQ(Error(peer.Exchange(Header(0x1A))), 65u);
}

}  // namespace
}  // namespace qm::test
