#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/server_config.h"
#include "platform/os2/machine.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"
#include "server/core/registry/registry.h"
#include "server/core/security/token.h"
#include "server/host/config/config.h"
#include "tests/server/modules/notify/sent.h"

namespace qm::notify {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The 0x200 bit is what makes a user a watcher: CAROL has it alone and gets the messages, while
// BOB has other privileges and gets none of them.
constexpr uint32_t kWatcher = 0x200 | kPrivilegeA;
// Expected in the flags of a service request that is meant for all connections; a message to one
// session has flags of 0.
constexpr uint32_t kToEverybody = 0x1;

// The machine of the test program, whose registry knows the kernel and the protocol module, so
// that service requests reach the protocol module's stand-in.
class Machine : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the path is kept in a string that can be
    // written to and is stored only after the call has succeeded.
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-notify-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::filesystem::create_directories(directory_ + "/c");
    ::setenv("QMESH_MACHINE", directory_.c_str(), 1);
    os2::SetMachineDirectory(directory_);
    ::setenv("BEGINLIBPATH", QMT_STAND_INS, 1);
    for (const std::string_view module : {core::kKernelModuleName, core::kSnbModuleName}) {
      std::string name(module);
      uint32_t id = 0;
      ASSERT_EQ(core::Register(name, 0, &id), NO_ERROR);
    }
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a file that cannot be deleted does not
    // fail a finished run.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

 private:
  std::string directory_;
};
// The initializer runs before main, which gets the environment registered without a main function
// of its own. The test framework owns the object and deletes it, so nothing here may do so.
const auto* const own_machine = ::testing::AddGlobalTestEnvironment(new Machine);

// Logs any connection in as the user that it is named after, with the privileges of the table.
class Accounts : public core::AccessControl {
 public:
  // The transparent comparison lets Login look up a string_view without building a string first.
  std::map<std::string, uint32_t, std::less<>> privileges;

  // Full access for everyone keeps access checks out of these tests; only the privileges in the
  // token make a difference.
  uint32_t DetermineAccess(const core::AccessToken*, const core::Acl*) const override {
    return core::kAccessAll;
  }
  uint32_t Privileges(const core::AccessToken& token) const override { return token.privileges; }
  std::string UserName(const core::AccessToken& token) const override { return token.name; }
  core::TokenRef SystemToken() override { return std::make_shared<core::AccessToken>(); }
  Result<core::AclRef> BuildAcl(std::string_view) override { return core::AclRef{}; }
  Result<core::TokenRef> Login(const core::TokenRef&, std::string_view account,
                               const EncodedPassword&, uint32_t* minutes, uint32_t) override {
    // The password is ignored and no account is refused. A user who is not in the table gets a
    // token with privileges of 0 and so watches nothing.
    auto token = std::make_shared<core::AccessToken>();
    token->name = account;
    const auto found = privileges.find(account);
    token->privileges = found != privileges.end() ? found->second : 0;
    *minutes = 0;
    return core::TokenRef(std::move(token));
  }
};

// The body is built with placement new in memory that the object manager provides, so only the
// destructor runs here. Deleting the body would free memory that does not belong to it.
void DestroyConnection(void* body) { static_cast<core::ConnectionBody*>(body)->~ConnectionBody(); }
const core::ObjectType kConnectionType = {core::object_flag::kTemporary,
                                          core::kObjectConnection,
                                          sizeof(core::ConnectionBody),
                                          nullptr,
                                          nullptr,
                                          DestroyConnection};

std::string Text(const SentRequest& sent) { return std::string(sent.message.text()); }
// Returns the whole fixed field including its blanks, which is why the expected names go through
// Padded: "WS1" is compared as three letters and 13 blanks.
std::string Name(const NetName& name) { return std::string(name.chars.data(), name.chars.size()); }
// The name must have at most 16 characters, since the subtraction is unsigned and would wrap for a
// longer one.
std::string Padded(std::string_view name) {
  return std::string(name) + std::string(16 - name.size(), ' ');
}

std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (const SentRequest& sent : QmtSentRequests()) texts.push_back(Text(sent));
  return texts;
}

// The machines that the messages went to, in order of their names.
std::vector<std::string> Receivers() {
  std::vector<std::string> machines;
  for (const SentRequest& sent : QmtSentRequests())
    machines.push_back(Name(sent.message.MB_to_machine));
  // Sorted because the order in which watchers are served is not part of what is tested.
  std::sort(machines.begin(), machines.end());
  return machines;
}

