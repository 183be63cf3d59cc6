// The Printers page, its Use dialog, the print queue viewer and the job details on a workstation
// of a real network: a port connected through the windows, a held job released from the viewer
// that then prints, a selection that follows its job when the queue changes, and Unuse.
#include "tools/connections/printers/printers_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <fstream>
#include <thread>

#include "client/api/nos.h"
#include "tests/tools/connections/drives/connections_fixture.h"
#include "tools/connections/drives/connection_text.h"
#include "tools/connections/drives/drives_page.h"
#include "tools/connections/drives/network_lists.h"
#include "tools/connections/printers/queue_viewer.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::connections {
namespace {

using S = testing::ModalScript;

// Function codes for NOSControlQueue. Pause and continue are called below with 0 as the first
// argument and no job; hold and delete are called with 65535 and the sequence number of a job.
constexpr uint16_t kPause = 1;
constexpr uint16_t kContinue = 0;
constexpr uint16_t kHold = 7;
constexpr uint16_t kDelete = 6;
// The QE_status of a job that is held.
constexpr uint8_t kHeld = 2;

// A file that does not exist reads as empty, so a size taken before anything was printed is 0.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Polls every 50 ms until the condition holds or the time is up. The condition is tested at least
// once, even with 0 seconds, and the steady clock keeps changes of the system time out of the
// wait.
template <typename Condition>
bool Eventually(Condition condition, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Like the Drives page fixture, but already logged in to SRV, so the Use dialog needs no detour
// through Computers... and the login prompt.
class PrintersPage : public testing::OnAWorkstation {
 protected:
  void SetUp() override {
    OnAWorkstation::SetUp();
    // The login comes before the page is built. UseLaser() relies on it when it expects SRV as the
    // current computer of the Use dialog.
    ASSERT_EQ(NOSLogin("\\\\SRV\\ADMIN", network().password().c_str(), nos::kAnyAdapter), NO_ERROR);
    page_ = std::make_unique<dpPrinters>(state(), kPrintersPage | 1, nullptr);
    page_->resize(640, 420);
    page_->show();
    page_->Refresh();
  }
  // Brings the shared network back to its starting state whatever the test got done. The results
  // are ignored because a test may already have released the port. The logout follows the calls
  // that concern the server.
  void TearDown() override {
    page_.reset();
    Ignore(NetworkDelConnection(nullptr, nullptr, "LPT1", nwiapi::kPrintResource));
    // Two tests below pause the printer and leave it so; without this call it would stay paused
    // for the tests that follow.
    Ignore(NOSControlQueue(0, kContinue, "\\\\SRV", 0));
    Ignore(NOSLogout("\\\\SRV"));
    OnAWorkstation::TearDown();
  }

  QListWidget* container() { return pm::Item<QListWidget>(page_.get(), kPrinterContainer); }
  QPushButton* button(uint32_t id) { return pm::Item<QPushButton>(page_.get(), id); }
  void Select(int row) {
    container()->setCurrentRow(row);
    container()->item(row)->setSelected(true);
  }
  std::string Title(int row) { return container()->item(row)->text().toStdString(); }

  // Connects LPT1 to SRV's @LASER through the Use dialog.
  void UseLaser() {
    // Row 0 is LPT1, the port named in the dialog's title.
    Select(0);
    S use;
    use.On(kUsePrintDialog, [](QWidget* w) {
      EXPECT_EQ(w->windowTitle().toStdString(), "Use Printer (LPT1)");
      auto* computers = pm::Item<QComboBox>(w, kUseComputer);
      ASSERT_EQ(computers->currentText(), "SRV");
      auto* resources = pm::Item<QComboBox>(w, kUseResource);
      const int laser = resources->findText("@LASER", Qt::MatchStartsWith);
      ASSERT_GE(laser, 0) << "@LASER is not listed";
      EXPECT_EQ(resources->itemText(laser).indexOf('<'), -1) << "the icon tag is not shown";
      // Takes the list entry as it stands, text after the name included, where the Drives test
      // types the bare name. Both ways must lead to the plain resource name.
      resources->setCurrentIndex(laser);
      S::Shot(w, "use-printer");
      S::Press(w, "ok");
    });
    use.Run([&] { button(kUseButton)->click(); });
  }

  // Prints a job from the workstation (WS1 unless told) through its LPT1; its sequence number.
  uint32_t Print(const std::string& text, test::TestMachine* from = nullptr) {
    test::TestMachine& machine = from != nullptr ? *from : workstation();
    const std::string file = machine.Path("job.txt");
    // The stream closes at the end of the statement, so the program started next reads the whole
    // text.
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_EQ(machine.Run({"QMTPRINT", "print", file}).output, "status 0\n");
    // The program reports only a status, so the job is found as the highest sequence number in the
    // server's queue. This works because the tests print one job at a time. The result is 0 if the
    // queue is empty.
    uint32_t newest = 0;
    for (const QUEUE_ENTRY& entry : ReadQueue("\\\\SRV")) {
      newest = std::max<uint32_t>(newest, entry.QE_sequence);
    }
    return newest;
  }

  std::unique_ptr<dpPrinters> page_;
};

// Each row carries its job's sequence number as user data, so a job is found without reading the
// row's text. Returns -1 for a job that is not listed, which the tests use to show its absence.
int RowOf(QListWidget* jobs, uint32_t sequence) {
  for (int i = 0; i < jobs->count(); ++i) {
    if (jobs->item(i)->data(Qt::UserRole).toUInt() == sequence) return i;
  }
  return -1;
}

TEST_F(PrintersPage, ShowsThirteenPortsAndConnectsOneThroughTheUseDialog) {
  // An ASSERT, since the rows up to 12 are dereferenced below.
  ASSERT_EQ(container()->count(), 13);
  EXPECT_EQ(Title(0), "LPT1 = (Available)");
  EXPECT_EQ(Title(12), "COM4 = (Available)");
  EXPECT_EQ(page_->entry(0).icon, kIconFreePort);
  Select(0);
  EXPECT_TRUE(button(kUseButton)->isEnabled());
  EXPECT_FALSE(button(kUnuseButton)->isEnabled());
  EXPECT_FALSE(button(kViewButton)->isEnabled());

  UseLaser();
  Result<Connection> connected = QueryConnection("LPT1");
  ASSERT_TRUE(connected.ok()) << connected.status();
  EXPECT_EQ(connected->resource, "@LASER");
  EXPECT_TRUE(Title(0).starts_with("LPT1 = \\\\SRV\\@LASER (")) << Title(0);
  // Any icon of the printer share range will do here; which one a tag selects is checked with the
  // printer table.
  EXPECT_GE(page_->entry(0).icon, kIconPrinterShare);
  EXPECT_LE(page_->entry(0).icon, kIconLastPrinterShare);
  EXPECT_TRUE(button(kUnuseButton)->isEnabled());
  EXPECT_TRUE(button(kViewButton)->isEnabled());

  // The second size is the one for this page. The connection must survive each change of it.
  for (int16_t size : {0, 1, 2}) {
    ASSERT_TRUE(state().SetIconSize({2, size, 2}));
    page_->Refresh();
    EXPECT_TRUE(Title(0).starts_with("LPT1 = \\\\SRV\\@LASER (")) << Title(0);
    // Only size 2 breaks the title into two lines; with 0 and 1 it stays on one.
    EXPECT_EQ(Title(0).find('\n') != std::string::npos, size == 2) << Title(0);
    S::Shot(page_.get(), "printers-page-icons" + std::to_string(size));
  }

  // An empty resource is refused and the port stays connected.
  Select(0);
  S refused;
  // Message 9043 is this page's counterpart of 9042 on the Drives page. The Use dialog returns
  // after it and is cancelled in the last step.
  refused
      .On(kUsePrintDialog,
          [](QWidget* w) {
            pm::Item<QComboBox>(w, kUseResource)->setEditText("");
            S::Press(w, "ok");
          })
      .On(9043, S::Ok())
      .On(kUsePrintDialog, S::Answer("cancel"));
  refused.Run([&] { button(kUseButton)->click(); });
  EXPECT_TRUE(QueryConnection("LPT1").ok());

  Select(0);
  button(kUnuseButton)->click();
  EXPECT_EQ(QueryConnection("LPT1").status(), nwiapi::ERROR_NOT_CONNECTED);
  EXPECT_EQ(Title(0), "LPT1 = (Available)");
  // There is a queue to view only while the port is connected.
  EXPECT_FALSE(button(kViewButton)->isEnabled());
}

TEST_F(PrintersPage, AHeldJobIsReleasedFromTheViewerAndPrints) {
  UseLaser();
  ASSERT_TRUE(QueryConnection("LPT1").ok());
  // Paused, the printer keeps the job in the queue while it is held.
  ASSERT_EQ(NOSControlQueue(0, kPause, "\\\\SRV", 0), NO_ERROR);
  const std::string text = "the job that was held\n";
  const uint32_t job = Print(text);
  ASSERT_NE(job, 0u);
  // The hold has to be in place before the printer continues, or the job could print before the
  // viewer is opened.
  ASSERT_EQ(NOSControlQueue(65535, kHold, "\\\\SRV", job), NO_ERROR);
  ASSERT_EQ(NOSControlQueue(0, kContinue, "\\\\SRV", 0), NO_ERROR);
  // Gives the running printer time to take the job wrongly; the next check then shows that the
  // hold kept it in the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(FindJob("\\\\SRV", job)->QE_status, kHeld) << "the held job waits";
  // The printer's output file keeps growing over the tests, so its length now marks where this
  // job's output can begin.
  const size_t before = ReadFile(network().printed()).size();

  // The viewer is built directly from the page's entry for LPT1 instead of through the View
  // button, which lets the test reach its controls without a script.
  dpViewPrint viewer(state(), page_.get(), page_->entry(0));
  viewer.show();
  EXPECT_EQ(viewer.windowTitle().toStdString(), "Print Queue (@LASER)");
  EXPECT_TRUE(viewer.rush_allowed()) << "ADMIN may manage queues";
  auto* mine = pm::Item<QCheckBox>(&viewer, kMyJobsOnly);
  EXPECT_TRUE(mine->isEnabled());
  // The box reflects a setting shared by all viewers of the program, so this holds only if tests
  // that switch it off switch it on again.
  EXPECT_TRUE(mine->isChecked());
  auto* jobs = pm::Item<QListWidget>(&viewer, kJobList);
  const int row = RowOf(jobs, job);
  ASSERT_GE(row, 0);
  // The row's columns are separated by tabs; the status stands directly before the user.
  EXPECT_TRUE(jobs->item(row)->text().contains("\tHeld\tADMIN"))
      << jobs->item(row)->text().toStdString();
  jobs->setCurrentRow(row);
  auto enabled = [&](uint32_t id) { return pm::Item<QPushButton>(&viewer, id)->isEnabled(); };
  EXPECT_TRUE(enabled(kJobRelease));
  EXPECT_FALSE(enabled(kJobHold));
  // Rush stays off although ADMIN may rush jobs, because a held job has to be released first.
  EXPECT_FALSE(enabled(kJobRush));
  EXPECT_TRUE(enabled(kJobDetails));
  S::Shot(&viewer, "print-queue");

  pm::Item<QPushButton>(&viewer, kJobRelease)->click();
  // Releasing only makes the job ready; the server prints it in its own time, so the file is
  // watched for up to 30 seconds.
  EXPECT_TRUE(Eventually([&] { return ReadFile(network().printed()).size() > before; }))
      << network().server().Log();
  EXPECT_NE(ReadFile(network().printed()).substr(before).find(text), std::string::npos);
}

TEST_F(PrintersPage, TheRefreshKeepsTheSelectedJobWhenAnEarlierOneEnds) {
  UseLaser();
  // While the printer is paused none of the three jobs can print, so the row counts below stay
  // exact.
  ASSERT_EQ(NOSControlQueue(0, kPause, "\\\\SRV", 0), NO_ERROR);
  const uint32_t a = Print("job A\n");
  const uint32_t b = Print("job B\n");
  const uint32_t c = Print("job C\n");
  // Holding B gives it other buttons than the waiting C, so a selection that slipped to C would
  // show in the buttons as well.
  ASSERT_EQ(NOSControlQueue(65535, kHold, "\\\\SRV", b), NO_ERROR);

  dpViewPrint viewer(state(), page_.get(), page_->entry(0));
  viewer.show();
  auto* jobs = pm::Item<QListWidget>(&viewer, kJobList);
  ASSERT_EQ(jobs->count(), 3);
  jobs->setCurrentRow(RowOf(jobs, b));
  auto enabled = [&](uint32_t id) { return pm::Item<QPushButton>(&viewer, id)->isEnabled(); };
  EXPECT_TRUE(enabled(kJobRelease));

  // A ends; the refresh keeps B selected (not C, now in B's place), with B's buttons.
  ASSERT_EQ(NOSControlQueue(65535, kDelete, "\\\\SRV", a), NO_ERROR);
  viewer.JobsList();
  ASSERT_EQ(jobs->count(), 2);
  ASSERT_NE(jobs->currentItem(), nullptr);
  EXPECT_EQ(jobs->currentItem()->data(Qt::UserRole).toUInt(), b);
  EXPECT_TRUE(enabled(kJobRelease));
  EXPECT_FALSE(enabled(kJobHold));

  // C, waiting, may be held or rushed; Delete takes the selected job and no other.
  jobs->setCurrentRow(RowOf(jobs, c));
  EXPECT_TRUE(enabled(kJobHold));
  EXPECT_TRUE(enabled(kJobRush));
  EXPECT_FALSE(enabled(kJobRelease));
  pm::Item<QPushButton>(&viewer, kJobDelete)->click();
  // The server's queue is asked here, not the list, to prove that the job itself is gone and B was
  // left alone.
  EXPECT_FALSE(FindJob("\\\\SRV", c));
  ASSERT_TRUE(FindJob("\\\\SRV", b));

  // The details of B.
  {
    // The dialog is a child of the viewer but lives on the stack, so the block ends it while its
    // parent still exists.
    dpViewDetails details(&viewer, "@LASER", "\\\\SRV", b);
    ASSERT_TRUE(details.found());
    details.show();
    // A label that is missing yields "(none)", so a comparison fails with a readable text instead
    // of a crash.
    auto field = [&](uint32_t id) {
      auto* label = pm::Item<QLabel>(&details, id);
      return label == nullptr ? std::string("(none)") : label->text().toStdString();
    };
    EXPECT_EQ(details.windowTitle().toStdString(),
              "Job Details (@LASER: " + std::to_string(b) + ")");
    EXPECT_EQ(field(912), "ADMIN");
    EXPECT_EQ(field(914), "WS1");
    // The size is that of the text in bytes: "job B" and its line end make 6.
    EXPECT_EQ(field(920), std::to_string(std::string("job B\n").size()));
    EXPECT_EQ(field(922), "1");
    EXPECT_EQ(field(924), "Held");
    EXPECT_EQ(field(918), "n/a");
    EXPECT_FALSE(field(916).empty());
    S::Shot(&details, "job-details");
  }
  // A job that has gone: the details beep and do not open.
  EXPECT_FALSE(dpViewDetails(&viewer, "@LASER", "\\\\SRV", c).found());
  ASSERT_EQ(NOSControlQueue(65535, kDelete, "\\\\SRV", b), NO_ERROR);
  viewer.JobsList();
  EXPECT_EQ(jobs->count(), 0);
  // With no job left there is no selection, so the buttons that act on a job must go off.
  EXPECT_FALSE(enabled(kJobDetails));
  EXPECT_FALSE(enabled(kJobDelete));
}

TEST_F(PrintersPage, OnlyMyMachinesJobsAreListedUntilAQueueManagerAsksForAll) {
  UseLaser();
  // WS2 needs a connection of its own, since LPT1 belongs to each machine separately. Both ports
  // lead to the same queue on SRV.
  const test::Outcome used = other_workstation().Qmesh(
      {"use", "LPT1", "\\\\SRV\\@LASER", "--user", "ADMIN"}, network().password() + "\n");
  ASSERT_EQ(used.exit_code, 0) << used.output;
  ASSERT_EQ(NOSControlQueue(0, kPause, "\\\\SRV", 0), NO_ERROR);
  const uint32_t mine = Print("from WS1\n");
  const uint32_t theirs = Print("from WS2\n", &other_workstation());
  // Print() returns the highest number in the queue, so equal numbers would mean that the second
  // job never arrived.
  ASSERT_NE(mine, theirs);

  dpViewPrint viewer(state(), page_.get(), page_->entry(0));
  viewer.show();
  auto* jobs = pm::Item<QListWidget>(&viewer, kJobList);
  // This is the box for the machine's own jobs; clearing it is what shows all of them.
  auto* all = pm::Item<QCheckBox>(&viewer, kMyJobsOnly);
  ASSERT_TRUE(all->isEnabled());
  ASSERT_TRUE(all->isChecked());
  EXPECT_GE(RowOf(jobs, mine), 0);
  EXPECT_EQ(RowOf(jobs, theirs), -1) << "WS2's job is not this machine's";

  // The click must refill the list at once, as the rows are checked with no call to JobsList().
  all->click();
  EXPECT_FALSE(dpViewPrint::my_jobs_only());
  EXPECT_GE(RowOf(jobs, mine), 0);
  EXPECT_GE(RowOf(jobs, theirs), 0);
  // The choice holds for the next viewer of the program, until it is changed back.
  {
    // This viewer is never shown: its constructor alone must take over the setting.
    dpViewPrint next(state(), page_.get(), page_->entry(0));
    EXPECT_FALSE(pm::Item<QCheckBox>(&next, kMyJobsOnly)->isChecked());
  }
  // The setting is static and would outlast this test, and the test of the held job expects the
  // box to be checked.
  all->click();
  EXPECT_TRUE(dpViewPrint::my_jobs_only());
  EXPECT_EQ(RowOf(jobs, theirs), -1);
  // The queue is shared by the suite, and another test counts its rows exactly, so both jobs are
  // removed.
  for (uint32_t job : {mine, theirs}) Ignore(NOSControlQueue(65535, kDelete, "\\\\SRV", job));
  (void)other_workstation().Qmesh({"use", "LPT1", "--delete"});
}

}  // namespace
}  // namespace qm::connections
