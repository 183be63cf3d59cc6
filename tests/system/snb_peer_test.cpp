// A workstation against the scripted SNB peer: the calls that the connection manager makes on a
// server that offers mail, screen and keyboard devices, stream changes and its features, through
// a DOS session, the bridge, the link driver and the redirector; each checked on what the peer
// recorded.

#include "tests/support/snb_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text.h"
#include "formats/password.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "platform/netbios/config.h"
#include "platform/os2/records.h"
#include "workstation/redirector/session/netbios_link.h"
#include "workstation/redirector/session/session.h"

namespace qm::test {
namespace {

using Peer = SnbPeer;

// The scripted server expects this password and Dos types it in its login line. The refusal test
// spells it out as SECRET in its own login lines, so a change here has to be made there too.
constexpr char kPassword[] = "SECRET";

// Builds the server state that each test starts from; a test may alter its copy before the peer
// gets it. The expected texts are worked out from these values, so a changed number or order here
// changes them: ANNA's 0x44 and 0x10 come back as "account 0 ANNA 68 16".
Peer::Script MailServer() {
  Peer::Script script;
  script.accounts = {Peer::Account("ANNA", 0x44, 0x10), Peer::Account("BERT", 0)};
  script.password = kPassword;
  // The order counts, since a search lists the resources as they stand here. Fields left out take
  // their defaults, which is why DATA is reported with rights FFF0 and device 0000.
  script.resources = {
      {.name = "DATA", .description = "Shared files"},
      {.name = "@LASER", .kind = Peer::kDeviceResource, .description = "Laser", .device = 1},
      {.name = "@MAIL", .kind = Peer::kMailResource, .description = "Mail"},
      {.name = "@SCREEN",
       .kind = Peer::kDeviceResource,
       .description = "Console",
       .rights = Peer::kRightRead,
       .device = static_cast<int16_t>(Peer::kScreenDevice),
       .sub_kind = 1},
      {.name = "@KEYS",
       .kind = Peer::kDeviceResource,
       .description = "Console keys",
       .rights = Peer::kRightWrite,
       .device = static_cast<int16_t>(Peer::kKeyboardDevice),
       .sub_kind = 1},
  };
  // The first number is the index, which also names the spool file: 2 gives \SPOOL\00002.SPL. The
  // second is the sequence number. A listing prints one more than the index, so these jobs appear
  // as 3 and 6, and ends each line with the length of the text, 6 for "report" and 10 for "Hello
  // Anna".
  script.queue = {Peer::Job::Print(2, 40, "BERT", "@LASER", "report"),
                  Peer::Job::Mail(5, 41, "BERT", "ANNA", "Hello Anna")};
  script.printers = {
      {.name = "LPT1", .state = 2, .job = 2, .speed = 120, .printed = 3, .copies = 1}};
  script.streams = {{.enabled = true, .mask = "@LASER"}, {.enabled = false, .mask = ""}};
  // Designated initializers must follow the order of the record, which has the day before the
  // month. The time call prints year, month, day, hour and minute, thus 2026 12 30 7 15.
  script.time = {.TB_year = 2026, .TB_day = 30, .TB_month = 12, .TB_minutes = 15, .TB_hour = 7};
  // The privileges 0x45 and command 0x14 are printed in decimal, as 69 and 20. BERT's entry leaves
  // the privileges out and is printed with the default of 1.
  script.active = {{.user = "ANNA", .machine = "WS1", .privileges = 0x45, .command = 0x14},
                   {.user = "BERT", .machine = "WS2", .command = 0x08}};
  // A text screen of 25 rows and 80 columns takes 4000 bytes, a character and an attribute for
  // each cell. The first two cells differ from the rest so that a read at offset 0 is
  // recognizable, as 431F3E1F.
  script.screen = std::string(4000, '\x07');
  std::memcpy(script.screen.data(), "C\x1F>\x1F", 4);
  // The cursor is not part of the 4000 bytes: a read of @SCREEN at offset 65520 returns these four
  // as 02000607.
  script.cursor = {2, 0, 0x06, 0x07};
  return script;
}

// A workstation on the peer's network whose DOS sessions reach the network.
class PeerNetwork {
 public:
  // The peer has to be there first, because its port base goes into the workstation's options.
  // After an early return the later members stay unset, and failure() tells the test which step
  // stopped.
  explicit PeerNetwork(const Peer::Script& script) : peer_(script) {
    if (!peer_.failure().empty()) return;
    workstation_ = std::make_unique<TestMachine>(
        TestMachine::Options{.name = "WS1", .port_base = peer_.port_base()});
    if (!workstation_->created()) return;
    up_ = workstation_->Up();
  }