class NotifyTest : public ::testing::Test {
 protected:
  NotifyTest() {
    // Starts from cleared kernel info, then turns notification on with all sixteen event bits.
    // Tests that need fewer events, a threshold or a drive table set them afterwards.
    core::ResetKernelInfo();
    core::pKernInfo->dwOptions = core::option::kNotification;
    core::pKernInfo->dwNotifyMask = 0xFFFF;
    core::pKernInfo->szServerName.AssignTerminated("SRV1");
    // The object manager keeps using the access control given here, so accounts_ is a member that
    // lives as long as the test. The directory must exist before Connection can create objects in
    // it.
    EXPECT_EQ(core::ObjInitModule(accounts_, 64), NO_ERROR);
    uint32_t directory = 0;
    EXPECT_EQ(core::ObjCreateObjectDirectory(&directory, "\\CONNECTIONS"), NO_ERROR);
    QmtForget();
  }
  ~NotifyTest() override {
    // The module is unloaded while the kernel info is still filled in; unloading also takes back
    // the load alarm that it had set there.
    Ignore(Status{config::DoNotifyRequest(nullptr, core::kNotifyUnload)});
    // Tests point this at drive tables among their local variables, so the address must not be
    // left for the next test.
    core::pKernInfo->pDriveInfo = nullptr;
    core::ResetKernelInfo();
  }

  // A connection from `machine` on that adapter and session, logged in as `user` when one is
  // given; its handle.
  uint32_t Connection(std::string_view user, uint32_t privileges, std::string_view machine,
                      uint32_t adapter, uint32_t session) {
    // Has to come before the login below, which looks the privileges up by user name. Connecting
    // the same name twice replaces the entry.
    accounts_.privileges[std::string(user)] = privileges;
    uint32_t handle = 0;
    // The body is constructed and filled inside the callback, in the memory of the new object. The
    // adapter goes into the second session id and the session into the first, and the checks on
    // sent requests rely on this pairing.
    EXPECT_EQ(core::ObjCreateObjectInWith(&handle, "\\CONNECTIONS", user, kConnectionType, 0,
                                          [&](void* memory) {
                                            auto* body = new (memory) core::ConnectionBody{};
                                            body->machineName.Assign(machine);
                                            body->secondSessionId = adapter;
                                            body->firstSessionId = session;
                                          }),
              NO_ERROR);
    uint32_t minutes = 0;
    uint32_t granted = 0;
    // Runs Accounts::Login for the user whose name the object has, which gives the connection a
    // token with the privileges stored above.
    EXPECT_EQ(core::ObjLoginObject(handle, EncodedPassword{}, &minutes, &granted), NO_ERROR);
    return handle;
  }
  static core::ConnectionBody* Body(uint32_t handle) {
    // Takes a reference only to find the body and gives it back at once. The open handle keeps the
    // body alive, so the pointer must not be used after the handle is closed.
    void* body = nullptr;
    EXPECT_EQ(core::ObjReferenceObjectByHandle(&body, handle, 0, core::kObjectConnection),
              NO_ERROR);
    core::ObjDereferenceObject(body);
    return static_cast<core::ConnectionBody*>(body);
  }
  // Through the core, as its callers do.
  static uint32_t Notify(uint32_t type, const core::ModuleRequest& block = {}) {
    // Drops both the recorded requests and the logged errors, so a count of 1 after this call
    // means that this call caused it. Copies of earlier results have to be taken before the next
    // call.
    QmtForget();
    return core::DoNotifyRequest(&block, type);
  }
  // The watchers ALICE on WS1 and CAROL on WS3, and BOB on WS2, who watches nothing.
  void ThreeUsers() {
    // Each user has a different pair of adapter and session, so a message sent to the wrong
    // connection is noticed. CAROL has no other privilege, which shows that the watching bit is
    // enough by itself.
    alice_ = Connection("ALICE", kWatcher, "WS1", 1, 7);
    bob_ = Connection("BOB", kPrivilegeA | kPrivilegeQ, "WS2", 0, 4);
    carol_ = Connection("CAROL", 0x200, "WS3", 0, 9);
  }

  Accounts accounts_;
  uint32_t alice_ = 0, bob_ = 0, carol_ = 0;
};

