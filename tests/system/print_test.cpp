// Printing between real machines on loopback: jobs that programs of a workstation write to its
// redirected port arrive whole at the server's printer, with the print resource's header and
// trailer, through a file port and through a print service of the test's own; waiting jobs are
// held, moved up and deleted by those who may; a remote despooler takes a job.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "base/bytes.h"
#include "base/text.h"
#include "formats/password.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"
#include "platform/netbios/wire.h"
#include "tests/support/host_needs.h"
#include "tests/support/print_service.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

using Clock = std::chrono::steady_clock;

// What the print resource sends before and after every job: a file of the server's own drive
// and a file that the job's connection reaches through the share.
constexpr std::string_view kHeader = "%%HEADER of every job\r\n";
constexpr std::string_view kTrailer = "\f%%TRAILER of every job\r\n";
// Both files are written into the network's data directory by the tests, so the drive path and the
// share path have to lead to that same host directory.
const std::vector<std::string> kBanner = {"banner", "@LASER", "D:\\HEADER.TXT",
                                          "\\DATA\\TRAILER.TXT"};

// Controls of printers and jobs, as NOSControlQueue takes them.
enum Control : unsigned {
  // Printer controls are sent with the value 0 in these tests, job controls with the job's number
  // as the value.
  kContinue = 0,
  kPause = 1,
  kDelete = 6,
  kHold = 7,
  kRelease = 8,
  kToTop = 9,
};
// Queue entry states.
constexpr unsigned kHeldEntry = 2;
// The table of steps in the hold and rush test writes this state as a plain 3.
constexpr unsigned kQueuedEntry = 3;
constexpr unsigned kRushedEntry = 8;
constexpr unsigned kInErrorEntry = 7;
constexpr unsigned kAccessDenied = 65;

// A file that does not exist yet reads as empty, so the printer's output can be measured before
// anything has been printed.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller starts a program that reads it. An existing file is replaced.
void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Polls every 50 ms. The condition runs at least once and again on each poll, so conditions that
// collect output or keep the last listing may have side effects.
bool Eventually(const std::function<bool()>& condition, int seconds = 30) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    // The deadline is looked at only after the condition has failed, so a slow call that comes
    // back true past the deadline still counts as success.
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The bytes take any
// value, zeros and line ends included, so a path that treated the job as text would show.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// What the printer must receive for one job. The header is 23 bytes and the trailer 25, so the six
// bytes of "job C\n" come out as 54.
std::string Job(std::string_view data) {
  return std::string(kHeader) + std::string(data) + std::string(kTrailer);
}

// The part of a listed job that the tests compare. The defaulted equality lets whole queues be
// compared as vectors.
struct Entry {
  unsigned job = 0;
  unsigned status = 0;
  std::string user;
  std::string machine;
  friend bool operator==(const Entry&, const Entry&) = default;
};
// Lets googletest print an entry readably when a comparison of queues fails.
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << "job " << entry.job << " status " << entry.status << " of " << entry.user << "@"
             << entry.machine;
}

// The queue as the workstation's login sees it.
std::vector<Entry> Queue(TestMachine& workstation) {
  // The listing is asked for under whatever login the workstation has on the server, which decides
  // the jobs it shows.
  const Outcome listed = workstation.Run({"QMTPRINT", "queue", "\\\\SRV"});
  std::vector<Entry> entries;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    Entry entry;
    // A line that is no job must be the closing status. Any other status fails the test here, yet
    // the entries read so far are still returned.
    if (!(words >> word) || word != "job") {
      EXPECT_EQ(line, "end 18") << "the listing ends with no more entries";
      continue;
    }
    // Values and labels alternate: from "job 5 status 3 user OWNER machine WS1 size ..." this
    // takes 5, 3, OWNER and WS1, drops each label into word, and leaves the rest unread. It relies
    // on user and machine names being present and free of blanks.
    words >> entry.job >> word >> entry.status >> word >> entry.user >> word >> entry.machine;
    entries.push_back(entry);
  }
  return entries;
}

