#include "client/api/records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace qm {
namespace {

struct FieldPlace {
  const char* name;
  size_t offset;
  size_t expected;
};

TEST(ClientRecords, FieldsLieWhereTheRedirectorPutsThem) {
  const FieldPlace places[] = {
      {"MB_to_machine", offsetof(message_block, MB_to_machine), 2},
      {"MB_from_server", offsetof(message_block, MB_from_server), 18},
      {"MB_to_user", offsetof(message_block, MB_to_user), 34},
      {"MB_from_machine", offsetof(message_block, MB_from_machine), 50},
      {"MB_text", offsetof(message_block, MB_text), 66},
      {"UA_internal", offsetof(USER_ACCOUNT, UA_internal), 16},
      {"UA_description", offsetof(USER_ACCOUNT, UA_description), 32},
      {"UA_privilege", offsetof(USER_ACCOUNT, UA_privilege), 64},
      {"UA_concurrent", offsetof(USER_ACCOUNT, UA_concurrent), 65},
      {"UA_allowed_times", offsetof(USER_ACCOUNT, UA_allowed_times), 66},
      {"UA_internal2", offsetof(USER_ACCOUNT, UA_internal2), 108},
      {"UA_last_login_time", offsetof(USER_ACCOUNT, UA_last_login_time), 110},
      {"UA_account_expiration", offsetof(USER_ACCOUNT, UA_account_expiration), 114},
      {"UA_password_expiration", offsetof(USER_ACCOUNT, UA_password_expiration), 118},
      {"UA_password_extension", offsetof(USER_ACCOUNT, UA_password_extension), 122},
      {"UA_undelete_char", offsetof(USER_ACCOUNT, UA_undelete_char), 123},
      {"UA_xprivilege", offsetof(USER_ACCOUNT, UA_xprivilege), 124},
      {"UA_internal1", offsetof(USER_ACCOUNT, UA_internal1), 125},
      {"QE_size", offsetof(QUEUE_ENTRY, QE_size), 1},
      {"QE_type", offsetof(QUEUE_ENTRY, QE_type), 5},
      {"QE_output_control", offsetof(QUEUE_ENTRY, QE_output_control), 6},
      {"QE_copies", offsetof(QUEUE_ENTRY, QE_copies), 7},
      {"QE_sequence", offsetof(QUEUE_ENTRY, QE_sequence), 9},
      {"QE_spooled_file", offsetof(QUEUE_ENTRY, QE_spooled_file), 13},
      {"QE_user", offsetof(QUEUE_ENTRY, QE_user), 61},
      {"QE_machine", offsetof(QUEUE_ENTRY, QE_machine), 77},
      {"QE_date", offsetof(QUEUE_ENTRY, QE_date), 93},
      {"QE_time", offsetof(QUEUE_ENTRY, QE_time), 95},
      {"QE_destination", offsetof(QUEUE_ENTRY, QE_destination), 97},
      {"QE_comment", offsetof(QUEUE_ENTRY, QE_comment), 114},
      {"TB_day", offsetof(TIME_BLOCK, TB_day), 2},
      {"TB_month", offsetof(TIME_BLOCK, TB_month), 3},
      {"TB_minutes", offsetof(TIME_BLOCK, TB_minutes), 4},
      {"TB_hour", offsetof(TIME_BLOCK, TB_hour), 5},
      {"TB_hundredths", offsetof(TIME_BLOCK, TB_hundredths), 6},
      {"TB_seconds", offsetof(TIME_BLOCK, TB_seconds), 7},
      {"SP_Logins", offsetof(STARTUP, SP_Logins), 2},
      {"rlogin_capabilities", offsetof(SINFO, rlogin_capabilities), 2},
      {"USER_INFO.last_request", offsetof(USER_INFO, last_request), 3},
      {"USER_INFO.bytes_transferred", offsetof(USER_INFO, bytes_transferred), 4},
      {"USER_INFO.requests", offsetof(USER_INFO, requests), 9},
      {"USER_INFO.user", offsetof(USER_INFO, user), 12},
      {"USER_INFO.machine", offsetof(USER_INFO, machine), 28},
      {"USER_INFO.privilege", offsetof(USER_INFO, privilege), 44},
  };
  for (const FieldPlace& place : places) EXPECT_EQ(place.offset, place.expected) << place.name;
}

TEST(ClientRecords, MessageForEverybodyHasAZeroMachineAndNamesAreBlankPadded) {
  for (const char* everybody : {"", "*"}) {
    const message_block message = MakeMessage(kMessageFromTool, everybody, "hello");
    EXPECT_TRUE(message.IsForEverybody());
    for (const uint8_t byte : BytesOf(message).subspan(2, 16)) EXPECT_EQ(byte, 0);
  }
  const message_block one = MakeMessage(kMessageFromTool, "desk7", "hello");
  EXPECT_FALSE(one.IsForEverybody());
  EXPECT_EQ(std::string(one.MB_to_machine.chars.data(), 16), "DESK7           ");
  EXPECT_EQ(one.MB_type, 1);
  EXPECT_EQ(one.text(), "hello");
  for (const uint8_t byte : BytesOf(one).subspan(18, 48)) EXPECT_EQ(byte, 0);  // unfilled names
}

TEST(ClientRecords, MessageTextIsCutTo79WithTheLastByteZero) {
  message_block message{};
  const std::string exact(79, 'x');
  message.SetText(exact);
  EXPECT_EQ(message.text(), exact);
  EXPECT_EQ(BytesOf(message)[145], 0);
  const std::string longer = std::string(79, 'y') + "overflow";
  message.SetText(longer);
  EXPECT_EQ(message.text(), std::string(79, 'y'));
  EXPECT_EQ(BytesOf(message)[145], 0);
}

TEST(ClientRecords, StartupEntryOfAnyOtherSizeGivesTheDefaults) {
  const uint8_t stored[] = {3, 0, 20, 0};
  const STARTUP read = StartupFromProfile(stored);
  EXPECT_EQ(read.SP_Tasks, 3);
  EXPECT_EQ(read.SP_Logins, 20);
  const uint8_t damaged[] = {3, 0, 20};
  for (const Bytes entry : {Bytes{}, Bytes{damaged}}) {
    const STARTUP startup = StartupFromProfile(entry);
    EXPECT_EQ(startup.SP_Tasks, 2);
    EXPECT_EQ(startup.SP_Logins, 10);
  }
}

TEST(ClientRecords, AccountSequenceAndLogonHoursUseTheirBytes) {
  USER_ACCOUNT account{};
  account.set_sequence(0x1234);
  EXPECT_EQ(BytesOf(account)[126], 0x34);
  EXPECT_EQ(BytesOf(account)[127], 0x12);
  EXPECT_EQ(account.sequence(), 0x1234);
  account.UA_allowed_times[6] = 0x80;   // Monday 00:00-00:30
  account.UA_allowed_times[41] = 0x01;  // Saturday 23:30-24:00
  EXPECT_TRUE(account.LogonForbidden(1, 0));
  EXPECT_FALSE(account.LogonForbidden(0, 47));
  EXPECT_TRUE(account.LogonForbidden(6, 47));
  EXPECT_FALSE(account.LogonForbidden(7, 0));
  EXPECT_TRUE(account.IsFree());
  AssignNetName(account.UA_name, "x");
  EXPECT_FALSE(account.IsFree());
}

TEST(ClientRecords, IconTagFollowsTheLastOpeningBracketEvenInAFullField) {
  struct Case {
    std::string description;
    std::optional<char> tag;
  };
  const Case cases[] = {
      {"Laser <C>", 'C'},
      {"a<b <D>", 'D'},
      {"plain", std::nullopt},
      {"ends in <", std::nullopt},
      {std::string(61, 'x') + "<E>", 'E'},  // 64 characters, no NUL
  };
  for (const Case& c : cases) {
    RESOURCE_DESCRIPTION description;
    description.text.Assign(c.description);
    EXPECT_EQ(description.icon_tag(), c.tag) << c.description;
  }
}

}  // namespace
}  // namespace qm
