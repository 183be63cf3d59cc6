/*
 * Runs the named pipe calls with both ends in one process, in threads, and across forked
 * processes. A server end is created, set listening by a connect, taken by one client, and must be
 * disconnected before it can listen again; the tests walk through that cycle and check the status
 * at each stage. Each test has its own machine directory, so they can share one pipe name.
 * Children report a failed step by exit code.
 */
#include "platform/os2/pipes.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/os2/files.h"
#include "tests/platform/os2/ipc_rig.h"
#include "tests/support/host_needs.h"

namespace qm::os2 {
namespace {

using PipeTest = IpcTest;

// The low 1 is the number of instances, so a second create of the same name is refused while the
// first exists.
constexpr uint32_t kMessagePipe = NP_TYPE_MESSAGE | NP_READMODE_MESSAGE | 1;
constexpr char kControl[] = "\\PIPE\\QMSERVER.DPX";

// A short write that reports success is turned into an error, so callers need to check one value.
// NO_ERROR is zero, which lets the children chain writes with a logical or.
Status Write(HFILE handle, std::string_view text) {
  uint32_t count = 0;
  const Status status = DosWrite(handle, AsBytes(text), &count);
  return status == NO_ERROR && count != text.size() ? ERROR_WRITE_FAULT : status;
}

// One read as text, with its status.
struct Got {
  Status status;
  std::string text;
  // Compares status and text together, so a single expectation covers both.
  bool operator==(const Got&) const = default;
};
// The buffer is cut to the count that was read, so the text holds no padding, and it is kept
// beside an error status too, as for a message read in part.
Got ReadText(HFILE handle, size_t size) {
  std::string buffer(size, '\0');
  uint32_t count = 0;
  const Status status =
      DosRead(handle, {reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()}, &count);
  buffer.resize(count);
  return {status, buffer};
}
// GoogleTest finds this by argument lookup and uses it to show both fields when an expectation
// fails.
void PrintTo(const Got& got, std::ostream* out) { *out << got.status << " \"" << got.text << '"'; }

// The client's open, as programs make it.
HPIPE OpenWhenServed(std::string_view name, uint32_t mode = kAccessReadWrite) {
  // Any failure is tried again, as the pipe may not exist yet or may not be listening. A thousand
  // attempts 5 ms apart give up after about five seconds.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Result<Opened> pipe = DosOpen(name, kOpenIfExists, mode | kShareDenyNone);
    if (pipe.ok()) return pipe->handle;
    usleep(5000);
  }
  return kNoHandle;
}

TEST_F(PipeTest, MessagePipeKeepsBoundariesAndSplitsWhatDoesNotFit) {
  HPIPE server = kNoHandle;
  ASSERT_EQ(DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX | NP_NOINHERIT, kMessagePipe, 512,
                           512, 5000),
            NO_ERROR);
  const pid_t child = StartChild([] {
    const HPIPE client = OpenWhenServed(kControl);
    if (client == kNoHandle) return 1;
    if (DosSetNPHState(client, NP_READMODE_MESSAGE) != NO_ERROR) return 2;
    // The empty message in the middle must arrive as a message of its own and not vanish between
    // its neighbours.
    if (Write(client, "one") || Write(client, "") || Write(client, "three-and-more")) return 3;
    // Waits for the answer, then leaves.
    if (ReadText(client, 64) != Got{NO_ERROR, "done"}) return 4;
    return DosClose(client) == NO_ERROR ? 0 : 5;
  });
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(ReadText(server, 64), (Got{NO_ERROR, "one"}));
  EXPECT_EQ(ReadText(server, 64), (Got{NO_ERROR, ""}));