// Every message of the module is a service request that carries one message of the server.
void ExpectServerMessage(const SentRequest& sent, uint8_t type = kMessageFromTool) {
  EXPECT_EQ(sent.type, core::kSnbService);
  EXPECT_EQ(sent.sxbClass, core::kSxbService);
  EXPECT_EQ(sent.length, sizeof(message_block));
  // Ends the helper when no message came with the request, because the fields below would then
  // mean nothing.
  ASSERT_TRUE(sent.withMessage);
  EXPECT_EQ(sent.message.MB_type, type);
  EXPECT_EQ(sent.message.MB_reserved, 0);
  EXPECT_EQ(Name(sent.message.MB_from_server), Padded("SRV1"));
  // The sender's machine stays empty, since the server itself is the sender and is named in the
  // server field.
  EXPECT_EQ(sent.message.MB_from_machine, NetName{});
  // The last byte of the text field has to be the terminator even for the longest text, which
  // leaves 79 characters to use.
  EXPECT_EQ(sent.message.MB_text.chars.back(), '\0');
}

TEST_F(NotifyTest, EventsGoToEachWatcherAlone) {
  ThreeUsers();
  core::ModuleRequest login;
  // A login and a print job name the connection by its handle, a logout by the body.
  login.hConnection = bob_;
  core::ModuleRequest logout;
  logout.connection = Body(carol_);
  core::ModuleRequest job;
  job.hConnection = bob_;
  job.byteCount = 123456;
  job.text = "@LASER";
  const struct {
    uint32_t type;
    const core::ModuleRequest& block;
    const char* text;
  } cases[] = {
      {core::kNotifyLogin, login, "BOB logged in from WS2."},
      {core::kNotifyLogout, logout, "CAROL logged out from WS3."},
      {core::kNotifyPrintJob, job, "BOB at WS2 sent a print job of 123456 bytes to @LASER."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Notify(c.type, c.block), NO_ERROR);
    const std::vector<SentRequest> sent = QmtSentRequests();
    // Three users are connected but two messages are expected: BOB, whom two of the events
    // concern, does not watch. CAROL, on the other hand, is told of her own logout.
    ASSERT_EQ(sent.size(), 2u);
    for (const SentRequest& one : sent) {
      ExpectServerMessage(one);
      EXPECT_EQ(one.function, core::kServiceDeliverMessage);
      EXPECT_EQ(one.flags, 0u);
      EXPECT_EQ(Text(one), c.text);
      EXPECT_EQ(one.message.MB_to_user, NetName{});
      // Addressed to the watcher's own session and machine.
      const bool alice = Name(one.message.MB_to_machine) == Padded("WS1");
      // A message that is not for WS1 has to be for WS3, so a third receiver fails here.
      EXPECT_EQ(Name(one.message.MB_to_machine), Padded(alice ? "WS1" : "WS3"));
      EXPECT_EQ(one.adapter, alice ? 1u : 0u);
      EXPECT_EQ(one.session, alice ? 7u : 9u);
    }
    // The loop above would accept two messages to the same watcher; this check proves that each of
    // them got one.
    EXPECT_THAT(Receivers(), ElementsAre(Padded("WS1"), Padded("WS3")));
  }

  // A job of no bytes is no news; nor is a user who is gone.
  job.byteCount = 0;
  EXPECT_EQ(Notify(core::kNotifyPrintJob, job), NO_ERROR);
  EXPECT_THAT(QmtSentRequests(), IsEmpty());
  // The login block still holds the handle that is closed here. The request must fail with an
  // invalid handle, send nothing and log exactly one error under the module's name.
  ASSERT_EQ(core::ObjCloseObject(bob_), NO_ERROR);
  EXPECT_EQ(Notify(core::kNotifyLogin, login), ERROR_INVALID_HANDLE);
  EXPECT_THAT(QmtSentRequests(), IsEmpty());
  ASSERT_EQ(QmtLoggedErrors().size(), 1u);
  EXPECT_EQ(std::string(QmtLoggedErrors()[0].module.data()), "NOTIFY");
  EXPECT_EQ(QmtLoggedErrors()[0].line, 400u);
}

