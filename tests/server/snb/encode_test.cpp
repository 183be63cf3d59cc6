#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "client/api/records.h"
#include "server/core/admin/admin_records.h"
#include "server/core/kernel/request_block.h"
#include "tests/server/snb/snb_rig.h"

namespace qm::snb::test {
namespace {

using core::SXB;

class Encoder : public ::testing::Test {
 protected:
  Encoder() {
    settings_.trustedPeers = {"10.0.0.9"};
    LogIn(session_);
    Poison();
  }

  // Leaves the reply buffer full of 0xAA: a read that returns as much, and stops there.
  void Poison() {
    const Decoded read = Send(session_, Message(SNB_FILE_READ).U16(1).U32(0).U16(3000));
    ASSERT_EQ(read.next, Next::kDispatch);
    std::memset(read.sxb->file.data, 0xAA, 3000);
    read.sxb->file.done = 3000;
    Reply reply = session_.Encode(*read.sxb);
    ASSERT_EQ(reply.count, 1u);
    ASSERT_EQ(reply.messages[0].size(), 3016u);
  }

  // Decodes `message`, lets `core` complete its block, and gives the reply's one message.
  template <typename Core>
  std::vector<uint8_t> Reply1(const Message& message, Core core) {
    const Decoded decoded = Send(session_, message);
    EXPECT_EQ(decoded.next, Next::kDispatch);
    if (decoded.sxb == nullptr) return {};
    core(*decoded.sxb);
    const Reply reply = session_.Encode(*decoded.sxb);
    EXPECT_EQ(reply.count, 1u);
    return reply.count == 0 ? std::vector<uint8_t>{} : Copy(reply.messages[0]);
  }

