// The print job list against the scripted server, for what our SERVER does not offer: the
// start and finish times of each job, and logical streams changed and written back.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/net/frame/net.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/servers/calls.h"
#include "platform/os2/machine.h"
#include "tests/support/net_rig.h"
#include "tests/support/snb_peer.h"

namespace qm::net {
namespace {

using test::NetRig;
using test::SnbPeer;

// The scripted server is given this password and every test logs in with it, so the two have to
// agree.
constexpr char kPassword[] = "SECRET";

// A line of the streams window: the number, the mask, the state from column 17.
std::string StreamRow(int number, std::string_view mask, std::string_view state) {
  // The number, a colon and a blank come before the mask, so stream 1 with @PLOT starts as "1:
  // @PLOT", 8 characters.
  std::string row = std::to_string(number) + ": " + std::string(mask);
  // Pads with blanks to 17 characters, 9 of them for "1: @PLOT", and would cut a longer row, so
  // the state starts at column 17 whatever the mask.
  row.resize(17, ' ');
  return row + std::string(state);
}
// BIOS key words: the scan code in the high byte, the character in the low one. Enter is 0x1C with
// 0x0D; F3 has no character, so its low byte is 0.
constexpr uint16_t kEnterKey = 0x1C0D, kF3Key = 0x3D00, kF5Key = 0x3F00, kF8Key = 0x4200,
                   kDownKey = 0x5000, kInsKey = 0x5200, kF2Key = 0x3C00, kTabKey = 0x0F09;

// The times expected in the first test are worked out from these printers and jobs, so a changed
// speed, size, copy count or order changes them too. A resource's device number picks its printer:
// @LASER goes to LPT1, @FAST to LPT2.
SnbPeer::Script PrintServer() {
  SnbPeer::Script script;
  script.accounts = {SnbPeer::Account("ANNA", 0x44)};
  script.password = kPassword;
  script.resources = {{.name = "@LASER", .kind = SnbPeer::kDeviceResource, .device = 0},
                      {.name = "@FAST", .kind = SnbPeer::kDeviceResource, .device = 1}};
  // LPT1 prints job 1 at 100 characters a second and has done 400 bytes of it; LPT2 is idle
  // at 65,535 a second.
  script.printers = {{.name = "LPT1", .state = 2, .job = 1, .speed = 100, .printed = 400},
                     {.name = "LPT2", .state = 2, .job = 0, .speed = 65535}};
  // Job 1 is the one LPT1 is said to be printing. Of its 1000 bytes 400 are done, so 600 are left.
  SnbPeer::Job printing = SnbPeer::Job::Print(1, 10, "ANNA", "@LASER", std::string(1000, 'p'));
  printing.entry.QE_status = 4;
  SnbPeer::Job waiting = SnbPeer::Job::Print(2, 11, "ANNA", "@LASER", std::string(3000, 'w'));
  // Both copies count: 2 x 3000 bytes at 100 a second are 60 seconds, added to the 6 that job 1
  // still needs.
  waiting.entry.QE_copies = 2;
  SnbPeer::Job held = SnbPeer::Job::Print(3, 12, "ANNA", "@LASER", "held");
  // A held job must not delay those behind it: job 5 is expected to start when job 2 ends, as if
  // job 3 were not there.
  held.entry.QE_status = 2;
  // Far more than 32 bits hold once its copies are counted.
  SnbPeer::Job huge = SnbPeer::Job::Print(4, 13, "ANNA", "@FAST", "");
  // The size is set in the entry alone while the data stays empty, so the server need not hold 4
  // billion bytes.
  huge.entry.QE_size = 4'000'000'000u;
  huge.entry.QE_copies = 3;
  // More than 99 hours at LPT1's speed.
  SnbPeer::Job long_one = SnbPeer::Job::Print(5, 14, "ANNA", "@LASER", "");
  // 40,000,000 bytes at 100 a second are 400,000 seconds, or 111 hours 6 minutes 40 seconds.
  long_one.entry.QE_size = 40'000'000u;
  // Jobs for the same printer are timed one after another in this order, so long_one has to stay
  // behind waiting.
  script.queue = {printing, waiting, held, huge, long_one};
  script.streams = {{.enabled = true, .mask = "@LASER"}, {.enabled = false, .mask = "@PLOT"}};
  // The server's clock, not the host's, is what the start time of a new job is reckoned from; the
  // last test expects 9:18 because of it.
  script.time = {.TB_year = 2026, .TB_day = 30, .TB_month = 12, .TB_minutes = 15, .TB_hour = 9};
  return script;
}

// One server and one workstation serve all tests of the suite, so whatever a test edits in the
// peer's script stays for the next one unless it is put back.
std::unique_ptr<SnbPeer> peer;
std::unique_ptr<test::TestMachine> workstation;
// Empty as long as the network has started; otherwise the reason, which SetUp reports in each
// test.
std::string failure;

class PeerJobs : public ::testing::Test {
 protected:
  // Starts the peer first, since the workstation needs its port base. A step that fails leaves its
  // output in `failure` and ends the set-up, so nothing later runs on a half-started network.
  static void SetUpTestSuite() {
    peer = std::make_unique<SnbPeer>(PrintServer());
    failure = peer->failure();
    if (!failure.empty()) return;
    workstation = std::make_unique<test::TestMachine>(
        test::TestMachine::Options{.name = "WS1", .port_base = peer->port_base()});
    if (!workstation->created()) {
      failure = workstation->init_outcome().output;
      return;
    }
    // The drivers and the daemon have to be in the configuration before Up() starts the machine.
    workstation->AddConfigLines("DEVICE=VDMRDIR.SYS\nDEVICE=VDMNET.SYS\nRUN=QMDAEMON\n");
    const test::Outcome up = workstation->Up();
    if (up.exit_code != 0) {
      failure = up.output + workstation->Log();
      return;
    }
    ::setenv("QMESH_MACHINE", workstation->directory().c_str(), 1);
    // Done only once the machine is up, and before SetUp creates the first rig.
    os2::SetMachineDirectory(workstation->directory());
  }
  static void TearDownTestSuite() {
    // The workstation goes first, while the server it is connected to still exists.
    workstation.reset();
    peer.reset();
  }