  // Looks at the steps in the order in which the constructor takes them. If the peer failed,
  // workstation_ is still null, so that check must come first. Only an empty result allows a call
  // of workstation() or Dos.
  std::string failure() const {
    if (!peer_.failure().empty()) return peer_.failure();
    if (!workstation_->created()) return workstation_->init_outcome().output;
    return up_.exit_code == 0 ? "" : up_.output + workstation_->Log();
  }
  Peer& peer() { return peer_; }
  TestMachine& workstation() { return *workstation_; }

  // The DOS program's lines for the calls of `script`, behind a login as `user`.
  std::string Dos(const std::string& script, std::string_view user = "ANNA") {
    // One run of the program makes all the calls of a script, so they share its login, and the
    // output starts with the login's own line.
    const Outcome run = workstation_->Run(
        {"QMTSNBCL"}, Concat("login \\\\PEER\\", user, " ", kPassword, "\n", script));
    // An ASSERT would return without a value, which a function that returns a string cannot do;
    // EXPECT lets the test go on and show the output as well.
    EXPECT_EQ(run.exit_code, 0) << run.output << workstation_->Log();
    return run.output;
  }

 private:
  // Members are destroyed in reverse order, so the workstation goes before the peer that it talks
  // to.
  Peer peer_;
  std::unique_ptr<TestMachine> workstation_;
  Outcome up_;
};

TEST(SnbPeer, LogsInListsResourcesAndReadsTheQueueByIndex) {
  PeerNetwork network(MailServer());
  ASSERT_EQ(network.failure(), "");
  // The number after a call's name is its status. A search without a match still succeeds and
  // lists nothing, an unknown resource gets 67, and a printer index past the end 87. The user
  // calls are given an index and return the next one, so 0 gives 1 and ANNA, 1 gives 2 and BERT,
  // and 2 ends with 18.
  const std::string output = network.Dos(
      "find \\\\PEER\\@*.* 0\n"
      "find \\\\PEER\\?*.* 16\n"
      "find \\\\PEER\\@MAIL 0\n"
      "find \\\\PEER\\@NONE 0\n"
      "info \\\\PEER\\@SCREEN 180\n"
      "info \\\\PEER\\@KEYS 180\n"
      "info \\\\PEER\\DATA 66\n"
      "info \\\\PEER\\NONE 66\n"
      "jobs \\\\PEER\n"
      "read \\\\PEER\\SPOOL\\00005.SPL 6 4\n"
      "account \\\\PEER\n"
      "user \\\\PEER 0\n"
      "user \\\\PEER 1\n"
      "user \\\\PEER 2\n"
      "printer \\\\PEER 0\n"
      "printer \\\\PEER 1\n"
      "xprinter \\\\PEER 0\n"
      "time \\\\PEER\n"
      "active \\\\PEER\n"
      "servercontrol \\\\PEER 0 0\n"
      "servercontrol \\\\PEER 1 1\n");
  // The read starts at offset 6 of "Hello Anna" and takes four bytes, "Anna", or 416E6E61 in hex;
  // the 10 in front is the size of the whole file.
  EXPECT_EQ(output,
            "login 0\n"
            "find 0 @LASER @MAIL @SCREEN @KEYS\n"
            "find 0 DATA @LASER @MAIL @SCREEN @KEYS\n"
            "find 0 @MAIL\n"
            "find 0\n"
            "info 0 180 8000 FFFC 1 Console\n"
            "info 0 180 4000 FFFD 1 Console keys\n"
            "info 0 66 FFF0 0000 0 Shared files\n"
            "info 67\n"
            "job 3 40 0 3 BERT @LASER \\SPOOL\\00002.SPL 6\n"
            "job 6 41 1 3 BERT ANNA \\SPOOL\\00005.SPL 10\n"
            "jobs 18\n"
            "read 0 10 416E6E61\n"
            "account 0 ANNA 68 16\n"
            "user 0 1 ANNA\n"
            "user 0 2 BERT\n"
            "user 18\n"
            "printer 0 65535 2 2 120 3 1\n"
            "printer 87\n"
            "xprinter 0 65535 LPT1 2\n"
            "time 0 2026 12 30 7 15\n"
            "on 1 ANNA@WS1 69 20\n"
            "on 2 BERT@WS2 1 8\n"
            "active 18\n"
            "servercontrol 0 0\n"
            "servercontrol 0 1\n");
  // A single login in the record shows that the calls shared it, and the empty list of unknown
  // commands that the peer knew each one that reached it.
  const Peer::Record record = network.peer().Recorded();
  EXPECT_EQ(record.logins, std::vector<std::string>{"ANNA"});
  EXPECT_TRUE(record.unknown.empty());
  EXPECT_EQ(record.server_controls, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 0}, {1, 1}}));
  EXPECT_EQ(network.peer().Current().control_bits, 1);
}

