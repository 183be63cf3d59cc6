// Starting the workstation: the answers of a scripted redirector, the profiles that give the
// name and the start-up values, and a real machine whose workstation waits for a program.
#include "tools/common/workstation_start.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <string>

#include "base/bytes.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/pm/strings.h"
#include "tests/client/redirector_rig.h"
#include "tests/support/machine_rig.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"

namespace qm::tools {
namespace {

using test::ModalScript;

// StartWorkstation shows the message numbers that its caller gives it. These four differ, so the
// id of the box tells which failure was met.
constexpr uint16_t kMissing = 43230;
constexpr uint16_t kDuplicate = 43231;
constexpr uint16_t kInvalid = 43232;
constexpr uint16_t kNetError = 43233;
const pm::Strings kStrings{{kMissing, "Can't locate installation profile."},
                           {kDuplicate, "Duplicate machine name '%s'.  Can't start redirector."},
                           {kInvalid, "Invalid machine name '%s'.  Can't start redirector."},
                           {kNetError, "Network error (%x)."}};

// Fields not set here, such as write_missing_config, keep their defaults.
WorkstationStart Start(os2::HINI profile = os2::kUserProfile) {
  WorkstationStart how{.missing_name = kMissing,
                       .duplicate_name = kDuplicate,
                       .invalid_name = kInvalid,
                       .network_error = kNetError};
  how.profile = profile;
  return how;
}

QString BoxText(QWidget* box) {
  QString text;
  for (auto* label : box->findChildren<QLabel*>()) {
    // The last label with text wins; labels without text are skipped.
    if (!label->text().isEmpty()) text = label->text();
  }
  return text;
}

// Runs the start with the message box that it shows answered; the box's text, empty when none.
QString StartShowing(const WorkstationStart& how, uint16_t message, bool* started) {
  QWidget owner;
  QString text;
  // The handler has to be in place before the call, because StartWorkstation does not return until
  // its box is answered. The result is therefore stored from inside Run.
  ModalScript()
      .On(message,
          [&](QWidget* box) {
            text = BoxText(box);
            ModalScript::Press(box, "ok");
          })
      .Run([&] { *started = StartWorkstation(&owner, how); });
  return text;
}

// "Config" is the plain bytes of a STARTUP, the tasks and then the logins, two bytes each.
void WriteStartup(os2::HINI profile, uint16_t tasks, uint16_t logins) {
  STARTUP startup;
  startup.SP_Tasks = tasks;
  startup.SP_Logins = logins;
  ASSERT_EQ(os2::PrfWriteProfileData(profile, "Quillmesh", "Config", BytesOf(startup)), NO_ERROR);
}

// Each test begins with a user profile that has a computer name but no "Config", and with a
// scripted redirector. A script line gives the call, its result and, where there is one, the reply
// in hex; the calls made are kept and can be read back.
class ScriptedStart : public testing::RedirectorTest {
 protected:
  void SetUp() override {
    RedirectorTest::SetUp();
    test::EnsurePmApplication();
    (void)os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh");
    // The name is in lower case so that the tests can tell the profile's spelling, which the
    // messages show, from the upper-case one in the request.
    ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ComputerName", "ws7"),
              NO_ERROR);
  }
  // The requests to start the workstation that reached the redirector.
  std::vector<ByteVector> Starts() {
    std::vector<ByteVector> starts;
    for (const testing::Call& call : Calls()) {
      // Other calls are recorded too, such as 8002, which asks for the machine name, so the start
      // requests are picked out by their code.
      if (call.kind == "ctl" && call.what == "8000") starts.push_back(call.bytes);
    }
    return starts;
  }
  // A request opens with the name in a field of 16 bytes, so it must have at least that many; the
  // name ends at the first NUL, or with the field.
  static std::string NameIn(const ByteVector& request) {
    std::string name(request.begin(), request.begin() + 16);
    return name.substr(0, name.find('\0'));
  }
  static std::pair<uint16_t, uint16_t> StartupIn(const ByteVector& request) {
    EXPECT_GE(request.size(), 20U);
    // The name's 16 bytes and the four of STARTUP make 20. A shorter request has failed the check
    // above already, and reading on would run past its end.
    if (request.size() < 20) return {};
    ByteReader reader(Bytes(request).subspan(16));
    const STARTUP startup = reader.Read<STARTUP>();
    return {startup.SP_Tasks, startup.SP_Logins};
  }
};

TEST_F(ScriptedStart, ARunningWorkstationIsLeftAsItIs) {
  // The name is padded with blanks to 15 characters, and one more byte makes the 16 of the reply.
  const std::string running = std::string("WS7") + std::string(12, ' ') + '\x01';
  Script("ctl 8002 0 " + testing::Hex(AsBytes(running)));
  EXPECT_TRUE(StartWorkstation(nullptr, Start()));
  EXPECT_TRUE(Starts().empty());
}

TEST_F(ScriptedStart, EachAnswerOfTheRedirectorHasItsMessage) {
  // 59 has no message of its own and is shown as a network error in hex: 59 is 0x3b.
  const struct {
    int result;
    uint16_t message;  // 0: started, no message
    const char* text;
  } cases[] = {
      {0, 0, ""},
      {85, 0, ""},  // started meanwhile by another program
      {52, kDuplicate, "Duplicate machine name 'ws7'.  Can't start redirector."},
      {67, kInvalid, "Invalid machine name 'ws7'.  Can't start redirector."},
      {59, kNetError, "Network error (3b)."},
  };
  for (const auto& [result, message, text] : cases) {
    // Forgets the calls of the case before; otherwise the second case would already count two
    // starts.
    Reset();
    Script("ctl 8000 " + std::to_string(result));
    bool started = false;
    if (message == 0) {
      started = StartWorkstation(nullptr, Start());
      EXPECT_TRUE(started) << result;
    } else {
      EXPECT_EQ(StartShowing(Start(), message, &started), text) << result;
      EXPECT_FALSE(started) << result;
    }
    // The name goes as the profile holds it (the programming interface upper-cases it), with the
    // default start-up values.
    const std::vector<ByteVector> starts = Starts();
    // One request only: unlike the busy answer 301, these results are not tried again.
    ASSERT_EQ(starts.size(), 1U) << result;
    EXPECT_EQ(NameIn(starts[0]), "WS7");
    // The fixture left no "Config", so these are the defaults, 2 tasks and 10 logins.
    EXPECT_EQ(StartupIn(starts[0]), std::make_pair(uint16_t{2}, uint16_t{10}));
  }
}

TEST_F(ScriptedStart, ABusyRedirectorIsAskedAgainAfterAPause) {
  // Values other than the defaults show that the second request still carries those of the
  // profile.
  WriteStartup(os2::kUserProfile, 4, 25);
  Script("ctl 8000 301");
  Script("ctl 8000 0");
  QElapsedTimer took;
  took.start();
  EXPECT_TRUE(StartWorkstation(nullptr, Start()));
  // Only a lower bound is checked, so a slow machine does not fail the test.
  EXPECT_GE(took.elapsed(), 2900);
  const std::vector<ByteVector> starts = Starts();
  ASSERT_EQ(starts.size(), 2U);
  EXPECT_EQ(StartupIn(starts[1]), std::make_pair(uint16_t{4}, uint16_t{25}));
}

TEST_F(ScriptedStart, WithoutAMachineNameNothingIsStarted) {
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "ComputerName"), NO_ERROR);
  // Set to true first, so that only a false written by the call can pass.
  bool started = true;
  EXPECT_EQ(StartShowing(Start(), kMissing, &started), "Can't locate installation profile.");
  EXPECT_FALSE(started);
  // An empty name is no name either.
  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ComputerName", ""),
            NO_ERROR);
  EXPECT_EQ(StartShowing(Start(), kMissing, &started), "Can't locate installation profile.");
  // The name is looked for before the redirector is asked, so neither attempt got as far as a
  // request.
  EXPECT_TRUE(Starts().empty());
}

