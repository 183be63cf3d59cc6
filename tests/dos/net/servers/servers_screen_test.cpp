// NET's server list, logins and account management, driven by keys on a workstation whose DOS
// sessions reach a real SERVER through the bridge. Where our server cannot give what a case
// needs (another adapter, another kind of server, a crafted account), a handler of the test
// on the INT 21h vector answers that one call and passes every other one on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/text.h"
#include "dos/net/frame/net.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"
#include "tests/support/net_network.h"
#include "tests/support/net_rig.h"
#include "tests/system/network_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

// Each value is a BIOS key word: scan code in the high byte, character in the low one. Ins, Del
// and F2 have no character, so their low byte is zero.
constexpr uint16_t kEnterKey = 0x1C0D, kEscKey = 0x011B, kInsKey = 0x5200, kDelKey = 0x5300,
                   kF2Key = 0x3C00;

// The pointer itself is not used. Its initializer registers the network during static
// initialization, before the tests run.
[[maybe_unused]] const test::NetNetwork* const kNetwork =
    test::NetNetwork::Register({.read_only_share = true});

// Every test starts from a workstation logged into nothing, without defaults.
class ServersScreen : public test::NetNetworkTest {
 protected:
  // A failed assertion in a helper returns from the helper alone, so the calling test still runs
  // on and reports its own failures too.
  void LogIn() { ASSERT_EQ(test::LogInAsAdmin(dos()), kNoDosError); }

  // Answers the INT 21h calls of AX `function` with `answer`; all others go on to DOS.
  void Answer(uint16_t function, std::function<void(dos::Session&, Registers&)> answer,
              uint8_t vector = 0x21) {
    // Handlers form a chain: each one keeps the vector it found and passes on what it does not
    // answer. The one installed last sees a call first. The old vector has to be read before
    // SetVector, or the handler would pass calls on to itself.
    dos::Session& session = rig_->session();
    const FarPointer old = session.Vector(vector);
    Result<FarPointer> hook = session.AddBreakpoint(
        [old, function, answer = std::move(answer)](dos::Session& s, Registers& r) {
          // The whole of AX is compared, so answering 5F84 leaves 5F81 and the other subfunctions
          // of 5F untouched.
          if (r.ax == function) return answer(s, r);
          // The earlier handler works on the same registers, so its results and its error reach
          // the caller unchanged.
          static_cast<void>(s.Call(old, r));
        });
    ASSERT_TRUE(hook.ok());
    session.SetVector(vector, *hook);
  }

  // Runs the server list of a network function and keeps what it selected.
  NetRig::Outcome Choose(Needs needs, std::vector<NetRig::Step> steps,
                         std::optional<SelectedServer>* chosen) {
    // The lambda writes through the caller's pointer when ChooseServer returns, replacing whatever
    // was there. The optional must therefore outlive the run, and an empty one afterwards stands
    // for no selection.
    return rig_->Run([&](Net& net) { *chosen = ChooseServer(net, " Connect to Computer:", needs); },
                     std::move(steps));
  }
};

