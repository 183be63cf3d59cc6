// The print job list, driven by keys on a workstation whose DOS sessions reach a real SERVER
// through the bridge: jobs are spooled by the test while the server's despooler is halted, so
// that they stay in the queue to be listed, held, released, shown, copied and deleted.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "dos/net/files/files.h"
#include "dos/net/frame/net.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/jobs/queue_walk.h"
#include "dos/net/servers/calls.h"
#include "platform/os2/files.h"
#include "tests/support/net_network.h"
#include "tests/support/net_rig.h"
#include "tests/system/network_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

constexpr uint16_t kEnterKey = 0x1C0D, kDelKey = 0x5300, kF3Key = 0x3D00, kF7Key = 0x4100,
                   kInsKey = 0x5200, kTabKey = 0x0F09, kF2Key = 0x3C00;

// Registration happens while static objects are set up, before any test runs. The pointer only
// gives the call a place to stand, so it is marked as possibly unused.
[[maybe_unused]] const test::NetNetwork* const kNetwork = test::NetNetwork::Register({});

// Tests fill the queue with Spool or through the menus, drive the list with scripted keys, and
// then read the queue directly through Entry and Sequences. The screen and the server's state are
// thus checked separately.
class JobList : public test::NetNetworkTest {
 protected:
  JobList() : NetNetworkTest({.logged_in = true}) {}

  void SetUp() override {
    NetNetworkTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be looked
    // for here before dos() is used.
    if (HasFatalFailure()) return;
    // Halted, the despooler leaves every job in the queue.
    ASSERT_EQ(ControlQueue(dos(), "\\\\SRV", 1, 0xFFFF), kNoDosError);
  }
  void TearDown() override {
    // SetUp may have failed before there was a session, and then there is nothing to clean up.
    if (has_dos()) {
      // Sequences is evaluated once, before the first deletion, so the walk never runs over a
      // queue that is being changed.
      for (const uint32_t sequence : Sequences()) {
        static_cast<void>(ControlQueue(dos(), "\\\\SRV", kDeleteJob, sequence));
      }
      // Command 0 with FFFFh starts the whole despooler again, undoing the 1 from SetUp. It
      // follows the deletions so that leftover jobs are not printed.
      static_cast<void>(ControlQueue(dos(), "\\\\SRV", 0, 0xFFFF));
    }
    // The base class goes last, because the calls above still need its session.
    NetNetworkTest::TearDown();
  }

  // Spools `text` as a job of @LASER; its sequence number.
  uint32_t Spool(std::string_view text) {
    const DosResult<uint16_t> job = dos().Create("\\\\SRV\\@LASER");
    EXPECT_TRUE(job.ok()) << "error " << job.error;
    if (!job.ok()) return 0;
    // DOS takes its data through a far pointer, so the text is first copied into the session's
    // scratch memory.
    const FarPointer buffer = dos().scratch().at + 0x800;
    EXPECT_TRUE(dos().PutString(buffer, text));
    EXPECT_TRUE(dos().Write(job.value, buffer, static_cast<uint16_t>(text.size())).ok());
    // The job's file is closed before the queue is read for its number.
    EXPECT_EQ(dos().Close(job.value), kNoDosError);
    const std::vector<uint32_t> all = Sequences();
    // Takes the last entry of the walk as the new job, which works because the halted despooler
    // leaves the jobs in place and new ones come after them. 0 stands for failure, so callers
    // check for it.
    return all.empty() ? 0 : all.back();
  }

  // Follows the queue by the next index that each call returns. The walk ends at the first call
  // that fails or when QueueWalk refuses the next index, so an error gives a shorter list and not
  // a test failure.
  std::vector<uint32_t> Sequences() {
    std::vector<uint32_t> found;
    QueueWalk walk;
    for (;;) {
      uint16_t next = 0;
      DosResult<QUEUE_ENTRY> entry = QueueEntryInOrder(dos(), "\\\\SRV", walk.index(), &next);
      if (!entry.ok()) break;
      found.push_back(entry.value.QE_sequence);
      if (!walk.Next(next)) break;
    }
    return found;
  }