TEST_F(ScriptedStart, APrivateProfileLackingAValueTakesTheUserProfiles) {
  const std::string path = directory() + "/c/QUILLMES.INI";
  const Result<os2::HINI> own = os2::PrfOpenProfile(path);
  ASSERT_TRUE(own.ok());
  // 6 and 40 differ from the defaults 2 and 10, so each request shows where its values came from.
  WriteStartup(os2::kUserProfile, 6, 40);

  // Neither value in the private profile: both come from the user profile.
  WorkstationStart how = Start(*own);
  how.write_missing_config = true;
  Script("ctl 8000 0");
  EXPECT_TRUE(StartWorkstation(nullptr, how));
  // Its own values win; a missing "Config" is written there only when no profile had one.
  ASSERT_EQ(os2::PrfWriteProfileString(*own, "Quillmesh", "ComputerName", "private"), NO_ERROR);
  Script("ctl 8000 0");
  EXPECT_TRUE(StartWorkstation(nullptr, how));
  // The user profile still had a "Config", so this start used 6 and 40 from there and left the
  // private profile without one, although write_missing_config is set.
  EXPECT_FALSE(os2::PrfQueryProfileData(*own, "Quillmesh", "Config").ok());
  // Now neither profile has the entry; the next start uses the defaults and writes them to the
  // private profile.
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "Config"), NO_ERROR);
  Script("ctl 8000 0");
  EXPECT_TRUE(StartWorkstation(nullptr, how));
  const Result<ByteVector> written = os2::PrfQueryProfileData(*own, "Quillmesh", "Config");
  ASSERT_TRUE(written.ok());
  // Two 16-bit numbers, low byte first: 2 tasks, 10 logins.
  EXPECT_EQ(*written, ByteVector({2, 0, 10, 0}));

  const std::vector<ByteVector> starts = Starts();
  ASSERT_EQ(starts.size(), 3U);
  EXPECT_EQ(NameIn(starts[0]), "WS7");
  EXPECT_EQ(StartupIn(starts[0]), std::make_pair(uint16_t{6}, uint16_t{40}));
  // The name came from the private profile while the start-up values still came from the user's,
  // so each value is looked up by itself.
  EXPECT_EQ(NameIn(starts[1]), "PRIVATE");
  EXPECT_EQ(StartupIn(starts[1]), std::make_pair(uint16_t{6}, uint16_t{40}));
  EXPECT_EQ(StartupIn(starts[2]), std::make_pair(uint16_t{2}, uint16_t{10}));
  (void)os2::PrfCloseProfile(*own);
}

