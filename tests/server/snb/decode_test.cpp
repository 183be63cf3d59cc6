/*
 * Checks how the codec turns a client's message into a request block, without a core behind it.
 * Each test sends bytes to a session and looks at what the decoder decided: hand a block on,
 * answer by itself, drain the rest first, or close. The session keeps state between messages, such
 * as the login, the peer's address and the client's kind, so the order of the sends within a test
 * matters. Tables of cases cover the slots that each command fills and the bounds that a message
 * may break, and most refusals have a valid counterpart that passes.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/core/kernel/request_block.h"
#include "tests/server/snb/snb_rig.h"

namespace qm::snb::test {
namespace {

using core::SXB;

// The module's number and handle are arbitrary but distinct, so that a test can find them again in
// the blocks. Of the peers, BROKEN and EMPTY@ have no address and do not count, and the last one
// is a station address written in lower case.
class Decoder : public ::testing::Test {
 protected:
  Decoder() {
    settings_.moduleId = 7;
    settings_.hModuleObj = 0x1234;
    settings_.trustedPeers =
        ParseLanPeers("PEER@10.0.0.9, OTHER@10.0.0.10,BROKEN,EMPTY@,FRAMES@02005e00a1b2");
  }

  // The qualified name is needed: without it the call would find this member first and not the
  // helper of the rig.
  void LogIn() { test::LogIn(session_); }

  // A request that must reach the core.
  SXB& Dispatched(const Message& message) {
    const Decoded decoded = Send(session_, message);
    EXPECT_EQ(decoded.next, Next::kDispatch);
    // If the decoder made no block, the test has already failed. The checks that follow then read
    // this empty block and not a null pointer.
    static SXB none{};
    return decoded.sxb != nullptr ? *decoded.sxb : none;
  }

  // The error of a request that the decoder answers itself, with its bare reply.
  uint16_t Refused(const std::vector<uint8_t>& bytes, bool incomplete = false) {
    const Decoded decoded = Send(session_, bytes, incomplete);
    EXPECT_NE(decoded.next, Next::kDispatch);
    // 0 is the code of success and no test expects it, so a missing or a split reply fails the
    // comparison at the caller too.
    if (decoded.reply.count != 1) return 0;
    const Bytes reply = decoded.reply.messages[0];
    EXPECT_EQ(reply.size(), kBareReplySize);
    // A refusal repeats the command of the request with the reply bit set, for example 0xD0 for
    // command 0x50.
    EXPECT_EQ(reply[7], bytes[7] | kReplyBit);
    return Word(reply, 8);
  }

  CodecSettings settings_;
  Session session_{settings_};
};

TEST_F(Decoder, EveryRequestCarriesTheSessionsCommonFields) {
  const SXB& first = Dispatched(Message(SNB_LOGIN).Name("JOE").Zeros(16).To(51));
  // Only the first login of a session carries the flag that ends it on a failure. A later failed
  // login leaves the session open, so the second block below has the request flag alone.
  EXPECT_EQ(first.dwFlags, core::sxb_flag::kRequest | core::sxb_flag::kCloseOnFailedLogin);
  EXPECT_EQ(first.dwModuleID, 7u);
  EXPECT_EQ(first.hModuleObj, 0x1234u);
  EXPECT_EQ(first.cbScratch, core::kScratchSize);
  EXPECT_EQ(first.pSession, &session_);
  // The scratch area must start on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first.pScratch) % 16, 0u);
  const SXB& second = Dispatched(Message(SNB_LOGIN).Name("JOE").Zeros(16).To(51));
  EXPECT_EQ(second.dwFlags, core::sxb_flag::kRequest);  // only the first may end the session
}

TEST_F(Decoder, LoginNamesLoseTheirTrailingBlanksAndTheClientKindIsKept) {
  const SXB& short_name = Dispatched(Message(SNB_LOGIN).Name("ANN").Zeros(16).To(51));
  EXPECT_EQ(short_name.dwClass, core::kSxbAdmin);
  EXPECT_EQ(short_name.dwFunction, 5u);
  EXPECT_STREQ(short_name.admin.name, "ANN");
  EXPECT_EQ(short_name.dwClientType, 1u);
  // Sixteen characters fill the name's field with neither a blank nor a terminator. The decoder
  // has to end the name itself, or the string would run on into the password behind it.
  const SXB& whole = Dispatched(Message(SNB_LOGIN)
                                    .Text("ABCDEFGHIJKLMNOP")
                                    .Text("secret-password!")
                                    .U16(0)
                                    .U16(1)  // capabilities
                                    .U8(2)   // level
                                    .To(50)
                                    .U8(0x04));
  EXPECT_STREQ(whole.admin.name, "ABCDEFGHIJKLMNOP");
  // The password is sixteen raw bytes without a terminator, so it is compared by length and not as
  // a string.
  EXPECT_EQ(std::memcmp(whole.admin.password, "secret-password!", 16), 0);
  EXPECT_EQ(whole.dwClientType, 0u);
  // The kind is kept in the session as well as in this one request.
  EXPECT_EQ(session_.clientType(), 0u);
}

// Before a login only the login and the change of user are served; a trusted peer may also use
// the account commands. Everything else is refused before it reaches the core.
TEST_F(Decoder, BeforeALoginOnlyTheLoginIsServed) {
  // The 400 zero bytes make each message long enough for its fields, so that the missing login and
  // not a bad length is the reason for the refusal.
  for (uint8_t command :
       {SNB_TERMINATE, SNB_OPEN_FILE, SNB_FILE_READ, SNB_GET_QUEUE_ENTRY, SNB_USER_STATUS,
        SNB_SHUTDOWN, SNB_GET_ACCOUNT, SNB_FULL_ACCOUNT, SNB_QUERY_PATH_INFO}) {
    EXPECT_EQ(Refused(Message(command).Zeros(400).bytes()), ERROR_NETWORK_ACCESS_DENIED)
        << int{command};
  }
  Dispatched(Message(SNB_CHANGE_USERNAME).Name("JOE").Zeros(18));
  // This address differs from the listed ones in its last number only, so a near match is not
  // enough.
  session_.peerAddress = "10.0.0.8";
  EXPECT_EQ(Refused(Message(SNB_FULL_ACCOUNT).Name("JOE").bytes()), ERROR_NETWORK_ACCESS_DENIED);
  // A peer on frames is known by its station address, in either case.
  session_.peerAddress = "02005E00A1B3";
  // The last digit is 3 where the list has 2. With the right digit the same message passes below,
  // although the list has the letters in lower case.
  EXPECT_EQ(Refused(Message(SNB_FULL_ACCOUNT).Name("JOE").bytes()), ERROR_NETWORK_ACCESS_DENIED);
  session_.peerAddress = "02005E00A1B2";
  Dispatched(Message(SNB_FULL_ACCOUNT).Name("JOE").Zeros(40));
  session_.peerAddress = "10.0.0.10";
  for (uint8_t command : {SNB_FULL_ACCOUNT, SNB_GET_ACCOUNT, SNB_GET_USERNAME, SNB_UPDATE_LOGIN,
                          SNB_CHANGE_PASSWORD, SNB_DISABLE_ACCOUNT}) {
    Dispatched(Message(command).Name("JOE").Zeros(40));
  }
  // Even from a listed address, a file command still needs a login.
  EXPECT_EQ(Refused(Message(SNB_OPEN_FILE).U16(1).U16(0).CString("\\A").bytes()),
            ERROR_NETWORK_ACCESS_DENIED);
  LogIn();
  // The address is cleared so that the open below passes by the login alone.
  session_.peerAddress.clear();
  EXPECT_EQ(Dispatched(Message(SNB_OPEN_FILE).U16(1).U16(0).CString("\\A")).dwClass,
            core::kSxbFile);
}

TEST_F(Decoder, CommandsWithoutAServerSideAreAnsweredHere) {
  LogIn();
  // Command 0x50 has no entry in the codec, and its reply has more than the error filled in. A
  // command that is known but not served gets error 22 and zeros behind it.
  const Decoded high = Send(session_, Message(0x50));
  ASSERT_EQ(high.reply.count, 1u);
  EXPECT_EQ(Copy(high.reply.messages[0]),
            (std::vector<uint8_t>{'S', 'N', 'B', 0xFF, 0, 0, 0, 0xD0, 1, 0, 13, 3, 3, 0}));
  const Decoded unsupported = Send(session_, Message(SNB_NOTIFY_OPERATER));
  EXPECT_EQ(Copy(unsupported.reply.messages[0]),
            (std::vector<uint8_t>{'S', 'N', 'B', 0xFF, 0, 0, 0, 0xB4, 22, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> bad = Message(SNB_LOGIN).Zeros(43).bytes();
  // The fourth byte belongs to the signature. A message without the right one can't be answered in
  // the protocol, so the session is closed without a reply.
  bad[3] = 0xFE;
  EXPECT_EQ(Send(session_, bad).next, Next::kClose);
}

// One row of the tables below: a message, the class and function that it must select, and a check
// of the slots that this function uses. The check is a plain function pointer, so its lambdas
// can't capture anything.
struct FileCase {
  const char* what;
  Message message;
  uint32_t sxbClass;
  uint32_t function;
  void (*check)(const SXB& sxb);
};

TEST_F(Decoder, FileCommandsFillTheirSlots) {
  LogIn();
  const FileCase cases[] = {
      {"open: sharing 0x70 is none, the path translated",
       Message(SNB_OPEN_FILE).U16(0x55).U8(0x72).U8(0x20).CString("\\\\PUB\\A.TXT"), 1, 1,
       [](const SXB& sxb) {
         EXPECT_EQ(sxb.dwProcessID, 0x55u);
         EXPECT_EQ(sxb.file.openMode, 2u);
         // The mode byte 0x72 is split: the low part gives open mode 2, and the sharing part 0x70
         // becomes 0.
         EXPECT_EQ(sxb.file.sharing, 0u);
         EXPECT_EQ(sxb.file.attributes, 0x20u);
         // An open turns the doubled backslash at the front into a single one. The create further
         // down keeps it.
         EXPECT_STREQ(sxb.file.path, "\\PUB\\A.TXT");
       }},
      {"open of a print job by name", Message(SNB_OPEN_FILE).U16(1).U16(0).CString("\\@LASER"), 2,
       4,
       [](const SXB& sxb) {
         // A name that starts with @ turns the open of a file into the creation of a print job,
         // class 2 and function 4. The leading backslash is dropped.
         EXPECT_STREQ(static_cast<const char*>(sxb.print.resourceName), "@LASER");
         // The job gets an empty comment and one copy, since the open has no fields for them.
         EXPECT_STREQ(sxb.print.comment, "");
         EXPECT_EQ(sxb.print.copies, 1u);
         EXPECT_TRUE(sxb.dwFlags & core::sxb_flag::kPrintJobHandle);
       }},
      {"create: read-only gives read access, the path as it is",
       Message(SNB_CREATE_FILE).U16(3).U8(0x01).CString("\\\\PUB\\B"), 1, 3,
       [](const SXB& sxb) {
         // The read-only attribute decides the access here: create has no mode byte of its own.
         EXPECT_EQ(sxb.file.openMode, 0u);
         EXPECT_STREQ(sxb.file.path, "\\\\PUB\\B");
       }},
      {"close with a stamp",
       Message(SNB_CLOSE_FILE).U16(9).To(15).U16(0x4000).To(23).U16(0x1234).U16(0x5678), 1, 2,
       [](const SXB& sxb) {
         EXPECT_EQ(sxb.file.hFile, 9u);
         // The time comes before the date on the wire, at offsets 23 and 25.
         EXPECT_EQ(sxb.file.dosTime, 0x1234);
         EXPECT_EQ(sxb.file.dosDate, 0x5678);
         EXPECT_EQ(sxb.dwFlags & 0x9u, 0x9u);
       }},
      {"close of print job 5", Message(SNB_CLOSE_FILE).U16(0x4005), 2, 5,
       [](const SXB& sxb) { EXPECT_EQ(sxb.print.hJob, 5u); }},
      {"commit of all files", Message(SNB_COMMIT_FILE).U16(0xFFFF), 1, 6,
       [](const SXB& sxb) { EXPECT_EQ(sxb.file.hFile, 0xFFFFu); }},
      {"delete", Message(SNB_DELETE_FILE).CString("PUB\\*.BAK"), 1, 9,
       [](const SXB& sxb) {
         EXPECT_STREQ(sxb.file.path, "PUB\\*.BAK");
         // The value 6 is hidden plus system in the DOS attributes: the message has no field for
         // them, so the decoder fills them in.
         EXPECT_EQ(sxb.file.attributes, 6u);
         // The area for a path holds 270 bytes with the terminator, so 269 characters are the most
         // that fit.
         EXPECT_EQ(sxb.file.nameLength, 270u);
         EXPECT_TRUE(sxb.dwFlags & core::sxb_flag::kDeleteWithMask);
       }},
      {"rename: two paths one behind the other",
       Message(SNB_RENAME_FILE).U8(0x16).CString("PUB\\OLD").CString("PUB\\NEW"), 1, 15,
       [](const SXB& sxb) {
         EXPECT_STREQ(sxb.file.path, "PUB\\OLD");
         // The second path starts right behind the terminator of the first, so its place depends
         // on the length of the first.
         EXPECT_STREQ(sxb.file.targetPath, "PUB\\NEW");
         EXPECT_EQ(sxb.file.attributes, 0x16u);
       }},
      {"disk space of a path", Message(SNB_FIND_DISK_SPACE).CString("PUB"), 1, 18,
       [](const SXB& sxb) { EXPECT_STREQ(sxb.file.path, "PUB\\."); }},
      {"an empty path", Message(SNB_CREATE_DIR).CString(""), 1, 13,
       [](const SXB& sxb) { EXPECT_STREQ(sxb.file.path, "."); }},
      {"the control directory", Message(SNB_DELETE_DIR).CString("\\LAN-CTRL.DIR"), 1, 14,
       [](const SXB& sxb) { EXPECT_STREQ(sxb.file.path, "\\LAN-CTRL.DIR\\."); }},
      {"a single name below the root", Message(SNB_SET_ATTRIBUTE).U8(1).CString("\\PUB"), 1, 10,
       [](const SXB& sxb) { EXPECT_STREQ(sxb.file.path, ".\\PUB"); }},
      {"copy: the target position is its own",
       Message(SNB_COPY_FILE).U16(3).U32(100).U16(4).U32(900).U32(50), 1, 21,
       [](const SXB& sxb) {
         EXPECT_EQ(sxb.file.hFile, 3u);
         EXPECT_EQ(sxb.file.hTarget, 4u);
         EXPECT_EQ(sxb.file.position, 100u);
         // Source and target have separate slots, and the values 100 and 900 differ so that one
         // taken for the other shows.
         EXPECT_EQ(sxb.file.targetPosition, 900u);
         EXPECT_EQ(sxb.file.length, 50u);
       }},
      {"lock with a time-out: time-out and flags in the core's slots",
       Message(SNB_LOCK_RANGE_TIMEOUT)
           .U16(2)
           .U32(5000)
           .U32(0)
           .U32(10)
           .U32(20)
           .U32(30)
           .U32(40)
           .U32(1),
       1, 29,
       [](const SXB& sxb) {
         // The time-out is the first field behind the handle and the flags are the last, with the
         // range to unlock ahead of the range to lock. All values differ, so a shifted field fails
         // its own line.
         EXPECT_EQ(sxb.file.timeoutMs, 5000u);
         EXPECT_EQ(sxb.file.lockFlags, 1u);
         EXPECT_EQ(sxb.file.unlockOffset, 10u);
         EXPECT_EQ(sxb.file.unlockLength, 20u);
         EXPECT_EQ(sxb.file.lockOffset, 30u);
         EXPECT_EQ(sxb.file.lockLength, 40u);
       }},
      {"get indirect asks for 128 bytes", Message(SNB_GET_INDIRECT).CString("PUB\\LINK"), 1, 27,
       [](const SXB& sxb) { EXPECT_EQ(sxb.file.length, 128u); }},
      {"query path information",
       Message(SNB_QUERY_PATH_INFO)
           .To(12)
           .U32(0x08)
           .U32(0)
           .U32(100)
           .U32(1)
           .To(36)
           .CString("PUB\\A")
           .To(306),
       1, 35,
       [](const SXB& sxb) {
         EXPECT_EQ(sxb.file.level, 1u);
         EXPECT_EQ(sxb.file.done, 100u);
         // The form bits at the start of the message choose this: 0x08 gives 0 here, and 0x04 in
         // the next case gives 1.
         EXPECT_EQ(sxb.file.callForm16, 0u);
         EXPECT_STREQ(sxb.file.path, "PUB\\A");
       }},
      {"a print job's information stays in the file class, marked",
       Message(SNB_QUERY_FILE_INFO).U16(0x4003).To(14).U32(0x04).U32(0).U32(64).U32(1).To(38), 1,
       33,
       [](const SXB& sxb) {
         // The 0x4000 mark is taken off as in the close above, but the request stays in class 1
         // and a flag tells the core that 3 is a job.
         EXPECT_EQ(sxb.file.hFile, 3u);
         EXPECT_TRUE(sxb.dwFlags & core::sxb_flag::kPrintJobHandle);
         EXPECT_EQ(sxb.file.callForm16, 1u);
       }},
      {"pipe transact",
       Message(SNB_NAMED_PIPE)
           .U32(6)
           .To(16)
           .U32(8)
           .To(28)
           .U32(8)
           .To(42)
           .U16(3)
           .To(48)
           .U16(10)
           .To(52)
           .Text("abc"),
       1, 46,
       [](const SXB& sxb) {
         EXPECT_EQ(sxb.file.hFile, 6u);
         EXPECT_EQ(sxb.dwSubFunction, 8u);
         // The three lengths and codes come from separate offsets: sub-function 8 at 28, 3 bytes
         // of input at 42 and room for 10 bytes of output at 48. The data itself starts at 52.
         EXPECT_EQ(sxb.file.length, 3u);
         EXPECT_EQ(sxb.file.outputSize, 10u);
         // The data has no terminator, so it is compared over its three bytes.
         EXPECT_EQ(std::memcmp(sxb.file.ioBuffer, "abc", 3), 0);
       }},
  };
  // Class and function are checked before the slots, because the slots mean something only for the
  // right class.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SXB& sxb = Dispatched(c.message);
    EXPECT_EQ(sxb.dwClass, c.sxbClass);
    EXPECT_EQ(sxb.dwFunction, c.function);
    c.check(sxb);
  }
}

TEST_F(Decoder, AdministrationAndResourceCommandsFillTheirSlots) {
  LogIn();
  const FileCase cases[] = {
      {"server control: mask, then bits", Message(SNB_SERVER_CONTROL).U16(1).U16(1), 4, 20,
       [](const SXB& sxb) {
         EXPECT_EQ(sxb.admin.stateMask, 1u);
         EXPECT_EQ(sxb.admin.stateBits, 1u);
       }},
      {"shutdown quietly with power off", Message(SNB_SHUTDOWN).U16(5).U16(0x03).CString("bye"), 4,
       21,
       [](const SXB& sxb) {
         EXPECT_EQ(sxb.admin.minutes, 5u);
         // The mask takes in both 0x02 and 0x20 and expects 0x20 alone, so a stray 0x02 fails the
         // check as well as a missing 0x20.
         EXPECT_EQ(sxb.dwFlags & 0x22u, 0x20u);
         EXPECT_STREQ(sxb.admin.message, "bye");
       }},
      {"terminate user: a full field is a prefix",
       Message(SNB_TERMINATE_USER).Text("ABCDEFGHIJKLMNOP").Name("PC").U16(0), 4, 24,
       [](const SXB& sxb) {
         EXPECT_STREQ(sxb.admin.name, "ABCDEFGHIJKLMNOP");
         EXPECT_STREQ(sxb.admin.machinePattern, "PC");
         // The name fills its 16 characters and so counts as a prefix, which sets 0x4. PC leaves
         // blanks in its field and is meant whole, so 0x8 stays clear.
         EXPECT_EQ(sxb.dwFlags & 0xCu, 0x4u);
       }},
      {"change password of another user",
       Message(SNB_CHANGE_PASSWORD).Text("old-password----").Text("new-password----").Name("ANN"),
       4, 10, [](const SXB& sxb) { EXPECT_STREQ(sxb.admin.name, "ANN"); }},
      {"own account", Message(SNB_GET_ACCOUNT), 4, 13,
       [](const SXB& sxb) { EXPECT_EQ(sxb.admin.name, nullptr); }},
      {"translate the server's root", Message(SNB_TRANSLATE_PATH).U16(3).CString("\\?"), 3, 1,
       [](const SXB& sxb) {
         // The path gets a dot behind its first backslash, so the root is given as a name of its
         // own.
         EXPECT_STREQ(sxb.resource.networkPath, "\\.\\?");
         EXPECT_EQ(sxb.dwFlags & 0x6u, 0x6u);
       }},
      {"link information without a name", Message(SNB_GET_LINK_INFO).U8(0), 3, 9,
       [](const SXB& sxb) { EXPECT_STREQ(sxb.resource.networkPath, "."); }},
      {"queue entry by sequence", Message(SNB_GET_QUEUE_SEQ).U16(2).U32(77), 2, 8,
       [](const SXB& sxb) {
         EXPECT_EQ(sxb.print.index, 2u);
         EXPECT_EQ(sxb.print.sequence, 77u);
         // The flag tells the core to go by the sequence number. Both numbers are passed on all
         // the same.
         EXPECT_TRUE(sxb.dwFlags & 0x1u);
       }},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SXB& sxb = Dispatched(c.message);
    EXPECT_EQ(sxb.dwClass, c.sxbClass);
    EXPECT_EQ(sxb.dwFunction, c.function);
    c.check(sxb);
  }
}

// Every length on the wire is bounded by the bytes received; a request that breaks a bound is
// answered here and nothing of it reaches the core.
TEST_F(Decoder, EveryBoundIsRefusedBeforeTheCoreSeesIt) {
  // The login comes first, or each case would fail for its lack and not for its length. The read
  // case shows why sums need checking: 0xFFFFFF00 + 0x200 is 0x100000100, which wraps to 0x100 in
  // 32 bits and would look harmless. The write wraps to 1 in the same way.
  LogIn();
  // With its terminator this path takes 271 bytes, one more than the area holds.
  const std::string long_path(270, 'A');
  // The prefix has 4 characters, so the path has 269 and fills the 270 bytes exactly with its
  // terminator.
  const std::string longest_path = "PUB\\" + std::string(265, 'A');
  // The errors differ by reason: 11 for a message whose lengths don't agree, 8 for announced data
  // too large for a block, such as 70000 bytes, 87 for a missing pipe name and 1 for a transaction
  // that is not served.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint16_t error;
  } cases[] = {
      {"shorter than its fields", Message(SNB_LOCK_RANGE).U16(1).U32(0).bytes(), 11},
      {"a path without its NUL", Message(SNB_OPEN_FILE).U16(1).U16(0).Text("PUB\\A").bytes(), 11},
      {"a path of 270 characters", Message(SNB_DELETE_FILE).CString(long_path).bytes(), 11},
      {"a print job's name too long for its area",
       Message(SNB_OPEN_FILE).U16(1).U16(0).CString("\\@PRINTERWITHALONGNAME").bytes(), 11},
      {"the second path of a rename missing",
       Message(SNB_RENAME_FILE).U8(0).CString("PUB\\A").bytes(), 11},
      {"an indirect file's contents without a NUL",
       Message(SNB_CREATE_INDIRECT).Text(std::string(128, 'X')).CString("PUB\\L").bytes(), 11},
      {"an audit text without its end",
       Message(SNB_AUDIT_ENTRY).Text("KIND").To(17).Text("t").bytes(), 11},
      {"a read past four gigabytes",
       Message(SNB_FILE_READ).U16(1).U32(0xFFFFFF00).U16(0x200).bytes(), 11},
      {"a write past four gigabytes", Message(SNB_FILE_WRITE).U16(1).U32(0xFFFFFFFF).U16(2).bytes(),
       11},
      {"an extended request without its form bits",
       Message(SNB_QUERY_PATH_INFO).To(12).U32(0x01).To(36).CString("PUB").To(306).bytes(), 11},
      {"level 3 without a list of names",
       Message(SNB_QUERY_PATH_INFO)
           .To(12)
           .U32(0x08)
           .U32(0)
           .U32(100)
           .U32(3)
           .To(36)
           .CString("PUB")
           .To(306)
           .bytes(),
       11},
      {"an EA list longer than the message",
       Message(SNB_CREATE_DIR_EA)
           .To(12)
           .U32(0x08)
           .U32(40)
           .To(28)
           .CString("PUB\\D")
           .To(298)
           .Zeros(20)
           .bytes(),
       11},
      {"an EA list whose own size runs past what was sent",
       Message(SNB_CREATE_DIR_EA)
           .To(12)
           .U32(0x08)
           .U32(8)
           .To(28)
           .CString("PUB\\D")
           .To(298)
           .U32(100)
           .U32(0)
           .bytes(),
       11},
      {"an EA list larger than any block",
       Message(SNB_CREATE_DIR_EA)
           .To(12)
           .U32(0x08)
           .U32(70000)
           .To(28)
           .CString("PUB\\D")
           .To(298)
           .bytes(),
       8},
      {"data to set larger than any block",
       Message(SNB_SET_FILE_INFO).U16(1).To(14).U32(0x08).U32(66000).U32(1).To(34).bytes(), 8},
      {"no data to set",
       Message(SNB_SET_FILE_INFO).U16(1).To(14).U32(0x08).U32(0).U32(1).To(34).bytes(), 11},
      {"a pipe sub-code of 10", Message(SNB_NAMED_PIPE).To(16).U32(0x08).To(28).U32(10).bytes(),
       11},
      {"a pipe created without a name",
       Message(SNB_NAMED_PIPE).To(16).U32(0x08).To(28).U32(2).bytes(), 87},
      {"a transaction other than the statistics",
       Message(SNB_TRANSACTION).To(14).U16(1).To(28).bytes(), 1},
  };
  // A list of attributes has three sizes that must agree: the announced one, its own at its start,
  // and the bytes received. One case announces 40 and sends 20; another announces and sends 8, but
  // the list claims 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Refused(c.bytes), c.error);
  }
  // The control: the longest path passes.
  EXPECT_STREQ(Dispatched(Message(SNB_DELETE_FILE).CString(longest_path)).file.path,
               longest_path.c_str());
}

TEST_F(Decoder, AnExtendedRequestWithoutAListHandsTheCoreNone) {
  LogIn();
  // Whatever follows the fixed part is not a list when the request announces none: it may be
  // what an earlier request left in the buffer.
  const SXB& open = Dispatched(Message(SNB_OPEN_EA)
                                   .To(12)
                                   .U32(0x08)
                                   .U32(0)
                                   .To(44)
                                   .CString("PUB\\A")
                                   .To(314)
                                   .U32(64)
                                   .Zeros(60));
  // The bytes behind the fixed part would pass for a list: a size of 64 and 60 bytes after it.
  // Only the announced length of 0 says that they are none.
  EXPECT_EQ(open.file.eaList, nullptr);
  // The control: a list that holds its own size is handed over.
  const SXB& made = Dispatched(Message(SNB_CREATE_DIR_EA)
                                   .To(12)
                                   .U32(0x08)
                                   .U32(8)
                                   .To(28)
                                   .CString("PUB\\D")
                                   .To(298)
                                   .U32(8)
                                   .U32(0));
  // Here the announced length, the list's own size and the bytes sent are all 8.
  ASSERT_NE(made.file.eaList, nullptr);
}

TEST_F(Decoder, AnOverlongMessageIsDrainedAndAnsweredWithABareError) {
  LogIn();
  // The message itself is valid and would pass if it were complete. Only the flag that more is
  // waiting makes the decoder refuse it.
  const Decoded decoded =
      Send(session_, Message(SNB_DELETE_FILE).CString("PUB\\A").bytes(), /*incomplete=*/true);
  // The waiting rest has to be read away before the reply, or it would be taken for the start of
  // the next message.
  EXPECT_EQ(decoded.next, Next::kDrainAndReply);
  ASSERT_EQ(decoded.reply.count, 1u);
  EXPECT_EQ(Word(decoded.reply.messages[0], 8), ERROR_BAD_FORMAT);
}

