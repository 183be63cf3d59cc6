// The send-message tool on one workstation and the message pop-up program on the others: a
// message for WS2 appears on WS2's screen alone, and one for everybody on every screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <memory>
#include <string>

#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/pm/ids.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tools/common/tool.h"
#include "tools/utilities/send/identity.h"
#include "tools/utilities/send/send_dialog.h"

namespace qm::test {
namespace {

// A process that is killed when the test ends, also when it fails.
struct Child {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  ~Child() {
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
};

// An X display of its own for one machine's pop-up program, so that what appears on it is that
// machine's.
class Screen {
 public:
  Screen() {
    display_.process->start("Xvfb",
                            {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    if (!display_.process->waitForStarted(5000)) {
      failure_ = "the test needs Xvfb, the X server without a screen";
      return;
    }
    QElapsedTimer waited;
    waited.start();
    while (!display_.process->canReadLine() && waited.elapsed() < 10000) {
      display_.process->waitForReadyRead(500);
    }
    const std::string number = display_.process->readLine().trimmed().toStdString();
    if (number.empty()) failure_ = "Xvfb gave no display number";
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert("DISPLAY", QString::fromStdString(":" + number));
    environment_.insert("QT_QPA_PLATFORM", "xcb");
  }

  const std::string& failure() const { return failure_; }

  // MSGPOP as a program of the machine, showing its windows here.
  void StartPopup(TestMachine& machine) {
    popup_ = std::make_unique<Child>();
    popup_->process->setProcessEnvironment(environment_);
    popup_->process->setProcessChannelMode(QProcess::MergedChannels);
    popup_->process->start(QString::fromStdString(BinDirectory() + "/qmesh"),
                           {"-m", QString::fromStdString(machine.directory()), "run", "MSGPOP"});
    ASSERT_TRUE(popup_->process->waitForStarted(5000));
  }
  void StopPopup() { popup_.reset(); }

  // The visible "Network Message" windows, waiting up to `ms` for the first.
  int MessageWindows(int ms) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      QProcess tool;
      tool.setProcessEnvironment(environment_);
      tool.start("xdotool", {"search", "--onlyvisible", "--name", "^Network Message$"});
      EXPECT_TRUE(tool.waitForFinished(10000)) << "the test needs xdotool";
      const QString found = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
      const int count = found.isEmpty() ? 0 : static_cast<int>(found.split('\n').size());
      if (count > 0 || waited.elapsed() > ms) return count;
      QTest::qWait(200);
    }
  }

 private:
  Child display_;
  QProcessEnvironment environment_;
  std::unique_ptr<Child> popup_;
  std::string failure_;
};

TEST(SendMessageToPopups, AppearsOnTheNamedMachineAloneAndOnEveryMachineForEverybody) {
  Network network({.workstations = 2});
  ASSERT_EQ(network.failure(), "");
  TestMachine& ws2 = network.workstation(1);
  Screen ws2_screen;
  Screen srv_screen;
  ASSERT_EQ(ws2_screen.failure(), "");
  ASSERT_EQ(srv_screen.failure(), "");
  ws2_screen.StartPopup(ws2);
  srv_screen.StartPopup(network.server());

  // This process is PMQMSEND on WS1, with its own profile in the machine's directory.
  os2::SetMachineDirectory(network.workstation(0).directory());
  tools::SetTool(send::SendMessageIdentity());
  EnsurePmApplication();
  Result<os2::HINI> profile = os2::PrfOpenProfile("C:\\QUILLMES.INI");
  ASSERT_TRUE(profile.ok());
  auto dialog = std::make_unique<send::SendDialog>(*profile, "ws2");
  ASSERT_TRUE(dialog->started());
  dialog->show();
  auto* message = pm::Item<QLineEdit>(dialog.get(), send::kMessageField);
  auto* machine = pm::Item<QLineEdit>(dialog.get(), send::kMachineField);
  auto* send = pm::Item<QAbstractButton>(dialog.get(), send::kSendButton);

  QTest::keyClicks(message, "The build is green");
  send->click();
  EXPECT_EQ(message->text(), "");
  EXPECT_EQ(ws2_screen.MessageWindows(20000), 1);
  EXPECT_EQ(srv_screen.MessageWindows(2000), 0);

  // A fresh pop-up on WS2, so that its next window is the next message's.
  ws2_screen.StopPopup();
  ws2_screen.StartPopup(ws2);
  machine->setText("*");
  QTest::keyClicks(message, "Lunch is served");
  send->click();
  EXPECT_EQ(message->text(), "");
  EXPECT_EQ(ws2_screen.MessageWindows(20000), 1);
  EXPECT_EQ(srv_screen.MessageWindows(20000), 1);

  dialog.reset();
  (void)os2::PrfCloseProfile(*profile);
}

}  // namespace
}  // namespace qm::test
