// Drives the whole way of a request through the server: each input is a client session whose
// messages the SNB codec decodes, whose request blocks the real core carries out through
// Dispatch on a throw-away control directory and share, and whose completed blocks the codec
// encodes, as the protocol module does. Half the sessions log in first, half stay before a
// login; some come from a trusted peer's address.
//
// Whatever the input: nothing is read or written out of bounds, every reply lies inside the
// largest block, no reply carries the account's stored password to a peer that may not have it,
// the server never ends, and nothing outside the share changes on the host. The share and the
// account are put back after each input, so that every input starts alike.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "formats/password.h"
#include "formats/resource_record.h"
#include "formats/snb/requests.h"
#include "server/core/admin/admin.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/snb/codec.h"
#include "tests/fuzz/message_rest.h"
#include "tests/server/core/whole/core_rig.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;
using namespace qm::snb;

constexpr const char* kUser = "FUZZ";
constexpr const char* kTrustedPeer = "10.0.0.1";

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "snb_dispatch_fuzzer: %s\n", what);
  std::abort();
}

// What stays of the host when a request may not reach it: the names and times of the places
// around the share, and a file beside it.
struct Outside {
  std::vector<std::string> paths;
  std::vector<struct stat> states;

  void Add(const std::string& path) {
    paths.push_back(path);
    struct stat state {};
    Require(::lstat(path.c_str(), &state) == 0, "a place outside the share is missing");
    states.push_back(state);
  }
  bool Unchanged() const {
    for (size_t i = 0; i < paths.size(); ++i) {
      struct stat now {};
      if (::lstat(paths[i].c_str(), &now) != 0) return false;
      const struct stat& was = states[i];
      if (now.st_ino != was.st_ino || now.st_size != was.st_size || now.st_mode != was.st_mode ||
          now.st_mtim.tv_sec != was.st_mtim.tv_sec || now.st_mtim.tv_nsec != was.st_mtim.tv_nsec) {
        std::fprintf(stderr, "snb_dispatch_fuzzer: %s changed\n", paths[i].c_str());
        return false;
      }
    }
    return true;
  }
};

struct World {
  std::string parent;    // holds the core's root and nothing else
  std::string accounts;  // the account file, put back after each input
  std::string saved_accounts;
  EncodedPassword password;
  CodecSettings settings;
  Outside outside;
};
World* world = nullptr;

// The session of the input that runs; the core hands its completed blocks back here.
Session* running = nullptr;
bool ended = false;
bool another_piece = false;
// Whether the input itself holds the stored password's bytes: a peer that sent them may get
// them back (a file it wrote them into, read again), which tells it nothing.
bool sent_password = false;

void Check(const Reply& reply, const Session& session) {
  for (size_t i = 0; i < reply.count; ++i) {
    const Bytes message = reply.messages[i];
    Require(message.size() <= 2 * kLargestBlock, "a reply larger than the largest block");
    // Touch every byte, so that the sanitizer sees the whole message.
    volatile uint8_t sum = 0;
    for (uint8_t byte : message) sum = sum + byte;
    if (!session.trusted() && !sent_password) {
      const auto& secret = world->password.bytes;
      Require(std::search(message.begin(), message.end(), secret.begin(), secret.end()) ==
                  message.end(),
              "a reply carries the stored password");
    }
  }
}

uint32_t Quiet(uint32_t code, const char*, uint32_t, uint32_t) { return code; }

uint32_t ToModule(void* block, void*, uint32_t type) {
  auto* sxb = static_cast<core::SXB*>(block);
  if (type == core::kSnbEndSession) {
    if (sxb != nullptr && sxb->pSession == running) ended = true;
    return NO_ERROR;
  }
  if (type != core::kSnbCompletion || sxb == nullptr) return ERROR_NOT_READY;
  if ((sxb->dwFlags & core::sxb_flag::kNoReply) || sxb->pSession == nullptr) return NO_ERROR;
  Require(sxb->pSession == running, "a block of another session came back");
  const Reply reply = running->Encode(*sxb);
  Check(reply, *running);
  another_piece = reply.anotherPiece;
  return NO_ERROR;
}

using fuzz::Rest;

// One message through the codec and the core, with the stream pieces that follow from it.
void Serve(Session& session, size_t length, bool incomplete, MessageSource* rest) {
  Decoded decoded = session.Decode(length, incomplete, rest);
  for (int pieces = 0; pieces < 64; ++pieces) {
    Check(decoded.reply, session);
    another_piece = false;
    if (decoded.next == Next::kClose) ended = true;
    if (decoded.next != Next::kDispatch) return;
    Require(core::Dispatch(decoded.sxb) == 0, "a request ended the server");
    if (!another_piece || ended) return;
    decoded = session.NextPiece();
  }
}