// Receives the rest of an extended request that does not fit the session buffer.
class Remainder final : public MessageSource {
 public:
  explicit Remainder(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Hands over as much as fits and remembers the place, so several calls return consecutive parts.
  // It reports completion only when nothing is left, which lets the decoder notice a message that
  // is longer than announced.
  Status ReceiveRest(MutableBytes into, size_t* received, bool* complete) override {
    const size_t count = std::min(into.size(), bytes_.size() - taken_);
    std::memcpy(into.data(), bytes_.data() + taken_, count);
    taken_ += count;
    *received = count;
    *complete = taken_ == bytes_.size();
    return NO_ERROR;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t taken_ = 0;
};

TEST(ExtendedDecoder, ARequestLargerThanTheBufferIsReceivedWhole) {
  CodecSettings settings;
  // The whole message has 302 + 5000 = 5302 bytes. The first 2048 fill the buffer and the other
  // 3254 have to come from the source.
  settings.bufferSize = 2048;
  Session session_(settings);
  LogIn(session_);
  // The path starts at 32 and its area is 270 bytes long, so the data begins at 302 however short
  // the path is.
  std::vector<uint8_t> bytes = Message(SNB_SET_PATH_INFO)
                                   .To(12)
                                   .U32(0x08)
                                   .U32(5000)
                                   .U32(2)
                                   .To(32)
                                   .CString("PUB\\A")
                                   .To(302)
                                   .bytes();
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<uint8_t>(i));
  Remainder rest({bytes.begin() + 2048, bytes.end()});
  const Decoded decoded = Send(session_, {bytes.begin(), bytes.begin() + 2048}, true, &rest);
  ASSERT_EQ(decoded.next, Next::kDispatch);
  EXPECT_EQ(decoded.sxb->file.length, 5000u);
  // The data to set travels in the same slot as a list of attributes does for other requests.
  const auto* data = static_cast<const uint8_t*>(decoded.sxb->file.eaList);
  // The last byte shows that the end arrived at its right place: 4999 is 19 * 256 + 135, so it
  // must be 135.
  EXPECT_EQ(data[4999], static_cast<uint8_t>(4999));
  // The path was in the first part, and must still be readable after the rest has been received.
  EXPECT_STREQ(decoded.sxb->file.path, "PUB\\A");

  // More than the request announced: refused, and the rest drained.
  bytes.resize(bytes.size() + 10);
  // The ten extra bytes are not covered by the announced 5000, so the source is not at its end
  // when the decoder has what it asked for.
  Remainder longer({bytes.begin() + 2048, bytes.end()});
  const Decoded refused = Send(session_, {bytes.begin(), bytes.begin() + 2048}, true, &longer);
  EXPECT_EQ(refused.next, Next::kDrainAndReply);
  EXPECT_EQ(Word(refused.reply.messages[0], 8), ERROR_BAD_FORMAT);
}

TEST(LanPeers, OnlyEntriesWithAnAddressCount) {
  // B has no @ and C has nothing behind it, so neither gives an address. The blanks around the
  // address of D are removed, or it would never equal a peer's.
  EXPECT_EQ(ParseLanPeers("A@1.2.3.4,B,C@,D@ 5.6.7.8 "),
            (std::vector<std::string>{"1.2.3.4", "5.6.7.8"}));
  EXPECT_TRUE(ParseLanPeers("").empty());
}

}  // namespace
}  // namespace qm::snb::test
