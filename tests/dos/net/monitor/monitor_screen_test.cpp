// The network activity monitor against real machines: a workstation logged into two SERVERs,
// with a second workstation to add by name. The computer list, the activity graph with a
// computer that stops answering, and the server clocks set from one of them.

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "dos/net/chat/netbios.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/net.h"
#include "dos/net/monitor/computers.h"
#include "dos/net/servers/calls.h"
#include "formats/snb/wire.h"
#include "tests/support/net_network.h"
#include "tests/support/net_rig.h"
#include "tests/support/snb_peer.h"
#include "tests/system/network_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

// The high byte is the keyboard's scan code and the low byte the character: Enter is scan 0x1C
// with character 0x0D. Keys without a character, such as Ins and F9, have 0 in the low byte.
constexpr uint16_t kEnterKey = 0x1C0D, kEscKey = 0x011B, kInsKey = 0x5200, kDelKey = 0x5300,
                   kDownKey = 0x5000, kEndKey = 0x4F00, kF2Key = 0x3C00, kF3Key = 0x3D00,
                   kF4Key = 0x3E00, kF8Key = 0x4200, kF9Key = 0x4300;

// The steps below use these texts to tell which prompt they answer, so they have to match the
// screen letter for letter.
constexpr std::string_view kAddPrompt =
    "Enter the Name of the Computer You Want to Add to the List:";
constexpr std::string_view kAdapterPrompt = "Enter the Adapter Number of the Computer:";
constexpr std::string_view kConfirm = "Press Enter to Confirm (Esc to Cancel)";

// A second workstation to watch.
[[maybe_unused]] const test::NetNetwork* const kNetwork =
    test::NetNetwork::Register({.workstations = 2});

// One machine serves the whole suite, since starting it for each test would be slow.
// SetUpTestSuite fills it and TearDownTestSuite destroys it.
std::unique_ptr<test::TestMachine> second_server;
// Holds why the second server did not start. It is empty when all went well, and SetUp checks it,
// so each test reports the reason itself.
std::string failure;

// The screen's rows that hold `text`.
std::vector<std::string> RowsWith(const std::string& screen, std::string_view text) {
  // The match is a plain substring search. Callers therefore end a name with a blank when one name
  // begins another: "\\\\SRV " does not match the row of SRV2.
  std::vector<std::string> rows;
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) != std::string::npos) rows.push_back(line);
  }
  return rows;
}