  void SetUp() override {
    // Ends SetUp before a rig is made if the network failed, which is why TearDown has to allow
    // for a null rig_.
    ASSERT_EQ(failure, "") << "the network did not start";
    rig_ = std::make_unique<NetRig>(NetRig::Options{.machine_drivers = true});
    ASSERT_TRUE(rig_->ok()) << rig_->error();
    ASSERT_EQ(Login(rig_->net().dos, "\\\\PEER\\ANNA", kPassword, 0xFF), kNoDosError);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so the rig may be missing or
    // unusable here. The peer outlives the rig, so the login is ended for the next test.
    if (rig_ && rig_->ok()) static_cast<void>(Logout(rig_->net().dos, "\\\\PEER"));
  }

  std::unique_ptr<NetRig> rig_;
};

TEST_F(PeerJobs, TheTimeViewsCountWhatIsLeftToPrintOnSixtyFourBits) {
  // A step is the text awaited on the screen, then the characters and keys to type. The last one
  // types nothing, so the view stays on the screen for the checks.
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kJobs, {{"\\\\PEER", "", {kEnterKey}},
                            {"Viewing My Jobs", "", {kF3Key}},
                            {" Print Job View Options", "d"},
                            {" Display Options", "r"},
                            {" Print Job View Options", "\x1b"},
                            {"Viewing My Jobs For All Printers in Relative Time", ""}});
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  const std::string& screen = outcome.screen;
  EXPECT_NE(screen.find("Destination      Status      User            Start           Finish"),
            std::string::npos)
      << screen;
  // Printing: 600 bytes left, 6 seconds. Waiting: 2 x 3000 bytes behind it, a minute. Held:
  // no times. On LPT2, 12 billion bytes take 50 hours 51 minutes 48 seconds (in 32 bits the
  // product would wrap to under 15 hours).
  EXPECT_NE(
      screen.find("@LASER           PRINTING    ANNA" + std::string(28, ' ') + "00hr 00mn 06sc"),
      std::string::npos)
      << screen;
  // The start is the finish of the job being printed, 6 seconds; 60 more give 1 minute 6.
  EXPECT_NE(screen.find("@LASER           WAITING     ANNA            00hr 00mn 06sc  "
                        "00hr 01mn 06sc"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("@LASER           HELD        ANNA            N/A             N/A"),
            std::string::npos)
      << screen;
  // 400,000 seconds behind the waiting job: 111 hours, in three digits.
  EXPECT_NE(screen.find("@LASER           WAITING     ANNA            00hr 01mn 06sc  "
                        "111hr 07mn 46sc"),
            std::string::npos)
      << screen;
  // LPT2 is idle and has a sequence of its own, so this job starts at once, whatever waits for
  // LPT1.
  EXPECT_NE(screen.find("@FAST            WAITING     ANNA            00hr 00mn 00sc  "
                        "50hr 51mn 48sc"),
            std::string::npos)
      << screen;
}

TEST_F(PeerJobs, AStreamIsChangedAndWrittenBackAndTheTableIsReadAfresh) {
  // F5 switches stream 1 on and Enter then changes its mask; the mask is typed in small letters
  // and comes back in capitals.
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kJobs, {{"\\\\PEER", "", {kEnterKey}},
                            {"Viewing My Jobs", "", {kF8Key}},
                            {StreamRow(1, "@PLOT", "Disabled"), "", {kDownKey, kF5Key}},
                            {StreamRow(1, "@PLOT", "Enabled"), "", {kEnterKey}},
                            {"Enter the Stream Mask (Press Esc to Cancel):", "@draft\r"},
                            {StreamRow(1, "@DRAFT", "Enabled"), ""}});
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_NE(outcome.screen.find(StreamRow(0, "@LASER", "Enabled")), std::string::npos)
      << outcome.screen;
  const SnbPeer::Record record = peer->Recorded();
  // The checks below index the first two writes, so the test must stop here if there are fewer.
  ASSERT_GE(record.streams_set.size(), 2u);
  EXPECT_EQ(record.streams_set[0].first, 1);
  // The switch was written by itself, before the mask was edited.
  EXPECT_TRUE(record.streams_set[0].second.enabled);
  EXPECT_EQ(record.streams_set[1].first, 1);
  // Only the six characters of the mask are compared, so padding after them does not matter.
  EXPECT_EQ(record.streams_set[1].second.mask.substr(0, 6), "@DRAFT");