  CodecSettings settings_;
  Session session_{settings_};
};

bool NoPoison(const std::vector<uint8_t>& reply) {
  return std::find(reply.begin(), reply.end(), 0xAA) == reply.end();
}

TEST_F(Encoder, LoginRepliesByTheClientsLevelAndEchoNoPassword) {
  const std::string password(16, '\xAA');
  const auto short_reply =
      Reply1(Message(SNB_LOGIN).Name("JOE").Text(password).U16(0).U16(0).U8(1).To(51), [](SXB&) {});
  EXPECT_EQ(short_reply, (std::vector<uint8_t>{'S', 'N', 'B',  0xFF, 0, 0, 0, 0x80, 0,    0, 0, 0,
                                               0,   0,   0x00, 0x01, 1, 0, 2, 0xFF, 0xFF, 0, 0}));
  const auto long_reply =
      Reply1(Message(SNB_LOGIN).Name("JOE").Text(password).U16(0).U16(1).U8(2).To(51), [](SXB&) {});
  ASSERT_EQ(long_reply.size(), 39u);
  EXPECT_EQ(Long(long_reply, 23), 8173u);
  EXPECT_EQ(Long(long_reply, 27), 13u);
  EXPECT_EQ(Word(long_reply, 31), 270u);
  EXPECT_EQ(long_reply[33], 20);
  EXPECT_TRUE(NoPoison(long_reply));  // bytes 35 to 38 are zero
}

TEST_F(Encoder, AFailureBelowTheExtendedCommandsIsABareStatus) {
  const auto reply = Reply1(Message(SNB_OPEN_FILE).U16(1).U16(0).CString("PUB\\A"),
                            [](SXB& sxb) { sxb.dwResult = ERROR_FILE_NOT_FOUND; });
  ASSERT_EQ(reply.size(), 14u);
  EXPECT_EQ(reply[7], 0x82);
  EXPECT_EQ(Word(reply, 8), 2u);
  EXPECT_NE(reply[10], 0);  // classified
}

TEST_F(Encoder, AnOpenReplyCarriesTheFileRecord) {
  const auto reply = Reply1(
      Message(SNB_MULTI_MODE_OPEN).U16(1).U16(0x22).U8(0).U16(0x11).CString("PUB\\README.TXT"),
      [](SXB& sxb) {
        sxb.file.hFile = 0x321;
        sxb.file.fileSize = 1000;
        sxb.file.dosTime = 0x1111;
        sxb.file.dosDate = 0x2222;
        sxb.file.attributes = 0x20;
        *sxb.file.action = 2;
      });
  ASSERT_EQ(reply.size(), 71u);
  EXPECT_EQ(Word(reply, 14), 0x321u);
  EXPECT_EQ(Word(reply, 16 + 2), 0x2022u);
  EXPECT_EQ(reply[16 + 4], 0x20);
  EXPECT_EQ(Word(reply, 16 + 5), 0x8040u);
  EXPECT_EQ(Word(reply, 16 + 13), 0x1111u);
  EXPECT_EQ(Word(reply, 16 + 15), 0x2222u);
  EXPECT_EQ(Long(reply, 16 + 17), 1000u);
  EXPECT_EQ(std::string(reply.begin() + 16 + 32, reply.begin() + 16 + 43), "README  TXT");
  EXPECT_EQ(Word(reply, 69), 2u);
  EXPECT_TRUE(NoPoison(reply));
}

TEST_F(Encoder, APrintJobOpenedByNameGetsItsHandleBitAndRecord) {
  const auto reply = Reply1(Message(SNB_OPEN_FILE).U16(1).U16(0).CString("\\@LASER"),
                            [](SXB& sxb) { sxb.print.hJob = 12; });
  EXPECT_EQ(Word(reply, 14), 0x400Cu);
  EXPECT_EQ(Word(reply, 16 + 2), 0x2002u);
  EXPECT_EQ(Word(reply, 16 + 5), 0x8880u);
  EXPECT_EQ(std::string(reply.begin() + 16 + 32, reply.begin() + 16 + 43), "12      _SP");
}

TEST_F(Encoder, RepliesThatTheCoreFillsPartlyAreZeroedToTheirFullLength) {
  const auto queue = Reply1(Message(SNB_GET_QUEUE_ENTRY).U16(0),
                            [](SXB& sxb) { std::memset(sxb.print.reply, 0x11, 164); });
  ASSERT_EQ(queue.size(), 180u);
  EXPECT_EQ(queue[14 + 163], 0x11);
  EXPECT_EQ(queue[178], 0);
  EXPECT_EQ(queue[179], 0);
  const auto fields = Reply1(Message(SNB_PRINTER_FIELDS).U8(1).CString("@LASER"),
                             [](SXB& sxb) { std::memset(sxb.resource.reply, 0x11, 116); });
  ASSERT_EQ(fields.size(), 143u);
  EXPECT_TRUE(NoPoison(fields));
  EXPECT_EQ(fields[14 + 116], 0);
  const auto translated =
      Reply1(Message(SNB_TRANSLATE_PATH).U16(0).CString("\\\\SRV\\PUB\\A"),
             [](SXB& sxb) { std::strcpy(sxb.resource.pathText, "C:\\PUB\\A"); });
  ASSERT_EQ(translated.size(), 142u);
  EXPECT_TRUE(NoPoison(translated));
}

TEST_F(Encoder, TheAccountRecordComesFirstAndNeverWithItsPassword) {
  // The core's record as it leaves it, the password not yet cleared.
  core::OwnAccountReply record{};
  record.account.UA_name.Assign("ANN");
  record.account.UA_internal.fill(0x5A);
  record.account.UA_description.Assign("Z");
  record.account.UA_internal1.fill(0x5B);
  record.index = 3;
  const auto reply = Reply1(Message(SNB_GET_ACCOUNT).Name("ANN"), [&](SXB& sxb) {
    std::memcpy(sxb.admin.reply, &record, sizeof record);
  });
  ASSERT_EQ(reply.size(), 144u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 14)), "ANN");
  EXPECT_TRUE(std::all_of(reply.begin() + 14 + 16, reply.begin() + 14 + 32,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(reply[14 + 32], 'Z');
  EXPECT_EQ(reply[141], 0x5B);
  EXPECT_EQ(Word(reply, 142), 3u);
}

TEST_F(Encoder, AFullAccountKeepsItsPasswordOnlyForATrustedPeer) {
  const auto ask = [&] {
    return Reply1(Message(SNB_FULL_ACCOUNT).Name("ANN"), [](SXB& sxb) {
      auto* out = static_cast<uint8_t*>(sxb.admin.reply);
      std::memcpy(out, "ANN", 4);
      std::memset(out + 16, 0x5A, 16);
    });
  };
  const auto user = ask();
  ASSERT_EQ(user.size(), 270u);
  EXPECT_EQ(user[14 + 16], 0);
  session_.peerAddress = "10.0.0.9";
  EXPECT_EQ(ask()[14 + 16], 0x5A);
}

TEST_F(Encoder, ExtendedFailuresKeepTheirLayout) {
  const auto reply = Reply1(Message(SNB_QUERY_PATH_INFO)
                                .To(12)
                                .U32(0x08)
                                .U32(0)
                                .U32(100)
                                .U32(1)
                                .To(36)
                                .CString("PUB")
                                .To(306),
                            [](SXB& sxb) {
                              sxb.dwResult = ERROR_BUFFER_OVERFLOW;
                              sxb.file.done = 400;
                            });
  ASSERT_EQ(reply.size(), 30u);
  EXPECT_EQ(Word(reply, 8), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(Long(reply, 22), 400u);
  const auto data = Reply1(Message(SNB_QUERY_PATH_INFO)
                               .To(12)
                               .U32(0x08)
                               .U32(0)
                               .U32(100)
                               .U32(1)
                               .To(36)
                               .CString("PUB")
                               .To(306),
                           [](SXB& sxb) {
                             std::memset(sxb.file.ioBuffer, 0x33, 22);
                             sxb.file.done = 22;
                           });
  ASSERT_EQ(data.size(), 52u);
  EXPECT_EQ(Long(data, 26), 22u);
  EXPECT_EQ(data[30], 0x33);
}

TEST_F(Encoder, APathOnAnotherServerIsAnsweredWithItsNetworkPath) {
  const auto reply = Reply1(Message(SNB_OPEN_FILE).U16(1).U16(0).CString("ALIAS\\A"), [](SXB& sxb) {
    sxb.dwResult = 18;
    sxb.dwFlags |= core::sxb_flag::kOtherServer;
    std::strcpy(static_cast<char*>(sxb.pScratch), "\\\\B\\C");
  });
  ASSERT_EQ(reply.size(), 20u);
  EXPECT_EQ(Word(reply, 8), 18u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 14)), "\\\\B\\C");
}

TEST_F(Encoder, UserStatusPadsTheMachineName) {
  const auto reply = Reply1(Message(SNB_USER_STATUS).U16(0), [](SXB& sxb) {
    auto* record = static_cast<uint8_t*>(sxb.admin.reply);
    std::memcpy(record + 30, "PC1", 4);
  });
  ASSERT_EQ(reply.size(), 63u);
  EXPECT_EQ(reply[19], SNB_USER_STATUS);
  EXPECT_EQ(std::string(reply.begin() + 44, reply.begin() + 60),
            std::string("PC1") + std::string(12, ' ') + '\0');
}

TEST_F(Encoder, TheStatisticsFollowTheFirstReplyAtTheLengthAsked) {
  const Decoded decoded =
      Send(session_, Message(SNB_TRANSACTION).U8(0xC1).To(14).U16(0).To(22).U16(24).To(28));
  ASSERT_EQ(decoded.next, Next::kDispatch);
  auto* block = static_cast<uint8_t*>(decoded.sxb->admin.reply);
  block[8] = 0x04 | 0x01;  // S 8
  block[12] = 0x08;        // S 12
  block[20] = 9;           // logins: only for the privileged
  const Reply reply = session_.Encode(*decoded.sxb);
  ASSERT_EQ(reply.count, 2u);
  const Bytes first = reply.messages[0];
  ASSERT_EQ(first.size(), 34u);
  EXPECT_EQ(first[7], 0xBE);
  EXPECT_EQ(first[14], 0xC1);  // request bytes 8 on, moved up
  EXPECT_EQ(Word(first, 28), 24u);
  const Bytes statistics = reply.messages[1];
  ASSERT_EQ(statistics.size(), 24u);
  EXPECT_EQ(Word(statistics, 0), 1u);
  EXPECT_EQ(statistics[2], 0x90 | 0x40);
  EXPECT_EQ(statistics[4], 0x22);
  EXPECT_EQ(Word(statistics, 10), 24u);
  EXPECT_EQ(Word(statistics, 12), 0x0300u);
  EXPECT_EQ(statistics[21], 4);
  EXPECT_EQ(statistics[22], 1);
  EXPECT_EQ(statistics[23], 0);
}

}  // namespace
}  // namespace qm::snb::test