// The list writes a server as \\SRV while logged in and as (SRV) when it is merely available, so
// the steps can read the login state off the screen. The server name and the user are typed in
// lower case here and come back in capitals.
TEST_F(ServersScreen, EnterOnAnEmptyListLogsInWithPromptsAndDelLogsOut) {
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kLogins,
      {{"Server Connections", "", {kEnterKey}},
       {"Enter the Servername:", "srv\r"},
       // Without defaults our server wants a name.
       {"Enter Your Username:", "admin\r"},
       {"Enter Your Password:", password() + "\r"},
       {"Logged into Computer \\\\SRV as User ADMIN", ""},
       // Only the whole words count.
       {"Set Your Time and Date Using Server's Clock?", "Y\r"},
       {"Invalid Respond, Valid Response is YES or NO. Try Again...", "", {kEscKey}},
       {"Set Your Time and Date Using Server's Clock?", "", {kEnterKey}},
       {"\\\\SRV", "", {kDelKey}},
       {"Enter the Computer You Want to Log Out of:", "", {kEnterKey}},
       {"(SRV)", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  // The last step waits for (SRV), and by then the logged-in form must be gone from the whole
  // screen, not just from its own row.
  EXPECT_EQ(outcome.screen.find("\\\\SRV"), std::string::npos) << outcome.screen;
  // The password was typed at a prompt and must not have been echoed.
  EXPECT_EQ(outcome.screen.find(password()), std::string::npos);
  EXPECT_FALSE(LoginEntry(dos(), 0)) << "still logged in";
}

TEST_F(ServersScreen, DefaultLoginIsUsedWithoutPromptsAndClearedByAnEmptyName) {
  // The server becomes known to the workstation once it has spoken to it.
  LogIn();
  // Logging in and out again leaves the server in the list as (SRV), which the first step needs to
  // put F2 and Enter on.
  ASSERT_EQ(test::LogOut(dos()), kNoDosError);
  std::optional<SelectedServer> chosen;
  NetRig::Outcome outcome =
      Choose(Needs::kNothing,
             {{"(SRV)", "", {kF2Key}},
              {"Enter a Default Username:", "admin\r"},
              {"Enter a Default Password:", password() + "\r"},
              {"(SRV)", "", {kEnterKey}},
              {"Logged into Computer \\\\SRV as User ADMIN", ""},
              {"Set Your Time and Date Using Server's Clock?", "", {kEscKey}}},
             &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  // Esc at the clock question declines the clock and nothing else: the login stands and the server
  // is selected. The assertion also guards the dereferences below.
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, "\\\\SRV");
  EXPECT_EQ(chosen->account.UA_name.trimmed(), "ADMIN");
  EXPECT_EQ(chosen->kind, kThisSystem);
  // Our server's features, through the session: it spools print jobs.
  EXPECT_TRUE(chosen->features_read);
  EXPECT_TRUE(chosen->printing());
  EXPECT_EQ(DefaultUserName(dos()).value, "ADMIN");

  // F2 again starts with the default name; emptying it clears the defaults, no password asked.
  chosen.reset();
  // Five Dels, one for each letter of ADMIN, empty the field from its start; another default name
  // would need another count. Esc then leaves the list, which is why nothing is selected this
  // time.
  outcome = Choose(Needs::kNothing,
                   {{"\\\\SRV", "", {kF2Key}},
                    {"ADMIN", "", {kDelKey, kDelKey, kDelKey, kDelKey, kDelKey, kEnterKey}},
                    {"\\\\SRV", "", {kEscKey}}},
                   &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_FALSE(chosen);
  EXPECT_EQ(DefaultUserName(dos()).value, "");
}

// The pattern X* fits neither name and brings up the message. The pattern * tries both: SRV is
// reached through the real server and ZZZ is refused, so a single login succeeds and that server
// becomes the selection.
TEST_F(ServersScreen, WildcardLoginShowsEachOutcomeAndSelectsTheOneServer) {
  // With a default login in place the wildcard run asks for neither user nor password, so the
  // script has no steps for them.
  ASSERT_EQ(SetDefaultLogin(dos(), "ADMIN", password()), kNoDosError);
  // Two servers are seen; the second one refuses.
  Answer(0x5F84, [](dos::Session& s, Registers& r) {
    // Names are padded to 16 bytes and handed over without a terminator, hence the explicit length
    // of 16 when they are copied to ES:DI.
    const char* names[] = {"ZZZ             ", "SRV             "};
    // BX is the index the caller counts up. Error 18, no more files, ends the enumeration after
    // the second name.
    if (r.bx > 1) return r.Fail(18);
    static_cast<void>(s.memory().Put({r.di, r.es}, AsBytes(std::string_view(names[r.bx], 16))));
    // Both servers report adapter 0.
    r.set_dl(0);
    r.Succeed();
  });
  // Read after the first Answer and before the second, so the login handler below passes calls to
  // the 5F84 handler and from there on to the bridge. Read any later, it would be the login
  // handler's own address.
  const FarPointer bridge = rig_->session().Vector(0x21);
  Answer(0x5F81, [bridge](dos::Session& s, Registers& r) {
    // Error 53 is DOS's bad network path. A path that cannot be read counts as empty and goes on
    // to the bridge like any other name.
    if (s.memory().String({r.di, r.es}).value_or("").starts_with("\\\\ZZZ")) return r.Fail(53);
    static_cast<void>(s.Call(bridge, r));
  });
  std::optional<SelectedServer> chosen;
  // Five characters of (SRV) and 16 spaces put the word succeeded at column 21, counted from 0.
  const NetRig::Outcome outcome = Choose(Needs::kNothing,
                                         {{"(ZZZ)", "", {kInsKey}},
                                          {"Enter the Servername:", "X*\r"},
                                          {"No matching servers found.", "", {kEscKey}},
                                          {"(ZZZ)", "", {kInsKey}},
                                          {"Enter the Servername:", "*\r"},
                                          // Shown before the next server is tried, under
                                          // the header's second column.
                                          {"(SRV)" + std::string(16, ' ') + "succeeded", ""}},
                                         &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  ASSERT_TRUE(chosen) << outcome.screen;
  EXPECT_EQ(chosen->path, "\\\\SRV");
  // Entry 0 is the first login, so this confirms in DOS itself what the screen claimed.
  const std::optional<ListedName> login = LoginEntry(dos(), 0);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->name, "SRV");
}

TEST_F(ServersScreen, WildcardLoginStopsWhenTheNetworkIsBusy) {
  ASSERT_EQ(SetDefaultLogin(dos(), "ADMIN", password()), kNoDosError);
  Answer(0x5F84, [](dos::Session& s, Registers& r) {
    // Handed out in reverse on purpose of the check: the list sorts by name, so AAA is tried
    // first, and stopping there leaves SRV untried.
    const char* names[] = {"SRV             ", "AAA             "};
    if (r.bx > 1) return r.Fail(18);
    static_cast<void>(s.memory().Put({r.di, r.es}, AsBytes(std::string_view(names[r.bx], 16))));
    r.set_dl(0);
    r.Succeed();
  });
  const FarPointer bridge = rig_->session().Vector(0x21);
  Answer(0x5F81, [bridge](dos::Session& s, Registers& r) {
    // Error 69 is what the caller has to take as a reason to stop the whole run instead of going
    // on to the next name.
    if (s.memory().String({r.di, r.es}).value_or("").starts_with("\\\\AAA")) return r.Fail(69);
    static_cast<void>(s.Call(bridge, r));
  });
  std::optional<SelectedServer> chosen;
  const NetRig::Outcome outcome = Choose(Needs::kNothing,
                                         {{"(AAA)", "", {kInsKey}},
                                          {"Enter the Servername:", "*\r"},
                                          {"Login attempt has failed", "", {kEscKey}},
                                          {"(SRV)", ""}},
                                         &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_FALSE(chosen);
  // The real server would have accepted the default login for SRV, so an empty entry 0 shows that
  // no attempt on it was made.
  EXPECT_FALSE(LoginEntry(dos(), 0)) << "the server after the busy one was tried";
}

TEST_F(ServersScreen, TheListShowsTheAdapterColumnOnlyForSeveralAdapters) {
  LogIn();
  // A second server, seen on adapter 1.
  Answer(0x5F84, [](dos::Session& s, Registers& r) {
    const char* names[] = {"SRV             ", "OTHER           "};
    if (r.bx > 1) return r.Fail(18);
    static_cast<void>(s.memory().Put({r.di, r.es}, AsBytes(std::string_view(names[r.bx], 16))));
    // The index doubles as the adapter: SRV is seen on 0 and OTHER on 1. Two different numbers are
    // what brings out the A# column.
    r.set_dl(static_cast<uint8_t>(r.bx));
    r.Succeed();
  });
  std::optional<SelectedServer> chosen;
  const NetRig::Outcome outcome = Choose(Needs::kNothing, {{"(OTHER)", ""}}, &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  ASSERT_TRUE(outcome.screen.find("A#") != std::string::npos) << outcome.screen;
  // Logged-in first, then the available ones in order, each with its adapter.
  const size_t logged = outcome.screen.find("\\\\SRV");
  const size_t other = outcome.screen.find("(OTHER)");
  const size_t seen = outcome.screen.find("(SRV)");
  // Offsets in the screen text grow from row to row, so comparing them checks the order. SRV
  // appears twice, once as a login and once as a server seen on the network, and the second one
  // sorts after OTHER.
  EXPECT_LT(logged, other);
  EXPECT_LT(other, seen);
}

// The counterpart of the test above: no handler for 5F84 is installed, so the list comes from the
// real network with its one adapter.
TEST_F(ServersScreen, OneAdapterHasNoAdapterColumn) {
  LogIn();
  std::optional<SelectedServer> chosen;
  const NetRig::Outcome outcome = Choose(Needs::kNothing, {{"\\\\SRV", ""}}, &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_NE(outcome.screen.find("Server Connections"), std::string::npos);
  EXPECT_EQ(outcome.screen.find("A#"), std::string::npos) << outcome.screen;
}

TEST_F(ServersScreen, GatesRefuseServersThatLackTheFunction) {
  LogIn();
  struct Case {
    Needs needs;
    ServerKind kind;
    uint8_t feature_byte;
    std::string refusal;  // empty: selected
  };
  // The kind and the feature bit are varied apart. Kind 1 fails for kThisSystem and for mail even
  // with the bit set. Kind 0 passes for kThisSystem without features, but mail and printing are
  // refused there while the byte is zero, and printing passes once it is 0x80.
  const Case cases[] = {
      {Needs::kThisSystem, 1, 0x80, "Selected server does not support this function."},
      {Needs::kMail, 1, 0x80, "Selected server does not support mail."},
      {Needs::kMail, 0, 0x00, "Selected server does not support mail."},
      {Needs::kPrinting, 0, 0x00, "Selected server does not support printing."},
      {Needs::kPrinting, 0, 0x80, ""},
      {Needs::kThisSystem, 0, 0x00, ""},
  };
  for (const Case& c : cases) {
    // A session of its own for each case, with its own handlers.
    SetUp();
    // Handlers are installed after SetUp because they belong to the session they were added to.
    Answer(0x5FD8, [kind = c.kind](dos::Session&, Registers& r) {
      r.bx = kind;
      r.Succeed();
    });
    Answer(0x5FD4, [byte = c.feature_byte](dos::Session& s, Registers& r) {
      // DS:SI points at the request block. The 16 bytes read are the 12 skipped below and the 4 of
      // the far pointer behind them.
      const std::optional<Bytes> block = s.memory().At({r.si, r.ds}, 16);
      ByteReader reader(*block);
      reader.Skip(12);
      // Braces evaluate from left to right, so the first word read becomes the offset and the
      // second the segment. Parentheses would leave that order open.
      const FarPointer reply{reader.U16(), reader.U16()};
      uint8_t features[12] = {};
      // Of the 12 feature bytes just this one is varied; the others stay zero so that no other bit
      // can influence a case.
      features[3] = byte;
      static_cast<void>(s.memory().Put(reply, Bytes(features)));
      r.Succeed();
    });
    std::optional<SelectedServer> chosen;
    // A refusal adds a step that closes the message, and the final Esc then leaves the list. When
    // the server is selected, Enter already ends the list and the final step has nothing to wait
    // for.
    std::vector<NetRig::Step> steps{{"\\\\SRV", "", {kEnterKey}}};
    if (!c.refusal.empty()) steps.push_back({c.refusal, "", {kEscKey}});
    steps.push_back({"\\\\SRV", "", {kEscKey}});
    const NetRig::Outcome outcome = Choose(c.needs, steps, &chosen);
    EXPECT_EQ(chosen.has_value(), c.refusal.empty()) << c.refusal << "\n" << outcome.screen;
    // Whether the script was played to its end is therefore checked for refusals alone.
    if (!c.refusal.empty()) {
      EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
    }
  }
}

TEST_F(ServersScreen, ExpiredPasswordWarnsAcrossTheTurnOfTheYear) {
  // The server's date is 5 January; the password expired on 31 December before it.
  Answer(0x5FC0, [](dos::Session& s, Registers& r) {
    TIME_BLOCK time;
    // The date is 5 January 2027 against an expiry of 31 December 2026. Both month and day of the
    // expiry are the larger ones, so a comparison that left out the year would take the password
    // for still valid.
    time.TB_year = 2027;
    time.TB_month = 1;
    time.TB_day = 5;
    static_cast<void>(s.memory().Put({r.si, r.ds}, BytesOf(time)));
    r.Succeed();
  });
  Answer(0x5F87, [](dos::Session& s, Registers& r) {
    USER_ACCOUNT account;
    account.UA_name.Assign("ADMIN");
    account.UA_password_expiration.year = 2026;
    account.UA_password_expiration.month = 12;
    account.UA_password_expiration.day = 31;
    static_cast<void>(s.memory().Put({r.si, r.ds}, BytesOf(account)));
    r.Succeed();
  });
  // The login itself goes to the real server; just the date and the account are made up by the
  // handlers above.
  ASSERT_EQ(SetDefaultLogin(dos(), "ADMIN", password()), kNoDosError);
  std::optional<SelectedServer> chosen;
  const NetRig::Outcome outcome =
      Choose(Needs::kNothing,
             {{"Server Connections", "", {kInsKey}},
              {"Enter the Servername:", "SRV\r"},
              {"Set Your Time and Date Using Server's Clock?", "", {kEnterKey}},
              {"Your Password Expires Today!  Press Enter to Change It (Esc to Continue)",
               "",
               {kEnterKey}},
              {"Enter Your Old Password:", "", {kEscKey}}},
             &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  // Esc at the old password gives up the change, not the login, so the server is still selected.
  EXPECT_TRUE(chosen);
}

// The grid characters of a day's row of the account status, "D" for each diamond.
std::string GridOf(const std::string& screen, std::string_view day) {
  // The day must be followed directly by the vertical line, which keeps the search from stopping
  // at the same word elsewhere on the screen.
  const size_t at = screen.find(Concat(day, "\u2502"));
  // A missing row gives an empty string, which fails any comparison with 48 cells.
  if (at == std::string::npos) return {};
  std::string grid;
  // The vertical line takes three bytes in UTF-8, hence the 3. The row ends after 48 cells, one
  // for each half hour.
  for (size_t i = at + day.size() + 3; i < screen.size() && grid.size() < 48;) {
    // A diamond is three bytes too, but counts as one cell; any other byte is taken as a cell of
    // its own.
    if (screen.compare(i, 3, "\u2666") == 0) {
      grid += 'D';
      i += 3;
    } else {
      grid += screen[i++];
    }
  }
  return grid;
}

TEST_F(ServersScreen, AccountStatusShowsDatesPrivilegesAndTheForbiddenHours) {
  LogIn();
  // Weekdays from 8 am to 5 pm only: every other half hour's bit is set.
  USER_ACCOUNT account;
  account.UA_name.Assign("ADMIN");
  account.UA_description.Assign("Keeps the printers");
  // A and M go into one privilege byte and D into the other, so the row expected below shows both
  // merged into one line.
  account.UA_privilege = kPrivilegeA | kPrivilegeM;
  account.UA_xprivilege = kPrivilegeD;
  account.UA_concurrent = 3;
  account.UA_password_extension = 1;
  for (unsigned day = 0; day < 7; ++day) {
    for (unsigned half = 0; half < 48; ++half) {
      // Day 0 is Sunday, so 1 to 5 are the weekdays. Half hour 16 starts at 8:00 and 34 at 17:00,
      // so 16 to 33 stay allowed.
      if (day >= 1 && day <= 5 && half >= 16 && half < 34) continue;
      // Each day has 6 bytes, highest bit first, and a set bit forbids its half hour. Monday at
      // 17:00 is half hour 34: byte 1 * 6 + 34 / 8 = 10, bit 0x80 >> 2 = 0x20.
      account.UA_allowed_times[day * 6 + half / 8] |= static_cast<uint8_t>(0x80 >> (half % 8));
    }
  }
  // A date of 2048 starts with a zero byte; only an all-zero date is none.
  account.UA_last_login_time.year = 2048;
  account.UA_last_login_time.month = 1;
  account.UA_last_login_time.day = 2;
  account.UA_password_expiration.year = 2027;
  account.UA_password_expiration.month = 3;
  account.UA_password_expiration.day = 15;
  Answer(0x5F87, [account](dos::Session& s, Registers& r) {
    static_cast<void>(s.memory().Put({r.si, r.ds}, BytesOf(account)));
    r.Succeed();
  });
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kAccounts, {{"\\\\SRV", "", {kEnterKey}},
                                {"Show Account Status", "s"},
                                {" User Account Status for ADMIN on Server \\\\SRV", ""}});
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  const std::string& screen = outcome.screen;
  EXPECT_NE(screen.find("Managing User Account on Server \\\\SRV"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Description: Keeps the printers"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Date Last Logged In:  2"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Jan"), std::string::npos) << screen;
  // 2048 is 0x0800, stored as 00 08. A test of the first byte alone would print none here.
  EXPECT_NE(screen.find("2048"), std::string::npos) << screen;
  // The account expiration was left unset above, and that is what shows as none.
  EXPECT_NE(screen.find("Account Expiration Date: none"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Password Expiration Date: 15"), std::string::npos) << screen;
  // The space after Day matters: without it the text would also match the plural Days.
  EXPECT_NE(screen.find("Renew Password Every: 1 Day "), std::string::npos) << screen;
  // Eight places, one for each privilege, with a dash for each one not held.
  EXPECT_NE(screen.find("Privileges: A-M---D-"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Number Concurrent Logins: 3"), std::string::npos) << screen;
  // 16 forbidden half hours up to 8:00, 18 allowed ones up to 17:00 and 14 forbidden ones to
  // midnight make the 48 cells.
  const std::string weekday = std::string(16, '.') + std::string(18, 'D') + std::string(14, '.');
  for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"}) {
    EXPECT_EQ(GridOf(screen, day), weekday) << day << "\n" << screen;
  }
  EXPECT_EQ(GridOf(screen, "Sunday"), std::string(48, '.')) << screen;
  EXPECT_EQ(GridOf(screen, "Saturday"), std::string(48, '.')) << screen;
  EXPECT_TRUE(outcome.returned);
}

// No handler stands in for the account call here, so the figures come from the real server. Enter
// in the menu without moving picks Show Account Status.
TEST_F(ServersScreen, TheRealAccountRenewsInDaysAndAllowsEveryHour) {
  LogIn();
  const NetRig::Outcome outcome =
      rig_->RunMenuFunction(MenuFunction::kAccounts, {{"\\\\SRV", "", {kEnterKey}},
                                                      {"Show Account Status", "", {kEnterKey}},
                                                      {"Time of Day Allowed Logins:", ""}});
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_NE(outcome.screen.find("Privileges: A"), std::string::npos) << outcome.screen;
  // The plural with its leading space is the other half of the 1 Day case in the test above.
  EXPECT_NE(outcome.screen.find(" Days"), std::string::npos) << outcome.screen;
  EXPECT_EQ(GridOf(outcome.screen, "Wednesday"), std::string(48, 'D')) << outcome.screen;
}

// Each refusal leads back to the menu, where p starts the next round. The mismatch shows up at the
// second entry of the new password. The wrong old password passes the prompts and is refused after
// both new entries agree.
TEST_F(ServersScreen, PasswordChangeRefusesAMismatchAndAWrongPasswordThenChangesIt) {
  LogIn();
  const std::string changed = "CHANGED";
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kAccounts,
      {{"\\\\SRV", "", {kEnterKey}},
       {"Change Password", "p"},
       {"Enter Your Old Password:", password() + "\r"},
       {"Enter Your New Password:", "ONE\r"},
       {"Enter Your New Password Again to Confirm:", "TWO\r"},
       {"Passwords Don't Match - Password Hasn't Changed. Press Enter to Continue.", "\r"},
       {"Change Password", "p"},
       {"Enter Your Old Password:", "WRONG\r"},
       {"Enter Your New Password:", changed + "\r"},
       {"Enter Your New Password Again to Confirm:", changed + "\r"},
       {"Password not changed", "", {kEscKey}},
       {"Change Password", "p"},
       {"Enter Your Old Password:", password() + "\r"},
       {"Enter Your New Password:", changed + "\r"},
       {"Enter Your New Password Again to Confirm:", changed + "\r"},
       {"Show Account Status", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  ASSERT_EQ(test::LogOut(dos()), kNoDosError);
  // The screen shows no message on success, so the change is proved by logins: the old password
  // must fail and the new one must work.
  EXPECT_NE(Login(dos(), "\\\\SRV\\ADMIN", password(), 0xFF), kNoDosError);
  ASSERT_EQ(Login(dos(), "\\\\SRV\\ADMIN", changed, 0xFF), kNoDosError);
  // Puts back the password that password() still returns.
  EXPECT_EQ(ChangePassword(dos(), "\\\\SRV", changed, password()), kNoDosError);
}

// Switching to READER first keeps ADMIN, the account the other tests log in with, enabled.
TEST_F(ServersScreen, SwitchedUserDisablesItsOwnAccount) {
  LogIn();
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kAccounts,
      {{"\\\\SRV", "", {kEnterKey}},
       {"Switch to New Username", "u"},
       {"Enter Your Username:", "READER\r"},
       {"Enter Your Password:", password() + "\r"},
       {"Logged into Computer \\\\SRV as User READER", ""},
       {"Set Your Time and Date Using Server's Clock?", "", {kEscKey}},
       {"Disable Account", "d"},
       {"Enter Password to Confirm Disable (Esc to Cancel Disable):", "WRONG\r"},
       {"Account not disabled", "", {kEscKey}},
       {"Disable Account", "d"},
       {"Enter Password to Confirm Disable (Esc to Cancel Disable):", password() + "\r"},
       {"Show Account Status", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  ASSERT_EQ(test::LogOut(dos()), kNoDosError);
  // The password is the right one, as the login in the script showed, so a refusal here means that
  // the account is disabled.
  EXPECT_NE(Login(dos(), "\\\\SRV\\READER", password(), 0xFF), kNoDosError);
}

TEST_F(ServersScreen, AFixedPasswordLeavesOnlyTheFirstTwoItems) {
  LogIn();
  USER_ACCOUNT account;
  account.UA_name.Assign("ADMIN");
  account.UA_xprivilege = kPrivilegeFixedPassword;
  Answer(0x5F87, [account](dos::Session& s, Registers& r) {
    static_cast<void>(s.memory().Put({r.si, r.ds}, BytesOf(account)));
    r.Succeed();
  });
  // Both letters of the missing items are typed at once. Finding the menu again in the next step,
  // with no prompt over it, shows that neither did anything.
  const NetRig::Outcome outcome =
      rig_->RunMenuFunction(MenuFunction::kAccounts, {{"\\\\SRV", "", {kEnterKey}},
                                                      {"Switch to New Username", "pd"},
                                                      {"Switch to New Username", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_EQ(outcome.screen.find("Change Password"), std::string::npos) << outcome.screen;
  EXPECT_EQ(outcome.screen.find("Enter Your Old Password:"), std::string::npos);
  EXPECT_EQ(outcome.screen.find("Disable Account"), std::string::npos);
}

TEST_F(ServersScreen, YesSetsTheDosClockFromTheServers) {
  // The default login lets the script go from the server name straight to the clock question.
  ASSERT_EQ(SetDefaultLogin(dos(), "ADMIN", password()), kNoDosError);
  Registers old_date;
  // Function 2Bh sets the date: year in CX, month in DH, day in DL, so this is 3 February 2001. AL
  // is 0 when DOS accepts it.
  old_date.set_ah(0x2B);
  old_date.cx = 2001;
  old_date.dx = 0x0203;
  ASSERT_EQ(dos().Call21(old_date), kNoDosError);
  ASSERT_EQ(old_date.al(), 0);
  std::optional<SelectedServer> chosen;
  // Two Dels clear what the answer field starts with, so that YES stands there alone.
  const NetRig::Outcome outcome =
      Choose(Needs::kNothing,
             {{"Server Connections", "", {kInsKey}},
              {"Enter the Servername:", "SRV\r"},
              {"Set Your Time and Date Using Server's Clock?", "", {kDelKey, kDelKey}},
              {"Set Your Time and Date Using Server's Clock?", "YES\r"}},
             &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(chosen);
  const DosResult<TIME_BLOCK> server = ServerTime(dos(), "\\\\SRV");
  ASSERT_TRUE(server.ok());
  Registers date;
  date.set_ah(0x2A);
  dos().Int(0x21, date);
  // The clock stood at 2001 before, so a matching year can come from nowhere but the server. Day
  // and time are left out, as they may move on between the two calls.
  EXPECT_EQ(date.cx, uint16_t{server.value.TB_year});
  EXPECT_EQ(date.dh(), server.value.TB_month);
}

TEST_F(ServersScreen, SharedPromptsAskAgainUntilTheAnswerFitsTheirRule) {
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the prompt looks for it. It lies in the root of drive C, where note.txt resolves to
  // C:\NOTE.TXT.
  std::ofstream(network().workstation(0).Path("c/NOTE.TXT")) << "note";
  std::optional<std::string> text, file;
  std::optional<bool> yes;
  std::optional<uint16_t> off, longest, number;
  const NetRig::Outcome outcome = rig_->Run(
      [&](Net& net) {
        text = PromptText(net, "Enter the Comment:", "", 20);
        file = PromptFileName(net, "Enter the Pathname of a File to Send:");
        yes = PromptYesNo(net, "Delete It?");
        // Periods are kept in timer ticks, 18 to a second, while the prompt asks for seconds. The
        // 0 typed here is accepted and comes back as 0.
        off = PromptRefreshPeriod(net, 5 * 18);
        // 3601 is cut to 3600 seconds, which is 64,800 ticks and still fits the 16-bit result.
        longest = PromptRefreshPeriod(net, 5 * 18);
        // The two ends of the range 1 to 60 are treated differently: 0 is refused with the message
        // and asked again, while 99 is quietly lowered to 60.
        number = PromptNumberIn(net, "Enter the Refresh Period:", 5, 1, 60, 2,
                                "Refresh period cannot be 0.");
      },
      {{"Enter the Comment:", "\r"},
       {"Field cannot be blank.", "", {kEscKey}},
       {"Enter the Comment:", "Kept\r"},
       {"Enter the Pathname of a File to Send:", "C:\\MISSING.TXT\r"},
       {"Invalid filename, Re-Enter the Pathname of a File to Send:", "note.txt\r"},
       {"Delete It?", "yes\r"},
       {"Enter the Refresh Period in Seconds (0-3600):", "0\r"},
       {"Enter the Refresh Period in Seconds (0-3600):", "3601\r"},
       {"Enter the Refresh Period:", "0\r"},
       {"Refresh period cannot be 0.", "", {kEscKey}},
       {"Enter the Refresh Period:", "99\r"}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_EQ(text, "Kept");
  EXPECT_EQ(file, "C:\\NOTE.TXT");
  EXPECT_EQ(yes, true);
  EXPECT_EQ(off, 0);
  EXPECT_EQ(longest, 3600 * 18);
  EXPECT_EQ(number, 60);
}

TEST_F(ServersScreen, LogoutByPatternAndEventsBeforeErrors) {
  LogIn();
  // The outside event program hears of each error before it is shown.
  auto events = std::make_shared<std::vector<std::string>>();
  // The vector and the test share the list through the shared pointer. The hook goes on interrupt
  // 2Fh here instead of 21h.
  Answer(
      0xAE00,
      [events](dos::Session& s, Registers& r) {
        const std::string name(s.memory().String({r.bx, r.ds}).value_or(""));
        // DI is recorded just for kind 2 and written as 0 otherwise, so the expected text does not
        // depend on a leftover register value. The number from CX is in hexadecimal.
        events->push_back(Format("%s %u %X %u", name.c_str(), r.si, r.cx, r.si == 2 ? r.di : 0));
      },
      0x2F);
  std::optional<SelectedServer> chosen;
  const NetRig::Outcome outcome = Choose(Needs::kNothing,
                                         {{"\\\\SRV", "", {kDelKey}},
                                          {"Enter the Computer You Want to Log Out of:", "s*\r"},
                                          {"(SRV)", "", {kInsKey}},
                                          {"Enter the Servername:", "\r"},
                                          {"Field cannot be blank.", "", {kEscKey}},
                                          {"Enter the Servername:", "SRV\r"},
                                          {"Enter Your Username:", "ADMIN\r"},
                                          {"Enter Your Password:", "WRONG\r"},
                                          {"Login attempt has failed", "", {kEscKey}},
                                          {"(SRV)", ""}},
                                         &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_FALSE(chosen);
  EXPECT_FALSE(LoginEntry(dos(), 0)) << "still logged in";
  // The script provokes two errors, the blank server name and the wrong password, and each must
  // have been reported once, in that order.
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0], "QMVTSR 1 224 0");
  // The last number is the DOS error of the failed login. Its exact value is left open, but it
  // must not be 0.
  EXPECT_TRUE((*events)[1].starts_with("QMVTSR 2 227 ")) << (*events)[1];
  EXPECT_NE((*events)[1], "QMVTSR 2 227 0");
}

}  // namespace
}  // namespace qm::net
