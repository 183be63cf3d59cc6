// The message pop-up program in a workstation machine, with messages that another workstation
// sends: what it shows, and that one copy runs at a time.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "platform/os2/machine.h"
#include "platform/os2/semaphores.h"
#include "platform/pm/ids.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tools/common/tool.h"
#include "tools/utilities/msgpop/identity.h"
#include "tools/utilities/msgpop/message_window.h"
#include "tools/utilities/msgpop/messages.h"

namespace qm::msgpop {
namespace {

using test::Network;
using test::Outcome;
using test::TestMachine;

// A process that is killed when the test ends, also when it fails.
struct Child {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  ~Child() {
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
  std::string ReadLine(int ms) {
    while (!process->canReadLine()) {
      if (!process->waitForReadyRead(ms)) return {};
    }
    return process->readLine().trimmed().toStdString();
  }
};

// Runs the window thread until `done` holds, at most `ms`.
bool Until(const std::function<bool()>& done, int ms = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QTest::qWait(20);
  }
  return true;
}

void Send(TestMachine& from, const std::string& type, const std::string& to,
          const std::string& text) {
  const Outcome sent = from.Run({"QMTMSEND", type, to, text});
  EXPECT_EQ(sent.output, "status 0\n") << type << " " << text;
}

// Whether a program of this machine holds the program's semaphore.
bool Running() {
  os2::HMTX mutex = 0;
  if (os2::DosOpenMutexSem(kRunningSemaphore, &mutex) != NO_ERROR) return false;
  Ignore(os2::DosCloseMutexSem(mutex));
  return true;
}

class MessagePopupProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network_ = new Network({.workstations = 2}); }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(network_->failure(), "");
    // This process is a program of WS1.
    os2::SetMachineDirectory(network_->workstation(0).directory());
    tools::SetTool(MessagePopupIdentity());
    test::EnsurePmApplication();
  }
  static TestMachine& ws1() { return network_->workstation(0); }
  static TestMachine& ws2() { return network_->workstation(1); }

 private:
  static Network* network_;
};
Network* MessagePopupProgram::network_ = nullptr;

TEST_F(MessagePopupProgram, RunsOnceShowsItsWindowWithoutFocusAndLeavesTheSemaphoreWhenKilled) {
  ASSERT_FALSE(Running());
  Child display;
  display.process->start("Xvfb",
                         {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
  ASSERT_TRUE(display.process->waitForStarted(5000))
      << "the test needs Xvfb, the X server without a screen";
  const std::string number = display.ReadLine(10000);
  ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", QString::fromStdString(":" + number));
  environment.insert("QT_QPA_PLATFORM", "xcb");
  const QString qmesh = QString::fromStdString(test::BinDirectory() + "/qmesh");
  const QStringList run = {"-m", QString::fromStdString(ws1().directory()), "run", "MSGPOP"};
  auto start = [&](Child& child) {
    child.process->setProcessEnvironment(environment);
    child.process->setProcessChannelMode(QProcess::MergedChannels);
    child.process->start(qmesh, run);
    ASSERT_TRUE(child.process->waitForStarted(5000));
  };
  auto xdotool = [&](const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    EXPECT_TRUE(tool.waitForFinished(20000)) << "the test needs xdotool";
    return tool.readAllStandardOutput().trimmed().toStdString();
  };

  Child first;
  start(first);
  ASSERT_TRUE(Until([] { return Running(); })) << first.process->readAll().toStdString();

  // A second copy finds the first and ends at once.
  Child second;
  start(second);
  ASSERT_TRUE(second.process->waitForFinished(10000));
  EXPECT_EQ(second.process->exitCode(), 0);

  // No window until a message comes; then one that does not take the input focus.
  EXPECT_EQ(xdotool({"search", "--name", "^Network Message$"}), "");
  Send(ws2(), "1", "WS1", "Seen on the screen");
  const std::string window =
      xdotool({"search", "--sync", "--onlyvisible", "--name", "^Network Message$"});
  ASSERT_FALSE(window.empty());
  QProcess hints;
  hints.setProcessEnvironment(environment);
  hints.start("xprop", {"-id", QString::fromStdString(window), "WM_HINTS"});
  ASSERT_TRUE(hints.waitForFinished(10000));
  EXPECT_NE(hints.readAllStandardOutput().toStdString().find("input focus: False"),
            std::string::npos);

  // Killed, it leaves the semaphore to the next copy, which runs on.
  ASSERT_EQ(::kill(static_cast<pid_t>(first.process->processId()), SIGKILL), 0);
  ASSERT_TRUE(first.process->waitForFinished(5000));
  Child third;
  start(third);
  QTest::qWait(1500);
  EXPECT_EQ(third.process->state(), QProcess::Running) << third.process->readAll().toStdString();
  EXPECT_TRUE(Running());
}

// After the test above when both run in one process: the waiting thread of this one outlives
// its window until a message comes, and would take the program's messages.
TEST_F(MessagePopupProgram, ShowsEachMessageWithItsSenderButNotDirectOrEmptyOnes) {
  MessagePopup popup;
  MessageWindow& window = popup.window();
  Send(ws2(), "2", "WS1", "A direct notice");
  Send(ws2(), "1", "WS1", "");
  Send(ws2(), "1", "WS1", "Hello from WS2");
  Send(ws2(), "0", "*", "To everybody");
  ASSERT_TRUE(Until([&] { return window.isVisible() && window.waiting() == 1; }))
      << "shown: " << window.isVisible() << ", waiting: " << window.waiting();
  EXPECT_EQ(pm::Item<QLabel>(&window, kSenderLine)->text(), "From WS2:");
  EXPECT_EQ(pm::Item<QLabel>(&window, kMessageText)->text(), "Hello from WS2");
  window.grab().save("/tmp/msgpop-from-ws2.png");

  QTest::mouseClick(pm::Item<QPushButton>(&window, kOkButton), Qt::LeftButton);
  EXPECT_EQ(pm::Item<QLabel>(&window, kMessageText)->text(), "To everybody");
  QTest::mouseClick(pm::Item<QPushButton>(&window, kOkButton), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  // Nothing else came: the direct and the empty message were dropped, not delayed.
  QTest::qWait(500);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace qm::msgpop