TEST(SnbPeer, TakesMailStreamChangesAndControlsAndServesTheConsoleDevices) {
  PeerNetwork network(MailServer());
  ASSERT_EQ(network.failure(), "");
  // The mail is sent before the queue is listed so that the listing shows it, and stream 1 is read
  // back after it was set. Underscores in the mail's text arrive as blanks.
  const std::string output = network.Dos(
      "mail \\\\PEER\\@MAIL BERT Dear_Bert,_hello.\n"
      "jobs \\\\PEER\n"
      "read \\\\PEER\\@SCREEN 0 4\n"
      "read \\\\PEER\\@SCREEN 65520 8\n"
      "write \\\\PEER\\@KEYS 001C0D00011B\n"
      "stream \\\\PEER 0\n"
      "setstream \\\\PEER 1 1 @MAIL\n"
      "stream \\\\PEER 1\n"
      "setstream \\\\PEER 5 1 @X\n"
      "control \\\\PEER 7 40\n"
      "control \\\\PEER 6 41\n"
      "control \\\\PEER 6 99\n"
      "control \\\\PEER 1 0\n");
  // The new mail takes the index after 5 and the sequence number after 41, hence file 00006.SPL,
  // number 42 and a listed 7; its 17 bytes are "Dear Bert, hello." The script has two streams, so
  // setting stream 5 gets 87. No entry has number 99, so that control gets 2.
  EXPECT_EQ(output,
            "login 0\n"
            "mail 0 0 0 17 0\n"
            "job 3 40 0 3 BERT @LASER \\SPOOL\\00002.SPL 6\n"
            "job 6 41 1 3 BERT ANNA \\SPOOL\\00005.SPL 10\n"
            "job 7 42 1 3 ANNA BERT \\SPOOL\\00006.SPL 17\n"
            "jobs 18\n"
            "read 0 4000 431F3E1F\n"
            "read 0 4000 02000607\n"
            "write 0 6\n"
            "stream 0 1 1 @LASER\n"
            "setstream 0\n"
            "stream 0 2 1 @MAIL\n"
            "setstream 87\n"
            "control 0\n"
            "control 0\n"
            "control 2\n"
            "control 0\n");
  const Peer::Record record = network.peer().Recorded();
  ASSERT_EQ(record.created.size(), 1u);
  const Peer::Job& mail = record.created[0];
  EXPECT_EQ(mail.data, "Dear Bert, hello.");
  EXPECT_EQ(mail.entry.QE_type, 1);
  EXPECT_EQ(mail.entry.QE_destination.view(), "BERT");
  EXPECT_EQ(mail.entry.QE_comment.view(), "peer mail");
  EXPECT_EQ(mail.entry.QE_user.trimmed(), "ANNA");
  EXPECT_EQ(mail.entry.QE_machine.trimmed(), "WS1");
  ASSERT_EQ(record.entries_set.size(), 1u);
  // The length is given because the text begins with a zero byte, at which a string made from the
  // bare literal would end.
  EXPECT_EQ(record.keyboard, std::string("\x00\x1C\x0D\x00\x01\x1B", 6));
  // The refused change of stream 5 is recorded too, after the one that worked. The mask reaches
  // the peer padded with blanks, though it was typed without them.
  ASSERT_EQ(record.streams_set.size(), 2u);
  EXPECT_EQ(record.streams_set[0].first, 1);
  EXPECT_EQ(record.streams_set[0].second.mask, "@MAIL       ");
  // Controls are recorded whatever their answer, so the one for the missing number 99 is among
  // them.
  EXPECT_EQ(record.controls, (std::vector<Peer::ControlRecord>{{7, 40}, {6, 41}, {6, 99}, {1, 0}}));
  // The hold stuck and the deleted mail went.
  const Peer::Script now = network.peer().Current();
  ASSERT_EQ(now.queue.size(), 2u);
  EXPECT_EQ(now.queue[0].entry.QE_status, 2);
  EXPECT_EQ(now.queue[1].entry.QE_sequence.value(), 42u);
}

