#include <gtest/gtest.h>

#include "tests/server/core/security/security_rig.h"

namespace qm::core::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// Logon hours

os2::DateTime At(uint8_t weekday, uint8_t hours, uint8_t minutes) {
  os2::DateTime now;
  now.weekday = weekday;
  now.hours = hours;
  now.minutes = minutes;
  return now;
}

void Forbid(USER_ACCOUNT& account, unsigned weekday, unsigned half_hour) {
  const unsigned bit = weekday * 48 + half_hour;
  account.UA_allowed_times[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
}

TEST(LogonHours, MinutesLastUntilTheNextForbiddenHalfHour) {
  USER_ACCOUNT monday;  // Monday from 17:00 forbidden, the half-hours before it allowed
  Forbid(monday, 1, 34);
  USER_ACCOUNT sunday_night;  // only Sunday 01:00 to 01:30 forbidden
  Forbid(sunday_night, 0, 2);
  const USER_ACCOUNT always;
  struct Case {
    const char* what;
    const USER_ACCOUNT& account;
    os2::DateTime now;
    Status status;
    uint32_t minutes;
  };
  const Case cases[] = {
      {"Monday 08:10", monday, At(1, 8, 10), NO_ERROR, 20 + 30 * 17},
      {"Monday 08:00", monday, At(1, 8, 0), NO_ERROR, 30 + 30 * 17},
      {"Monday 16:30", monday, At(1, 16, 30), NO_ERROR, 30},
      {"Monday 16:59", monday, At(1, 16, 59), NO_ERROR, 1},
      {"Monday 17:00", monday, At(1, 17, 0), ERROR_OUTSIDE_LOGON_HOURS, 0},
      {"Monday 17:29", monday, At(1, 17, 29), ERROR_OUTSIDE_LOGON_HOURS, 0},
      {"Saturday 23:40 wraps", sunday_night, At(6, 23, 40), NO_ERROR, 20 + 30 * 2},
      {"no bit set", always, At(3, 12, 0), NO_ERROR, 0},
  };
  for (const Case& c : cases) {
    uint32_t minutes = 99;
    EXPECT_EQ(CheckLogonHours(c.account, c.now, &minutes), c.status) << c.what;
    EXPECT_EQ(minutes, c.minutes) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Access lists, evaluated through the object manager's lookups

constexpr uint32_t kUnlisted = kAccessAll & ~kRestrictedRights;  // administrators, lists off

class AccessTest : public SecurityRig {
 protected:
  void SetUp() override {
    SecurityRig::SetUp();
    Add(Account("ANN", "PW"), {"STAFF"});
    Add(Account("ANDY", "PW"));
    Add(Account("BOB", "PW"), {"STAFF", "SALES"});
    USER_ACCOUNT admin = Account("BOSS", "PW");
    admin.UA_privilege = kPrivilegeA;
    Add(admin);
    Share("DATA", AclEntries{{{"ANN", true, kRightRead | kRightWrite},
                              {"AN", false, kRightLookUp},
                              {"STAFF", true, kRightCreate},
                              {"SA", false, kRightDelete}},
                             kRightRead | kRightExecute});
    Share("LINKS", AclEntries{{}, kRightRead | kRightIndirect});
    for (const char* user : {"ANN", "ANDY", "BOB", "BOSS"}) {
      const uint32_t connection = Connect("M");
      EXPECT_EQ(Login(connection, user, "PW"), NO_ERROR);
      connections_[user] = connection;
    }
  }
  uint32_t On(const char* resource, const char* user) {
    return Granted(resource, connections_.at(user));
  }
  TokenRef TokenOf(const char* user) { return ObjGetAccessToken(&Body(connections_.at(user))); }

  std::map<std::string, uint32_t> connections_;
};

TEST_F(AccessTest, TheUsersFirstEntryOrElseEverybodysWithoutGroupLists) {
  EXPECT_EQ(On("DATA", "ANN"), uint32_t{kRightRead | kRightWrite});    // not also "AN"
  EXPECT_EQ(On("DATA", "ANDY"), uint32_t{kRightLookUp});               // a prefix entry
  EXPECT_EQ(On("DATA", "BOB"), uint32_t{kRightRead | kRightExecute});  // groups do not count
  EXPECT_EQ(On("DATA", "BOSS"), kUnlisted);
  EXPECT_EQ(On("LINKS", "BOSS"), kUnlisted | kRightIndirect);  // where everybody has it
}

TEST_F(AccessTest, EveryRightIsGrantedByItsEntryAndRefusedWithoutIt) {
  for (const RightLetter& right : kRightLetters) {
    const std::string name = std::string("ONLY") + right.letter;
    Share(name, AclEntries{{{"ANN", true, right.bit}}, 0});
    EXPECT_EQ(On(name.c_str(), "ANN"), uint32_t{right.bit}) << right.letter;
    EXPECT_EQ(On(name.c_str(), "ANDY"), 0u) << right.letter;  // refused: no right at all
  }
}

TEST_F(AccessTest, GroupListsAddTheRightsOfEveryEntryThatAGroupMatches) {
  pKernInfo->dwOptions = kSecurityOn | option::kGroupAcls;
  EXPECT_EQ(On("DATA", "ANN"), uint32_t{kRightRead | kRightWrite | kRightCreate});
  EXPECT_EQ(On("DATA", "BOB"), uint32_t{kRightRead | kRightExecute | kRightCreate | kRightDelete});
  EXPECT_EQ(On("DATA", "ANDY"), uint32_t{kRightLookUp});
}

TEST_F(AccessTest, ListsSwitchedOffOrMissingAndLoginsWithoutAToken) {
  // A resource without a readable record grants ordinary users nothing.
  uint32_t handle = 0;
  ASSERT_EQ(ObjCreateObjectIn(&handle, "\\RESOURCE", "NORECORD", kResourceType, 0), NO_ERROR);
  EXPECT_EQ(On("NORECORD", "ANN"), 0u);
  EXPECT_EQ(On("NORECORD", "BOSS"), kUnlisted);
  // Nor does one whose access list is damaged: it has no entry for everybody.
  ResourceRecord damaged;
  damaged.acl.bytes.fill(0x05);
  ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, "DAMAGED", damaged, true), NO_ERROR);
  ASSERT_EQ(ObjCreateObjectIn(&handle, "\\RESOURCE", "DAMAGED", kResourceType, 0), NO_ERROR);
  EXPECT_EQ(On("DAMAGED", "ANN"), 0u);
  EXPECT_EQ(On("DAMAGED", "BOSS"), kUnlisted);
  const uint32_t stranger = Connect("NOBODY");
  EXPECT_EQ(Granted("DATA", stranger), 0u);
  EXPECT_EQ(SecDetermineAccess(nullptr, nullptr), 0u);

  pKernInfo->dwOptions = option::kLoginSecurity;
  EXPECT_EQ(On("DATA", "ANDY"), kUnlisted);
  EXPECT_EQ(On("NORECORD", "ANDY"), kUnlisted);
  EXPECT_EQ(Granted("DATA", stranger), 0u);
}

TEST_F(AccessTest, TemplateListsAreEvaluatedForTheUserAndGroups) {
  AclEntryList list;
  ASSERT_EQ(WriteAclEntries(AclEntries{{{"ANN", true, kRightRead}, {"STAFF", true, kRightWrite}},
                                       kRightRead | kRightExecute},
                            list.bytes),
            NO_ERROR);
  EXPECT_EQ(SecDetermineTemplateAccess(*TokenOf("ANN"), list), uint32_t{kRightRead});
  EXPECT_EQ(SecDetermineTemplateAccess(*TokenOf("BOB"), list),
            uint32_t{kRightRead | kRightExecute});
  pKernInfo->dwOptions = kSecurityOn | option::kGroupAcls;
  EXPECT_EQ(SecDetermineTemplateAccess(*TokenOf("ANN"), list), uint32_t{kRightRead | kRightWrite});
  EXPECT_EQ(SecDetermineTemplateAccess(*TokenOf("BOB"), list),
            uint32_t{kRightRead | kRightWrite | kRightExecute});
  // A list without its closing entry for everybody grants nothing.
  AclEntryList broken;
  broken.bytes.fill(0x05);
  EXPECT_EQ(SecDetermineTemplateAccess(*TokenOf("ANN"), broken), 0u);
}

TEST_F(AccessTest, EveryPrivilegeIsHeldByItsAccountAlone) {
  struct Privilege {
    const char* letter;
    uint8_t basic;
    uint8_t extended;
  };
  const Privilege privileges[] = {
      {"A", kPrivilegeA, 0}, {"Q", kPrivilegeQ, 0}, {"M", kPrivilegeM, 0}, {"U", kPrivilegeU, 0},
      {"S", kPrivilegeS, 0}, {"O", 0, kPrivilegeO}, {"D", 0, kPrivilegeD}, {"N", 0, kPrivilegeN},
  };
  for (const Privilege& p : privileges) {
    USER_ACCOUNT account = Account(std::string("HOLDS") + p.letter, "PW");
    account.UA_privilege = p.basic;
    account.UA_xprivilege = p.extended;
    Add(account);
  }
  for (const Privilege& held : privileges) {
    const uint32_t connection = Connect("M");
    ASSERT_EQ(Login(connection, std::string("HOLDS") + held.letter, "PW"), NO_ERROR);
    const uint32_t word = held.basic | (uint32_t{held.extended} << 8);
    EXPECT_EQ(ObjGetPrivileges(connection), word | 1u) << held.letter;
    for (const Privilege& asked : privileges) {
      const uint32_t bits = asked.basic | (uint32_t{asked.extended} << 8);
      EXPECT_EQ(ObjPrivilegeCheck(connection, bits),
                &asked == &held ? NO_ERROR : ERROR_NETWORK_ACCESS_DENIED)
          << held.letter << " asked for " << asked.letter;
    }
  }
}

TEST_F(AccessTest, PrivilegesAreCheckedAgainstTheToken) {
  const TokenRef boss = TokenOf("BOSS");
  const TokenRef ann = TokenOf("ANN");
  EXPECT_EQ(SecPrivilegeCheck(boss.get(), kPrivilegeA | kPrivilegeS), NO_ERROR);
  EXPECT_EQ(SecPrivilegeCheck(ann.get(), kPrivilegeA | kPrivilegeS), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(SecPrivilegeCheck(nullptr, kPrivilegeA), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(ObjPrivilegeCheck(connections_.at("BOSS"), kPrivilegeA), NO_ERROR);
  EXPECT_EQ(ObjPrivilegeCheck(connections_.at("ANN"), kPrivilegeA), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(SecGetPrivileges(*ServerAccessControl().SystemToken()), kPrivilegeAdministrator);
  EXPECT_EQ(SecUserName(*ServerAccessControl().SystemToken()), "");
}

}  // namespace
}  // namespace qm::core::testing