  // Walks the queue as Sequences does but stops at the wanted job. No value means that it was not
  // found, which the tests use to see that a job was deleted or printed.
  std::optional<QUEUE_ENTRY> Entry(uint32_t sequence) {
    QueueWalk walk;
    for (;;) {
      uint16_t next = 0;
      DosResult<QUEUE_ENTRY> entry = QueueEntryInOrder(dos(), "\\\\SRV", walk.index(), &next);
      if (!entry.ok()) return std::nullopt;
      // The sequence is copied into a plain integer for the comparison.
      if (uint32_t{entry.value.QE_sequence} == sequence) return entry.value;
      if (!walk.Next(next)) return std::nullopt;
    }
  }
};

TEST_F(JobList, ListsTheUsersJobsAndHoldsReleasesShowsAndDeletesThem) {
  const uint32_t first = Spool("first job\r\n");
  const uint32_t second = Spool("second job\r\n");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, first);
  const std::string first_row = std::to_string(first);
  const std::string second_row = std::to_string(second);

  // The step waiting for the second number makes sure both jobs are listed before Enter opens the
  // control menu, where "h" holds the highlighted job.
  const NetRig::Outcome listed = rig_->RunMenuFunction(
      MenuFunction::kJobs,
      {{"\\\\SRV", "", {kEnterKey}},
       {"Viewing My Jobs For All Printers in Sequence on Computer \\\\SRV", ""},
       {second_row, "", {kEnterKey}},
       {" Controlling the Selected Print Job", "h"},
       {"HELD", ""}});
  ASSERT_TRUE(listed.done) << listed.failed << "\n" << listed.screen;
  const std::string& screen = listed.screen;
  EXPECT_NE(screen.find("Sequence # Destination       Status       User             Comment"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(first_row), std::string::npos) << screen;
  // The first job is highlighted at the start, so the first one is held.
  ASSERT_TRUE(Entry(first));
  EXPECT_EQ(Entry(first)->QE_status, kJobHeld);
  EXPECT_EQ(Entry(second)->QE_status, kJobWaiting);

  // Waiting for HELD proves that the list shows the state set by the previous run. After "r" the
  // list returns with the same job highlighted, so the next Enter and "s" show its details.
  const NetRig::Outcome released =
      rig_->RunMenuFunction(MenuFunction::kJobs, {{"\\\\SRV", "", {kEnterKey}},
                                                  {"HELD", "", {kEnterKey}},
                                                  {" Controlling the Selected Print Job", "r"},
                                                  {"Viewing My Jobs", "", {kEnterKey}},
                                                  {" Controlling the Selected Print Job", "s"},
                                                  {" Detailed Print Job Information", ""}});
  ASSERT_TRUE(released.done) << released.failed << "\n" << released.screen;
  EXPECT_EQ(Entry(first)->QE_status, kJobWaiting);
  EXPECT_NE(released.screen.find("Sequence Number: " + first_row), std::string::npos)
      << released.screen;
  EXPECT_NE(released.screen.find("Sent By: ADMIN"), std::string::npos) << released.screen;
  EXPECT_NE(released.screen.find("Destination: @LASER"), std::string::npos) << released.screen;
  // "first job" and its line end make 9 + 2 = 11 bytes.
  EXPECT_NE(released.screen.find("Size in Bytes: 11"), std::string::npos) << released.screen;
  // The despooler is halted, so the job has no despool time yet.
  EXPECT_NE(released.screen.find("Despool Date & Time: N/A"), std::string::npos) << released.screen;
  EXPECT_NE(released.screen.find("Status: WAITING"), std::string::npos) << released.screen;

  // Del asks first; Esc keeps the job, Enter deletes it.
  const NetRig::Outcome deleted = rig_->RunMenuFunction(
      MenuFunction::kJobs,
      {{"\\\\SRV", "", {kEnterKey}},
       {second_row, "", {kDelKey}},
       {"Press Enter to Delete the Print Job (Esc to Cancel Delete)", "\x1b"},
       {second_row, "", {kDelKey}},
       {"Press Enter to Delete the Print Job (Esc to Cancel Delete)", "", {kEnterKey}},
       {"Viewing My Jobs", ""}});
  ASSERT_TRUE(deleted.done) << deleted.failed << "\n" << deleted.screen;
  EXPECT_FALSE(Entry(first));
  EXPECT_TRUE(Entry(second));
  // The blank after the number keeps a longer number that begins with the same digits from
  // matching.
  EXPECT_EQ(deleted.screen.find(first_row + " "), std::string::npos) << deleted.screen;
}