// The calls that the DOS session serves in front of the bridge: the features, an entry by its
// sequence number (on the server of the last queue call), and setting the clock, which needs
// the S privilege.
TEST(SnbPeer, AnswersFeaturesSequenceReadsAndTheClockThroughTheDosSession) {
  // The features are changed before the network is built, since the peer is made from the script.
  // Bytes 12 and 13 are the last two of the fourteen asked for and show as 0003 at the end of the
  // line.
  Peer::Script script = MailServer();
  script.features[12] = 0x00;
  script.features[13] = 0x03;  // the time views off
  PeerNetwork network(script);
  ASSERT_EQ(network.failure(), "");
  // The same sequence call is made before and after the queue listing: at first no server is known
  // and it gets 53, then it finds entry 41. Number 39 belongs to no entry and gets 18.
  EXPECT_EQ(network.Dos("features \\\\PEER 14\n"
                        "sequence 41\n"
                        "jobs \\\\PEER\n"
                        "sequence 41\n"
                        "sequence 39\n"
                        "settime \\\\PEER 2027 1 2 9 30\n"
                        "time \\\\PEER\n"),
            "login 0\n"
            "features 0 14 0100FFE7FFC000000000A0000003\n"
            "sequence 53\n"
            "job 3 40 0 3 BERT @LASER \\SPOOL\\00002.SPL 6\n"
            "job 6 41 1 3 BERT ANNA \\SPOOL\\00005.SPL 10\n"
            "jobs 18\n"
            "sequence 0 6 41 ANNA\n"
            "sequence 18\n"
            "settime 0\n"
            "time 0 2027 1 2 9 30\n");
  // BERT's account has 0 where ANNA's has 0x44, so his attempt is refused with 65.
  EXPECT_EQ(network.Dos("settime \\\\PEER 2028 3 4 5 6\n", "BERT"), "login 0\nsettime 65\n");
  const Peer::Record record = network.peer().Recorded();
  // Only ANNA's time is in the record; BERT's attempt added none.
  ASSERT_EQ(record.times_set.size(), 1u);
  EXPECT_EQ(record.times_set[0].TB_year.value(), 2027);
  EXPECT_EQ(network.peer().Current().time.TB_day, 2);
  EXPECT_EQ(record.logins, (std::vector<std::string>{"ANNA", "BERT"}));
}