// A machine whose profile names no computer comes up with its workstation waiting; the start
// names it on the network.
TEST(WorkstationStartOnAMachine, StartsTheWaitingWorkstation) {
  test::EnsurePmApplication();
  test::TestMachine machine(test::TestMachine::Options{.name = "WAITER"});
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  // From here on the profile calls go to this machine's directory, so this must come before the
  // name is deleted.
  os2::SetMachineDirectory(machine.directory());
  // Deleted before the machine comes up, as with a name in the profile the workstation would not
  // be left waiting.
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "ComputerName"), NO_ERROR);
  const test::Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  EXPECT_FALSE(WorkstationStarted());

  bool started = true;
  EXPECT_EQ(StartShowing(Start(), kMissing, &started), "Can't locate installation profile.");
  EXPECT_FALSE(started);
  EXPECT_FALSE(WorkstationStarted());

  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ComputerName", "waiter"),
            NO_ERROR);
  EXPECT_TRUE(StartWorkstation(nullptr, Start()));
  EXPECT_TRUE(WorkstationStarted());
  char name[16] = {};
  bool running = false;
  ASSERT_EQ(NOSGetMachineName(name, sizeof name, nullptr, &running), NO_ERROR);
  // Only the first six characters are compared, as blanks may follow the name.
  EXPECT_EQ(std::string(name).substr(0, 6), "WAITER");
  // Again: it runs already, nothing to do.
  EXPECT_TRUE(StartWorkstation(nullptr, Start()));
}

// A name that another machine of the network holds, or one the network cannot carry, is refused
// with its message.
TEST(WorkstationStartOnAMachine, ANameInUseOrMalformedIsRefused) {
  test::EnsurePmApplication();
  test::TestMachine first(test::TestMachine::Options{.name = "HOLDER"});
  ASSERT_TRUE(first.created()) << first.init_outcome().output;
  // The first machine stays up for the whole test, since the name counts as taken only while it
  // holds it.
  ASSERT_EQ(first.Up().exit_code, 0) << first.Log();
  test::TestMachine second(
      test::TestMachine::Options{.name = "SECOND", .port_base = first.port_base()});
  ASSERT_TRUE(second.created()) << second.init_outcome().output;
  os2::SetMachineDirectory(second.directory());
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "ComputerName"), NO_ERROR);
  ASSERT_EQ(second.Up().exit_code, 0) << second.Log();
  // "holder" meets "HOLDER" because the name is upper-cased on its way, while the message keeps
  // the profile's spelling.
  const struct {
    const char* name;
    uint16_t message;
    const char* text;
  } cases[] = {
      {"holder", kDuplicate, "Duplicate machine name 'holder'.  Can't start redirector."},
      {"A*B", kInvalid, "Invalid machine name 'A*B'.  Can't start redirector."},
  };
  for (const auto& [name, message, text] : cases) {
    ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ComputerName", name),
              NO_ERROR);
    bool started = true;
    EXPECT_EQ(StartShowing(Start(), message, &started), text);
    EXPECT_FALSE(started);
    // A refusal leaves the workstation waiting, so the next name can be tried on the same machine.
    EXPECT_FALSE(WorkstationStarted());
  }
}

}  // namespace
}  // namespace qm::tools