  // The buffer is smaller than the message: of the 14 bytes in "three-and-more" the peek copies
  // the first 8, yet reports all 14 as available.
  std::string peeked(8, '\0');
  uint32_t count = 0;
  uint32_t state = 0;
  AvailData available;
  // A peek never waits: it is repeated until the third message has come.
  for (int attempt = 0; attempt < 1000 && available.pipe_bytes == 0; ++attempt) {
    if (attempt > 0) usleep(1000);
    ASSERT_EQ(DosPeekNPipe(server, {reinterpret_cast<uint8_t*>(peeked.data()), 8}, &count,
                           &available, &state),
              NO_ERROR);
  }
  EXPECT_EQ(peeked.substr(0, count), "three-an");
  EXPECT_EQ(available.pipe_bytes, 14u);
  EXPECT_EQ(available.message_bytes, 14u);
  EXPECT_EQ(state, NP_STATE_CONNECTED);

  // The peek took nothing away, so this read starts at the front again. Five bytes do not hold the
  // message; the rest stays for the next read, which completes it with NO_ERROR.
  EXPECT_EQ(ReadText(server, 5), (Got{ERROR_MORE_DATA, "three"}));
  EXPECT_EQ(ReadText(server, 64), (Got{NO_ERROR, "-and-more"}));
  EXPECT_EQ(Write(server, "done"), NO_ERROR);
  EXPECT_EQ(WaitChild(child), 0);

