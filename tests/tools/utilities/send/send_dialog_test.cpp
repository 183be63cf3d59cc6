// The send-message tool as a program of a loopback workstation, in a network of the test's own
// with two more workstations that receive: what arrives where, the refusals of empty fields, a
// send that the network refuses, and the start of a workstation that waits for its name.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/pm/alarm.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/strings.h"
#include "tests/support/host_needs.h"
#include "tests/support/machine_rig.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tools/common/tool.h"
#include "tools/common/workstation_start.h"
#include "tools/utilities/send/identity.h"
#include "tools/utilities/send/send_dialog.h"

namespace qm::send {
namespace {

using S = test::ModalScript;
using test::Outcome;
using test::TestMachine;

// Why this process cannot have a network of its own, or empty once it has one. The machines
// that it starts afterwards share it, so that the test may take the network down under them.
std::string OwnNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return std::string("network namespaces (the test takes its network down): ") +
           std::strerror(errno);
  }
  const Outcome up = test::RunCommand({"ip", "link", "set", "lo", "up"});
  if (up.exit_code != 0) return "the loopback device of a new network namespace: " + up.output;
  return {};
}

std::string Received(TestMachine& machine) { return machine.Run({"QMTNOTES", "get", "1"}).output; }

class SendToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_HOST(OwnNetwork());
    ws1_ = std::make_unique<TestMachine>(TestMachine::Options{.name = "WS1"});
    ASSERT_TRUE(ws1_->created()) << ws1_->init_outcome().output;
    for (const char* name : {"WS2", "WS3"}) {
      receivers_.push_back(std::make_unique<TestMachine>(
          TestMachine::Options{.name = name, .port_base = ws1_->port_base()}));
      ASSERT_TRUE(receivers_.back()->created()) << receivers_.back()->init_outcome().output;
      ASSERT_EQ(receivers_.back()->Up().exit_code, 0) << receivers_.back()->Log();
    }
    // This process is a program of WS1.
    os2::SetMachineDirectory(ws1_->directory());
    tools::SetTool(SendMessageIdentity());
    test::EnsurePmApplication();
    Result<os2::HINI> profile = os2::PrfOpenProfile(ws1_->Path("QUILLMES.INI"));
    ASSERT_TRUE(profile.ok());
    profile_ = *profile;
  }
  void TearDown() override {
    dialog_.reset();
    if (profile_ != 0) (void)os2::PrfCloseProfile(profile_);
  }

  void UpWs1() { ASSERT_EQ(ws1_->Up().exit_code, 0) << ws1_->Log(); }

  SendDialog& Open(const std::string& name = {}) {
    dialog_ = std::make_unique<SendDialog>(profile_, name);
    if (dialog_->started()) {
      dialog_->show();
      dialog_->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    }
    return *dialog_;
  }
  QLineEdit* Field(uint32_t id) { return pm::Item<QLineEdit>(dialog_.get(), id); }
  void ClickSend() { pm::Item<QAbstractButton>(dialog_.get(), kSendButton)->click(); }

  TestMachine& ws1() { return *ws1_; }
  TestMachine& ws2() { return *receivers_[0]; }
  TestMachine& ws3() { return *receivers_[1]; }
  os2::HINI profile() const { return profile_; }

 private:
  std::unique_ptr<TestMachine> ws1_;
  std::vector<std::unique_ptr<TestMachine>> receivers_;
  os2::HINI profile_ = 0;
  std::unique_ptr<SendDialog> dialog_;
};

TEST_F(SendToolTest, SendsToOneMachineOrToEverybody) {
  UpWs1();
  SendDialog& dialog = Open("ws2  ");
  ASSERT_TRUE(dialog.started());
  EXPECT_EQ(Field(kMachineField)->text(), "WS2");
  EXPECT_EQ(pm::IdOf(QApplication::focusWidget()), kMessageField);
  S::Shot(&dialog, "pmqmsend");

  // 79 characters and no more go, whole.
  const std::string longest(79, 'm');
  QTest::keyClicks(Field(kMessageField), QString::fromStdString(longest + "overflow"));
  ClickSend();
  EXPECT_EQ(Field(kMessageField)->text(), "");
  EXPECT_EQ(Field(kMachineField)->text(), "WS2");
  EXPECT_EQ(pm::IdOf(QApplication::focusWidget()), kMessageField);
  const std::string to_ws2 = Received(ws2());
  EXPECT_NE(to_ws2.find("type 1 server [] to [WS2             ] user [] text " + longest + "\n"),
            std::string::npos)
      << to_ws2;
  EXPECT_EQ(Received(ws3()).find("text"), std::string::npos);

  // "*", which the machine-name filter lets through, reaches everybody.
  Field(kMachineField)->clear();
  QTest::keyClicks(Field(kMachineField), "*");
  EXPECT_EQ(Field(kMachineField)->text(), "*");
  QTest::keyClicks(Field(kMessageField), "to all");
  ClickSend();
  for (TestMachine* machine : {&ws2(), &ws3()}) {
    EXPECT_NE(Received(*machine).find("to [] user [] text to all\n"), std::string::npos);
  }
  // "**" names a machine like any other: nobody here is called so.
  Field(kMachineField)->setText("**");
  QTest::keyClicks(Field(kMessageField), "to stars");
  ClickSend();
  EXPECT_EQ(Field(kMessageField)->text(), "");
  EXPECT_EQ(Received(ws2()).find("text"), std::string::npos);

  // The position goes to the private profile.
  dialog.close();
  EXPECT_TRUE(pm::QueryWindowPosition("PMQMSEND", "POSITION", profile()).has_value());
  EXPECT_FALSE(pm::QueryWindowPosition("PMQMSEND", "POSITION").has_value());
}