void Login(Session& session) {
  LoginRequest login{};
  login.header.signature = kSignature;
  login.header.command = SNB_LOGIN;
  login.user.fill(' ');
  std::memcpy(login.user.data(), kUser, std::strlen(kUser));
  std::memcpy(login.password.data(), world->password.bytes.data(), 16);
  const size_t length = CopyBytes(BytesOf(login), session.ReceiveArea());
  Serve(session, length, false, nullptr);
  Require(session.loggedIn(), "the login failed");
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The share as each input finds it: a file, a directory with a file in it.
void FillShare() {
  const std::string data = test::WholeCore::DataPath("");
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(data, error)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(entry.path(), error);
  }
  fs::create_directories(data + "/SUB", error);
  std::ofstream(data + "/A.TXT") << "The quick brown fox jumps over the lazy dog.\n";
  std::ofstream(data + "/SUB/INNER.DAT") << std::string(3000, 'x');
}

void Setup() {
  char pattern[] = "/tmp/snb-dispatch-fuzz-XXXXXX";
  Require(::mkdtemp(pattern) != nullptr, "no temporary directory");
  world = new World;
  world->parent = pattern;
  ::setenv("TMPDIR", pattern, 1);
  test::CoreSetup setup;
  setup.accounts.push_back({kUser, kAllRights});
  test::WholeCore::Start(setup);
  Require(!::testing::Test::HasFailure(), "the core did not start");
  const std::string root = test::WholeCore::HostRoot();
  world->accounts = root + "/c/QUILLMES.NET/SYSTEM.NET/ACCOUNTS";
  world->saved_accounts = ReadAll(world->accounts);
  Require(!world->saved_accounts.empty(), "no account file");
  world->password = EncodePassword("PASS", PasswordSettings{});

  const core::SXB sample = test::WholeCore::Request(core::kSxbAdmin, 0, 0);
  world->settings.moduleId = sample.dwModuleID;
  world->settings.hModuleObj = sample.hModuleObj;
  world->settings.trustedPeers = {kTrustedPeer};

  // A file beside the share, and a place above the core's root.
  std::ofstream(root + "/c/BESIDE.TXT") << "not shared";
  std::error_code error;
  fs::create_directories(root + "/c/OTHER", error);
  std::ofstream(root + "/c/OTHER/FILE.TXT") << "not shared either";
  // The control directory too: only the account file may change, by the login's own stamp.
  for (const char* path :
       {"", "/c", "/c/BESIDE.TXT", "/c/OTHER", "/c/OTHER/FILE.TXT", "/c/QUILLMES.NET",
        "/c/QUILLMES.NET/SYSTEM.NET", "/c/QUILLMES.NET/SYSTEM.NET/CONFIG",
        "/c/QUILLMES.NET/SYSTEM.NET/ALIASES"}) {
    world->outside.Add(root + path);
  }
  world->outside.Add(world->parent);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(world->parent, ignored);
  });

  core::Forwarders table{};
  table.logError = Quiet;
  table.doSnbRequest = ToModule;
  core::InstallForwarders(&table);
  FillShare();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (world == nullptr) Setup();
  ByteReader input(Bytes(data, size));
  const auto& secret = world->password.bytes;
  sent_password = std::search(data, data + size, secret.begin(), secret.end()) != data + size;
  const uint8_t setup = input.U8();
  CodecSettings settings = world->settings;
  settings.bufferSize = (setup & 0x04) ? kMinSessionBuffer : 4096;
  const uint32_t connection = test::WholeCore::Connect("FUZZCLIENT");
  Require(connection != 0, "no connection");
  {
    Session session(settings);
    session.hConnection = connection;
    if (setup & 0x02) session.peerAddress = kTrustedPeer;
    running = &session;
    ended = false;
    if (setup & 0x01) Login(session);
    Rest rest(input);
    for (int messages = 0; messages < 16 && input.remaining() > 0 && !ended; ++messages) {
      const size_t length = input.U16();
      const uint8_t how = input.U8();
      const Bytes bytes = input.Take(std::min(length, input.remaining()));
      const size_t copied = CopyBytes(bytes, session.ReceiveArea());
      Serve(session, copied, (how & 1) != 0, &rest);
    }
    static_cast<void>(test::WholeCore::Disconnect(connection));
    running = nullptr;
  }
  Require(world->outside.Unchanged(), "a request reached outside the share");
  if (ReadAll(world->accounts) != world->saved_accounts) {
    std::ofstream(world->accounts, std::ios::binary | std::ios::trunc) << world->saved_accounts;
  }
  FillShare();
  return 0;
}
