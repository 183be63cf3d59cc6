// The mail screens, driven by keys on a workstation whose DOS sessions reach the scripted SNB
// peer through the bridge: the peer serves "@MAIL" and keeps the mail that arrives.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/text.h"
#include "dos/net/frame/net.h"
#include "dos/net/servers/calls.h"
#include "formats/snb/wire.h"
#include "platform/dos/voice/voice_card.h"
#include "platform/os2/machine.h"
#include "tests/dos/net/voice/voice_rig.h"
#include "tests/platform/dos/voice/sound_files.h"
#include "tests/platform/os2/temp_drive.h"
#include "tests/support/net_rig.h"
#include "tests/support/snb_peer.h"

namespace qm::net {
namespace {

using test::NetRig;
using test::SnbPeer;

// Each code has the scan code in its high byte and the character in its low byte, which is zero
// for keys without a character, such as Del or F8.
constexpr uint16_t kEnterKey = 0x1C0D, kEscKey = 0x011B, kDelKey = 0x5300, kInsKey = 0x5200,
                   kTabKey = 0x0F09, kDownKey = 0x5000, kF8Key = 0x4200, kF10Key = 0x4400,
                   kF1Key = 0x3B00;
constexpr char kPassword[] = "SECRET";

// The screen column where `text` starts in a row of the screen's text (UTF-8).
int Column(std::string_view row, std::string_view text) {
  // Text that is not in the row gives -1, which equals no real column, so a missing text fails the
  // comparison.
  const size_t at = row.find(text);
  if (at == std::string_view::npos) return -1;
  int column = 0;
  for (size_t i = 0; i < at; ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and take no column of their own. A frame
    // character such as "║" is three bytes but counts once, so the text right after it is at
    // column 1, not 3.
    if ((static_cast<uint8_t>(row[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

// The date is set without a time, so these mails are listed at 12:00 AM.
SnbPeer::Job Mail(uint16_t number, uint32_t sequence, std::string_view from, std::string_view to,
                  std::string_view comment, std::string_view data, bool voice = false) {
  SnbPeer::Job job = SnbPeer::Job::Mail(number, sequence, from, to, data);
  job.entry.QE_comment.Assign(comment);
  job.entry.QE_date = os2::PackedDate::From(2026, 12, 30);
  if (voice) job.entry.QE_output_control = kQueueVoiceMail;
  return job;
}

// Shared by the whole suite, because starting the peer and the workstation is done once. A start
// that fails leaves its reason in `failure`, and each test's SetUp then stops on it.
std::unique_ptr<SnbPeer> peer;
std::unique_ptr<test::TestMachine> workstation;
std::string failure;

// Every test works on the same peer, so SetUp puts back the parts of its script that tests change
// and remembers how much the peer had already recorded. Start then builds a fresh NET for the test
// and logs it in, RunMail drives the screens, and Created, Controls, Queued and TakeMessage show
// what came of it on the server and at the workstation.
class MailScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SnbPeer::Script script;
    script.accounts = {SnbPeer::Account("ANNA", 0), SnbPeer::Account("BERT", 0),
                       SnbPeer::Account("CARL", 0), SnbPeer::Account("MAILER", kPrivilegeM)};
    script.password = kPassword;
    // The peer's clock: mail sent during a test is listed at 9:40 AM, which tells it from the
    // scripted mail at 12:00 AM.
    script.time = {.TB_year = 2026, .TB_day = 30, .TB_month = 12, .TB_minutes = 40, .TB_hour = 9};
    script.resources = {{.name = "DATA", .description = "Shared files"},
                        {.name = "@MAIL", .kind = SnbPeer::kMailResource, .description = "Mail"}};
    peer = std::make_unique<SnbPeer>(script);
    failure = peer->failure();
    if (!failure.empty()) return;
    // The workstation needs the peer's port base, so the peer has to be running first.
    workstation = std::make_unique<test::TestMachine>(
        test::TestMachine::Options{.name = "WS1", .port_base = peer->port_base()});
    if (!workstation->created()) {
      failure = workstation->init_outcome().output;
      return;
    }
    const test::Outcome up = workstation->Up();
    if (up.exit_code != 0) {
      failure = up.output + workstation->Log();
      return;
    }
    ::setenv("QMESH_MACHINE", workstation->directory().c_str(), 1);
    // Set both in the environment and in this process, so that the sessions started by the tests
    // use this workstation's directory.
    os2::SetMachineDirectory(workstation->directory());
  }
  static void TearDownTestSuite() {
    // The workstation goes first, since it was set up on the peer's ports.
    workstation.reset();
    peer.reset();
  }

  void SetUp() override {
    ASSERT_EQ(failure, "") << "the peer's network did not start";
    // Tests delete and replace mail, refuse requests and switch off features; without this reset
    // the outcome of one test would depend on those run before it.
    peer->Edit([](SnbPeer::Script& script) {
      // As ANNA sees it, mails 1, 4 and 7 come in, in that order, and 2 and 3 go out. The tests
      // count their Down keys by this order: two of them reach "Spoken". Mail 7 holds 64 bytes,
      // the length the player shows later.
      script.queue = {
          Mail(1, 11, "BERT", "ANNA", "Greetings", "Hello Anna\r\nfrom Bert\r\n"),
          Mail(2, 12, "ANNA", "BERT", "Reply", "To Bert"),
          Mail(3, 13, "ANNA", "ANNA", "Self note", "Note"),
          Mail(4, 14, "CARL", "*", "Everybody", "All hands"),
          Mail(5, 15, "CARL", "BERT", "Not for Anna", "Secret"),
          SnbPeer::Job::Print(6, 16, "ANNA", "@LASER", "a print job"),
          Mail(7, 17, "BERT", "ANNA", "Spoken", std::string(64, '\x80'), true),
      };
      script.refusals.clear();
      script.features = SnbPeer::DefaultFeatures();
    });
    // The peer's record keeps growing over the suite and is not cleared, so its present lengths
    // mark where this test's share begins.
    const SnbPeer::Record record = peer->Recorded();
    created_before_ = record.created.size();
    controls_before_ = record.controls.size();
  }
  void TearDown() override {
    // A test that failed before Start, or whose rig did not come up, has no login to end.
    if (!rig_ || !rig_->ok()) return;
    // Logout is tried again while it returns 90, at most 100 times with 50 ms between, so about
    // five seconds. Any other result ends the loop, success or not.
    for (int i = 0; i < 100 && Logout(rig_->net().dos, "\\\\PEER") == 90; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // NET logged in to the peer as `user`.
  void Start(std::string_view user = "ANNA") {
    NetRig::Options options;
    // TEMP points to T:, the drive behind drive_, so temporary files made by the mail function
    // land where a test can look for them.
    options.machine_drivers = true;
    options.environment = {"TEMP=T:\\"};
    rig_ = std::make_unique<NetRig>(options);
    ASSERT_TRUE(rig_->ok()) << rig_->error();
    ASSERT_EQ(Login(rig_->net().dos, Concat("\\\\PEER\\", user), kPassword, 0xFF), kNoDosError);
  }

  NetRig::Outcome RunMail(std::vector<NetRig::Step> steps) {
    // Every run begins at the list of servers, so choosing the peer is put in front of the
    // caller's steps. A step gives the text to look for, the characters to type and the keys to
    // press; a last step without input leaves its screen in the outcome for the checks.
    steps.insert(steps.begin(), {"\\\\PEER", "", {kEnterKey}});
    return rig_->RunMenuFunction(MenuFunction::kMail, std::move(steps));
  }

  // Mail entries that went into the queue, and queue controls, since the test began.
  std::vector<SnbPeer::Job> Created() {
    // An entry that was deleted again still counts here, whereas Queued gives what the queue holds
    // now. Comparing the two shows that something was made and then removed.
    std::vector<SnbPeer::Job> all = peer->Recorded().created;
    return {all.begin() + static_cast<ptrdiff_t>(created_before_), all.end()};
  }
  std::vector<SnbPeer::ControlRecord> Controls() {
    std::vector<SnbPeer::ControlRecord> all = peer->Recorded().controls;
    return {all.begin() + static_cast<ptrdiff_t>(controls_before_), all.end()};
  }
  size_t Queued() { return peer->Current().queue.size(); }

  // The next network message for this workstation (5F99h), waiting a little for it.
  std::optional<message_block> TakeMessage() {
    Dos& dos = rig_->net().dos;
    // Forty tries 50 ms apart: a message that is on its way has about two seconds to arrive. A
    // check that no message came always takes that whole time.
    for (int i = 0; i < 40; ++i) {
      // The buffer lies in DOS memory, 0x800 bytes into the scratch area, because the call is
      // given its address in DS:SI; the message is then copied out into an ordinary object.
      const FarPointer at = dos.scratch().at + 0x800;
      Registers registers;
      registers.ax = 0x5F99;
      registers.ds = at.segment;
      registers.si = at.offset;
      if (dos.Call21(registers) == kNoDosError) {
        message_block message{};
        std::optional<MutableBytes> bytes = dos.At(at, sizeof message);
        if (bytes) std::memcpy(&message, bytes->data(), sizeof message);
        return message;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Nothing came in time; callers use this both to end their draining loops and to prove that no
    // notice was sent.
    return std::nullopt;
  }

  // Declared before rig_, so the rig is destroyed first and the drive outlives the session that
  // uses it.
  os2::TempDrive drive_;
  std::unique_ptr<NetRig> rig_;
  size_t created_before_ = 0, controls_before_ = 0;
};

// The status line of a screen that an outcome kept.
std::string_view StatusRow(const NetRig::Outcome& outcome) {
  // The result is a view into the outcome's own screen text, so the outcome must outlive it.
  std::string_view screen = outcome.screen;
  while (screen.ends_with('\n')) screen.remove_suffix(1);
  // If the screen is a single row, rfind gives npos, and adding 1 wraps to 0, so the whole text is
  // returned.
  return screen.substr(screen.rfind('\n') + 1);
}

constexpr std::string_view kOwnTitle = "Viewing My Mail on Computer \\\\PEER";

TEST_F(MailScreen, ListsIncomingAndOutgoingMailAndReadsOne) {
  Start();
  const NetRig::Outcome listed = RunMail({{std::string(kOwnTitle), ""}});
  ASSERT_TRUE(listed.done) << listed.failed << "\n" << listed.screen;
  const std::string& screen = listed.screen;
  EXPECT_NE(screen.find("INcoming Mail         From                 Comment"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("OUTgoing Mail         To                   Comment"), std::string::npos);
  // Mail from others to the user or to "*" comes in; the user's own goes out, mail to oneself
  // included, once; mail between others and print jobs are not shown.
  const std::vector<std::string_view> lines = Split(screen, '\n');
  // The first row that holds the text, or -1 if there is none. A missing comment then fails the
  // "greater than" checks below, because -1 lies above every heading that was found.
  const auto row_of = [&](std::string_view text) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  };
  const int incoming = row_of("INcoming Mail"), outgoing = row_of("OUTgoing Mail");
  for (std::string_view comment : {"Greetings", "Everybody", "Spoken"}) {
    EXPECT_GT(row_of(comment), incoming) << comment;
    EXPECT_LT(row_of(comment), outgoing) << comment;
  }
  for (std::string_view comment : {"Reply", "Self note"}) {
    EXPECT_GT(row_of(comment), outgoing) << comment << "\n" << screen;
  }
  EXPECT_EQ(screen.find("Not for Anna"), std::string::npos);
  EXPECT_EQ(screen.find("a print job"), std::string::npos);
  // The first and the last place found are the same, so the mail to oneself appears a single time.
  EXPECT_EQ(screen.find("Self note"), screen.rfind("Self note"));
  // The columns: date and time, the name from 22, "(V)" from 39, the comment from 43 (the
  // window's rows start at column 1).
  const std::string_view row = lines[static_cast<size_t>(row_of("Spoken"))];
  EXPECT_EQ(Column(row, "30-Dec-2026 12:00 AM"), 1) << row;
  EXPECT_EQ(Column(row, "BERT"), 23) << row;
  EXPECT_EQ(Column(row, "(V)"), 40) << row;
  EXPECT_EQ(Column(row, "Spoken"), 44) << row;
  EXPECT_EQ(lines[static_cast<size_t>(row_of("Greetings"))].find("(V)"), std::string::npos);
  // Without the M privilege F8 is not offered.
  EXPECT_EQ(StatusRow(listed).find("F8"), std::string::npos) << StatusRow(listed);

  // Its help: the topic's title, then its text.
  const NetRig::Outcome help = RunMail(
      {{std::string(kOwnTitle), "", {kF1Key}}, {"The upper list holds the mail sent to you", ""}});
  ASSERT_TRUE(help.done) << help.failed << "\n" << help.screen;
  EXPECT_NE(help.screen.find("║Send and Receive Mail       "), std::string::npos) << help.screen;

  // The cursor starts on the first incoming mail, so Enter alone opens "Greetings". The second
  // line of its text shows that more than the first line is read.
  const NetRig::Outcome read = RunMail({{std::string(kOwnTitle), "", {kEnterKey}},
                                        {" Description of Mail", ""},
                                        {"Comment: Greetings", "r"},
                                        {"Hello Anna", ""}});
  ASSERT_TRUE(read.done) << read.failed << "\n" << read.screen;
  EXPECT_NE(read.screen.find("from Bert"), std::string::npos) << read.screen;
}

TEST_F(MailScreen, CopiesAMailToAFileButNoFileOutsideTheServersSpoolArea) {
  // Done before Start, replacing the usual queue with one mail whose file can be copied and two
  // whose spooled file names lead elsewhere.
  peer->Edit([](SnbPeer::Script& script) {
    SnbPeer::Job climbs = Mail(2, 12, "BERT", "ANNA", "Climbs out", "Elsewhere");
    // This name begins inside the spool area but climbs out of it by its ".." parts, so checking
    // just the start of the name would let it through.
    climbs.entry.QE_spooled_file.Assign("\\SPOOL\\..\\..\\DATA\\X.TXT");
    SnbPeer::Job other_server = Mail(3, 13, "BERT", "ANNA", "Another server", "Elsewhere");
    // Without its backslash the name would run on into the server's: \\PEEROTHER.
    other_server.entry.QE_spooled_file.Assign("OTHER\\DATA\\X.TXT");
    script.queue = {Mail(1, 11, "BERT", "ANNA", "Good", "Mail text\r\n"), climbs, other_server};
  });
  Start();
  constexpr std::string_view kCopyPrompt =
      "Enter the Pathname Where You Want to Copy the Mail Message:";
  // The cursor stays on the mail last chosen: the first round uses row 1, and a single Down in
  // each later round leads to row 2 and then row 3.
  const NetRig::Outcome copied = RunMail({{std::string(kOwnTitle), "", {kEnterKey}},
                                          {" Mail Options", "c"},
                                          {std::string(kCopyPrompt), "T:\\COPY.TXT\r"},
                                          {std::string(kOwnTitle), "", {kDownKey, kEnterKey}},
                                          {"Comment: Climbs out", "c"},
                                          {"File not copied", "", {kEscKey}},
                                          {std::string(kOwnTitle), "", {kDownKey, kEnterKey}},
                                          {"Comment: Another server", "c"},
                                          {"File not copied", ""}});
  ASSERT_TRUE(copied.done) << copied.failed << "\n" << copied.screen;
  // Compared as a whole, line end included, so the copy must be byte for byte what the peer holds.
  EXPECT_EQ(drive_.Read("COPY.TXT"), "Mail text\r\n");
  const std::vector<SnbPeer::Arrival> arrivals = peer->Recorded().arrivals;
  // Both bad names end in X.TXT, so one search covers them. Seeing "File not copied" is not
  // enough: the refusal has to come before any request with that name goes to the server.
  EXPECT_TRUE(std::none_of(arrivals.begin(), arrivals.end(), [](const SnbPeer::Arrival& a) {
    return AsText(a.message).find("X.TXT") != std::string_view::npos;
  })) << "no request names a file outside the spool area";
}

TEST_F(MailScreen, DeletesOnlyWhatTheUserMayAndNeverAnotherMail) {
  Start();
  // Mail to "*" cannot be deleted without the M privilege: only a beep, no question.
  const NetRig::Outcome star =
      RunMail({{std::string(kOwnTitle), "", {kDownKey, kDelKey}}, {"", ""}});
  ASSERT_TRUE(star.done) << star.failed;
  EXPECT_EQ(star.screen.find("Press Enter to Delete the Mail Message"), std::string::npos)
      << star.screen;
  EXPECT_TRUE(Controls().empty());

  // The user's own sent mail goes once confirmed.
  const NetRig::Outcome own =
      RunMail({{std::string(kOwnTitle), "", {kTabKey, kDelKey}},
               {"Press Enter to Delete the Mail Message (Esc to Cancel Delete)", "", {kEnterKey}},
               {"Self note", ""}});
  ASSERT_TRUE(own.done) << own.failed << "\n" << own.screen;
  // The 12 is the sequence of "Reply", not its queue number, which is 2. Comparing the whole list
  // also proves that no second mail was touched.
  EXPECT_EQ(Controls(), (std::vector<SnbPeer::ControlRecord>{{6, 12}}));
  EXPECT_EQ(own.screen.find("Reply"), std::string::npos) << own.screen;

  // The first mail is replaced by another at the same index while the list stands: Enter
  // reports that the mail is gone, and the list shows the other one.
  const NetRig::Outcome replaced =
      RunMail({{std::string(kOwnTitle),
                "",
                {kEnterKey},
                [] {
                  peer->Edit([](SnbPeer::Script& script) {
                    // The queue number stays 1 while the sequence goes from 11 to 99. Opening the
                    // mail by its place alone would show CARL's text to someone who had chosen
                    // BERT's.
                    script.queue[0] = Mail(1, 99, "CARL", "ANNA", "Another mail", "Other");
                  });
                }},
               {"", "", {kEscKey}},
               {"Another mail", ""}});
  ASSERT_TRUE(replaced.done) << replaced.failed << "\n" << replaced.screen;
  // The description window must not have opened for the mail that took the place.
  EXPECT_EQ(replaced.screen.find(" Description of Mail"), std::string::npos);
  EXPECT_EQ(replaced.screen.find("Greetings"), std::string::npos);
}

constexpr std::string_view kAddressee = "Enter User to Receive Mail (Press F10 for List):";
constexpr std::string_view kComment = "Enter a Comment:";
constexpr std::string_view kCreating = " Creating a Mail Message...";

// Each part sends in a different way and adds to the count of entries made: one after the typed
// mail, three after the two files, four after the forwarded one. The indices into Created follow
// that order.
TEST_F(MailScreen, SendsTypedTextFilesAndForwardedMailAndTellsTheAddressee) {
  Start();
  // Typed in the editor, addressed from the mailing list (BERT is its second name).
  const NetRig::Outcome typed = RunMail({{std::string(kOwnTitle), "", {kInsKey}},
                                         {std::string(kCreating), "u"},
                                         {"Quillmesh Text Editor", "Hi Bert\x1bOQ"},
                                         {std::string(kAddressee), "", {kF10Key}},
                                         {" Mailing List", "", {kDownKey, kEnterKey}},
                                         {std::string(kComment), "Typed\r"},
                                         {"Typed", ""}});
  ASSERT_TRUE(typed.done) << typed.failed << "\n" << typed.screen;
  // The time is the peer's 9:40, with the hour padded to two places so that the columns stay in
  // line.
  EXPECT_NE(typed.screen.find("30-Dec-2026  9:40 AM  BERT                 Typed"),
            std::string::npos)
      << typed.screen;
  ASSERT_EQ(Created().size(), 1u);
  // Only the first seven characters are compared, so whatever the editor puts after the typed text
  // does not matter.
  EXPECT_EQ(Created()[0].data.substr(0, 7), "Hi Bert");
  EXPECT_EQ(Created()[0].entry.QE_destination.view(), "BERT");
  EXPECT_EQ(Created()[0].entry.QE_comment.view(), "Typed");
  // Zero is what sets text mail apart from voice mail here, since both have the type kQueueMail.
  EXPECT_EQ(Created()[0].entry.QE_output_control, 0);
  EXPECT_EQ(Created()[0].entry.QE_type, kQueueMail);

  // An existing file, longer than one piece of the copy; a voice file to everybody.
  std::string long_text;
  // The lines are numbered, so a piece of the copy that is lost, repeated or out of order changes
  // the text and fails the comparison.
  for (int i = 0; long_text.size() < 50000; ++i)
    long_text += Concat("line ", std::to_string(i), "\r\n");
  drive_.Write("NOTE.TXT", long_text);
  // Eight zero bytes and 96 bytes of sound make the 104 bytes that must arrive.
  drive_.Write("VOICE.VOX", std::string(8, '\0') + std::string(96, '\x41'));
  // The addressee is typed in small letters and must reach the entry as "CARL". Enter at once for
  // the comment is accepted for a file, which has no old comment to offer.
  const NetRig::Outcome files = RunMail({{std::string(kOwnTitle), "", {kInsKey}},
                                         {std::string(kCreating), "s"},
                                         {"Enter Pathname of File to Mail:", "T:\\NOTE.TXT\r"},
                                         {std::string(kAddressee), "carl\r"},
                                         {std::string(kComment), "\r"},
                                         {std::string(kOwnTitle), "", {kInsKey}},
                                         {std::string(kCreating), "v"},
                                         {"Enter Pathname of File to Mail:", "T:\\VOICE.VOX\r"},
                                         {std::string(kAddressee), "*\r"},
                                         {std::string(kComment), "Spoken to all\r"},
                                         {"Spoken to all", ""}});
  ASSERT_TRUE(files.done) << files.failed << "\n" << files.screen;
  ASSERT_EQ(Created().size(), 3u);
  EXPECT_EQ(Created()[1].data, long_text);
  EXPECT_EQ(Created()[1].entry.QE_destination.view(), "CARL");
  EXPECT_EQ(Created()[2].data.size(), 104u);
  EXPECT_EQ(Created()[2].entry.QE_destination.view(), "*");
  EXPECT_EQ(Created()[2].entry.QE_output_control, kQueueVoiceMail);
  // The user's own mail to "*" is listed once, as sent.
  EXPECT_EQ(files.screen.find("Spoken to all"), files.screen.rfind("Spoken to all"));

  // Forwarded: the old comment is offered; the copy goes to the user herself, who is told.
  while (TakeMessage()) {
  }
  const NetRig::Outcome forwarded = RunMail({{std::string(kOwnTitle), "", {kEnterKey}},
                                             {" Mail Options", "f"},
                                             {std::string(kAddressee), "ANNA\r"},
                                             {std::string(kComment), "\r"},
                                             {std::string(kOwnTitle), ""}});
  ASSERT_TRUE(forwarded.done) << forwarded.failed << "\n" << forwarded.screen;
  ASSERT_EQ(Created().size(), 4u);
  // The forwarded entry carries the original text, while its sender and addressee are now both
  // ANNA.
  EXPECT_EQ(Created()[3].data, "Hello Anna\r\nfrom Bert\r\n");
  EXPECT_EQ(Created()[3].entry.QE_comment.view(), "Greetings");
  EXPECT_EQ(Created()[3].entry.QE_destination.view(), "ANNA");
  // Messages from the earlier sends were drained just before forwarding, so this one belongs to
  // the forwarded mail.
  const std::optional<message_block> notice = TakeMessage();
  ASSERT_TRUE(notice) << "the notice of the new mail";
  EXPECT_EQ(notice->text(), "You have Mail on server \\\\PEER from ANNA");
  EXPECT_EQ(notice->MB_to_user.trimmed(), "ANNA");
}

TEST_F(MailScreen, AMailThatCannotBeWholeIsNotSentAndLeavesNothing) {
  Start();
  // Anything still waiting from an earlier test would be taken for a notice of the mail refused
  // below.
  while (TakeMessage()) {
  }
  // The server refuses the entry's addressee: the empty entry that the close left is deleted,
  // and no notice goes out.
  peer->Edit([](SnbPeer::Script& script) {
    script.refusals[snb::SNB_SET_QUEUE_ENTRY] = ERROR_ACCESS_DENIED;
    script.refusals[snb::SNB_X_SET_QUEUE] = ERROR_ACCESS_DENIED;
  });
  // Counted before the attempt: the entry made by the close and its deletion must cancel out,
  // leaving the same number.
  const size_t queued = Queued();
  // The mail is addressed to ANNA herself because its notice would then come to this workstation,
  // where its absence can be checked.
  const NetRig::Outcome refused = RunMail({{std::string(kOwnTitle), "", {kInsKey}},
                                           {std::string(kCreating), "u"},
                                           {"Quillmesh Text Editor", "To myself\x1bOQ"},
                                           {std::string(kAddressee), "ANNA\r"},
                                           {std::string(kComment), "Lost\r"},
                                           {"File not sent", ""}});
  ASSERT_TRUE(refused.done) << refused.failed << "\n" << refused.screen;
  EXPECT_EQ(Queued(), queued);
  ASSERT_EQ(Created().size(), 1u) << "the close made an entry";
  // The peer assigns the sequence when the entry is made, so the expected value is read from its
  // record. The deletion must name that very entry and no other.
  EXPECT_EQ(Controls(),
            (std::vector<SnbPeer::ControlRecord>{{6, Created()[0].entry.QE_sequence.value()}}));
  EXPECT_FALSE(TakeMessage());

  // An empty file is not sent, and nothing reaches the server; Esc at the comment sends
  // nothing either.
  peer->Edit([](SnbPeer::Script& script) { script.refusals.clear(); });
  drive_.Write("EMPTY.TXT", "");
  drive_.Write("NOTE.TXT", "note");
  // The empty file is turned down right after its pathname, before an addressee is asked for. The
  // second file gets as far as the comment, where Esc leads back to the list.
  const NetRig::Outcome empty = RunMail({{std::string(kOwnTitle), "", {kInsKey}},
                                         {std::string(kCreating), "s"},
                                         {"Enter Pathname of File to Mail:", "T:\\EMPTY.TXT\r"},
                                         {"File not sent", "", {kEscKey}},
                                         {std::string(kOwnTitle), "", {kInsKey}},
                                         {std::string(kCreating), "s"},
                                         {"Enter Pathname of File to Mail:", "T:\\NOTE.TXT\r"},
                                         {std::string(kAddressee), "BERT\r"},
                                         {std::string(kComment), "\x1b"},
                                         {std::string(kOwnTitle), ""}});
  ASSERT_TRUE(empty.done) << empty.failed << "\n" << empty.screen;
  // The one entry is still the refused mail from above; neither of these attempts added another.
  EXPECT_EQ(Created().size(), 1u);
  EXPECT_EQ(Queued(), queued);
}

TEST_F(MailScreen, VoiceMailNeedsTheVoiceCardToBeHeard) {
  Start();
  // No card is installed in this test, so choosing to listen must end in the message and not in
  // the player.
  const NetRig::Outcome listen =
      RunMail({{std::string(kOwnTitle), "", {kDownKey, kDownKey, kEnterKey}},
               {"Listen to Mail", "l"},
               {"Quillmesh Voice Card Not Installed (Press ESC to Continue)", ""}});
  ASSERT_TRUE(listen.done) << listen.failed << "\n" << listen.screen;
  // Voice data is not text, so the options for it offer listening in place of reading and
  // printing.
  EXPECT_EQ(listen.screen.find("Read Mail"), std::string::npos);
  EXPECT_EQ(listen.screen.find("Print Mail"), std::string::npos);
}

TEST_F(MailScreen, AServerWithoutMailInItsFeaturesIsRefused) {
  // Clears the top bit of the fourth feature byte and leaves the others as they are. It is done
  // before Start so that the login already meets the changed features; the next SetUp restores
  // them.
  peer->Edit([](SnbPeer::Script& script) { script.features[3] &= 0x7F; });
  Start();
  // After Esc the user is back at the choice of server and can pick another one.
  const NetRig::Outcome refused = RunMail(
      {{"Selected server does not support mail.", "", {kEscKey}}, {" Mail Services at:", ""}});
  EXPECT_TRUE(refused.done) << refused.failed << "\n" << refused.screen;
  EXPECT_EQ(refused.screen.find("INcoming Mail"), std::string::npos);
}

TEST_F(MailScreen, TheMPrivilegeShowsAllMailInOneList) {
  // MAILER is the one account in the script with kPrivilegeM, and F8 depends on it.
  Start("MAILER");
  const NetRig::Outcome all = RunMail(
      {{std::string(kOwnTitle), "", {kF8Key}}, {"Viewing All Mail on Computer \\\\PEER", ""}});
  ASSERT_TRUE(all.done) << all.failed << "\n" << all.screen;
  EXPECT_NE(all.screen.find("All Incoming Mail     From                 Comment"),
            std::string::npos);
  EXPECT_EQ(all.screen.find("OUTgoing Mail"), std::string::npos);
  // All six mails must appear, among them "Not for Anna", which is between two other users. The
  // print job in the same queue still stays out.
  for (std::string_view comment :
       {"Greetings", "Reply", "Self note", "Everybody", "Not for Anna", "Spoken"}) {
    EXPECT_NE(all.screen.find(comment), std::string::npos) << comment;
  }
  EXPECT_EQ(all.screen.find("a print job"), std::string::npos);
  // The same key now leads back, so its label has changed to "View Mine".
  EXPECT_NE(StatusRow(all).find("F8-View Mine"), std::string::npos) << StatusRow(all);
}

TEST_F(MailScreen, RecordsVoiceMailAndPlaysVoiceMailOnTheVoiceCard) {
  dos::testing::SoundFiles sound;
  // What the card will hear has to be in place before the card is installed and the recording
  // starts.
  sound.SetHeard(testing::Ramp(60000));
  Start();
  // Installed after Start, because it needs the rig's session. The card is held in a local so that
  // it stays installed through both the recording and the playing.
  Result<std::unique_ptr<dos::VoiceCard>> card =
      dos::VoiceCard::Install(rig_->session(), dos::testing::kTestSound);
  ASSERT_TRUE(card.ok());
  // The recorder opens paused and the blank sets it going. Enter is sent once the position shows a
  // full recording, and from there the steps are those of any other mail.
  const NetRig::Outcome recorded = RunMail({{std::string(kOwnTitle), "", {kInsKey}},
                                            {"By Recording a Voice Mail Message", "r"},
                                            {"(PAUSED)", " "},
                                            // The file device hears faster than
                                            // real time: the recording fills up.
                                            {"Position:  1917600 bytes", "\r"},
                                            {std::string(kAddressee), "BERT\r"},
                                            {std::string(kComment), "Recorded\r"},
                                            {"Recorded", ""}});
  ASSERT_TRUE(recorded.done) << recorded.failed << "\n" << recorded.screen;
  ASSERT_EQ(Created().size(), 1u);
  const SnbPeer::Job mail = Created()[0];
  EXPECT_EQ(mail.entry.QE_output_control, kQueueVoiceMail);
  EXPECT_EQ(mail.entry.QE_destination.view(), "BERT");
  // The recorder's header, then at least a second of voice.
  ASSERT_GT(mail.data.size(), 8u + 7990u);
  EXPECT_EQ(mail.data.substr(0, 4), std::string(4, '\0'));
  // The recording's own file is gone.
  EXPECT_TRUE(std::filesystem::is_empty(drive_.host()));

  // The mail's own file goes to the player (whose playing its own tests check).
  const NetRig::Outcome heard =
      RunMail({{std::string(kOwnTitle), "", {kDownKey, kDownKey, kEnterKey}},
               {"Listen to Mail", "l"},
               {"Mode: PLAY", ""},
               {"Length:         64 bytes", "\x1b"},
               {std::string(kOwnTitle), ""}});
  ASSERT_TRUE(heard.done) << heard.failed << "\n" << heard.screen;
}

}  // namespace
}  // namespace qm::net
