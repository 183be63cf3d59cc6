// The programming interface against a stand-in redirector (redirector/test_redirector.cpp) that a
// real qmeshd loads from CONFIG.SYS: each test checks what reached the file system and what
// came back to the caller.

#include "client/api/nos.h"

#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/os2/devices.h"
#include "platform/os2/errors.h"
#include "platform/os2/modules.h"
#include "tests/client/redirector_rig.h"

namespace qm {
namespace {

using testing::Call;
using ::testing::ElementsAre;
using testing::Hex;
using ::testing::IsEmpty;
using testing::RedirectorTest;
using testing::RigFile;
using ::testing::SizeIs;

// Builders for expected packets.
ByteVector W(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
ByteVector D(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}
ByteVector T(std::string_view text) { return {text.begin(), text.end()}; }  // no NUL
ByteVector S(std::string_view text) {
  ByteVector bytes = T(text);
  bytes.push_back(0);
  return bytes;
}
ByteVector Z(size_t count) { return ByteVector(count, 0); }
template <Record R>
ByteVector B(const R& record) {
  const Bytes bytes = BytesOf(record);
  return {bytes.begin(), bytes.end()};
}
ByteVector operator+(ByteVector a, const ByteVector& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
ByteVector Padded(ByteVector bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}
ByteVector Pattern(size_t count, uint8_t first) {
  ByteVector bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}
template <Record R>
R RecordFrom(const ByteVector& bytes) {
  R record;
  std::memcpy(static_cast<void*>(&record), bytes.data(), sizeof(R));
  return record;
}

// The start of a packet as it went out: the bytes that a layout names.
ByteVector Head(const Call& call, size_t count) {
  return ByteVector(call.bytes.begin(), call.bytes.begin() + std::min(count, call.bytes.size()));
}

const std::string kLongPath = "\\\\" + std::string(297, 'S');  // 299 characters

// One function, its packet and its reply. `run` makes the call and checks the outputs.
struct LayoutCase {
  const char* name;
  uint16_t code;
  size_t length;       // of the packet
  ByteVector request;  // the named bytes from offset 0
  ByteVector reply;    // what the redirector answers, from offset 0
  std::function<void()> run;
};

std::vector<LayoutCase> LayoutCases() {
  static USER_ACCOUNT account = [] {
    USER_ACCOUNT a;
    a.UA_name.Assign("BOB");
    a.UA_privilege = kPrivilegeQ;
    a.set_sequence(9);
    return a;
  }();
  static message_block message = MakeMessage(kMessageFromTool, "ws2", "Hello");
  static QUEUE_ENTRY entry = [] {
    QUEUE_ENTRY e;
    e.QE_size = 1234;
    e.QE_sequence = 77;
    e.QE_user.Assign("BOB");
    return e;
  }();
  static STREAM_INFO stream = [] {
    STREAM_INFO s;
    s.is_set = 1;
    s.queue_mask.AssignBlankPadded("LASER");
    return s;
  }();
  static const ByteVector time = {0xE2, 0x07, 29, 12, 30, 11, 50, 9};
  static const STARTUP startup = {3, 12};

  return {
      {"StartWorkstation",
       0x8000,
       20,
       S("WS1") + Z(12) + W(3) + W(12),
       {},
       [] { EXPECT_EQ(NOSStartWorkstation("ws1", &startup), NO_ERROR); }},
      {"StartWorkstation without start-up",
       0x8000,
       20,
       Padded(S("WS1"), 20),
       {},
       [] { EXPECT_EQ(NOSStartWorkstation("ws1", nullptr), NO_ERROR); }},
      {"GetLogin",
       0x8003,
       32,
       W(2),
       {1, 0, 'S', 'R', 'V', '1', ' ', ' ', 0},
       [] {
         char name[32] = "old";
         uint16_t adapter = 9;
         EXPECT_EQ(NOSGetLogin(2, name, sizeof(name), &adapter), NO_ERROR);
         EXPECT_STREQ(name, "SRV1  ");
         EXPECT_EQ(adapter, 1);
       }},
      {"Login",
       0x8004,
       300,
       S("\\\\SRV\\BOB") + S("PW") + W(255),
       {},
       [] { EXPECT_EQ(NOSLogin("\\\\srv\\bob", "pw", nos::kAnyAdapter), NO_ERROR); }},
      {"Login without password",
       0x8004,
       300,
       S("\\\\SRV\\") + S("") + W(1),
       {},
       [] { EXPECT_EQ(NOSLogin("\\\\srv\\", nullptr, 1), NO_ERROR); }},
      {"GetUserName",
       0x8006,
       32,
       W(0),
       {2, 0, 'B', 'O', 'B', 0},
       [] {
         char name[17] = {};
         uint16_t adapter = 0;
         EXPECT_EQ(NOSGetUserName(0, name, sizeof(name), &adapter), NO_ERROR);
         EXPECT_STREQ(name, "BOB");
         EXPECT_EQ(adapter, 2);
       }},
      {"GetServer",
       0x8007,
       32,
       W(5),
       {0, 0, 'F', 'S', 0},
       [] {
         char name[17] = {};
         uint16_t adapter = 9;
         EXPECT_EQ(NOSGetServer(5, name, sizeof(name), &adapter), NO_ERROR);
         EXPECT_STREQ(name, "FS");
         EXPECT_EQ(adapter, 0);
       }},
      {"ChangePassword",
       0x8008,
       100,
       S("\\\\SRV\\OLD\\") + S("\\NEW\\"),
       {},
       [] { EXPECT_EQ(NOSChangePassword("\\\\srv\\old\\", "\\new\\"), NO_ERROR); }},
      {"Disable",
       0x8009,
       100,
       S("\\\\SRV\\PW"),
       {},
       [] { EXPECT_EQ(NOSDisable("\\\\srv\\pw"), NO_ERROR); }},
      {"GetAccount", 0x800A, 300, S("\\\\SRV\\"), B(account),
       [] {
         USER_ACCOUNT got;
         EXPECT_EQ(NOSGetAccount(&got, "\\\\srv\\"), NO_ERROR);
         EXPECT_EQ(B(got), B(account));
       }},
      {"SendMsg", 0x800C, 300, B(message), {}, [] { EXPECT_EQ(NOSSendMsg(&message), NO_ERROR); }},
      {"GetMsg",
       0x800D,
       300,
       {},
       B(message),
       [] {
         message_block got;
         EXPECT_EQ(NOSGetMsg(&got), NO_ERROR);
         EXPECT_EQ(B(got), B(message));
       }},
      {"GetMsgFlag",
       0x800E,
       300,
       {},
       W(0x1234),
       [] {
         uint16_t flag = 0;
         EXPECT_EQ(NOSGetMsgFlag(&flag), NO_ERROR);
         EXPECT_EQ(flag, 0x1234);
       }},
      {"SetMsgFlag",
       0x800F,
       300,
       W(0x0102),
       {},
       [] { EXPECT_EQ(NOSSetMsgFlag(0x0102), NO_ERROR); }},
      {"GetRedirCtrlWord",
       0x8011,
       300,
       {},
       W(0x40),
       [] {
         uint16_t word = 0;
         EXPECT_EQ(NOSGetRedirCtrlWord(&word), NO_ERROR);
         EXPECT_EQ(word, 0x40);
       }},
      {"SetRedirCtrlWord",
       0x8012,
       300,
       W(0x41),
       {},
       [] { EXPECT_EQ(NOSSetRedirCtrlWord(0x41), NO_ERROR); }},
      {"GetQueue", 0x8013, 300, W(3) + S("\\\\SRV"), W(4) + B(entry),
       [] {
         uint16_t index = 3;
         QUEUE_ENTRY got;
         EXPECT_EQ(NOSGetQueue(&index, &got, "\\\\srv"), NO_ERROR);
         EXPECT_EQ(index, 4);
         EXPECT_EQ(B(got), B(entry));
       }},
      {"ControlQueue",
       0x8015,
       300,
       W(65535) + W(2) + D(77) + S("\\\\SRV"),
       {},
       [] { EXPECT_EQ(NOSControlQueue(65535, 2, "\\\\srv", 77), NO_ERROR); }},
      {"GetStatus", 0x8016, 300, W(1) + S("\\\\SRV\\LP"), W(2) + Pattern(15, 1),
       [] {
         uint16_t index = 1;
         PRINTER_STATUS got;
         EXPECT_EQ(NOSGetStatus(&index, &got, "\\\\srv\\lp"), NO_ERROR);
         EXPECT_EQ(index, 2);
         EXPECT_EQ(B(got), Pattern(15, 1));
       }},
      {"GetStreamInfo", 0x8017, 300, W(0) + S("\\\\SRV"), W(1) + B(stream),
       [] {
         uint16_t index = 0;
         STREAM_INFO got;
         EXPECT_EQ(NOSGetStreamInfo(&index, &got, "\\\\srv"), NO_ERROR);
         EXPECT_EQ(index, 1);
         EXPECT_EQ(B(got), B(stream));
       }},
      {"SetStreamInfo",
       0x8018,
       300,
       W(5) + B(stream) + S("\\\\SRV"),
       {},
       [] { EXPECT_EQ(NOSSetStreamInfo(5, &stream, "\\\\srv"), NO_ERROR); }},
      {"CreateAudit",
       0x8019,
       300,
       S("Login") + S("bob") + S("\\\\SRV"),
       {},
       [] { EXPECT_EQ(NOSCreateAudit("Login", "bob", "\\\\srv"), NO_ERROR); }},
      {"GetUserInfo", 0x801A, 300, W(7) + S("\\\\SRV"), W(8) + Pattern(47, 10),
       [] {
         uint16_t index = 7;
         USER_INFO got;
         EXPECT_EQ(NOSGetUserInfo(&index, &got, "\\\\srv"), NO_ERROR);
         EXPECT_EQ(index, 8);
         EXPECT_EQ(B(got), Pattern(47, 10));
       }},
      {"GetDirInfo", 0x801B, 300, S("\\\\SRV\\RES"), W(0x00FF) + Padded(T("Shared data<D"), 64),
       [] {
         RESOURCE_DESCRIPTION description;
         uint16_t rights = 0;
         EXPECT_EQ(NOSGetDirInfo(&description, "\\\\srv\\res", &rights), NO_ERROR);
         EXPECT_EQ(description.text.view(), "Shared data<D");
         EXPECT_EQ(rights, 0x00FF);
       }},
      {"GetUserAcct", 0x801C, 300, W(0) + S("\\\\SRV"), W(1) + T("ABCDEFGHIJKLMNOP") + T("X"),
       [] {
         uint16_t index = 0;
         char name[17] = {};
         EXPECT_EQ(NOSGetUserAcct(&index, name, sizeof(name), "\\\\srv"), NO_ERROR);
         EXPECT_EQ(index, 1);
         EXPECT_STREQ(name, "ABCDEFGHIJKLMNOP");  // the field's 16 bytes, no more
       }},
      {"TranslatePath", 0x801D, 300, W(2) + S("\\\\SRV\\RES\\X"), S("D:\\DATA\\X"),
       [] {
         char path[64] = {};
         EXPECT_EQ(NOSTranslatePath(path, sizeof(path), "\\\\srv\\res\\x", 2), NO_ERROR);
         EXPECT_STREQ(path, "D:\\DATA\\X");
       }},
      {"CreateIndir",
       0x801E,
       300,
       S("name") + S("\\\\SRV\\RES"),
       {},
       [] { EXPECT_EQ(NOSCreateIndir("name", "\\\\srv\\res"), NO_ERROR); }},
      {"GetIndir", 0x801F, 300, S("\\\\SRV\\NAME"), S("\\\\SRV\\RES"),
       [] {
         char path[64] = {};
         EXPECT_EQ(NOSGetIndir(path, sizeof(path), "\\\\srv\\name"), NO_ERROR);
         EXPECT_STREQ(path, "\\\\SRV\\RES");
       }},
      {"GetTime", 0x8020, 300, S("\\\\SRV\\"), time,
       [] {
         TIME_BLOCK got;
         EXPECT_EQ(NOSGetTime(&got, "\\\\srv\\"), NO_ERROR);
         EXPECT_EQ(got.TB_year, 2018);
         EXPECT_EQ(got.TB_day, 29);
         EXPECT_EQ(got.TB_month, 12);
         EXPECT_EQ(got.TB_hour, 11);
         EXPECT_EQ(got.TB_seconds, 9);
       }},
      {"Shutdown",
       0x8021,
       300,
       W(5) + W(1) + S("Going down") + S("\\\\SRV"),
       {},
       [] { EXPECT_EQ(NOSShutdown("Going down", "\\\\srv", 5, 1), NO_ERROR); }},
      {"CancelShutdown",
       0x8022,
       300,
       S("\\\\SRV"),
       {},
       [] { EXPECT_EQ(NOSCancelShutdown("\\\\srv"), NO_ERROR); }},
      {"StuffServerBuffer",
       0x8023,
       300,
       S("dir\r") + Z(1) + S("\\\\SRV"),
       {},
       [] { EXPECT_EQ(NOSStuffServerBuffer("dir\r", "\\\\srv"), NO_ERROR); }},
      {"GetLPTTimeout",
       0x8024,
       300,
       {},
       W(45),
       [] {
         uint16_t timeout = 0;
         EXPECT_EQ(NOSGetLPTTimeout(&timeout), NO_ERROR);
         EXPECT_EQ(timeout, 45);
       }},
      {"SetLPTTimeout", 0x8025, 300, W(30), {}, [] { EXPECT_EQ(NOSSetLPTTimeout(30), NO_ERROR); }},
      {"GetMsgVector",
       0x8026,
       300,
       {},
       D(0xCAFEF00D),
       [] {
         uint32_t vector = 0;
         EXPECT_EQ(NOSGetMsgVector(&vector), NO_ERROR);
         EXPECT_EQ(vector, 0xCAFEF00D);
       }},
      {"SetMsgVector",
       0x8027,
       300,
       D(0x00010002),
       {},
       [] { EXPECT_EQ(NOSSetMsgVector(0x00010002), NO_ERROR); }},
      {"GetAutoLogin",
       0x8028,
       300,
       {},
       ByteVector{200, 0} + S("BOB"),
       [] {
         char name[17] = {};
         uint16_t flag = 0;
         EXPECT_EQ(NOSGetAutoLogin(name, sizeof(name), &flag), NO_ERROR);
         EXPECT_STREQ(name, "BOB");
         EXPECT_EQ(flag, 200);
       }},
      {"SetAutoLogin",
       0x8029,
       300,
       W(255) + S("BOB") + S("PW"),
       {},
       [] { EXPECT_EQ(NOSSetAutoLogin("bob", "pw", 255), NO_ERROR); }},
      {"SetAutoLogin without password",
       0x8029,
       300,
       W(255) + S("BOB") + S(""),
       {},
       [] { EXPECT_EQ(NOSSetAutoLogin("bob", nullptr, 255), NO_ERROR); }},
      {"GetErrorText", 0x802A, 300, W(53), S("Server not found"),
       [] {
         char text[80] = {};
         EXPECT_EQ(NOSGetErrorText(53, text, sizeof(text)), NO_ERROR);
         EXPECT_STREQ(text, "Server not found");
       }},
      {"WaitForMessage", 0x802D, 300, {}, {}, [] { EXPECT_EQ(NOSWaitForMessage(), NO_ERROR); }},
      {"Flush",
       0x802E,
       300,
       S(ToUpper(kLongPath)),
       {},
       [] { EXPECT_EQ(NOSFlush(kLongPath.c_str()), NO_ERROR); }},
      {"TerminateUser",
       0x802F,
       300,
       W(1) + S("BOB") + S("") + S("\\\\SRV"),
       {},
       [] { EXPECT_EQ(NOSTerminateUser(1, "bob", nullptr, "\\\\srv"), NO_ERROR); }},
      {"ServerControl", 0x8030, 300, W(0) + W(0) + S("\\\\SRV"), W(3),
       [] {
         uint16_t result = 0;
         EXPECT_EQ(NOSServerControl(0, 0, &result, "\\\\srv"), NO_ERROR);
         EXPECT_EQ(result, 3);
       }},
      {"GetAddNameInfo",
       0x8031,
       300,
       {},
       Pattern(60, 100),
       [] {
         ADD_NAME_INFO info;
         EXPECT_EQ(NOSGetAddNameInfo(&info), NO_ERROR);
         EXPECT_EQ(B(info), Pattern(60, 100));
       }},
      {"GetResourceInfo", 0x8032, 300, W(10) + S("\\\\SRV\\RES"), W(6) + Pattern(20, 1),
       [] {
         std::array<uint8_t, 12> buffer{};
         uint16_t word = 0;
         EXPECT_EQ(NOSGetResourceInfo(buffer.data(), "\\\\srv\\res", 10, &word), NO_ERROR);
         EXPECT_EQ(word, 6);
         EXPECT_EQ(ByteVector(buffer.begin(), buffer.end()), Pattern(10, 1) + Z(2));
       }},
      {"GetExtPrinterStatus", 0x8033, 300, W(3) + S("\\\\SRV\\LP"), W(9) + Pattern(21, 50),
       [] {
         EXT_PRINTER_STATUS status;
         uint16_t word = 0;
         EXPECT_EQ(NOSGetExtPrinterStatus(&status, "\\\\srv\\lp", 3, &word), NO_ERROR);
         EXPECT_EQ(word, 9);
         EXPECT_EQ(B(status), Pattern(21, 50));
       }},
      {"GetConnectInfo", 0x8034, 300, W(1), W(4) + ByteVector{2, 0, 0x34, 0x12},
       [] {
         SINFO info;
         EXPECT_EQ(NOSGetConnectInfo(1, &info), NO_ERROR);
         EXPECT_EQ(info.rlogin_connected_type, 2);
         EXPECT_EQ(info.rlogin_capabilities, 0x1234);
       }},
  };
}

class Nos : public RedirectorTest {};

TEST_F(Nos, EachFunctionSendsItsPacketAndCopiesItsReply) {
  for (const LayoutCase& test : LayoutCases()) {
    SCOPED_TRACE(test.name);
    Reset();
    Script(Format("ctl %04X 0 %s", test.code, Hex(test.reply).c_str()));
    test.run();
    const std::vector<Call> calls = Calls();
    ASSERT_THAT(calls, SizeIs(1));
    EXPECT_EQ(calls[0].kind, "ctl");
    EXPECT_EQ(calls[0].what, Format("%04X", test.code));
    EXPECT_EQ(calls[0].bytes.size(), test.length);
    EXPECT_EQ(Head(calls[0], test.request.size()), test.request);
  }
}

TEST_F(Nos, AFailureIsPassedOnAndLeavesTheOutputs) {
  Script("ctl 8013 53 0900FFFFFFFF");
  uint16_t index = 3;
  QUEUE_ENTRY entry;
  entry.QE_sequence = 5;
  EXPECT_EQ(NOSGetQueue(&index, &entry, "\\\\srv"), ERROR_BAD_NETPATH);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(entry.QE_sequence, 5u);

  Script("ctl 8030 51 0500");
  uint16_t result = 7;
  EXPECT_EQ(NOSServerControl(0, 0, &result, "\\\\srv"), ERROR_REM_NOT_LIST);
  EXPECT_EQ(result, 7);

  Script("ctl 8028 5 0900414200");
  char name[17] = "old";
  uint16_t flag = 1;
  EXPECT_EQ(NOSGetAutoLogin(name, sizeof(name), &flag), ERROR_ACCESS_DENIED);
  EXPECT_STREQ(name, "old");
  EXPECT_EQ(flag, 1);
}

// Refused before anything is sent.
TEST_F(Nos, BadArgumentsGiveElevenAndSendNothing) {
  const std::string too_long = "\\\\" + std::string(298, 'S');  // 300 characters
  char text[64] = {};
  uint16_t word = 0;
  uint16_t flags = 2;
  char user[20] = "ABCDEFGHIJKLMNOPQ";  // 17 characters
  USER_ACCOUNT account;
  const struct {
    const char* name;
    std::function<Status()> call;
  } cases[] = {
      {"login with one backslash", [] { return NOSLogin("\\srv\\bob", "pw", 255); }},
      {"login of 300 characters", [&] { return NOSLogin(too_long.c_str(), nullptr, 255); }},
      {"login and password beyond the packet",
       [&] { return NOSLogin(kLongPath.c_str(), "pw", 255); }},
      {"flush of 300 characters", [&] { return NOSFlush(too_long.c_str()); }},
      {"logout without the server's backslashes", [] { return NOSLogout("srv"); }},
      {"machine name of 16 characters",
       [] { return NOSStartWorkstation("ABCDEFGHIJKLMNOP", nullptr); }},
      {"new password without its backslash",
       [] { return NOSChangePassword("\\\\srv\\old\\", "new\\"); }},
      {"passwords beyond their packet",
       [] {
         return NOSChangePassword(("\\\\SRV\\" + std::string(60, 'O')).c_str(),
                                  ("\\" + std::string(40, 'N')).c_str());
       }},
      {"disable of 100 characters",
       [] { return NOSDisable(("\\\\" + std::string(98, 'S')).c_str()); }},
      {"redirection to a local path",
       [] { return NOSRedirDevice(nos::kDriveRedirection, "f:", "c:\\data", nullptr); }},
      {"redirection with password beyond the data",
       [] { return NOSRedirDevice(nos::kDriveRedirection, "f:", kLongPath.c_str(), "pw"); }},
      {"translation of a local path",
       [&] { return NOSTranslatePath(text, sizeof(text), "c:\\x", 1); }},
      {"error number beyond a word", [&] { return NOSGetErrorText(70000, text, sizeof(text)); }},
      {"user name of 17 characters",
       [&] { return NOSAuthenticateResource(user, sizeof(user), "\\\\srv\\res", &flags); }},
      {"resource path of 48 characters",
       [&] {
         return NOSAuthenticateResource(nullptr, 0, ("\\\\" + std::string(46, 'R')).c_str(), &word);
       }},
      {"missing account path", [&] { return NOSGetAccount(&account, nullptr); }},
      {"missing queue index", [] { return NOSGetQueue(nullptr, nullptr, "\\\\srv"); }},
      {"missing message", [] { return NOSSendMsg(nullptr); }},
      {"handle beyond a word",
       [] {
         uint32_t count = 1;
         return NOSCopyFile(&count, 0x10000, 1);
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Reset();
    EXPECT_EQ(test.call(), nos::NOS_BAD_ARGUMENT);
    EXPECT_THAT(Calls(), IsEmpty());
  }
  Reset();
  EXPECT_EQ(NOSPopUpMsg(), nos::NOS_NOT_SUPPORTED);
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(Nos, LimitsThatJustFitAreSent) {
  Script("ctl 8000 0");
  EXPECT_EQ(NOSStartWorkstation("ABCDEFGHIJKLMNO", nullptr), NO_ERROR);
  Script("ctl 8035 0");
  uint16_t flags = 2;
  char user[17] = "ABCDEFGHIJKLMNOP";
  const std::string path = "\\\\" + std::string(45, 'R');  // 47 characters
  EXPECT_EQ(NOSAuthenticateResource(user, sizeof(user), path.c_str(), &flags), NO_ERROR);
  const std::vector<Call> calls = Calls();
  ASSERT_THAT(calls, SizeIs(2));
  EXPECT_EQ(Head(calls[0], 16), S("ABCDEFGHIJKLMNO"));
  EXPECT_EQ(calls[1].bytes, W(2) + W(0) + T("ABCDEFGHIJKLMNOP") + Z(1) + S(path));
}

TEST_F(Nos, CopiesOutNoMoreThanTheBufferAndTheReplyHold) {
  // A resource reply can fill the packet, but no more than 298 bytes of it.
  Script("ctl 8032 0 0100" + Hex(ByteVector(298, 0x5A)));
  std::array<uint8_t, 400> buffer;
  buffer.fill(0xEE);
  uint16_t word = 0;
  EXPECT_EQ(NOSGetResourceInfo(buffer.data(), "\\\\srv\\res", 400, &word), NO_ERROR);
  EXPECT_EQ(ByteVector(buffer.begin(), buffer.end()),
            ByteVector(298, 0x5A) + ByteVector(102, 0xEE));

  // The connection's record takes 4 bytes whatever count the reply gives, and fewer when the
  // reply has fewer.
  struct Guarded {
    SINFO info = RecordFrom<SINFO>(ByteVector(4, 0xEE));
    std::array<uint8_t, 4> after = {0xEE, 0xEE, 0xEE, 0xEE};
  } guarded;
  Script("ctl 8034 0 C800" + Hex(Pattern(200, 1)));
  EXPECT_EQ(NOSGetConnectInfo(0, &guarded.info), NO_ERROR);
  EXPECT_EQ(B(guarded.info), Pattern(4, 1));
  EXPECT_EQ(guarded.after, (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
  Script("ctl 8034 0 0200" + Hex(Pattern(4, 1)));
  guarded = Guarded{};
  EXPECT_EQ(NOSGetConnectInfo(0, &guarded.info), NO_ERROR);
  EXPECT_EQ(B(guarded.info), (ByteVector{1, 2, 0xEE, 0xEE}));

  // A name without a NUL ends with its packet; a buffer too small for it is left alone.
  Script("ctl 8003 0 0100" + Hex(ByteVector(30, 'N')));
  char name[40] = {};
  EXPECT_EQ(NOSGetLogin(0, name, sizeof(name), nullptr), NO_ERROR);
  EXPECT_EQ(std::string(name), std::string(30, 'N'));
  Script("ctl 8003 0 0100" + Hex(S("SERVER1")));
  char small[7] = "old";
  uint16_t adapter = 9;
  EXPECT_EQ(NOSGetLogin(0, small, sizeof(small), &adapter), nos::NOS_BUFFER_TOO_SMALL);
  EXPECT_STREQ(small, "old");
  EXPECT_EQ(adapter, 9);
}

TEST_F(Nos, MachineNameAndWhetherTheWorkstationIsStarted) {
  Script("ctl 8002 0 " + Hex(T("WS1            ") + ByteVector{7}));
  char name[16] = {};
  uint8_t number = 0;
  bool started = false;
  EXPECT_EQ(NOSGetMachineName(name, sizeof(name), &number, &started), NO_ERROR);
  EXPECT_STREQ(name, "WS1            ");
  EXPECT_EQ(number, 7);
  EXPECT_TRUE(started);
  ASSERT_THAT(Calls(), SizeIs(1));
  EXPECT_EQ(Calls()[0].bytes.size(), 16u);

  Script("ctl 8002 21");
  EXPECT_EQ(NOSGetMachineName(name, sizeof(name), &number, &started), ERROR_NOT_READY);
  EXPECT_FALSE(started);
  EXPECT_STREQ(name, "WS1            ");
  EXPECT_EQ(number, 7);
}

TEST_F(Nos, AutoFailComesBackWithBitZeroInverted) {
  for (const auto& [reply, expected] : {std::pair<uint8_t, uint8_t>{0, 1}, {1, 0}, {0xFE, 0xFF}}) {
    Reset();
    Script(Format("ctl 8036 0 %02X", reply));
    uint8_t value = 0x55;
    EXPECT_EQ(NOSGetAutoFail(&value), NO_ERROR);
    EXPECT_EQ(value, expected);
    ASSERT_THAT(Calls(), SizeIs(1));
    EXPECT_EQ(Calls()[0].bytes.size(), 16u);
  }
}

TEST_F(Nos, RedirectingSendsThePathAndPasswordAsAttachData) {
  EXPECT_EQ(NOSRedirDevice(nos::kDriveRedirection, "f:", "\\\\srv\\res", "Secret"), NO_ERROR);
  EXPECT_EQ(NOSRedirDevice(nos::kPrinterRedirection, "lpt1", "\\\\srv\\laser", nullptr), NO_ERROR);
  const std::vector<Call> calls = Calls();
  ASSERT_THAT(calls, SizeIs(2));
  EXPECT_EQ(calls[0].kind, "attach");
  EXPECT_EQ(calls[0].what, "F:");
  EXPECT_EQ(calls[0].bytes, Padded(S("\\\\SRV\\RES") + S("Secret"), 300));
  EXPECT_EQ(calls[1].what, "\\DEV\\LPT1");
  EXPECT_EQ(calls[1].bytes, Padded(S("\\\\SRV\\LASER") + S(""), 300));

  // The attach call's failure is the result.
  Script("attach 85");
  EXPECT_EQ(NOSRedirDevice(nos::kDriveRedirection, "g:", "\\\\srv\\res", nullptr),
            ERROR_ALREADY_ASSIGNED);
}

TEST_F(Nos, CancellingDetachesAndTellsOfTheDefaultPrinter) {
  ASSERT_EQ(NOSRedirDevice(nos::kDriveRedirection, "F:", "\\\\srv\\res", nullptr), NO_ERROR);
  ASSERT_EQ(NOSRedirDevice(nos::kPrinterRedirection, "LPT2", "\\\\srv\\lp", nullptr), NO_ERROR);
  ASSERT_EQ(NOSRedirDevice(nos::kPrinterRedirection, "PRN", "\\\\srv\\lp", nullptr), NO_ERROR);
  Reset(/*attachments=*/false);
  Script("ctl 802B 0");
  EXPECT_EQ(NOSCancelRedir("f:"), NO_ERROR);
  EXPECT_EQ(NOSCancelRedir("lpt2"), NO_ERROR);
  EXPECT_EQ(NOSCancelRedir("prn"), NO_ERROR);
  const std::vector<Call> calls = Calls();
  ASSERT_THAT(calls, SizeIs(4));
  EXPECT_EQ(calls[0].kind + " " + calls[0].what, "detach F:");
  EXPECT_EQ(calls[0].bytes, Z(80));
  EXPECT_EQ(calls[1].kind + " " + calls[1].what, "detach \\DEV\\LPT2");
  EXPECT_EQ(calls[2].kind + " " + calls[2].what, "detach \\DEV\\PRN");
  EXPECT_EQ(calls[3].kind + " " + calls[3].what, "ctl 802B");
  EXPECT_EQ(calls[3].bytes, T("\\DEV\\PRN"));

  // A failed detach is the result, and nothing follows it.
  ASSERT_EQ(NOSRedirDevice(nos::kPrinterRedirection, "PRN", "\\\\srv\\lp", nullptr), NO_ERROR);
  Reset(/*attachments=*/false);
  Script("detach 5");
  EXPECT_EQ(NOSCancelRedir("prn"), ERROR_ACCESS_DENIED);
  EXPECT_THAT(Calls(), SizeIs(1));
}

TEST_F(Nos, RedirectionsAreListedDrivesFirstThenPrinters) {
  ASSERT_EQ(NOSRedirDevice(nos::kDriveRedirection, "F:", "\\\\srv\\a", nullptr), NO_ERROR);
  ASSERT_EQ(NOSRedirDevice(nos::kDriveRedirection, "D:", "\\\\other\\b", nullptr), NO_ERROR);
  ASSERT_EQ(NOSRedirDevice(nos::kPrinterRedirection, "LPT1", "\\\\srv\\lp", nullptr), NO_ERROR);
  ASSERT_EQ(NOSRedirDevice(nos::kPrinterRedirection, "LPT3", "\\\\srv\\ink", nullptr), NO_ERROR);
  Reset(/*attachments=*/false);
  Script("ctl 8036 0 00");  // the redirector fails hard errors itself: pop-ups go off for the scan

  struct Listed {
    std::string device;
    std::string path;
    uint16_t type;
  };
  std::vector<Listed> listed;
  Status status = NO_ERROR;
  for (uint16_t index = 0; index < 10; ++index) {
    char device[30] = {};
    char path[268] = {};
    uint16_t type = 0;
    status = NOSGetRedirDevice(index, device, sizeof(device), path, sizeof(path), &type);
    if (status != NO_ERROR) break;
    listed.push_back({device, path, type});
  }
  EXPECT_EQ(status, nos::NOS_NO_MORE_REDIRECTIONS);
  ASSERT_THAT(listed, SizeIs(4));
  EXPECT_EQ(listed[0].device + " " + listed[0].path, "D: \\\\OTHER\\B");
  EXPECT_EQ(listed[0].type, nos::kDriveRedirection);
  EXPECT_EQ(listed[1].device + " " + listed[1].path, "F: \\\\SRV\\A");
  EXPECT_EQ(listed[2].device + " " + listed[2].path, "LPT1 \\\\SRV\\LP");
  EXPECT_EQ(listed[2].type, nos::kPrinterRedirection);
  EXPECT_EQ(listed[3].device + " " + listed[3].path, "LPT3 \\\\SRV\\INK");
  EXPECT_TRUE(os2::HardErrorPopUpsOn());

  // Printers are asked for by what remains of the index once the drives are counted.
  std::vector<ByteVector> printer_indexes;
  for (const Call& call : Calls()) {
    if (call.what == "802C") printer_indexes.push_back(Head(call, 2));
  }
  EXPECT_THAT(printer_indexes, ElementsAre(W(0), W(1), W(2)));
}

TEST_F(Nos, LogoutCancelsThatServersRedirectionsAndNoOthers) {
  const struct {
    uint16_t type;
    const char* device;
    const char* path;
  } redirections[] = {
      {nos::kDriveRedirection, "D:", "\\\\srv\\a"},
      {nos::kDriveRedirection, "E:", "\\\\srv"},
      {nos::kDriveRedirection, "F:", "\\\\srv2\\b"},
      {nos::kDriveRedirection, "G:", "\\\\other\\c"},
      {nos::kPrinterRedirection, "LPT1", "\\\\srv\\p1"},
      {nos::kPrinterRedirection, "LPT2", "\\\\srv\\p2"},
      {nos::kPrinterRedirection, "LPT3", "\\\\srv2\\q"},
      {nos::kPrinterRedirection, "LPT4", "\\\\srv\\p4"},
  };
  for (const auto& redirection : redirections) {
    ASSERT_EQ(NOSRedirDevice(redirection.type, redirection.device, redirection.path, nullptr),
              NO_ERROR);
  }
  Reset(/*attachments=*/false);
  Script("ctl 8005 0");
  EXPECT_EQ(NOSLogout("\\\\srv"), NO_ERROR);

  std::vector<std::string> detached;
  for (const Call& call : Calls()) {
    if (call.kind == "detach") detached.push_back(call.what);
  }
  EXPECT_THAT(detached, ElementsAre("D:", "E:", "\\DEV\\LPT1", "\\DEV\\LPT2", "\\DEV\\LPT4"));
  const std::vector<Call> calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().kind + " " + calls.front().what, "ctl 8036");
  // A drive's detach carries the server path packet.
  const auto drive =
      std::find_if(calls.begin(), calls.end(), [](const Call& call) { return call.what == "D:"; });
  ASSERT_NE(drive, calls.end());
  EXPECT_EQ(drive->bytes, Padded(S("\\\\SRV"), 300));
  EXPECT_EQ(calls.back().kind + " " + calls.back().what, "ctl 8005");
  EXPECT_EQ(calls.back().bytes, Padded(S("\\\\SRV"), 300));

  // What is left: the other servers' redirections.
  std::vector<std::string> left;
  char device[30];
  char path[268];
  for (uint16_t index = 0;
       NOSGetRedirDevice(index, device, sizeof(device), path, sizeof(path), nullptr) == NO_ERROR;
       ++index) {
    left.push_back(device);
  }
  EXPECT_THAT(left, ElementsAre("F:", "G:", "LPT3"));

  // The logout's own result is the result.
  Reset();
  Script("ctl 8005 53");
  EXPECT_EQ(NOSLogout("\\\\srv"), ERROR_BAD_NETPATH);
}

// Each round asks for the first login; a server whose logout fails is passed over.
TEST_F(Nos, LogoutAllLogsOutOfEveryServer) {
  Script("ctl 8003 0 0100" + Hex(S("SRVA    ")));
  Script("ctl 8005 5");
  Script("ctl 8003 0 0100" + Hex(S("SRVB")));
  Script("ctl 8005 0");
  EXPECT_EQ(NOSLogoutAll(), NO_ERROR);
  std::vector<ByteVector> asked;
  std::vector<ByteVector> logouts;
  for (const Call& call : Calls()) {
    if (call.what == "8003") asked.push_back(Head(call, 2));
    if (call.what == "8005") logouts.push_back(Head(call, 7));
  }
  EXPECT_THAT(asked, ElementsAre(W(0), W(1), W(1)));
  EXPECT_THAT(logouts, ElementsAre(S("\\\\SRVA"), S("\\\\SRVB")));
}

TEST_F(Nos, StoppingTheWorkstationLogsOutFirst) {
  Script("ctl 8003 0 0100" + Hex(S("SRVA")));
  Script("ctl 8005 0");
  Script("ctl 8001 0");
  EXPECT_EQ(NOSStopWorkstation(), NO_ERROR);
  std::vector<std::string> codes;
  for (const Call& call : Calls()) {
    if (call.what == "8005" || call.what == "8001") codes.push_back(call.what);
  }
  EXPECT_THAT(codes, ElementsAre("8005", "8001"));
  EXPECT_EQ(Calls().back().bytes.size(), 16u);
}

TEST_F(Nos, AuthenticationSendsTheUserOnlyWhenAskedAndTakesOneBack) {
  Script("ctl 8035 0 " + Hex(W(1) + W(0x55) + S("ALICE")));
  char user[17] = "bob";
  uint16_t flags = 0x2;
  EXPECT_EQ(NOSAuthenticateResource(user, sizeof(user), "\\\\srv\\res", &flags), NO_ERROR);
  EXPECT_EQ(flags, 0x55);
  EXPECT_STREQ(user, "ALICE");

  // Without bit 1 the name is not sent; without bit 0 in the reply it is not changed.
  Script("ctl 8035 0 " + Hex(W(0) + W(0x11) + S("MALLORY")));
  flags = 0x1;
  EXPECT_EQ(NOSAuthenticateResource(user, sizeof(user), "\\\\srv\\res", &flags), NO_ERROR);
  EXPECT_EQ(flags, 0x11);
  EXPECT_STREQ(user, "ALICE");

  const std::vector<Call> calls = Calls();
  ASSERT_THAT(calls, SizeIs(2));
  EXPECT_EQ(calls[0].bytes, W(2) + W(0) + Padded(T("bob"), 17) + Padded(S("\\\\SRV\\RES"), 48));
  EXPECT_EQ(calls[1].bytes, W(1) + W(0) + Z(17) + Padded(S("\\\\SRV\\RES"), 48));
}

// A copy on the server and a print job's queue entry name the redirector's own files, which a
// program has by handles of its remote opens: a handle of the machine's own drives names none of
// them, and nothing is sent for it. (The redirector's tests copy real files.)
TEST_F(Nos, CopyFileAndSetQueueNameOnlyTheRedirectorsFiles) {
  RigFile source = OpenFile("source", 100);
  RigFile target = OpenFile("target", 7);
  uint32_t count = 50;
  EXPECT_EQ(NOSCopyFile(&count, source.handle, target.handle), ERROR_INVALID_HANDLE);
  EXPECT_EQ(count, 50u);
  EXPECT_EQ(NOSCopyFile(&count, source.handle, 999), ERROR_INVALID_HANDLE);
  const QUEUE_ENTRY entry{};
  EXPECT_EQ(NOSSetQueue(source.handle << 16, &entry), ERROR_INVALID_HANDLE);
  EXPECT_THAT(Calls(), IsEmpty());
}

// Calls share nothing: threads that redirect at once each get their own drive and path.
TEST_F(Nos, ThreadsRedirectAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<Status> results(kThreads, ERROR_GEN_FAILURE);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &results] {
      const std::string drive = {static_cast<char>('h' + i), ':'};
      const std::string path = Format("\\\\srv\\res%d", i);
      results[i] = NOSRedirDevice(nos::kDriveRedirection, drive.c_str(), path.c_str(),
                                  Format("pw%d", i).c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(results, ::testing::Each(NO_ERROR));
  const std::vector<Call> calls = Calls();
  EXPECT_THAT(calls, SizeIs(kThreads));
  for (const Call& call : calls) {
    const int i = call.what[0] - 'H';
    EXPECT_EQ(call.bytes, Padded(S(Format("\\\\SRV\\RES%d", i)) + S(Format("pw%d", i)), 300));
  }
  for (uint16_t index = 0; index < kThreads; ++index) {
    char device[3] = {};
    char path[32] = {};
    ASSERT_EQ(NOSGetRedirDevice(index, device, sizeof(device), path, sizeof(path), nullptr),
              NO_ERROR);
    EXPECT_EQ(std::string(device), Format("%c:", 'H' + index));
    EXPECT_EQ(std::string(path), Format("\\\\SRV\\RES%d", index));
  }
}

TEST(NosModule, BindsEveryFunctionByItsOrdinal) {
  const std::pair<uint32_t, void*> expected[] = {
      {20, reinterpret_cast<void*>(&NOSStartWorkstation)},
      {21, reinterpret_cast<void*>(&NOSStopWorkstation)},
      {30, reinterpret_cast<void*>(&NOSGetMachineName)},
      {31, reinterpret_cast<void*>(&NOSGetRedirDevice)},
      {32, reinterpret_cast<void*>(&NOSRedirDevice)},
      {33, reinterpret_cast<void*>(&NOSCancelRedir)},
      {34, reinterpret_cast<void*>(&NOSGetLogin)},
      {35, reinterpret_cast<void*>(&NOSLogin)},
      {36, reinterpret_cast<void*>(&NOSLogout)},
      {37, reinterpret_cast<void*>(&NOSGetUserName)},
      {38, reinterpret_cast<void*>(&NOSGetServer)},
      {39, reinterpret_cast<void*>(&NOSChangePassword)},
      {40, reinterpret_cast<void*>(&NOSDisable)},
      {41, reinterpret_cast<void*>(&NOSGetAccount)},
      {42, reinterpret_cast<void*>(&NOSLogoutAll)},
      {43, reinterpret_cast<void*>(&NOSCopyFile)},
      {44, reinterpret_cast<void*>(&NOSSendMsg)},
      {45, reinterpret_cast<void*>(&NOSGetMsg)},
      {46, reinterpret_cast<void*>(&NOSGetMsgFlag)},
      {47, reinterpret_cast<void*>(&NOSSetMsgFlag)},
      {48, reinterpret_cast<void*>(&NOSPopUpMsg)},
      {49, reinterpret_cast<void*>(&NOSGetRedirCtrlWord)},
      {50, reinterpret_cast<void*>(&NOSSetRedirCtrlWord)},
      {51, reinterpret_cast<void*>(&NOSGetQueue)},
      {52, reinterpret_cast<void*>(&NOSSetQueue)},
      {53, reinterpret_cast<void*>(&NOSControlQueue)},
      {54, reinterpret_cast<void*>(&NOSGetStatus)},
      {55, reinterpret_cast<void*>(&NOSGetStreamInfo)},
      {56, reinterpret_cast<void*>(&NOSSetStreamInfo)},
      {57, reinterpret_cast<void*>(&NOSCreateAudit)},
      {58, reinterpret_cast<void*>(&NOSGetUserInfo)},
      {59, reinterpret_cast<void*>(&NOSGetDirInfo)},
      {60, reinterpret_cast<void*>(&NOSGetUserAcct)},
      {61, reinterpret_cast<void*>(&NOSTranslatePath)},
      {62, reinterpret_cast<void*>(&NOSCreateIndir)},
      {63, reinterpret_cast<void*>(&NOSGetIndir)},
      {64, reinterpret_cast<void*>(&NOSGetTime)},
      {65, reinterpret_cast<void*>(&NOSShutdown)},
      {66, reinterpret_cast<void*>(&NOSCancelShutdown)},
      {67, reinterpret_cast<void*>(&NOSStuffServerBuffer)},
      {68, reinterpret_cast<void*>(&NOSGetLPTTimeout)},
      {69, reinterpret_cast<void*>(&NOSSetLPTTimeout)},
      {70, reinterpret_cast<void*>(&NOSGetMsgVector)},
      {71, reinterpret_cast<void*>(&NOSSetMsgVector)},
      {72, reinterpret_cast<void*>(&NOSGetAutoLogin)},
      {73, reinterpret_cast<void*>(&NOSSetAutoLogin)},
      {74, reinterpret_cast<void*>(&NOSGetErrorText)},
      {75, reinterpret_cast<void*>(&NOSWaitForMessage)},
      {76, reinterpret_cast<void*>(&NOSFlush)},
      {77, reinterpret_cast<void*>(&NOSTerminateUser)},
      {78, reinterpret_cast<void*>(&NOSServerControl)},
      {79, reinterpret_cast<void*>(&NOSGetAddNameInfo)},
      {80, reinterpret_cast<void*>(&NOSGetResourceInfo)},
      {81, reinterpret_cast<void*>(&NOSGetExtPrinterStatus)},
      {82, reinterpret_cast<void*>(&NOSGetConnectInfo)},
      {83, reinterpret_cast<void*>(&NOSAuthenticateResource)},
      {84, reinterpret_cast<void*>(&NOSGetAutoFail)},
  };
  Result<os2::HMODULE> module = os2::DosLoadModule("OS2NPI");
  ASSERT_TRUE(module.ok()) << module.status();
  for (const auto& [ordinal, address] : expected) {
    Result<void*> found = os2::DosQueryProcAddr(*module, ordinal);
    ASSERT_TRUE(found.ok()) << ordinal;
    EXPECT_EQ(*found, address) << ordinal;
  }
  EXPECT_EQ(os2::DosQueryProcAddr(*module, 22).status(), ERROR_INVALID_ORDINAL);
  EXPECT_EQ(os2::DosQueryProcAddr(*module, 85).status(), ERROR_INVALID_ORDINAL);
  Ignore(os2::DosFreeModule(*module));
}

}  // namespace
}  // namespace qm