namespace qm::snb::test {
namespace {

// Two entries of a level-1 search in the 1.x form: 22 fixed bytes, the name's length, the name
// and a NUL.
std::vector<uint8_t> Entries16() {
  std::vector<uint8_t> entries;
  for (const char* name : {"A.TXT", "LONGER.DOC"}) {
    std::vector<uint8_t> entry(22, 0x01);
    entry.push_back(static_cast<uint8_t>(std::strlen(name)));
    entry.insert(entry.end(), name, name + std::strlen(name));
    entry.push_back(0);
    entries.insert(entries.end(), entry.begin(), entry.end());
  }
  return entries;
}

class ExtendedEncoder : public Encoder {};

TEST_F(ExtendedEncoder, SearchEntriesComeAsTheCoreWroteThemOrEachBehindAZeroWord) {
  const std::vector<uint8_t> entries = Entries16();
  for (uint32_t offset_form : {0u, 1u}) {
    SCOPED_TRACE(offset_form);
    const auto reply = Reply1(Message(SNB_FIND_FIRST_EA)
                                  .U32(offset_form)
                                  .U32(0x04)
                                  .U32(0)
                                  .U32(512)
                                  .U32(0)
                                  .U32(1)
                                  .U32(2)
                                  .To(44)
                                  .CString("PUB\\*")
                                  .To(314),
                              [&](SXB& sxb) {
                                EXPECT_EQ(sxb.file.done, 512u);
                                std::memcpy(sxb.file.ioBuffer, entries.data(), entries.size());
                                sxb.file.hFile = 9;
                              });
    EXPECT_EQ(Long(reply, 26), 9u);
    EXPECT_EQ(Long(reply, 30), 2u);
    const std::vector<uint8_t> data(reply.begin() + 34, reply.end());
    if (offset_form == 0) {
      EXPECT_EQ(data, entries);
      continue;
    }
    ASSERT_EQ(data.size(), entries.size() + 8);
    EXPECT_EQ(Long(data, 0), 0u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 4, data.begin() + 4 + 29),
              std::vector<uint8_t>(entries.begin(), entries.begin() + 29));
    EXPECT_EQ(Long(data, 33), 0u);
    EXPECT_EQ(data[37 + 22], 10);  // the second entry's name length
  }
}

TEST_F(ExtendedEncoder, IoctlParametersAndDataFollowEachOther) {
  const auto reply = Reply1(Message(SNB_DEV_IOCTL)
                                .U16(4)
                                .To(14)
                                .U32(0x08)
                                .U32(0x81)
                                .U32(0x42)
                                .U32(2)   // parameters sent
                                .U32(8)   // room for parameters
                                .U32(3)   // data sent
                                .U32(16)  // room for data
                                .To(50)
                                .Text("pp")
                                .Text("ddd"),
                            [](SXB& sxb) {
                              auto* parameters = static_cast<uint8_t*>(sxb.file.ioctlParams);
                              auto* data = static_cast<uint8_t*>(sxb.file.ioBuffer);
                              EXPECT_EQ(std::memcmp(parameters, "pp", 2), 0);
                              EXPECT_EQ(std::memcmp(data, "ddd", 3), 0);
                              std::memcpy(parameters, "PPP", 3);
                              std::memcpy(data, "DDDD", 4);
                              sxb.file.lockLength = 3;
                              sxb.file.done = 4;
                            });
  ASSERT_EQ(reply.size(), 34u + 3 + 4);
  EXPECT_EQ(Long(reply, 26), 3u);
  EXPECT_EQ(Long(reply, 30), 4u);
  EXPECT_EQ(std::string(reply.begin() + 34, reply.end()), "PPPDDDD");
}

TEST_F(ExtendedEncoder, APeekTellsTheHalvesOfWhatIsAvailable) {
  const auto reply =
      Reply1(Message(SNB_NAMED_PIPE).U32(5).To(16).U32(0x08).To(28).U32(4).To(42).U16(8).To(52),
             [](SXB& sxb) {
               std::memcpy(sxb.file.ioBuffer, "hi", 2);
               sxb.file.done = 2;
               sxb.file.available = 0x00070009;
               sxb.file.pipeState = 3;
             });
  ASSERT_EQ(reply.size(), 36u);
  EXPECT_EQ(Word(reply, 26), 2u);
  EXPECT_EQ(Word(reply, 28), 7u);
  EXPECT_EQ(Word(reply, 30), 9u);
  EXPECT_EQ(Word(reply, 32), 3u);
  EXPECT_EQ(std::string(reply.begin() + 34, reply.end()), "hi");
}

}  // namespace
}  // namespace qm::snb::test