// The glyph is a string, not a char, because the box and bar characters take several bytes in
// UTF-8.
std::string Repeated(std::string_view glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

// Logged in to SRV and to a second SERVER, SRV2, that has the same account.
class MonitorScreen : public test::NetNetworkTest {
 protected:
  MonitorScreen() : NetNetworkTest({.logged_in = true}) {}

  // The second server takes its data directory, password and port base from the first, so the
  // first network has to exist before this runs.
  static void SetUpTestSuite() {
    test::Network& network = NetNetworkTest::network();
    second_server = std::make_unique<test::TestMachine>(
        test::TestMachine::Options{.name = "SRV2",
                                   .init_arguments = {"--drive", "D=" + network.data(), "--share",
                                                      "DATA=D:\\", "--user", "ADMIN"},
                                   .init_input = network.password() + "\n",
                                   .port_base = network.server().port_base()});
    // No assertion is made here. The reason is only stored, with the machine's output, and for a
    // failed start its log as well.
    if (!second_server->created()) {
      failure = "SRV2: " + second_server->init_outcome().output;
    } else if (const test::Outcome up = second_server->Up(); up.exit_code != 0) {
      failure = "SRV2 up: " + up.output + second_server->Log();
    }
  }
  static void TearDownTestSuite() { second_server.reset(); }

  void SetUp() override {
    // Checked before anything else, as the login below needs the second server.
    ASSERT_EQ(failure, "") << "the second server did not start";
    NetNetworkTest::SetUp();
    // A fatal assertion inside the base's SetUp ends only that function, so without this check the
    // login would go on with a session that may not exist.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Login(dos(), "\\\\SRV2\\ADMIN", password(), 0xFF), kNoDosError);
  }
  void TearDown() override {
    // SetUp may have stopped before there was a session, and then there is nothing to log out of.
    // The logout has to come before the base takes the session down.
    if (has_dos()) LogOutOf("\\\\SRV2");
    NetNetworkTest::TearDown();
  }

  // The workstation daemon may still be busy with the last request (90).
  void LogOutOf(const std::string& server) {
    // At most 50 tries with 100 ms between them, about 5 seconds. Any result other than 90,
    // success or error, ends the loop.
    for (int i = 0; i < 50 && Logout(dos(), server) == 90; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Hooks interrupt `number` in front of what serves it: `hook` sees each call first and
  // returns true when it answered the call itself.
  void Hook(uint8_t number, std::function<bool(dos::Session&, Registers&)> hook) {
    dos::Session& session = rig_->session();
    // The old vector is read before it is replaced, and the handler keeps a copy to pass
    // unanswered calls on. Two hooks on one interrupt therefore chain, with the latest one seeing
    // a call first.
    const FarPointer old = session.Vector(number);
    Result<FarPointer> at =
        session.AddBreakpoint([old, hook = std::move(hook)](dos::Session& s, Registers& r) {
          if (!hook(s, r)) static_cast<void>(s.Call(old, r));
        });
    // The breakpoint's address may be used only after this check, because a failed result holds no
    // pointer.
    ASSERT_TRUE(at.ok());
    session.SetVector(number, *at);
  }
};

// Each case is a run of its own that gathers the list afresh. The second case leaves WS2 listed,
// yet the third expects no trace of it.
TEST_F(MonitorScreen, TheListGathersTheNetworkAndTakesComputersThatAnswerByNameAndAdapter) {
  // A refused name only beeps, and the beep throws away what is typed during it: each case
  // ends with its last input, and the screen is read at NET's next wait.
  const auto add = [](const std::string& name, const std::string& adapter) {
    // An empty adapter or name still sends Enter, so add("ws2", "") accepts the adapter prompt as
    // it stands.
    return std::vector<NetRig::Step>{{"-Add", "", {kInsKey}},
                                     {std::string(kAddPrompt), name + "\r"},
                                     {std::string(kAdapterPrompt), adapter + "\r"}};
  };
  // Every run first waits for WS1 to be listed, so no key is sent before the gathered list is on
  // the screen.
  const auto join = [](std::vector<std::vector<NetRig::Step>> parts) {
    std::vector<NetRig::Step> steps = {{"\\\\WS1", ""}};
    for (auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
    return steps;
  };
  // End moves to the last entry, which is WS2 once it has been added behind the gathered
  // computers.
  const std::vector<NetRig::Step> remove_last = {{"\\\\WS2", "", {kEndKey, kDelKey}},
                                                 {std::string(kConfirm), "\r"}};
  // One step down from the first entry reaches SRV2, as the gathered order is SRV, SRV2, WS1.
  const std::vector<NetRig::Step> remove_second = {{"\\\\WS1", "", {kDownKey, kDelKey}},
                                                   {std::string(kConfirm), "\r"}};
  const struct {
    const char* name;
    std::vector<NetRig::Step> steps;
    std::vector<std::string> shown, absent;
  } cases[] = {
      {"gathered", join({}), {"\\\\SRV ", "\\\\SRV2 ", "\\\\WS1 "}, {"WS2"}},
      {"by name, upper-cased", join({add("ws2", "")}), {"\\\\WS2 "}, {}},
      {"on an adapter it is not on", join({add("WS2", "1")}), {}, {"WS2"}},
      {"a name nobody has", join({add("NOBODY", "")}), {}, {"NOBODY"}},
      {"taken off", join({add("WS2", ""), remove_last}), {}, {"WS2"}},
      {"watched again", join({remove_second, add("SRV2", "")}), {"\\\\SRV2 "}, {}},
  };
  for (const auto& c : cases) {
    const NetRig::Outcome outcome = rig_->RunMenuFunction(MenuFunction::kNetwork, c.steps);
    EXPECT_TRUE(outcome.done) << c.name << ": " << outcome.failed << "\n" << outcome.screen;
    EXPECT_TRUE(outcome.returned) << c.name;
    for (const std::string& name : c.shown) {
      // Exactly one row is wanted: none means the computer is not listed, and two would mean it
      // was listed twice. The assertion is fatal because rows[0] is read next.
      const std::vector<std::string> rows = RowsWith(outcome.screen, name);
      ASSERT_EQ(rows.size(), 1u) << c.name << ": " << name << "\n" << outcome.screen;
      // The adapter, under its heading.
      EXPECT_TRUE(std::regex_search(rows[0], std::regex("  0     \u2551"))) << rows[0];
    }
    // These names carry no backslashes or blank, so they must not appear anywhere on the screen,
    // not even in a prompt left standing.
    for (const std::string& name : c.absent) {
      EXPECT_TRUE(RowsWith(outcome.screen, name).empty()) << c.name << "\n" << outcome.screen;
    }
  }
}

TEST_F(MonitorScreen, TheClocksOfTheOtherServersAreSetFromTheSelectedOne) {
  // SRV2 gets a date far from that of SRV, so that a clock which was not set can be told from one
  // that was.
  TIME_BLOCK old{};
  old.TB_year = 2001;
  old.TB_month = 5;
  old.TB_day = 17;
  old.TB_hour = 9;
  old.TB_minutes = 30;
  ASSERT_EQ(SetServerTime(dos(), "\\\\SRV2", old), kNoDosError);
  uint16_t set_calls = 0;
  // Installed after the SetServerTime above, so that call is not in the count. Returning false
  // passes each call on, and the clocks are really set.
  Hook(0x21, [&](dos::Session&, Registers& r) {
    if (r.ax == 0x5FD9) ++set_calls;
    return false;
  });
  // The second step waits for SRV2's own time, so Enter is pressed only after its clock has been
  // read. The last step waits for the table to return after the setting.
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kNetwork, {{"\\\\SRV2", "", {kF9Key}},
                               {"17-May-2001   9:30 AM", "", {kEnterKey}},
                               {std::string(kConfirm), "\r"},
                               {"Server               Date        Time", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  // The source is not set from itself, and WS1 has no server clock, which leaves one call.
  EXPECT_EQ(set_calls, 1) << "SRV2 alone is set";
  const DosResult<TIME_BLOCK> srv = ServerTime(dos(), "\\\\SRV");
  const DosResult<TIME_BLOCK> srv2 = ServerTime(dos(), "\\\\SRV2");
  ASSERT_TRUE(srv.ok() && srv2.ok());
  // Only the date is compared, since the clocks run on between the two reads.
  EXPECT_EQ(srv2.value.TB_year, srv.value.TB_year);
  EXPECT_EQ(srv2.value.TB_month, srv.value.TB_month);
  EXPECT_EQ(srv2.value.TB_day, srv.value.TB_day);
  // The old year must be gone from the screen too, which shows that the table was read again after
  // the setting.
  EXPECT_EQ(outcome.screen.find("2001"), std::string::npos) << "read back: " << outcome.screen;
  const std::vector<std::string> own = RowsWith(outcome.screen, "\\\\WS1 ");
  ASSERT_EQ(own.size(), 1u) << outcome.screen;
  EXPECT_NE(own[0].find('?'), std::string::npos) << "not a server: " << own[0];
}

TEST_F(MonitorScreen, AFailedReadOfTheSourcesClockStopsTheSettingWithTheErrorBox) {
  // The clocks of SRV and SRV2 are read; the source's time of now is not.
  int time_reads = 0;
  uint16_t set_calls = 0;
  Hook(0x21, [&](dos::Session&, Registers& r) {
    if (r.ax == 0x5FD9) ++set_calls;
    // The counter moves only for time reads, because && skips it for other calls. Reads 1 and 2
    // pass and read 3, made after the confirmation, fails.
    const bool fail = r.ax == 0x5FC0 && ++time_reads > 2;
    // The failure is put in the registers and true is returned, so DOS never sees this call.
    if (fail) r.Fail(65);
    return fail;
  });
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kNetwork, {{"\\\\SRV2", "", {kF9Key}},
                               {"Server               Date        Time", "", {kEnterKey}},
                               {std::string(kConfirm), "\r"},
                               {"Attempt to set clock has failed", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  // The error came before the first setting, so no server was changed.
  EXPECT_EQ(set_calls, 0);
}

TEST_F(MonitorScreen, EscWhileTheClocksAreReadLeavesTheRestUnread) {
  Hook(0x21, [&](dos::Session&, Registers& r) {
    // Esc is queued while a read is under way, and the read itself still goes through. SRV
    // therefore gets its time, and the key is found before SRV2 is asked.
    if (r.ax == 0x5FC0) rig_->Key(kEscKey);
    return false;
  });
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kNetwork,
      {{"\\\\SRV2", "", {kF9Key}}, {"Server               Date        Time", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  const std::vector<std::string> second = RowsWith(outcome.screen, "\\\\SRV2 ");
  ASSERT_EQ(second.size(), 1u) << outcome.screen;
  // A question mark stands where no time was read. SRV, read before Esc was noticed, must not have
  // one.
  EXPECT_NE(second[0].find('?'), std::string::npos) << second[0];
  const std::vector<std::string> first = RowsWith(outcome.screen, "\\\\SRV ");
  ASSERT_EQ(first.size(), 1u) << outcome.screen;
  EXPECT_EQ(first[0].find('?'), std::string::npos) << first[0];
}

TEST_F(MonitorScreen, AServerThatRefusesTheSettingGetsTheErrorBoxAndTheOthersAreSet) {
  test::SnbPeer::Script script;
  script.accounts = {test::SnbPeer::Account("ADMIN", 0x04)};
  script.password = password();
  // The peer's clock doubles as the text the second step waits for, 17-May-2001 9:30 AM.
  script.time = {.TB_year = 2001, .TB_day = 17, .TB_month = 5, .TB_minutes = 30, .TB_hour = 9};
  script.refusals[snb::SNB_SET_SERVER_TIME] = ERROR_NETWORK_ACCESS_DENIED;
  // It uses the network's port base, so the workstation finds it by name like the real servers.
  test::SnbPeer peer(script, network().server().port_base());
  ASSERT_EQ(peer.failure(), "");
  ASSERT_EQ(Login(dos(), "\\\\PEER\\ADMIN", password(), 0xFF), kNoDosError);
  TIME_BLOCK old{};
  // A year that is neither the source's nor the peer's: if SRV2 still has 2002 afterwards, the
  // refusal stopped the remaining settings.
  old.TB_year = 2002;
  old.TB_month = 6;
  old.TB_day = 1;
  ASSERT_EQ(SetServerTime(dos(), "\\\\SRV2", old), kNoDosError);

  const NetRig::Outcome outcome =
      rig_->RunMenuFunction(MenuFunction::kNetwork, {{"\\\\PEER", "", {kF9Key}},
                                                     {"17-May-2001   9:30 AM", "", {kEnterKey}},
                                                     {std::string(kConfirm), "\r"},
                                                     {"Attempt to set clock has failed", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  // Two facts are needed together: the request did arrive, and no time was taken from it. An empty
  // times_set alone would also fit a request that was never sent.
  const test::SnbPeer::Record record = peer.Recorded();
  EXPECT_TRUE(record.times_set.empty());
  EXPECT_TRUE(std::ranges::any_of(record.arrivals, [](const test::SnbPeer::Arrival& arrival) {
    return arrival.command == snb::SNB_SET_SERVER_TIME;
  }));
  const DosResult<TIME_BLOCK> srv2 = ServerTime(dos(), "\\\\SRV2");
  ASSERT_TRUE(srv2.ok());
  EXPECT_NE(srv2.value.TB_year, 2002) << "SRV2 is set all the same";
  // TearDown logs out of SRV2 but not of the peer, and the peer ends with this test body.
  LogOutOf("\\\\PEER");
}

// Three computers are gathered and two are deleted, which leaves one. F9 then has no second clock
// to set and shows the message.
TEST_F(MonitorScreen, OneWatchedComputerIsNotEnoughForTheClocks) {
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kNetwork,
      {{"\\\\WS1", "", {kDelKey}},
       {std::string(kConfirm), "\r"},
       {"-Clocks", "", {kDelKey}},
       {std::string(kConfirm), "\r"},
       {"-Clocks", "", {kF9Key}},
       {"There were not enough servers found to support this function.", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
}

// Last, since it takes WS2 off the network.
TEST_F(MonitorScreen, TheGraphBarsEveryComputerScalesSortsAndMarksOneThatStopsAnswering) {
  int ws2_samples = 0;
  // Interrupt 0x5C is NetBIOS, called with ES:BX pointing to the control block. Its first byte is
  // the command, 0x33 for adapter status, and the called name begins at byte 10. The counter
  // stands last in the condition, so it moves only for samples of WS2. The fourth one takes the
  // machine down before the call goes on, so the graph has already had answers from WS2 when it
  // falls silent.
  Hook(0x5C, [&](dos::Session& s, Registers& r) {
    std::optional<Bytes> block = s.memory().At({r.bx, r.es}, sizeof(NetworkControlBlock));
    if (block && (*block)[0] == 0x33 && std::memcmp(block->data() + 10, "WS2 ", 4) == 0 &&
        ++ws2_samples == 4) {
      EXPECT_EQ(network().workstation(1).Down().exit_code, 0);
    }
    return false;
  });
  // The line at the left edge followed by every cell filled: a bar this long shows that the scale
  // follows the busiest computer.
  const std::string full_bar = "\u2502" + Repeated("\u2584", kBarCells);
  // The order carries the test: the full bar has to be seen before F2 changes the scale, and the
  // inactive mark before F8. The last text matches only while less than ten seconds have elapsed.
  // The run gets 30 seconds because WS2 must first be sampled four times.
  const NetRig::Outcome outcome = rig_->RunMenuFunction(MenuFunction::kNetwork,
                                                        {{"\\\\WS1", "", {kInsKey}},
                                                         {std::string(kAddPrompt), "WS2\r"},
                                                         {std::string(kAdapterPrompt), "\r"},
                                                         {"\\\\WS2", "", {kF4Key}},
                                                         {full_bar, "", {kF2Key}},
                                                         {"100%", "", {kF3Key}},
                                                         {"\u2500 INACTIVE \u2500", "", {kF8Key}},
                                                         {"ELAPSED: 00:00:0", ""}},
                                                        std::chrono::seconds(30));
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_NE(outcome.screen.find("STARTED: "), std::string::npos) << outcome.screen;
  EXPECT_NE(outcome.screen.find("CURRENT: "), std::string::npos) << outcome.screen;
  EXPECT_NE(outcome.screen.find("Sends and Receives"), std::string::npos) << outcome.screen;
  // The frame: a tick every second cell, and the full-scale mark behind its bottom line.
  EXPECT_NE(outcome.screen.find("\u250C\u2500\u252C\u2500\u252C"), std::string::npos);
  EXPECT_NE(outcome.screen.find("\u2534\u2500\u2518100%"), std::string::npos) << outcome.screen;
  // By name, and WS2 without a bar.
  std::vector<size_t> places;
  for (const char* name : {"\\\\SRV ", "\\\\SRV2 ", "\\\\WS1 ", "\\\\WS2 "}) {
    // The first place of each name is kept. Rising places mean that the names stand from top to
    // bottom in this order.
    places.push_back(outcome.screen.find(name));
    EXPECT_NE(places.back(), std::string::npos) << name << "\n" << outcome.screen;
  }
  EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << outcome.screen;
  const std::vector<std::string> ws2 = RowsWith(outcome.screen, "\\\\WS2 ");
  ASSERT_EQ(ws2.size(), 1u);
  // The 21 blanks between the edge and the mark prove that no bar cell is drawn for WS2.
  EXPECT_NE(ws2[0].find("\u2502" + std::string(21, ' ') + "\u2500 INACTIVE \u2500"),
            std::string::npos)
      << ws2[0];
  // WS2 is started again, so the shared network is left with both workstations.
  network().workstation(1).Up();
}

}  // namespace
}  // namespace qm::net