TEST_F(JobList, PrintersWindowShowsEachPrinterAndStartsTheDespoolerOfAll) {
  ASSERT_NE(Spool("a job\r\n"), 0u);
  // Enter acts on the row highlighted when the printers window opens, the one for all printers,
  // and "t" in its menu starts the despooler that SetUp had halted.
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kJobs, {{"\\\\SRV", "", {kEnterKey}},
                            {"Viewing My Jobs", "", {kF7Key}},
                            {"Device   Status         CPS             Copies", "", {kEnterKey}},
                            {" Control For ALL", "t"},
                            {"Device   Status", ""}});
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_NE(outcome.screen.find("ALL"), std::string::npos) << outcome.screen;
  EXPECT_NE(outcome.screen.find("LPT1"), std::string::npos) << outcome.screen;
  // Started again, the despooler prints the job and takes it from the queue.
  bool printed = false;
  // The server prints on its own time, so the queue is polled up to 100 times, 50 milliseconds
  // apart, about five seconds in all. The loop ends as soon as the queue is empty.
  for (int i = 0; i < 100 && !printed; ++i) {
    printed = Sequences().empty();
    if (!printed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(printed);
}

TEST_F(JobList, ThePrinterFilterTakesAPrefixAndAStarButNotAShorterPattern) {
  ASSERT_NE(Spool("a job\r\n"), 0u);
  // The printer, status and user of the listed job with the column spacing, so the match cannot
  // come from the window's title or the options.
  const std::string row = "@LASER            WAITING      ADMIN";
  // The typed "las*" comes back as @LAS*: the letters are raised and the @ is put in front. Esc
  // leaves the options and returns to the list, whose title names the filter.
  const NetRig::Outcome prefix = rig_->RunMenuFunction(
      MenuFunction::kJobs,
      {{"\\\\SRV", "", {kEnterKey}},
       {"Viewing My Jobs For All Printers", "", {kF3Key}},
       {" Print Job View Options", "p"},
       {"Enter the Name of the Printer Where You Want to View Jobs:", "las*\r"},
       {"Show Printers: @LAS*", "\x1b"},
       {"Viewing My Jobs For @LAS* in Sequence on Computer \\\\SRV", ""}});
  ASSERT_TRUE(prefix.done) << prefix.failed << "\n" << prefix.screen;
  EXPECT_NE(prefix.screen.find(row), std::string::npos) << prefix.screen;

  // The pattern becomes @?LASER, seven characters against the six of @LASER. The title still
  // changes to the new filter, but the job's row must be absent.
  const NetRig::Outcome longer = rig_->RunMenuFunction(
      MenuFunction::kJobs,
      {{"\\\\SRV", "", {kEnterKey}},
       {"Viewing My Jobs For All Printers", "", {kF3Key}},
       {" Print Job View Options", "p"},
       {"Enter the Name of the Printer Where You Want to View Jobs:", "?LASER\r"},
       {"Show Printers: @?LASER", "\x1b"},
       {"Viewing My Jobs For @?LASER in Sequence", ""}});
  ASSERT_TRUE(longer.done) << longer.failed << "\n" << longer.screen;
  EXPECT_EQ(longer.screen.find(row), std::string::npos) << longer.screen;
}

TEST_F(JobList, AJobCreatedFromAFileOrTheEditorArrivesWithItsCommentAndCopiesAndPrints) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char pattern[] = "/tmp/net-jobs-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  // Drive T: lets NET reach the directory under a DOS path.
  ASSERT_EQ(os2::MapDrive('T', directory), NO_ERROR);
  // The destructor runs on each way out of the test, including a failed ASSERT. It releases the
  // drive before it removes the directory behind it. The object is made only after the mapping
  // succeeded.
  struct Unmap {
    std::string directory;
    ~Unmap() {
      os2::UnmapDrive('T');
      std::filesystem::remove_all(directory);
    }
  } unmap{directory};
  // The temporary stream is closed at the end of the statement, so the file is complete before NET
  // opens it.
  std::ofstream(directory + "/REPORT.TXT", std::ios::binary) << "quarterly report\r\n";

  const NetRig::Outcome from_file = rig_->RunMenuFunction(
      MenuFunction::kJobs, {{"\\\\SRV", "", {kEnterKey}},
                            {"Viewing My Jobs", "", {kInsKey}},
                            {" Creating a Print Job...", "c"},
                            {"Enter the Pathname of a File to Send:", "T:\\REPORT.TXT\r"},
                            {" Start Time for Printing", "", {kEnterKey}},
                            {"Enter a Comment for This Print Job:", "Quarterly\r"},
                            {"How Many Copies Do You Want to Print (1-65535)?", "3\r"},
                            {"Quarterly", ""}});
  ASSERT_TRUE(from_file.done) << from_file.failed << "\n" << from_file.screen;
  std::vector<uint32_t> sequences = Sequences();
  ASSERT_EQ(sequences.size(), 1u);
  const std::optional<QUEUE_ENTRY> filed = Entry(sequences[0]);
  ASSERT_TRUE(filed);
  EXPECT_EQ(filed->QE_comment.view(), "Quarterly");
  EXPECT_EQ(uint16_t{filed->QE_copies}, 3);
  // "quarterly report" with its line end is 16 + 2 = 18 bytes.
  EXPECT_EQ(uint32_t{filed->QE_size}, 18u);
  EXPECT_EQ(filed->QE_destination.trimmed(), "@LASER");
  // Enter at once in the start window means no start, so the bit must be clear and the whole
  // comment field is text.
  EXPECT_EQ(filed->QE_output_control & kQueuePrintAtTime, 0);

  // Typed in the editor, with a start three minutes ahead.
  const NetRig::Outcome typed = rig_->RunMenuFunction(
      MenuFunction::kJobs,
      {{"\\\\SRV", "", {kEnterKey}},
       {"Viewing My Jobs", "", {kInsKey}},
       {" Creating a Print Job...", "u"},
       {"Quillmesh Text Editor", "typed for the printer"},
       {"typed for the printer", "", {kF2Key}},
       {" Start Time for Printing", "", {kTabKey, kTabKey, kTabKey, kEnterKey}},
       {"Enter a Comment for This Print Job:", "Typed\r"},
       {"How Many Copies Do You Want to Print (1-65535)?", "\r"},
       {"Typed", ""}});
  ASSERT_TRUE(typed.done) << typed.failed << "\n" << typed.screen;
  sequences = Sequences();
  // The first job is still queued because the despooler is halted. The new one comes second.
  ASSERT_EQ(sequences.size(), 2u);
  const std::optional<QUEUE_ENTRY> edited = Entry(sequences[1]);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->QE_comment.view(), "Typed");
  // Enter alone at the copies prompt accepts a single copy.
  EXPECT_EQ(uint16_t{edited->QE_copies}, 1);
  const std::optional<std::string> path = SpooledFilePath("\\\\SRV", *edited);
  ASSERT_TRUE(path);
  // Mode 20h opens for reading and denies writing to others.
  const DosResult<uint16_t> spooled = dos().Open(*path, 0x20);
  ASSERT_TRUE(spooled.ok()) << *path << " error " << spooled.error;
  const FarPointer buffer = dos().scratch().at + 0x800;
  const DosResult<uint16_t> read = dos().Read(spooled.value, buffer, 200);
  // The file is closed before the result of the read is checked, so a failed ASSERT does not leave
  // the handle open.
  EXPECT_EQ(dos().Close(spooled.value), kNoDosError);
  ASSERT_TRUE(read.ok());
  // Only the beginning is compared, so whatever follows the typed words does not matter.
  EXPECT_TRUE(dos().String(buffer, read.value).starts_with("typed for the printer"))
      << dos().String(buffer, read.value);

  // Started, the despooler prints the file's job three times.
  ASSERT_EQ(ControlQueue(dos(), "\\\\SRV", 0, 0xFFFF), kNoDosError);
  std::string printed;
  // The output file is opened afresh on each round to see what the server has added since, again
  // for about five seconds at most.
  for (int i = 0; i < 100; ++i) {
    std::ifstream file(network().printed(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    printed = text.str();
    // Both conditions are needed: the job has left the queue, and its text has reached the output
    // file. Only the first job is waited for, since the second asked for a start three minutes
    // ahead.
    if (!Entry(sequences[0]) && printed.find("quarterly") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  size_t copies = 0;
  // Counts each occurrence by searching on from one character past the last find, so three copies
  // give three hits.
  for (size_t at = printed.find("quarterly report"); at != std::string::npos;
       at = printed.find("quarterly report", at + 1)) {
    ++copies;
  }
  EXPECT_EQ(copies, 3u) << printed;
}

}  // namespace
}  // namespace qm::net