// Sends one control under the workstation's own login and gives the status that the program
// printed.
unsigned ControlQueue(TestMachine& workstation, Control kind, unsigned value) {
  const Outcome done = workstation.Run(
      {"QMTPRINT", "control", "\\\\SRV", std::to_string(kind), std::to_string(value)});
  // Stays 0xFFFF when the program printed no status, so a failed run is not taken for success or
  // for a refusal.
  unsigned status = 0xFFFF;
  std::sscanf(done.output.c_str(), "status %u", &status);
  return status;
}

// Prints `data` as a program of the workstation does, through its port LPT1.
std::string PrintFrom(TestMachine& workstation, const std::string& scratch, std::string_view data) {
  // Each job reuses the same host file, which works because the program has ended, and so has read
  // it, by the time its output is returned.
  const std::string file = scratch + "/job.bin";
  WriteFile(file, data);
  return workstation.Run({"QMTPRINT", "print", file}).output;
}

// mkdtemp writes the name it chose over the X's, so the pattern must be a writable array and not a
// literal. An empty result means that no directory was made; the caller removes the one it gets.
std::string Scratch() {
  char pattern[] = "/tmp/qmesh-print-test-XXXXXX";
  return ::mkdtemp(pattern) ? pattern : "";
}

// ---- a client that speaks the protocol itself, as a remote despooler does