  // Once the server has no streams, none of the earlier ones is listed.
  peer->Edit([](SnbPeer::Script& script) { script.streams.clear(); });
  // The same rig opens the list again, so rows kept from the first run would show up here.
  const NetRig::Outcome cleared =
      rig_->RunMenuFunction(MenuFunction::kJobs, {{"\\\\PEER", "", {kEnterKey}},
                                                  {"Viewing My Jobs", "", {kF8Key}},
                                                  {StreamRow(16, "", "Disabled"), ""}});
  ASSERT_TRUE(cleared.done) << cleared.failed << "\n" << cleared.screen;
  EXPECT_NE(cleared.screen.find(StreamRow(0, "", "Disabled")), std::string::npos) << cleared.screen;
  EXPECT_EQ(cleared.screen.find("@LASER"), std::string::npos) << cleared.screen;
  EXPECT_EQ(cleared.screen.find("@DRAFT"), std::string::npos) << cleared.screen;
}

// A job typed in the editor, with a start three minutes after the server's 9:15.
std::vector<NetRig::Step> TypedJob() {
  // The three Tabs take the start from 9:15 to 9:18; the bare Enter at the end accepts the number
  // of copies offered.
  return {{"\\\\PEER", "", {kEnterKey}},
          {"Viewing My Jobs", "", {kInsKey}},
          {" Creating a Print Job...", "u"},
          {"Quillmesh Text Editor", "for the peer"},
          {"for the peer", "", {kF2Key}},
          {"Shared Directories/Devices on Server", "", {kEnterKey}},
          {" Start Time for Printing", "", {kTabKey, kTabKey, kTabKey, kEnterKey}},
          {"Enter a Comment for This Print Job:", "Timed\r"},
          {"How Many Copies Do You Want to Print (1-65535)?", "\r"}};
}

TEST_F(PeerJobs, ANewJobCarriesItsStartToTheServerAndARefusedEntryIsReported) {
  std::vector<NetRig::Step> steps = TypedJob();
  steps.push_back({"Timed", ""});
  const NetRig::Outcome sent = rig_->RunMenuFunction(MenuFunction::kJobs, steps);
  ASSERT_TRUE(sent.done) << sent.failed << "\n" << sent.screen;
  SnbPeer::Record record = peer->Recorded();
  ASSERT_FALSE(record.entries_set.empty());
  // A reference into the local `record`, which therefore has to stay unchanged while `entry` is
  // used.
  const QUEUE_ENTRY& entry = record.entries_set.back();
  EXPECT_EQ(entry.QE_output_control & kQueuePrintAtTime, kQueuePrintAtTime);
  EXPECT_EQ(entry.QE_comment.view(), "Timed");
  const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
  // Six raw bytes of the entry from offset 154: the year with its low byte first (0x07EA is 2026),
  // then day 30, month 12, minute 18, hour 9.
  EXPECT_EQ((std::vector<uint8_t>(bytes + 154, bytes + 160)),
            (std::vector<uint8_t>{0xEA, 0x07, 30, 12, 18, 9}));
  ASSERT_FALSE(record.created.empty());
  EXPECT_TRUE(record.created.back().data.starts_with("for the peer")) << record.created.back().data;

  // A server that refuses the entry: the error is shown and the job is not taken as sent.
  peer->Edit([](SnbPeer::Script& script) {
    // Both forms of the call are refused, so the result does not depend on which one is used.
    script.refusals[0x15] = ERROR_ACCESS_DENIED;  // set queue entry
    script.refusals[0x2C] = ERROR_ACCESS_DENIED;  // and its extended form
  });
  // Built anew, because the first list already ends with the step that awaits "Timed".
  steps = TypedJob();
  steps.push_back({"The print job was not sent", ""});
  const NetRig::Outcome refused = rig_->RunMenuFunction(MenuFunction::kJobs, steps);
  // Cleared before the assertions: a fatal one returns at once and would leave the shared peer
  // refusing entries in later tests.
  peer->Edit([](SnbPeer::Script& script) { script.refusals.clear(); });
  ASSERT_TRUE(refused.done) << refused.failed << "\n" << refused.screen;
  EXPECT_NE(refused.screen.find("Access denied"), std::string::npos) << refused.screen;
}

}  // namespace
}  // namespace qm::net