  // The client has gone: the server reads the end, cannot write, and must disconnect.
  EXPECT_EQ(ReadText(server, 64), (Got{NO_ERROR, ""}));
  // The read above looks just like the one of an empty message. The closing state is what tells
  // that the client has left.
  EXPECT_EQ(DosPeekNPipe(server, {}, &count, &available, &state), NO_ERROR);
  EXPECT_EQ(state, NP_STATE_CLOSING);
  EXPECT_EQ(Write(server, "late"), ERROR_BROKEN_PIPE);
  EXPECT_EQ(DosConnectNPipe(server), ERROR_BAD_PIPE);
  EXPECT_EQ(DosDisConnectNPipe(server), NO_ERROR);
  // After the disconnect the end has no client and does not listen, so even a read fails until the
  // next connect.
  EXPECT_EQ(ReadText(server, 64).status, ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(DosClose(server), NO_ERROR);
  EXPECT_EQ(DosWaitNPipe(kControl, 0), ERROR_FILE_NOT_FOUND);
}

TEST_F(PipeTest, OneInstanceIsBusyOnceTaken) {
  EXPECT_EQ(DosWaitNPipe(kControl, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenPipeClient(kControl, kAccessReadWrite).status(), ERROR_FILE_NOT_FOUND);
  HPIPE server = kNoHandle;
  ASSERT_EQ(
      DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX, kMessagePipe | NP_NOWAIT, 512, 512, 5000),
      NO_ERROR);
  HPIPE second = kNoHandle;
  // The limit of one instance holds within the process and, as the child below shows, for other
  // processes as well.
  EXPECT_EQ(DosCreateNPipe(kControl, &second, NP_ACCESS_DUPLEX, kMessagePipe, 512, 512, 5000),
            ERROR_PIPE_BUSY);
  const pid_t other_server = StartChild([] {
    HPIPE pipe = kNoHandle;
    return DosCreateNPipe(kControl, &pipe, NP_ACCESS_DUPLEX, kMessagePipe, 512, 512, 0) ==
                   ERROR_PIPE_BUSY
               ? 0
               : 1;
  });
  EXPECT_EQ(WaitChild(other_server), 0);

  // Created but not yet listening.
  EXPECT_EQ(DosWaitNPipe(kControl, 0), ERROR_PIPE_BUSY);
  EXPECT_EQ(OpenPipeClient(kControl, kAccessReadWrite).status(), ERROR_PIPE_BUSY);
  // On a non-blocking end this status is the normal outcome: no client is there yet, but the
  // instance now listens. The wait below succeeds only because of this call.
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(DosWaitNPipe(kControl, 0), NO_ERROR);

  // A client can take the listening instance before the server calls connect again; that later
  // connect then reports NO_ERROR.
  Result<HPIPE> first = OpenPipeClient(kControl, kAccessReadWrite);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(OpenPipeClient(kControl, kAccessReadWrite).status(), ERROR_PIPE_BUSY);
  EXPECT_EQ(DosConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(DosWaitNPipe(kControl, 0), ERROR_PIPE_BUSY);
  const auto start = Clock::now();
  // With a time of 0 a busy pipe is reported at once, whereas a real time is waited out and ends
  // in a timeout.
  EXPECT_EQ(DosWaitNPipe(kControl, 60), ERROR_SEM_TIMEOUT);
  EXPECT_GE(MillisecondsSince(start), 60);
  uint32_t count = 0;
  EXPECT_EQ(DosCallNPipe(kControl, AsBytes("x"), {}, &count, 30), ERROR_PIPE_BUSY);
  // Nothing waits on a non-blocking end.
  EXPECT_EQ(ReadText(server, 16).status, ERROR_NO_DATA);

  // Disconnecting breaks the client and frees the instance for the next.
  EXPECT_EQ(DosDisConnectNPipe(server), NO_ERROR);
  // The client's handle outlives the broken connection and still has to be closed, as happens
  // further down.
  EXPECT_EQ(ReadText(*first, 16).status, ERROR_BROKEN_PIPE);
  EXPECT_EQ(Write(*first, "x"), ERROR_BROKEN_PIPE);
  // Disconnecting does not start listening by itself. Without this connect the next open would
  // find the pipe busy.
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  Result<HPIPE> next = OpenPipeClient(kControl, kAccessReadWrite);
  EXPECT_TRUE(next.ok());
  EXPECT_EQ(DosClose(*first), NO_ERROR);
  EXPECT_EQ(DosClose(*next), NO_ERROR);
  EXPECT_EQ(DosClose(server), NO_ERROR);
}

// The control pipe's shape: one blocking instance, each request answered, then the client let
// go. Stops after `requests` answers.
void Serve(HPIPE server, int requests) {
  // An empty request gets no answer but still counts as one round. The assertions leave the
  // function early, which GoogleTest allows in functions returning void.
  for (int served = 0; served < requests; ++served) {
    ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
    const Got request = ReadText(server, 1024);
    ASSERT_EQ(request.status, NO_ERROR);
    if (!request.text.empty()) {
      ASSERT_EQ(Write(server, "re:" + request.text), NO_ERROR);
    }
    // The server lets go right after writing, without waiting for the client to read. The callers
    // still expect their answer, so a disconnect must not discard it.
    ASSERT_EQ(DosDisConnectNPipe(server), NO_ERROR);
  }
}

TEST_F(PipeTest, CallsFromManyClientsAreServedOneAtATime) {
  HPIPE server = kNoHandle;
  ASSERT_EQ(DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX, kMessagePipe, 512, 512, 5000),
            NO_ERROR);
  constexpr int kThreads = 4;
  constexpr int kCalls = 10;
  // Four threads with ten calls each and one call from the child make 41 rounds. The number must
  // match the calls exactly, or the server waits for a client that does not come and the join
  // hangs.
  std::thread serving(Serve, server, kThreads * kCalls + 1);

  const pid_t child = StartChild([] {
    char reply[64];
    uint32_t count = 0;
    const Status status = DosCallNPipe(kControl, AsBytes("child"),
                                       {reinterpret_cast<uint8_t*>(reply), 64}, &count, 5000);
    return status == NO_ERROR && std::string_view(reply, count) == "re:child" ? 0 : 1;
  });
  std::atomic<int> answered = 0;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      for (int n = 0; n < kCalls; ++n) {
        // Each request has its own text, such as "2.7", which must come back as "re:2.7". An
        // answer delivered to the wrong caller is therefore not counted.
        const std::string request = Format("%d.%d", t, n);
        uint8_t reply[64];
        uint32_t count = 0;
        // The calls compete for one instance, so the 5000 ms must also cover the wait for earlier
        // callers.
        if (DosCallNPipe(kControl, AsBytes(request), reply, &count, 5000) == NO_ERROR &&
            AsText({reply, count}) == "re:" + request) {
          ++answered;
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(answered, kThreads * kCalls);
  serving.join();
  EXPECT_EQ(DosClose(server), NO_ERROR);
}

TEST_F(PipeTest, TransactNeedsMessageModeAndTimesOutWithoutAnswer) {
  HPIPE server = kNoHandle;
  ASSERT_EQ(
      DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX, kMessagePipe | NP_NOWAIT, 512, 512, 5000),
      NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  Result<HPIPE> client = OpenPipeClient(kControl, kAccessReadWrite);
  ASSERT_TRUE(client.ok());
  uint8_t reply[16];
  uint32_t count = 0;
  // A newly opened client reads in byte mode, even on a message pipe, and a transaction is refused
  // until the mode is changed.
  EXPECT_EQ(DosTransactNPipe(*client, AsBytes("a"), reply, &count), ERROR_BAD_FORMAT);
  ASSERT_EQ(DosSetNPHState(*client, NP_READMODE_MESSAGE), NO_ERROR);
  // The transaction blocks until it is answered, so the answer has to come from another thread.
  // The server end does not wait, and the thread polls every millisecond until "ping" is there.
  std::thread answer([&] {
    while (ReadText(server, 16) != Got{NO_ERROR, "ping"}) usleep(1000);
    EXPECT_EQ(Write(server, "pong"), NO_ERROR);
  });
  EXPECT_EQ(DosTransactNPipe(*client, AsBytes("ping"), reply, &count), NO_ERROR);
  EXPECT_EQ(AsText({reply, count}), "pong");
  answer.join();
  EXPECT_EQ(DosClose(*client), NO_ERROR);
  EXPECT_EQ(DosDisConnectNPipe(server), NO_ERROR);

  // A server that takes the call but never answers.
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  const auto start = Clock::now();
  // The call opens the pipe and sends its request, but nobody reads or replies, so the 100 ms run
  // out.
  EXPECT_EQ(DosCallNPipe(kControl, AsBytes("x"), reply, &count, 100), ERROR_SEM_TIMEOUT);
  EXPECT_GE(MillisecondsSince(start), 100);
  EXPECT_EQ(DosClose(server), NO_ERROR);
}

TEST_F(PipeTest, ClientSeesABrokenPipeWhenTheServerProcessDies) {
  // An ordinary pipe carries one byte from the child once it has read the greeting. Without it the
  // kill could come before the server had taken the message.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = StartChild([&] {
    HPIPE server = kNoHandle;
    if (DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX, kMessagePipe, 512, 512, 0)) return 1;
    if (DosConnectNPipe(server) != NO_ERROR) return 2;
    if (ReadText(server, 64) != Got{NO_ERROR, "hello"}) return 3;
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) return 4;
    // Keeps the server end open until the signal arrives, so it is the death of the process that
    // breaks the connection and not a close.
    pause();
    return 0;
  });
  const HPIPE client = OpenWhenServed(kControl);
  ASSERT_NE(client, kNoHandle);
  EXPECT_EQ(Write(client, "hello"), NO_ERROR);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  KillChild(child);
  // The two ends differ here: a client whose server is gone gets an error, while a server whose
  // client has left reads an empty text with NO_ERROR.
  EXPECT_EQ(ReadText(client, 64).status, ERROR_BROKEN_PIPE);
  EXPECT_EQ(Write(client, "anyone?"), ERROR_BROKEN_PIPE);
  EXPECT_EQ(DosClose(client), NO_ERROR);
  // The name of the dead server is free again.
  EXPECT_EQ(DosWaitNPipe(kControl, 0), ERROR_FILE_NOT_FOUND);
  HPIPE server = kNoHandle;
  EXPECT_EQ(DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX, kMessagePipe, 512, 512, 0),
            NO_ERROR);
  EXPECT_EQ(DosClose(server), NO_ERROR);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(PipeTest, BytePipeReadsAcrossWritesInItsDirection) {
  constexpr char kName[] = "\\PIPE\\SPOOL\\LPT1";
  HPIPE server = kNoHandle;
  // No message type is given, so this is a byte pipe, and inbound means that data flows from
  // client to server.
  ASSERT_EQ(
      DosCreateNPipe(kName, &server, NP_ACCESS_INBOUND, NP_UNLIMITED_INSTANCES, 4096, 4096, 0),
      NO_ERROR);
  EXPECT_EQ(DosSetNPHState(server, NP_READMODE_MESSAGE), ERROR_INVALID_PARAMETER);
  // The data is far larger than the 4096-byte buffers, so the write has to proceed while the
  // server reads, hence the separate thread. The pattern repeats every 23 letters, which does not
  // divide the read size of 7000, so a misplaced piece shows.
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  std::thread writer([&] {
    // Asking for the wrong direction is refused whether or not the server listens yet, and it does
    // not use up the instance.
    EXPECT_EQ(OpenPipeClient(kName, kAccessRead).status(), ERROR_ACCESS_DENIED);
    const HPIPE client = OpenWhenServed(kName, kAccessWrite);
    ASSERT_NE(client, kNoHandle);
    EXPECT_EQ(Write(client, "ab"), NO_ERROR);
    EXPECT_EQ(Write(client, "cd"), NO_ERROR);
    EXPECT_EQ(ReadText(client, 4).status, ERROR_ACCESS_DENIED);
    EXPECT_EQ(Write(client, data), NO_ERROR);
    EXPECT_EQ(DosClose(client), NO_ERROR);
  });
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(Write(server, "no"), ERROR_ACCESS_DENIED);
  // Each read asks just for what is missing from four bytes. That joins the two writes however
  // they arrive and leaves the large block untouched for the loop below.
  std::string got;
  while (got.size() < 4) got += ReadText(server, 4 - got.size()).text;
  EXPECT_EQ(got, "abcd");
  got.clear();
  // A piece may be shorter than 7000 bytes. The loop ends at an empty text, which on this pipe
  // comes once the client has closed and everything is read.
  for (;;) {
    const Got piece = ReadText(server, 7000);
    ASSERT_EQ(piece.status, NO_ERROR);
    if (piece.text.empty()) break;
    got += piece.text;
  }
  // Compared as a truth value, so a mismatch does not print 100000 characters.
  EXPECT_TRUE(got == data);
  writer.join();
  EXPECT_EQ(DosClose(server), NO_ERROR);
}