TEST_F(NotifyTest, EachEventNeedsItsBitOfTheNotificationWord) {
  ThreeUsers();
  core::DriveSpace drive;
  drive.text = {'C', ':', '\0'};
  // 10 KB free against a threshold of 100, and a load of 90 against 50, make both conditions true
  // from the start, so only the event's bit decides whether a message is sent.
  drive.freeKB = 10;
  drive.flags = core::kDriveReports;
  core::pKernInfo->pDriveInfo = &drive;
  core::pKernInfo->dwNumDrives = 1;
  core::pKernInfo->dwNotifyDiskKB = 100;
  core::pKernInfo->dwCpuBusyPercent = 90;
  core::pKernInfo->dwNotifyCpuPercent = 50;
  core::ModuleRequest block;
  block.hConnection = alice_;
  block.connection = Body(alice_);
  block.byteCount = 10;
  const struct {
    uint32_t type;
    uint32_t bit;
  } cases[] = {
      {core::kNotifyLogin, 0x4000}, {core::kNotifyLogout, 0x2000}, {core::kNotifyPrintJob, 0x0800},
      {core::kNotifyDisk, 0x0400},  {core::kNotifyCpu, 0x0200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // First every bit but the tested one is on: for a login, 0xFFFF without 0x4000 is 0xBFFF, and
    // nothing may be sent. Then that bit alone is on and both watchers are told. For the drive and
    // the load this also shows that a masked event leaves no mark, because a mark would silence
    // the second request.
    core::pKernInfo->dwNotifyMask = 0xFFFF & ~c.bit;
    EXPECT_EQ(Notify(c.type, block), NO_ERROR);
    EXPECT_THAT(QmtSentRequests(), IsEmpty());
    core::pKernInfo->dwNotifyMask = c.bit;
    EXPECT_EQ(Notify(c.type, block), NO_ERROR);
    EXPECT_EQ(QmtSentRequests().size(), 2u);
  }
  // The printing event that the word means is the job's being sent, not its end.
  core::pKernInfo->dwNotifyMask = kEventPrintFinished;
  EXPECT_EQ(Notify(core::kNotifyPrintJob, block), NO_ERROR);
  EXPECT_THAT(QmtSentRequests(), IsEmpty());
}

TEST_F(NotifyTest, ADriveIsToldOfOnceUntilItsSpaceRisesAboveTheThreshold) {
  // One watcher alone, so each event gives one message and the texts can be compared directly.
  alice_ = Connection("ALICE", kWatcher, "WS1", 1, 7);
  constexpr uint32_t kReports = core::kDriveReports;
  core::DriveSpace drives[4];
  drives[0].text = {'C', ':', '\0'};
  drives[0].freeKB = 500;
  drives[0].flags = kReports;
  drives[1].text = {'D', ':', '\0'};
  drives[1].freeKB = 1001;
  drives[1].flags = kReports | core::kDriveAudited;  // the audit module's mark is its own
  drives[2].text = {'E', ':', '\0'};
  // Neither this drive nor the next has the reporting flag, so no message may name them and their
  // flags must be unchanged at the end.
  drives[2].flags = core::kDriveSkip;
  drives[3].text = {'F', ':', '\0'};  // its space could not be read
  core::pKernInfo->pDriveInfo = drives;
  core::pKernInfo->dwNumDrives = 4;
  core::pKernInfo->dwNotifyDiskKB = 1000;

  // C: has 500 KB against a threshold of 1000 and is told of; D: with 1001 is just above it and is
  // not.
  EXPECT_EQ(Notify(core::kNotifyDisk), NO_ERROR);
  EXPECT_THAT(Texts(), ElementsAre("Drive C: has only 500 KB of free space left."));
  EXPECT_EQ(drives[0].flags.load(), kReports | core::kDriveNotified);
  EXPECT_EQ(drives[1].flags.load(), kReports | core::kDriveAudited);
  // Equal to the threshold already counts as low. Only D: is named this time, because C: still
  // carries its mark from the first request.
  drives[1].freeKB = 1000;  // at the threshold
  EXPECT_EQ(Notify(core::kNotifyDisk), NO_ERROR);
  EXPECT_THAT(Texts(), ElementsAre("Drive D: has only 1000 KB of free space left."));
  EXPECT_EQ(drives[1].flags.load(), kReports | core::kDriveAudited | core::kDriveNotified);
  EXPECT_EQ(Notify(core::kNotifyDisk), NO_ERROR);
  EXPECT_THAT(QmtSentRequests(), IsEmpty());

  // Above the threshold the mark is taken off silently. That is what lets the fall to 800 KB be
  // told of again; without the rise in between it would stay silent.
  drives[0].freeKB = 2000;
  EXPECT_EQ(Notify(core::kNotifyDisk), NO_ERROR);
  EXPECT_THAT(QmtSentRequests(), IsEmpty());
  EXPECT_EQ(drives[0].flags.load(), kReports);
  drives[0].freeKB = 800;
  EXPECT_EQ(Notify(core::kNotifyDisk), NO_ERROR);
  EXPECT_THAT(Texts(), ElementsAre("Drive C: has only 800 KB of free space left."));
  EXPECT_EQ(drives[2].flags.load(), uint32_t{core::kDriveSkip});
  EXPECT_EQ(drives[3].flags.load(), 0u);
}

TEST_F(NotifyTest, TheLoadAlarmIsGivenOnceUntilTheLoadFallsAndRisesAgain) {
  alice_ = Connection("ALICE", kWatcher, "WS1", 1, 7);
  core::pKernInfo->dwNotifyCpuPercent = 80;
  // The audit module's alarm is a separate bit of the same word. It is set beforehand and must
  // survive each step, so the notification side may change only its own bit.
  core::pKernInfo->dwRunFlags = core::run_flag::kAuditLoadAlarm;
  const struct {
    uint32_t load;
    const char* told;  // or null
    bool alarm;
  } steps[] = {
      {79, nullptr, false}, {80, "The processor load of the server is 80 percent.", true},
      {95, nullptr, true},  {100, nullptr, true},
      {50, nullptr, false}, {91, "The processor load of the server is 91 percent.", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.load);
    core::pKernInfo->dwCpuBusyPercent = step.load;
    EXPECT_EQ(Notify(core::kNotifyCpu), NO_ERROR);
    if (step.told != nullptr) {
      EXPECT_THAT(Texts(), ElementsAre(step.told));
    } else {
      EXPECT_THAT(Texts(), IsEmpty());
    }
    const uint32_t flags = core::pKernInfo->dwRunFlags.load();
    EXPECT_EQ((flags & core::run_flag::kNotifyLoadAlarm) != 0, step.alarm);
    EXPECT_NE(flags & core::run_flag::kAuditLoadAlarm, 0u);
  }
  // Notification switched off and on again tells of the load anew.
  EXPECT_EQ(config::DoNotifyRequest(nullptr, core::kNotifyUnload), NO_ERROR);
  EXPECT_EQ(core::pKernInfo->dwRunFlags.load(), uint32_t{core::run_flag::kAuditLoadAlarm});
  EXPECT_EQ(Notify(core::kNotifyCpu), NO_ERROR);
  EXPECT_THAT(Texts(), ElementsAre("The processor load of the server is 91 percent."));
}

TEST_F(NotifyTest, TheShutdownNoticeGoesToEverybodyWithItsMinutesFilledIn) {
  ThreeUsers();
  // The byte 0xFF stands for the number of minutes and 0xFE for the plural ending, which is
  // dropped at 1 minute and follows the notice's case: "minute" gets s, "MINUTE" gets S. With 0
  // minutes the notice is replaced by a fixed sentence.
  const std::string standard = "Please log off: the server shuts down in \xFF minute\xFE";
  // 77 letters leave room for two more characters: the number 12345 is put in whole and the text
  // is then cut at 79, which keeps "12".
  const std::string ninety(77, 'x');
  std::string digits;
  while (digits.size() < kMessageTextMax) digits += "4000000000";
  // Forty placeholders of ten digits each would make 400 characters; the expected text is the
  // beginning of that row, as long as a message can be.
  digits.resize(kMessageTextMax);
  const struct {
    std::string notice;
    uint32_t minutes;
    std::string text;
  } cases[] = {
      {standard, 5, "Please log off: the server shuts down in 5 minutes"},
      {standard, 1, "Please log off: the server shuts down in 1 minute"},
      {standard, 15, "Please log off: the server shuts down in 15 minutes"},
      {"DOWN IN \xFF MINUTE\xFE!", 3, "DOWN IN 3 MINUTES!"},
      {standard, 0, "The server is shutting down now."},
      // The minutes may lengthen a notice that filled its field: it is cut again.
      {ninety + "\xFF\xFE", 12345, ninety + "12"},
      {std::string(40, '\xFF'), 4000000000u, digits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The notice is stored in the core and not passed in the block, so it must be set before the
    // request. The minutes are given in both places with the same value.
    core::SetShutdownMessage(c.notice);
    core::pKernInfo->dwShutdownMinutes = c.minutes;
    core::ModuleRequest block;
    block.minutes = c.minutes;
    EXPECT_EQ(Notify(core::kNotifyShutdown, block), NO_ERROR);
    const std::vector<SentRequest> sent = QmtSentRequests();
    // One request serves all three users, because the protocol module is asked to deliver it to
    // everybody.
    ASSERT_EQ(sent.size(), 1u);
    ExpectServerMessage(sent[0]);
    EXPECT_EQ(sent[0].function, core::kServiceDeliverMessage);
    EXPECT_EQ(sent[0].flags, kToEverybody);
    EXPECT_TRUE(sent[0].message.IsForEverybody());
    EXPECT_EQ(sent[0].message.MB_to_user, NetName{});
    EXPECT_EQ(Text(sent[0]), c.text);
  }
}

TEST_F(NotifyTest, ADisconnectionWarningGoesToItsConnectionWhoeverItsUserIs) {
  ThreeUsers();
  core::ModuleRequest block;
  // BOB does not have the watching bit, which shows that this warning depends on the connection
  // and not on privileges.
  block.connection = Body(bob_);
  const struct {
    uint32_t minutes;
    const char* text;
  } cases[] = {
      {0, "The server is ending your connection now."},
      {1, "The server will end your connection in 1 minute."},
      {5, "The server will end your connection in 5 minutes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    block.minutes = c.minutes;
    EXPECT_EQ(Notify(core::kNotifyDisconnect, block), NO_ERROR);
    const std::vector<SentRequest> sent = QmtSentRequests();
    ASSERT_EQ(sent.size(), 1u);
    ExpectServerMessage(sent[0]);
    EXPECT_EQ(sent[0].function, core::kServiceDeliverMessage);
    EXPECT_EQ(sent[0].flags, 0u);
    EXPECT_EQ(sent[0].adapter, 0u);
    EXPECT_EQ(sent[0].session, 4u);
    EXPECT_EQ(Name(sent[0].message.MB_to_machine), Padded("WS2"));
    // Unlike the messages to watchers, this one also names the user. Adapter 0 and session 4 are
    // those that BOB was connected with.
    EXPECT_EQ(Name(sent[0].message.MB_to_user), Padded("BOB"));
    EXPECT_EQ(Text(sent[0]), c.text);
  }
}

TEST_F(NotifyTest, CancellingAndDirectMessagesGoToEverybody) {
  ThreeUsers();
  EXPECT_EQ(Notify(core::kNotifyCancelShutdown), NO_ERROR);
  std::vector<SentRequest> sent = QmtSentRequests();
  ASSERT_EQ(sent.size(), 1u);
  ExpectServerMessage(sent[0]);
  EXPECT_EQ(sent[0].flags, kToEverybody);
  EXPECT_TRUE(sent[0].message.IsForEverybody());
  EXPECT_EQ(Text(sent[0]), "The shutdown of the server has been cancelled.");

  core::ModuleRequest block;
  block.text = "Printer @LASER is out of paper";
  EXPECT_EQ(Notify(core::kNotifyDirectMessage, block), NO_ERROR);
  // The vector is filled again because it is a copy: the second request does not change what was
  // fetched after the first.
  sent = QmtSentRequests();
  ASSERT_EQ(sent.size(), 1u);
  // A direct message differs from the server's own notices in two places, the message type and the
  // service function, while its flags and receiver are the same as for the cancellation.
  ExpectServerMessage(sent[0], kMessageDirect);
  EXPECT_EQ(sent[0].function, core::kServiceDirectMessage);
  EXPECT_EQ(sent[0].flags, kToEverybody);
  EXPECT_TRUE(sent[0].message.IsForEverybody());
  EXPECT_EQ(Text(sent[0]), block.text);

  // A text longer than a message is cut to 79 characters.
  const std::string longer(200, 'z');
  // The block holds only a pointer, so the string has to outlive the request.
  block.text = longer.c_str();
  EXPECT_EQ(Notify(core::kNotifyDirectMessage, block), NO_ERROR);
  EXPECT_THAT(Texts(), ElementsAre(std::string(79, 'z')));
}

TEST_F(NotifyTest, AnUnknownTypeIsReported) {
  ThreeUsers();
  // The same code is expected as the answer and in the log for each of these types, and nobody is
  // sent anything although two watchers are connected.
  for (const uint32_t type : {0u, 11u, 0x100u}) {
    EXPECT_EQ(Notify(type), 0x6000001u);
    EXPECT_THAT(QmtSentRequests(), IsEmpty());
    ASSERT_EQ(QmtLoggedErrors().size(), 1u);
    EXPECT_EQ(QmtLoggedErrors()[0].code, 0x6000001u);
    EXPECT_EQ(std::string(QmtLoggedErrors()[0].module.data()), "NOTIFY");
    EXPECT_EQ(QmtLoggedErrors()[0].line, 552u);
  }
}

}  // namespace
}  // namespace qm::notify