namespace qm::snb::test {
namespace {

class FindEncoder : public Encoder {};

// A find-next batch: each record carries its own resume position, counting back from the
// core's, and the mark of a print job's name; a long last component makes the records long.
TEST_F(FindEncoder, EachRecordOfABatchCanBeGoneOnFrom) {
  const auto first =
      Reply1(Message(SNB_FIND_FIRST_FILE).U8(0x10).CString("PUB\\LONGFILENAMES*"), [](SXB& sxb) {
        EXPECT_EQ(sxb.file.nameLength, 269u);
        sxb.file.driveNumber = 3;
        sxb.file.searchCount = 1;
        sxb.file.hSearch = 0x00050002;
      });
  ASSERT_EQ(first.size(), 14u + 300u);
  EXPECT_EQ(first[14], 3);
  EXPECT_EQ(std::string(first.begin() + 15, first.begin() + 26), "LONGFILE   ");
  EXPECT_EQ(Long(first, 14 + 13), 0x00050002u);

  Message next(SNB_FIND_NEXT_FILE);
  next.Text(std::string(first.begin() + 14, first.begin() + 14 + 21));
  const Decoded decoded = Send(session_, next);
  ASSERT_EQ(decoded.next, Next::kDispatch);
  SXB& sxb = *decoded.sxb;
  EXPECT_EQ(sxb.file.hSearch, 0x00050002u);
  EXPECT_EQ(sxb.file.searchCount, (4096u - 16) / 300);
  auto* records = static_cast<uint8_t*>(sxb.file.data);
  records[300 + 30] = '@';
  sxb.file.searchCount = 2;
  sxb.file.hSearch = 0x00070002;
  sxb.dwResult = ERROR_NO_MORE_FILES;
  const Reply reply = session_.Encode(sxb);
  ASSERT_EQ(reply.count, 2u);
  EXPECT_EQ(Word(reply.messages[0], 8), ERROR_NO_MORE_FILES);
  EXPECT_EQ(Word(reply.messages[0], 14), 2u);
  const Bytes batch = reply.messages[1];
  ASSERT_EQ(batch.size(), 600u);
  EXPECT_EQ(Long(batch, 13), 0x00060002u);
  EXPECT_EQ(Long(batch, 300 + 13), 0x00070002u);
  EXPECT_EQ(batch[12], 0x10);
  EXPECT_EQ(batch[300 + 12], 0x10 | 0x40);
}

}  // namespace
}  // namespace qm::snb::test