TEST_F(SendToolTest, EmptyFieldsAndARefusedSendKeepWhatWasTyped) {
  UpWs1();
  Open();
  const uint64_t beeps = pm::AlarmCount(pm::Alarm::kWarning);
  ClickSend();
  EXPECT_EQ(pm::IdOf(QApplication::focusWidget()), kMachineField);
  Field(kMachineField)->setText("WS2");
  ClickSend();
  EXPECT_EQ(pm::IdOf(QApplication::focusWidget()), kMessageField);
  EXPECT_EQ(pm::AlarmCount(pm::Alarm::kWarning), beeps + 2);

  // Without a network the send fails: it is said and logged, and both fields stay to retry.
  Field(kMessageField)->setText("once more");
  ASSERT_EQ(test::RunCommand({"ip", "addr", "del", "127.0.0.1/8", "dev", "lo"}).exit_code, 0);
  S script;
  script.On(604, [](QWidget* w) {
    S::Shot(w, "pmqmsend-failed");
    S::Press(w, "ok");
  });
  script.Run([&] { ClickSend(); });
  EXPECT_EQ(Field(kMachineField)->text(), "WS2");
  EXPECT_EQ(Field(kMessageField)->text(), "once more");
  ASSERT_EQ(test::RunCommand({"ip", "addr", "add", "127.0.0.1/8", "dev", "lo"}).exit_code, 0);
  ClickSend();
  EXPECT_EQ(Field(kMessageField)->text(), "");
  EXPECT_NE(Received(ws2()).find("text once more\n"), std::string::npos);
}

TEST_F(SendToolTest, StartsAWaitingWorkstationWithTheInstallationsName) {
  // A workstation without a name waits for a program to start it.
  os2::SetMachineDirectory(ws1().directory());
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "ComputerName"), NO_ERROR);
  UpWs1();
  ASSERT_FALSE(tools::WorkstationStarted());

  // The private profile has neither name nor start-up values: the user profile's name serves.
  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ComputerName", "WS1"),
            NO_ERROR);
  SendDialog& dialog = Open("WS2");
  ASSERT_TRUE(dialog.started());
  EXPECT_TRUE(tools::WorkstationStarted());
  Result<ByteVector> config = os2::PrfQueryProfileData(profile(), "Quillmesh", "Config");
  ASSERT_TRUE(config.ok());
  const STARTUP written = StartupFromProfile(Bytes(*config));
  EXPECT_EQ(written.SP_Tasks, 2);
  EXPECT_EQ(written.SP_Logins, 10);

  // A workstation stopped meanwhile is started again for the send.
  ASSERT_EQ(NOSStopWorkstation(), NO_ERROR);
  Field(kMessageField)->setText("after a restart");
  ClickSend();
  EXPECT_TRUE(tools::WorkstationStarted());
  EXPECT_NE(Received(ws2()).find("text after a restart\n"), std::string::npos);

  // When no profile names this computer, the start fails and the window closes.
  ASSERT_EQ(NOSStopWorkstation(), NO_ERROR);
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "ComputerName"), NO_ERROR);
  Field(kMessageField)->setText("never sent");
  S script;
  script.On(607, [](QWidget* w) {
    S::Shot(w, "pmqmsend-no-name");
    S::Press(w, "ok");
  });
  script.Run([&] { ClickSend(); });
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(tools::WorkstationStarted());

  // And a program started so ends at once.
  S again;
  again.On(607, S::Ok());
  again.Run([&] { EXPECT_FALSE(Open().started()); });
}

TEST(SendToolTables, EachIdOnceAndAPanelForEveryBox) {
  EXPECT_TRUE(pm::DuplicateStringIds().empty());
  EXPECT_TRUE(pm::DuplicateHelpPanelIds().empty());
  for (uint32_t id : {1U, 10U, 200U, 601U, 604U, 607U, 608U, 609U, 610U}) {
    EXPECT_NE(pm::FindHelpPanel(id), nullptr) << id;
  }
}

}  // namespace
}  // namespace qm::send