class SnbClient {
 public:
  // Connects, asks for a NetBIOS session and waits for the server's greeting. A failure at any
  // step just returns with greeted_ still false, so a test must check greeted() before it sends
  // anything.
  SnbClient(const TestMachine& server, std::string_view calling) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A reply that never comes ends as a failed receive after 20 seconds instead of hanging the
    // test.
    const timeval timeout{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Each machine's well-known ports are shifted by its base: with a base of 20000 the session
    // service would be at 20139.
    to.sin_port = htons(static_cast<uint16_t>(server.port_base() + 139));
    ::inet_pton(AF_INET, server.address().c_str(), &to.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
    // The session request, from the calling name to the server's name of type 1.
    ByteVector request(4 + 2 * netbios::wire::kEncodedName);
    ByteWriter out(request);
    // Type 0x81 is a session request; its length counts the two encoded names and not these four
    // bytes. The braces refuse a narrowing constant, so a length too big for the last byte would
    // not compile.
    out.Write(std::array<uint8_t, 4>{0x81, 0x00, 0x00, 2 * netbios::wire::kEncodedName});
    netbios::wire::Name called{};
    called.fill(' ');
    std::memcpy(called.data(), "SRV", 3);
    // A NetBIOS name is 15 characters padded with blanks plus a type in the sixteenth byte, so the
    // type is set after the fill.
    called[15] = 0x01;
    netbios::wire::EncodeName(called, out);
    netbios::wire::Name caller{};
    caller.fill(' ');
    // At most 15 characters are copied, which keeps the last byte free for the type.
    std::memcpy(caller.data(), calling.data(), std::min<size_t>(calling.size(), 15));
    caller[15] = 0x00;
    netbios::wire::EncodeName(caller, out);
    ByteVector answer(4);
    // 0x82 is the positive session response, a bare header with nothing after it, so four bytes
    // are all there is to read.
    if (!SendRaw(request) || !ReceiveRaw(answer) || answer[0] != 0x82) return;
    bool ok = false;
    // The server speaks first, with an empty message. A failed receive is empty too, so ok has to
    // tell them apart; it is read after Receive has set it, since && evaluates from left to right.
    greeted_ = Receive(&ok).empty() && ok;
  }
  ~SnbClient() { ::close(fd_); }
  bool greeted() const { return greeted_; }

  // Sends one request and waits for its reply. The request is taken by value because its header is
  // filled in here, so a caller can send the same request again, even over another client.
  template <typename Request>
  ByteVector Exchange(Request request, uint8_t command) {
    request.header = {snb::kSignature, 0, 0, command};
    const Bytes bytes = BytesOf(request);
    const size_t length = bytes.size();
    // The session frame has type 0 and a 17-bit length, whose top bit is the low bit of the second
    // byte. A request of 0x0123 bytes gets 00 00 01 23; one of 65541 would get 00 01 00 05.
    ByteVector frame = {0x00, static_cast<uint8_t>(length >> 16 & 1),
                        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    EXPECT_TRUE(SendRaw(frame));
    return Receive();
  }
  // The error is the little-endian word at byte 8 of the reply: 41 00 is 65, access denied. An
  // empty or short reply, as after a lost connection, gives 0xFFFF, which no test expects.
  static unsigned Error(const ByteVector& reply) {
    return reply.size() >= snb::kBareReplySize ? unsigned{reply[8]} | unsigned{reply[9]} << 8
                                               : 0xFFFF;
  }
  // Assembles the word byte by byte, so it also works at the odd offsets of printer records.
  static unsigned Word(const ByteVector& reply, size_t at) {
    return reply.size() >= at + 2 ? unsigned{reply[at]} | unsigned{reply[at + 1]} << 8 : 0xFFFF;
  }

  // The user's name is padded with blanks and cut at 16 characters; the size of the password field
  // decides how much of the encoded password is sent.
  unsigned Login(std::string_view user, std::string_view password) {
    snb::LoginRequest login{};
    login.user.fill(' ');
    std::memcpy(login.user.data(), user.data(), std::min<size_t>(user.size(), 16));
    const EncodedPassword encoded = EncodePassword(password, {});
    std::memcpy(login.password.data(), encoded.bytes.data(), login.password.size());
    login.level = 1;
    return Error(Exchange(login, snb::SNB_LOGIN));
  }

 private:
  // Gives the next message without its frame header, passing over keep-alives. Failure and an
  // empty message both come back empty, so a caller that cares passes ok.
  ByteVector Receive(bool* ok = nullptr) {
    for (;;) {
      ByteVector head(4);
      if (!ReceiveRaw(head)) {
        if (ok) *ok = false;
        return {};
      }
      ByteVector message((head[1] & 1) << 16 | head[2] << 8 | head[3]);
      // An empty body succeeds at once without touching the socket, which is what lets the empty
      // greeting through.
      if (!ReceiveRaw(message)) {
        if (ok) *ok = false;
        return {};
      }
      if (head[0] == 0x85) continue;  // keep-alive
      if (ok) *ok = true;
      return message;
    }
  }
  // MSG_NOSIGNAL turns a connection that the server closed into a failed send; otherwise SIGPIPE
  // would end the whole test program. A partial send counts as a failure.
  bool SendRaw(Bytes bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // TCP may deliver a message in parts, so this reads until the buffer is full. The peer's close
  // (0) and an error or the timeout (-1) both give false.
  bool ReceiveRaw(ByteVector& into) {
    size_t done = 0;
    while (done < into.size()) {
      const ssize_t got = ::recv(fd_, into.data() + done, into.size() - done, 0);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

  int fd_ = -1;
  bool greeted_ = false;
};

// ---- printing to a file port

class Printing : public testing::Test {
 protected:
  // One network serves all tests of this fixture. They share its printer and queue, so each must
  // leave the printer running and the queue empty, and must measure output from the size it found.
  // Failures are kept here and asserted in SetUp, where each test reports them.
  static void SetUpTestSuite() {
    network_ = new Network({.workstations = 3,
                            .server_setup = {{"user", "OWNER"},
                                             {"user", "OTHER"},
                                             {"user", "SPOOLER", "400"},
                                             kBanner,
                                             {"option", "remote-print"}}});
    if (!network_->failure().empty()) return;
    WriteFile(network_->data() + "/HEADER.TXT", kHeader);
    WriteFile(network_->data() + "/TRAILER.TXT", kTrailer);
    // The indexes must agree with owner(), other() and admin() below. Each workstation's login on
    // LPT1 is the one under which its later queue calls are judged.
    for (const auto& [index, user] : {std::pair{0, "OWNER"}, {1, "OTHER"}, {2, "ADMIN"}}) {
      const Outcome used = network_->workstation(index).Qmesh(
          {"use", "LPT1", "\\\\SRV\\@LASER", "--user", user}, network_->password() + "\n");
      if (used.exit_code != 0) failure_ = used.output + network_->workstation(index).Log();
    }
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(network_->failure(), "");
    ASSERT_EQ(failure_, "");
    scratch_ = Scratch();
    ASSERT_NE(scratch_, "");
  }
  // The error_code form does not throw, so a failed cleanup cannot fail a test.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  Network& network() { return *network_; }
  TestMachine& owner() { return network_->workstation(0); }
  TestMachine& other() { return network_->workstation(1); }
  TestMachine& admin() { return network_->workstation(2); }
  // Everything printed since the network started, by earlier tests as well.
  std::string Printed() { return ReadFile(network_->printed()); }
  // Waits until the printer has printed `size` bytes more than `before`, and gives them.
  std::string PrintedAfter(size_t before, size_t size) {
    // The result is dropped on purpose: after a timeout the caller gets what did arrive, and its
    // own comparison fails with it.
    Eventually([&] { return Printed().size() >= before + size; });
    const std::string printed = Printed();
    // Bytes beyond the expected size are returned too, so a surplus fails the comparison like a
    // shortage.
    return printed.size() > before ? printed.substr(before) : "";
  }

  std::string scratch_;

 private:
  // Static because the suite's setup runs before there is a fixture object.
  static Network* network_;
  static std::string failure_;
};
Network* Printing::network_ = nullptr;
std::string Printing::failure_;

TEST_F(Printing, AJobArrivesByteForByteWithItsHeaderAndTrailer) {
  // The program writes pieces of 4000 bytes, so this job takes 38 writes, the last of 2000 bytes.
  const std::string report = RandomBytes(150000, 1);
  size_t before = Printed().size();
  EXPECT_EQ(PrintFrom(owner(), scratch_, report), "status 0\n");
  // The jobs are compared inside EXPECT_TRUE so that a failure reports sizes and the log instead
  // of dumping 150000 random bytes.
  EXPECT_TRUE(PrintedAfter(before, Job(report).size()) == Job(report))
      << "printed " << Printed().size() - before << " of " << Job(report).size() << " bytes\n"
      << network().server().Log();

  // Any program of the host prints by writing the port's file.
  const std::string second = RandomBytes(1 << 21, 2);
  WriteFile(scratch_ + "/report.ps", second);
  // Taken again once the first job is out; the older size would make that job part of the second
  // result.
  before = Printed().size();
  const Outcome copied = Shell("cp " + scratch_ + "/report.ps " + owner().Path("drives/LPT1"));
  EXPECT_EQ(copied.exit_code, 0) << copied.output;
  EXPECT_TRUE(PrintedAfter(before, Job(second).size()) == Job(second))
      << "printed " << Printed().size() - before << " of " << Job(second).size() << " bytes";
}

TEST_F(Printing, HoldRushAndDeleteAreForTheOwnerAndTheAdministrator) {
  // With the printer running, the jobs could be printed and gone before the queue is listed.
  ASSERT_EQ(ControlQueue(admin(), kPause, 0), 0u);
  const size_t before = Printed().size();
  for (const char* text : {"job A\n", "job B\n", "job C\n"}) {
    ASSERT_EQ(PrintFrom(owner(), scratch_, text), "status 0\n");
  }
  std::vector<Entry> waiting = Queue(admin());
  ASSERT_EQ(waiting.size(), 3u) << network().server().Log();
  for (const Entry& entry : waiting) {
    EXPECT_EQ(entry.status, kQueuedEntry);
    EXPECT_EQ(entry.user, "OWNER");
    EXPECT_EQ(entry.machine, "WS1");
  }
  EXPECT_EQ(Queue(owner()), waiting);
  EXPECT_EQ(Queue(other()), std::vector<Entry>{}) << "a user sees only jobs of its own";
  // Relies on the queue listing jobs in the order they were printed; the end of the test confirms
  // that c is "job C".
  const unsigned a = waiting[0].job, b = waiting[1].job, c = waiting[2].job;

  // Each row starts from the queue that the row above left, so rows cannot be moved or dropped
  // alone. A refused control must leave the queue as it was. A job moved to the top changes its
  // state to 8 but keeps its place in the listing.
  const struct {
    const char* who;
    Control kind;
    unsigned job;
    unsigned result;
    std::vector<std::pair<unsigned, unsigned>> after;  // each job left and its state
  } steps[] = {
      {"OTHER", kHold, a, kAccessDenied, {{a, 3}, {b, 3}, {c, 3}}},
      {"OWNER", kHold, a, 0, {{a, kHeldEntry}, {b, 3}, {c, 3}}},
      {"ADMIN", kRelease, a, 0, {{a, 3}, {b, 3}, {c, 3}}},
      {"OTHER", kToTop, c, kAccessDenied, {{a, 3}, {b, 3}, {c, 3}}},
      {"OWNER", kToTop, c, 0, {{a, 3}, {b, 3}, {c, kRushedEntry}}},
      {"ADMIN", kHold, b, 0, {{a, 3}, {b, kHeldEntry}, {c, kRushedEntry}}},
      {"OTHER", kDelete, b, kAccessDenied, {{a, 3}, {b, kHeldEntry}, {c, kRushedEntry}}},
      {"OWNER", kDelete, a, 0, {{b, kHeldEntry}, {c, kRushedEntry}}},
      {"ADMIN", kDelete, b, 0, {{c, kRushedEntry}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << step.who << " " << step.kind << " job " << step.job);
    // The name is made a std::string because comparing two char pointers would compare addresses.
    TestMachine& who = std::string(step.who) == "OTHER"   ? other()
                       : std::string(step.who) == "OWNER" ? owner()
                                                          : admin();
    EXPECT_EQ(ControlQueue(who, step.kind, step.job), step.result);
    std::vector<std::pair<unsigned, unsigned>> left;
    // The administrator looks, whoever acted, because OTHER would see none of these jobs.
    for (const Entry& entry : Queue(admin())) left.emplace_back(entry.job, entry.status);
    EXPECT_EQ(left, step.after);
  }
  EXPECT_EQ(Printed().size(), before) << "nothing prints while the printer is paused";

  // Pausing the printer is the administrator's alone; once it goes on, what is left prints.
  EXPECT_EQ(ControlQueue(owner(), kContinue, 0), kAccessDenied);
  ASSERT_EQ(ControlQueue(admin(), kContinue, 0), 0u);
  // Only c is left, so exactly its 54 bytes may follow; a deleted job that printed after all would
  // show up here.
  EXPECT_EQ(PrintedAfter(before, Job("job C\n").size()), Job("job C\n"));
  // The last byte can reach the printer before the job's entry is gone, so the queue is polled.
  EXPECT_TRUE(Eventually([&] { return Queue(admin()).empty(); }));
}

TEST_F(Printing, ARemoteDespoolerTakesAWaitingJob) {
  // Keeps the server's own printer from taking the job before the despooler does.
  ASSERT_EQ(ControlQueue(admin(), kPause, 0), 0u);
  ASSERT_EQ(PrintFrom(owner(), scratch_, "for the despooler\n"), "status 0\n");
  const std::vector<Entry> waiting = Queue(admin());
  ASSERT_EQ(waiting.size(), 1u);

  // Only a user with the despooling privilege registers.
  SnbClient refused(network().server(), "PLAINWS");
  ASSERT_TRUE(refused.greeted()) << network().server().Log();
  ASSERT_EQ(refused.Login("OTHER", network().password()), 0u);
  snb::DespoolerRegisterRequest registration{};
  std::memcpy(registration.name.data(), "RDESPOOL", snb::kDespoolerNameSize);
  EXPECT_EQ(SnbClient::Error(refused.Exchange(registration, snb::SNB_REMOTE_DSPL_REG)),
            kAccessDenied);

  SnbClient despooler(network().server(), "DESPOOLWS");
  ASSERT_TRUE(despooler.greeted());
  ASSERT_EQ(despooler.Login("SPOOLER", network().password()), 0u);
  const ByteVector registered = despooler.Exchange(registration, snb::SNB_REMOTE_DSPL_REG);
  ASSERT_EQ(SnbClient::Error(registered), 0u);
  // The slot given to the despooler is the first word after the bare reply.
  const unsigned slot = SnbClient::Word(registered, snb::kBareReplySize);
  EXPECT_EQ(slot, 7u) << "the first slot follows the seven local ports";

  snb::RemoteBlockRequest block{};
  block.slot = static_cast<uint16_t>(slot);
  block.state = 2;
  std::memcpy(block.printer.data(), "RDESPOOL", snb::kDespoolerNameSize);
  // Four different numbers, so that a value read back shows which field it came from; the first is
  // checked below.
  block.value1 = 11;
  block.value2 = 22;
  block.value3 = 33;
  block.value4 = 44;
  EXPECT_EQ(SnbClient::Error(despooler.Exchange(block, snb::SNB_SET_REMOTE_BLK)), 0u);

  snb::IndexRequest find{};
  find.index = 0;
  const ByteVector found = despooler.Exchange(find, snb::SNB_GET_QUEUE_DSPL);
  ASSERT_EQ(SnbClient::Error(found), 0u);
  // The copy below reads a whole entry, so the reply must be at least that long.
  ASSERT_GE(found.size(), sizeof(snb::QueueEntryReply));
  snb::QueueEntryReply entry{};
  std::memcpy(&entry, found.data(), sizeof entry);
  EXPECT_EQ(entry.entry.QE_sequence.value(), waiting[0].job);

  snb::DespoolIndexRequest assign{};
  assign.slot = static_cast<uint16_t>(slot);
  // This index carries the job's number, unlike the request above, where index 0 starts the search
  // of the queue.
  assign.index = static_cast<uint16_t>(waiting[0].job);
  EXPECT_EQ(SnbClient::Error(despooler.Exchange(assign, snb::SNB_REMOTE_DSPL_IDX)), 0u);

  // The slot is one more printer, in the state of its block, printing the job.
  snb::IndexRequest printer{};
  // Local printers have the numbers 0 to 6, so the despooler's slot 7 is asked about like any
  // printer.
  printer.index = static_cast<uint16_t>(slot);
  const ByteVector status = despooler.Exchange(printer, snb::SNB_PRINTER_STATUS);
  ASSERT_EQ(SnbClient::Error(status), 0u);
  ASSERT_GE(status.size(), snb::kBareReplySize + snb::kPrinterRecordSize);
  // In the printer's record the state is at byte 2, the job's number at byte 3 and the block's
  // first value at byte 5.
  EXPECT_EQ(status[snb::kBareReplySize + 2], 2u);
  EXPECT_EQ(SnbClient::Word(status, snb::kBareReplySize + 3), waiting[0].job);
  EXPECT_EQ(SnbClient::Word(status, snb::kBareReplySize + 5), 11u);
  const ByteVector named = despooler.Exchange(printer, snb::SNB_X_PRINT_STATUS);
  ASSERT_EQ(SnbClient::Error(named), 0u);
  ASSERT_GE(named.size(), snb::kBareReplySize + snb::kExtendedPrinterRecordSize);
  // In the extended record the name starts at byte 3, where the ordinary record has the job's
  // number.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(named.data()) + snb::kBareReplySize + 3, 8),
            "RDESPOOL");

  // The job is the despooler's now: it leaves the queue only when deleted.
  snb::IndexRequest leave{};
  leave.index = static_cast<uint16_t>(slot);
  EXPECT_EQ(SnbClient::Error(despooler.Exchange(leave, snb::SNB_REMOTE_DSPL_DRG)), 0u);
  EXPECT_EQ(ControlQueue(admin(), kDelete, waiting[0].job), 0u);
  // Sets the shared printer going again for the other tests of this fixture.
  ASSERT_EQ(ControlQueue(admin(), kContinue, 0), 0u);
  EXPECT_TRUE(Eventually([&] { return Queue(admin()).empty(); }));
}

// ---- a job that its connection leaves open

// The job ends with the connection, which the administrator ends or the workstation hangs up
// meanwhile: its trailer is still opened through the connection, and its audit record and
// notice name its user and machine.
TEST(ConnectionEnd, EndsTheJobsThatItLeavesOpenWholeAndInTheirUsersName) {
  for (const bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "hang-up" : "termination");
    // Each way of ending gets a network of its own: a hang-up destroys the workstation, and the
    // printer's output starts empty, so it can be compared whole.
    Network network({.workstations = 2,
                     .server_setup = {{"user", "OWNER"},
                                      kBanner,
                                      {"audit", "0800", "0", "0", "A", "B", "C"},
                                      {"notify", "0800", "0", "101"}}});
    ASSERT_EQ(network.failure(), "");
    WriteFile(network.data() + "/HEADER.TXT", kHeader);
    WriteFile(network.data() + "/TRAILER.TXT", kTrailer);
    TestMachine& owner = network.workstation(0);
    TestMachine& admin = network.workstation(1);
    for (const auto& [machine, user] : {std::pair{&owner, "OWNER"}, {&admin, "ADMIN"}}) {
      const Outcome used = machine->Qmesh({"use", "LPT1", "\\\\SRV\\@LASER", "--user", user},
                                          network.password() + "\n");
      ASSERT_EQ(used.exit_code, 0) << used.output;
    }
    // The destructor removes the directory even when an ASSERT leaves the test early. The holder
    // declared later is destroyed first, so the program is killed before its files go.
    const struct Removed {
      std::string path = Scratch();
      ~Removed() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } removed;
    const std::string& scratch = removed.path;
    ASSERT_NE(scratch, "");
    const std::string data = RandomBytes(70000, 4);
    WriteFile(scratch + "/job.bin", data);
    const std::string marker = scratch + "/written";
    // Runs in the background with its output thrown away, so the process number is all that the
    // shell prints.
    const Outcome started = Shell(
        Format("%s/qmesh -m %s run QMTPRINT hold %s/job.bin %s "
               ">/dev/null 2>&1 & echo $!",
               BinDirectory().c_str(), owner.directory().c_str(), scratch.c_str(), marker.c_str()));
    struct Holder {
      pid_t pid;
      ~Holder() {
        // atoi gives 0 for output it cannot read, and kill with 0 would signal the test's own
        // process group.
        if (pid > 0) ::kill(pid, SIGKILL);
      }
    } holder{static_cast<pid_t>(std::atoi(started.output.c_str()))};
    ASSERT_GT(holder.pid, 0) << started.output;
    // The program makes the marker after its last successful write and before any close, so from
    // here on the data is written and the job still open. A failed write leaves no marker, and the
    // wait times out.
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(marker); }));
    EXPECT_EQ(ReadFile(network.printed()), "") << "the job is still open";

    if (hang_up) {
      // The workstation goes without a word, and its port's mount with it.
      ASSERT_GT(owner.KernelProcess(), 0);
      ::kill(owner.KernelProcess(), SIGKILL);
      ::umount2(owner.Path("drives/LPT1").c_str(), MNT_DETACH);
    } else {
      EXPECT_EQ(admin.Run({"QMTNOTES", "terminate", "0", "WS1"}).output, "status 0\n");
    }
    // This wait ends after 30 seconds, well before the program's 120 are over, so the job cannot
    // have ended because the program did.
    EXPECT_TRUE(Eventually([&] { return ReadFile(network.printed()).size() >= Job(data).size(); }))
        << network.server().Log();
    EXPECT_TRUE(ReadFile(network.printed()) == Job(data));

    const std::string trail = ReadFile(network.server().Path("c/QUILLMES.NET/SYSTEM.NET/LOGS"));
    const auto padded = [](std::string text, size_t width) {
      return text.resize(width, ' '), text;
    };
    // Names sit in columns of fixed width: OWNER and 11 blanks, a blank, WS1 and 13 blanks, @LASER
    // and 2 blanks, a blank, 70000. The size is that of the data alone, without the 48 bytes of
    // header and trailer.
    const std::string sent = padded("OWNER", 16) + " " + padded("WS1", 16) + padded("@LASER", 8) +
                             " " + std::to_string(data.size());
    // The line end is part of the search, so a longer number that merely begins with the size does
    // not match.
    EXPECT_NE(trail.find(sent + "\r\n"), std::string::npos) << trail;
    const std::string notice = "text OWNER at WS1 sent a print job of " +
                               std::to_string(data.size()) + " bytes to @LASER.";
    std::string told;
    EXPECT_TRUE(Eventually([&] {
      // Output gathers over the polls, so the notice counts whichever call brought it, and a
      // failure shows all that was received.
      told += admin.Run({"QMTNOTES", "get", "1"}).output;
      return told.find(notice) != std::string::npos;
    })) << told;
  }
}

// ---- printing through a print service

class ThroughPrintService : public testing::Test {
 protected:
  // The test builds its network after this has run, so the server it starts inherits CUPS_SERVER.
  // A network made earlier would not know the service.
  void SetUp() override {
    QM_REQUIRE_HOST(PrintService::Unavailable());
    ASSERT_EQ(service_.Start(), "") << service_.Log();
    // The server's spooler finds the service here.
    ::setenv("CUPS_SERVER", service_.server().c_str(), 1);
    scratch_ = Scratch();
    ASSERT_NE(scratch_, "");
  }
  void TearDown() override {
    ::unsetenv("CUPS_SERVER");
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  PrintService service_;
  std::string scratch_;
};

TEST_F(ThroughPrintService, AJobArrivesWholeAndOneItCannotPrintWaitsInError) {
  // Two printers on one server: LPT1 prints to the service's queue, LPT2 names a queue that cannot
  // be printed to. The banner belongs to @LASER, the one whose output is compared.
  Network network(
      {.workstations = 1,
       .printer = "cups:TESTQ",
       .server_arguments = {"--printer", "LPT2=cups:NOSUCHQ", "--share", "@NOWHERE=LPT2"},
       .server_setup = {kBanner}});
  ASSERT_EQ(network.failure(), "");
  WriteFile(network.data() + "/HEADER.TXT", kHeader);
  WriteFile(network.data() + "/TRAILER.TXT", kTrailer);
  TestMachine& workstation = network.workstation(0);
  for (const auto& [port, printer] : {std::pair{"LPT1", "@LASER"}, {"LPT2", "@NOWHERE"}}) {
    const Outcome used =
        workstation.Qmesh({"use", port, std::string("\\\\SRV\\") + printer, "--user", "ADMIN"},
                          network.password() + "\n");
    ASSERT_EQ(used.exit_code, 0) << used.output;
  }

  const std::string report = RandomBytes(300000, 3);
  WriteFile(scratch_ + "/report.ps", report);
  const Outcome copied = Shell("cp " + scratch_ + "/report.ps " + workstation.Path("drives/LPT1"));
  EXPECT_EQ(copied.exit_code, 0) << copied.output;
  EXPECT_TRUE(Eventually([&] { return service_.Printed().size() >= Job(report).size(); }))
      << service_.Log() << network.server().Log();
  EXPECT_TRUE(service_.Printed() == Job(report)) << service_.Printed().size();
  // The first job must be gone before the second is sent, because the check below expects exactly
  // one job in the queue.
  EXPECT_TRUE(Eventually([&] { return Queue(workstation).empty(); }));

  const Outcome lost = Shell("cp " + scratch_ + "/report.ps " + workstation.Path("drives/LPT2"));
  // The copy succeeds although the job cannot be printed: the server accepts the job first, and
  // the failure shows in the state of its entry.
  EXPECT_EQ(lost.exit_code, 0) << lost.output;
  // Declared outside the condition so that the last listing can be printed if the wait fails.
  std::vector<Entry> left;
  EXPECT_TRUE(Eventually([&] {
    left = Queue(workstation);
    return left.size() == 1 && left[0].status == kInErrorEntry;
  })) << testing::PrintToString(left);
}

}  // namespace
}  // namespace qm::test