TEST_F(PipeTest, StateAndInformationOfBothEnds) {
  HPIPE server = kNoHandle;
  EXPECT_EQ(DosCreateNPipe("\\QUEUES\\X", &server, NP_ACCESS_DUPLEX, kMessagePipe, 0, 0, 0),
            ERROR_INVALID_NAME);
  // Reading by message needs a pipe of message type; the read mode alone is refused.
  EXPECT_EQ(DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX, NP_READMODE_MESSAGE | 1, 0, 0, 0),
            ERROR_INVALID_PARAMETER);
  ASSERT_EQ(DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX, kMessagePipe | NP_NOWAIT, 512, 1024,
                           5000),
            NO_ERROR);
  // Only the machine's user reaches the endpoints.
  for (const char* folder : {"run", "run/pipes", "run/pipes/QMSERVER.DPX"}) {
    struct stat info {};
    ASSERT_EQ(stat(MachinePath(folder).c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  uint32_t state = 0;
  EXPECT_EQ(DosQueryNPHState(server, &state), NO_ERROR);
  EXPECT_EQ(state, NP_NOWAIT | NP_END_SERVER | kMessagePipe);
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  Result<HPIPE> client = OpenPipeClient("\\pipe\\qmserver.dpx", kAccessReadWrite);
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(DosQueryNPHState(*client, &state), NO_ERROR);
  // The client's state shows neither the server's no-wait flag nor its message read mode: each end
  // has its own.
  EXPECT_EQ(state, NP_TYPE_MESSAGE | 1u);

  uint8_t info[64];
  ASSERT_EQ(DosQueryNPipeInfo(*client, 1, info), NO_ERROR);
  ByteReader reader(info);
  const auto header = reader.Read<PipeInfoHeader>();
  // The sizes appear as they were given at creation, 512 out and 1024 in, and are not swapped for
  // the client's side.
  EXPECT_EQ(header.out_size, 512);
  EXPECT_EQ(header.in_size, 1024);
  EXPECT_EQ(header.max_instances, 1);
  EXPECT_EQ(header.current_instances, 1);
  EXPECT_EQ(reader.CString(), "\\PIPE\\QMSERVER.DPX");
  // The name with its closing zero takes 19 bytes, so ten cannot hold it.
  EXPECT_EQ(DosQueryNPipeInfo(*client, 1, MutableBytes(info).first(10)), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryNPipeInfo(*client, 2, info), ERROR_INVALID_LEVEL);
  // Disconnecting belongs to the server end; a client leaves by closing.
  EXPECT_EQ(DosDisConnectNPipe(*client), ERROR_BAD_PIPE);
  EXPECT_EQ(DosClose(*client), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(*client), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosClose(server), NO_ERROR);
}

}  // namespace
}  // namespace qm::os2