// A request that the peer does not know, and commands that the script refuses, get a clean
// error; the session goes on.
TEST(SnbPeer, RefusesAWrongPasswordUnknownRequestsAndScriptedRefusals) {
  Peer::Script script = MailServer();
  script.refusals[snb::SNB_GET_QUEUE_ENTRY] = ERROR_NETWORK_ACCESS_DENIED;
  PeerNetwork network(script);
  ASSERT_EQ(network.failure(), "");
  // Run is called directly because Dos would put a good login in front. A wrong password and an
  // unknown user get the same 86, so the answer does not tell them apart; the scripted refusal
  // then comes through the jobs call as 65.
  const Outcome run =
      network.workstation().Run({"QMTSNBCL"},
                                "login \\\\PEER\\ANNA WRONG\nlogin \\\\PEER\\NOBODY SECRET\n"
                                "login \\\\PEER\\ANNA SECRET\njobs \\\\PEER\n");
  EXPECT_EQ(run.output, "login 86\nlogin 86\nlogin 0\njobs 65\n") << network.workstation().Log();

  // A session of the test's own on the workstation's NetBIOS.
  Result<std::unique_ptr<redirector::ContextNetbios>> link =
      redirector::ContextNetbios::Open(network.workstation().directory());
  ASSERT_TRUE(link.ok()) << link.status();
  // A session is called from a name that its NetBIOS has added, so this comes before Open, which
  // gets the same name as machine_name. It differs from the workstation's own WS1.
  netbios::Ncb add;
  add.command = netbios::kAddName;
  const netbios::wire::Name name = netbios::MakeName("WS1-TEST");
  std::copy(name.begin(), name.end(), add.name);
  ASSERT_EQ((*link)->Submit(&add), netbios::kGood);
  redirector::Login login{
      .server = "PEER", .user = "BERT", .password = EncodePassword(kPassword, PasswordSettings{})};
  Result<std::unique_ptr<redirector::ServerSession>> session =
      redirector::ServerSession::Open(**link, login, {.machine_name = "WS1-TEST"});
  ASSERT_TRUE(session.ok()) << session.status();
  // The requests further down copy this header and put in their own command.
  const snb::SnbRequestHeader unknown{.signature = snb::kSignature,
                                      .zero = {},
                                      .stream_tag = 0,
                                      .command = snb::SNB_NOTIFY_OPERATER};
  Result<redirector::ServerSession::Reply> reply = (*session)->Call(BytesOf(unknown));
  ASSERT_TRUE(reply.ok()) << reply.status();
  EXPECT_EQ(reply->status, ERROR_BAD_COMMAND);
  EXPECT_EQ(reply->message.size(), snb::kBareReplySize);
  EXPECT_TRUE((*session)->alive());

  // A search of one entry goes on where it stopped and ends with its last entries.
  snb::FindFirstEaRequest first{};
  first.header = unknown;
  first.header.command = snb::SNB_FIND_FIRST_EA;
  first.flags = snb::request_flag::kPresent;
  first.buffer_size = 4096;
  first.level = 1;
  first.wanted = 1;
  ByteVector search(snb::kPathFixed314 + sizeof(Le32));
  std::memcpy(search.data(), &first, sizeof first);
  // The path follows the fixed part directly; the five bytes are \@*.* without the closing zero.
  std::memcpy(search.data() + sizeof first, "\\@*.*", 5);
  reply = (*session)->Call(search);
  ASSERT_TRUE(reply.ok()) << reply.status();
  ASSERT_EQ(reply->status, NO_ERROR);
  // Each read moves the reader on, so the calls must follow the layout: the reply's head, the
  // fixed part of the entry, a length byte and then that many characters of name.
  ByteReader found(reply->message);
  const auto head = found.Read<snb::FindFirstEaReply>();
  found.Skip(sizeof(os2::FindEntry3));
  EXPECT_EQ(found.Text(found.U8()), "@LASER");
  EXPECT_EQ(head.count.value(), 1u);
  // The handle from the first reply carries the search on. Four names start with @ and one was
  // given out, so a request for ten gets the other three, together with the status that ends the
  // search.
  snb::FindNextEaRequest next{};
  next.header = unknown;
  next.header.command = snb::SNB_FIND_NEXT_EA;
  next.search_handle = head.search_handle;
  next.flags = snb::request_flag::kPresent;
  next.buffer_size = 4096;
  next.level = 1;
  next.wanted = 10;
  ByteVector more(sizeof next + sizeof(Le32));
  std::memcpy(more.data(), &next, sizeof next);
  reply = (*session)->Call(more);
  ASSERT_TRUE(reply.ok()) << reply.status();
  EXPECT_EQ(reply->status, ERROR_NO_MORE_FILES);
  EXPECT_EQ(ByteReader(reply->message).Read<snb::FindNextEaReply>().count.value(), 3);
  snb::FindCloseRequest close{};
  close.header = unknown;
  close.header.command = snb::SNB_FIND_CLOSE;
  close.search_handle = head.search_handle;
  reply = (*session)->Call(BytesOf(close));
  ASSERT_TRUE(reply.ok()) << reply.status();
  EXPECT_EQ(reply->status, ERROR_INVALID_HANDLE);  // the server ended it already

  const Peer::Record record = network.peer().Recorded();
  // The two logins that got 86 are not recorded; ANNA is the DOS program's third attempt and BERT
  // the session opened here.
  EXPECT_EQ(record.logins, (std::vector<std::string>{"ANNA", "BERT"}));
  EXPECT_EQ(record.unknown, std::vector<uint8_t>{snb::SNB_NOTIFY_OPERATER});
  const auto refused = std::find_if(
      record.arrivals.begin(), record.arrivals.end(),
      [](const Peer::Arrival& arrival) { return arrival.command == snb::SNB_NOTIFY_OPERATER; });
  ASSERT_NE(refused, record.arrivals.end());
  EXPECT_EQ(refused->answer, ERROR_BAD_COMMAND);
}

}  // namespace
}  // namespace qm::test
