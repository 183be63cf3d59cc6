/*
 * Runs whole exchanges between a client's bytes and the server's core, with files, accounts and a
 * resource on a temporary drive. The fixture starts the core's modules in the order in which they
 * depend on each other, logs a connection in and ties a codec session to it. A message is decoded
 * into a request block, dispatched to the core and encoded back from the same block, and this
 * repeats while the reply has further pieces. The tests then compare reply bytes at fixed offsets
 * and look at the host's files to see what really happened.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "formats/password.h"
#include "server/core/admin/admin.h"
#include "server/core/dbase/dbase.h"
#include "server/core/files/files.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/objects.h"
#include "server/core/resources/resources.h"
#include "server/core/security/security.h"
#include "tests/server/snb/snb_rig.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/server_setup.h"

// Requests written out byte by byte go through the codec to the server's core on a real
// control directory and back: the codec's slots are the ones that the core's handlers use.
namespace qm::snb::test {
namespace {

using core::SXB;

constexpr const char* kCtrl = "C:\\QUILLMES.NET";

// The object module owns the memory of the body, which SetUp fills by placement new. So only the
// destructor is run here; a delete would free memory that was not allocated that way.
void ReleaseConnection(void* body) { static_cast<core::ConnectionBody*>(body)->~ConnectionBody(); }
const core::ObjectType kConnectionType = {core::object_flag::kTemporary,
                                          core::kObjectConnection,
                                          sizeof(core::ConnectionBody),
                                          nullptr,
                                          nullptr,
                                          ReleaseConnection};

// The account is stored with this value and the login presents the same one, so the two must come
// from one place.
EncodedPassword Password() {
  EncodedPassword password;
  password.bytes.fill('p');
  return password;
}

class CoreRoundTrip : public netadmin::testing::TempDrive {
 protected:
  // The order matters: the control directory exists before the database module opens it, the
  // object module starts before the directory of connections is made, and the account is stored
  // before the login that needs it.
  void SetUp() override {
    TempDrive::SetUp();
    using namespace core;
    // The same options go to the kernel information and to the database module, so that both work
    // with security on.
    constexpr uint32_t kSecured =
        option::kLoginSecurity | option::kResourceAcls | option::kFileAcls;
    // The kernel information is global, so whatever an earlier test of this process left in it is
    // cleared first.
    ResetKernelInfo();
    pKernInfo->szCtrlDir.Assign(kCtrl);
    pKernInfo->szServerName.Assign("SRV");
    pKernInfo->dwOptions = kSecured;
    pKernInfo->dwMaxLogins = 10;
    pKernInfo->dwMaxFiles = 100;
    pKernInfo->dwDirHandles = 10;
    std::filesystem::create_directories(Host("DATA"));
    ASSERT_EQ(netadmin::CreateControlDirectory(kCtrl), NO_ERROR);
    DbaseInitModule(kCtrl, kSecured, "C:\\QUILLMES.NET\\SPOOL.NET");
    USER_ACCOUNT account;
    account.UA_name.Assign("ANN");
    account.UA_internal = Password().bytes;
    account.UA_concurrent = 4;
    account.UA_description.Assign("Ann of the data share");
    ASSERT_TRUE(netadmin::AddAccount(kCtrl, account).ok());
    // ANN gets every right except the physical one on DATA, enough to create, read, write, find
    // and delete there.
    ASSERT_EQ(netadmin::AddDirectoryResource(kCtrl, "DATA", "C:\\DATA",
                                             {{{"ANN", true, kAllRights & ~kRightPhysical}}, 0}),
              NO_ERROR);
    ASSERT_EQ(ObjInitModule(ServerAccessControl(), 100), NO_ERROR);
    uint32_t connections = 0;
    ASSERT_EQ(ObjCreateObjectDirectory(&connections, "\\CONNECTIONS"), NO_ERROR);
    ASSERT_EQ(InitResourceModule(), NO_ERROR);
    ASSERT_EQ(InitFileModule(*pKernInfo), NO_ERROR);
    ASSERT_EQ(ObjCreateObjectInWith(&connection_, "\\CONNECTIONS", "ANN", kConnectionType, 0,
                                    [](void* body) { new (body) ConnectionBody; }),
              NO_ERROR);
    uint32_t minutes = 0;
    uint32_t privileges = 0;
    ASSERT_EQ(ObjLoginObject(connection_, Password(), &minutes, &privileges), NO_ERROR);
    // The login went straight to the object module, so the session is told its connection and its
    // logged-in state by hand. Without this the codec would refuse every file command before the
    // core saw it.
    session_.hConnection = connection_;
    session_.SetLoggedIn();
  }
  void TearDown() override {
    // The connection owns the searches, so they are closed while its handle is still valid. The
    // base class is torn down last, as it was set up first.
    core::CloseOwnerSearches(connection_);
    Ignore(core::ObjCloseObject(connection_));
    TempDrive::TearDown();
  }

  // Sends one message and everything that follows from it: the messages of the replies.
  std::vector<std::vector<uint8_t>> Exchange(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> sent;
    Decoded decoded = Send(session_, bytes);
    // Each turn handles one piece. A request goes through the core and its reply is encoded from
    // the block that the core filled, while a refusal by the decoder already has its reply. A long
    // read takes several turns, since NextPiece yields a further request for the core.
    for (;;) {
      Reply reply = decoded.reply;
      if (decoded.next == Next::kDispatch) {
        EXPECT_EQ(core::Dispatch(decoded.sxb), 0);
        reply = session_.Encode(*decoded.sxb);
      }
      // The messages are copied out before the session is asked for the next piece.
      for (size_t i = 0; i < reply.count; ++i) sent.push_back(Copy(reply.messages[i]));
      if (!reply.anotherPiece) return sent;
      decoded = session_.NextPiece();
    }
  }
  std::vector<uint8_t> One(const Message& message) {
    const auto replies = Exchange(message.bytes());
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? std::vector<uint8_t>{} : replies[0];
  }

  CodecSettings settings_;
  Session session_{settings_};
  uint32_t connection_ = 0;
};

TEST_F(CoreRoundTrip, AFileIsCreatedWrittenReadFoundAndDeleted) {
  const auto created = One(Message(SNB_CREATE_FILE).U16(1).U8(0).CString("\\DATA\\NEW.TXT"));
  ASSERT_EQ(created.size(), 71u);
  ASSERT_EQ(Word(created, 8), 0u);
  // The handle follows the 14 bytes that every reply starts with; the error word is at offset 8 of
  // them.
  const uint16_t handle = Word(created, 14);

  std::vector<uint8_t> data(10000);
  // The pattern repeats only after 256 bytes, since 7 is odd, so most shifts or swaps of the
  // pieces would show in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // The request announces 10000 bytes but carries only 4000. The rest follows as bare data of 4096
  // and 1904 bytes without a header, and only the last piece brings the reply.
  Message write = Message(SNB_FILE_WRITE, 3).U16(handle).U32(0).U16(10000);
  write.Text(std::string(data.begin(), data.begin() + 4000));
  EXPECT_TRUE(Exchange(write.bytes()).empty());
  EXPECT_TRUE(Exchange({data.begin() + 4000, data.begin() + 8096}).empty());
  const auto written = Exchange({data.begin() + 8096, data.end()});
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(Word(written[0], 8), 0u);
  EXPECT_EQ(Long(written[0], 14), 10000u);
  EXPECT_EQ(One(Message(SNB_CLOSE_FILE).U16(handle)).size(), 14u);
  EXPECT_EQ(HostBytes("DATA/NEW.TXT"), data);

  const auto opened = One(Message(SNB_OPEN_FILE).U16(1).U8(0x40).U8(0).CString("\\DATA\\NEW.TXT"));
  ASSERT_EQ(Word(opened, 8), 0u);
  // The file's record starts at offset 16 of the reply, behind the handle. Its size is at 17 and
  // its name at 32, as 8 + 3 characters padded with blanks and without the dot.
  EXPECT_EQ(Long(opened, 16 + 17), 10000u);
  EXPECT_EQ(std::string(opened.begin() + 16 + 32, opened.begin() + 16 + 43), "NEW     TXT");
  const uint16_t reading = Word(opened, 14);
  const auto pieces = Exchange(Message(SNB_FILE_READ).U16(reading).U32(0).U16(10000).bytes());
  ASSERT_EQ(pieces.size(), 3u);
  // Only the first piece has a header, of 16 bytes. The others are data from their first byte on.
  std::vector<uint8_t> read(pieces[0].begin() + 16, pieces[0].end());
  read.insert(read.end(), pieces[1].begin(), pieces[1].end());
  read.insert(read.end(), pieces[2].begin(), pieces[2].end());
  EXPECT_EQ(read, data);
  EXPECT_EQ(One(Message(SNB_CLOSE_FILE).U16(reading)).size(), 14u);

  const auto found = One(Message(SNB_FIND_FIRST_FILE).U8(0).CString("\\DATA\\*.TXT"));
  ASSERT_EQ(found.size(), 14u + 43u);
  EXPECT_EQ(Word(found, 8), 0u);
  // The record has the 43 bytes of a DOS find: 21 bytes of search state, then attributes, time,
  // date and size, and at 30 the name with its terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.data() + 14 + 30)), "NEW.TXT");
  Message next(SNB_FIND_NEXT_FILE);
  // The client hands the 21 bytes of search state back unchanged, and the server continues the
  // search from them. NEW.TXT was the only match, so the search ends here.
  next.Text(std::string(found.begin() + 14, found.begin() + 14 + 21));
  const auto end = Exchange(next.bytes());
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(Word(end[0], 8), ERROR_NO_MORE_FILES);
  EXPECT_EQ(Word(end[0], 14), 0u);

  const auto information = One(Message(SNB_QUERY_PATH_INFO)
                                   .To(12)
                                   .U32(0x04)
                                   .U32(0)
                                   .U32(64)
                                   .U32(1)
                                   .To(36)
                                   .CString("\\DATA\\NEW.TXT")
                                   .To(306));
  ASSERT_EQ(Word(information, 8), 0u);
  // The long at offset 26 counts the data, which starts at 30: 22 bytes make a reply of 52.
  EXPECT_EQ(information.size(), 30u + Long(information, 26));
  EXPECT_EQ(Long(information, 26), 22u);  // the 1.x form of the standard level

  EXPECT_EQ(Word(One(Message(SNB_DELETE_FILE).CString("\\DATA\\NEW.TXT")), 8), 0u);
  EXPECT_FALSE(HostExists("DATA/NEW.TXT"));
}

// Refusals with their control: nothing reaches the disk before a login or past a bound, and the
// same request done right does.
TEST_F(CoreRoundTrip, ARefusedRequestLeavesTheDiskAlone) {
  WriteHost("DATA/KEEP.TXT", ByteVector{'k'});
  Session stranger(settings_);
  // The stranger uses the connection that is logged in, so the core would let the delete through.
  // Only the session's own missing login stops it.
  stranger.hConnection = connection_;
  const auto refused = Send(stranger, Message(SNB_DELETE_FILE).CString("\\DATA\\KEEP.TXT"));
  ASSERT_EQ(refused.next, Next::kReply);
  EXPECT_EQ(Word(refused.reply.messages[0], 8), ERROR_NETWORK_ACCESS_DENIED);
  // Text adds no terminator, so the path would run past the end of the message.
  const auto unbounded = Exchange(Message(SNB_DELETE_FILE).Text("\\DATA\\KEEP.TXT").bytes());
  ASSERT_EQ(unbounded.size(), 1u);
  EXPECT_EQ(Word(unbounded[0], 8), ERROR_BAD_FORMAT);
  EXPECT_TRUE(HostExists("DATA/KEEP.TXT"));
  EXPECT_EQ(Word(One(Message(SNB_DELETE_FILE).CString("\\DATA\\KEEP.TXT")), 8), 0u);
  EXPECT_FALSE(HostExists("DATA/KEEP.TXT"));
}

// The account reply as a client sees it: the header, the stored record without its password,
// and behind it the record's index.
TEST_F(CoreRoundTrip, AnAccountComesBackAsStoredWithItsIndexBehind) {
  core::AccountEntry stored;
  ASSERT_EQ(core::DbaseGetAccount(stored, "ANN"), NO_ERROR);
  // If the stored password were all zeros, a reply that leaked it would look the same as one that
  // blanked it.
  ASSERT_NE(stored.account.UA_internal, decltype(stored.account.UA_internal){});
  // The eighth byte is the command with the reply bit, 0x27 + 0x80 = 0xA7. All bytes after it are
  // zero because the request succeeds.
  std::vector<uint8_t> expected = {'S', 'N', 'B', 0xFF, 0, 0, 0, 0xA7, 0, 0, 0, 0, 0, 0};
  USER_ACCOUNT record = stored.account;
  record.UA_internal.fill(0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  expected.insert(expected.end(), bytes, bytes + sizeof record);
  // The index goes out low byte first, whatever the order of the host.
  expected.push_back(static_cast<uint8_t>(stored.index()));
  expected.push_back(static_cast<uint8_t>(stored.index() >> 8));
  // The header's 14 bytes, the record's 128 and the index's 2 make 144.
  ASSERT_EQ(expected.size(), 144u);

  // Without a name the request means the account of the connection, which is ANN too, so both
  // forms must give the same bytes.
  for (const auto& [what, ask] : {std::pair{"by name", Message(SNB_GET_ACCOUNT).Name("ANN")},
                                  std::pair{"the caller's own", Message(SNB_GET_ACCOUNT)}}) {
    const auto reply = One(ask);
    EXPECT_EQ(reply, expected) << what;
    ASSERT_EQ(reply.size(), 144u) << what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 14)), "ANN") << what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 14 + 32)),
              "Ann of the data share")
        << what;
  }
}

}  // namespace
}  // namespace qm::snb::test