namespace qm::os2 {
namespace {

// Returns -1 when the path cannot be read, which equals no permission value. The mask keeps the
// setuid, setgid and sticky bits, so a stray one fails the comparison.
int Mode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST_F(PipeTest, TheMachinesRunFoldersAreClosedToOthers) {
  // Made by other means, open to everybody.
  ASSERT_EQ(::mkdir((directory_ + "/run").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((directory_ + "/run/pipes").c_str(), 0777), 0);
  // The mode given to mkdir is reduced by the umask, so chmod is needed to open the folders fully.
  ASSERT_EQ(::chmod((directory_ + "/run").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((directory_ + "/run/pipes").c_str(), 0777), 0);
  HPIPE server = kNoHandle;
  ASSERT_EQ(DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX, kMessagePipe, 512, 512, 0),
            NO_ERROR);
  // Creating the pipe must tighten folders that already exist, here from 0777 to 0700, and not
  // just make new ones with the right mode.
  EXPECT_EQ(Mode(directory_ + "/run"), 0700);
  EXPECT_EQ(Mode(directory_ + "/run/pipes"), 0700);
  EXPECT_EQ(Mode(directory_ + "/run/pipes/QMSERVER.DPX"), 0700);
  EXPECT_EQ(DosClose(server), NO_ERROR);
}

TEST_F(PipeTest, AProcessOfAnotherUserCannotReachAPipe) {
  QM_REQUIRE_HOST(::geteuid() == 0 ? "" : "a test that acts as another user (it needs root)");
  HPIPE server = kNoHandle;
  ASSERT_EQ(DosCreateNPipe(kControl, &server, NP_ACCESS_DUPLEX, kMessagePipe, 512, 512, 0),
            NO_ERROR);
  // The thread accepts a single client. Should the stranger get through, the child would exit with
  // 1 and the later call would find no server.
  std::thread serve([server] {
    // One call: a stranger's would take the place of the own one below.
    if (DosConnectNPipe(server) != NO_ERROR) return;
    const Got got = ReadText(server, 64);
    Ignore(Write(server, got.text == "mine" ? "yours" : "stranger"));
    Ignore(DosDisConnectNPipe(server));
  });
  // Both users make the same call with the same text, so the user is the one thing that differs.
  const auto call = [] {
    std::string answer(64, '\0');
    uint32_t count = 0;
    const Status status =
        DosCallNPipe(kControl, AsBytes(std::string_view("mine")),
                     {reinterpret_cast<uint8_t*>(answer.data()), answer.size()}, &count, 2000);
    answer.resize(count);
    return Got{status, answer};
  };
  // Even with the machine's own folder open to everybody.
  ASSERT_EQ(::chmod(directory_.c_str(), 0755), 0);
  const pid_t stranger = StartChild([&call] {
    // The group is changed first, because after setuid the process has lost the right to do it.
    // Code 10 keeps a failed change apart from a stranger who was let in.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
    return call().status != NO_ERROR ? 0 : 1;
  });
  EXPECT_EQ(WaitChild(stranger), 0);
  // Made after the stranger has ended, so the two do not compete for the instance. It also shows
  // that the refusal was not due to a missing server.
  EXPECT_EQ(call(), (Got{NO_ERROR, "yours"}));
  serve.join();
  EXPECT_EQ(DosClose(server), NO_ERROR);
}

}  // namespace
}  // namespace qm::os2
