/*
 * Takes a logged-in Session through reads and writes that span several messages, with the test
 * playing the core. For a read, ReadStream decodes one request, completes and encodes each piece,
 * and asks for the next while the reply announces one. For a write, Write passes in the request
 * and its raw pieces one after another and gathers the replies. A test keeps one session
 * throughout, so a stream must have ended before the next request is sent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "server/core/kernel/request_block.h"
#include "tests/server/snb/snb_rig.h"

namespace qm::snb::test {
namespace {

using core::SXB;

class Streams : public ::testing::Test {
 protected:
  Streams() { LogIn(session_); }

  // The core's read: `available` bytes of the file, or a failure.
  struct File {
    // Counted from the start of the file, not from the piece being read.
    uint32_t available = 0;
    Status failure = NO_ERROR;
  };
  void Read(SXB& sxb, const File& file) {
    if (file.failure != NO_ERROR) {
      sxb.dwResult = file.failure;
      return;
    }
    // With 9000 available, the piece at 8192 gets 808 bytes. A position past the end gives 0
    // instead of wrapping round.
    const uint32_t left =
        file.available > sxb.file.position ? file.available - sxb.file.position : 0;
    sxb.file.done = std::min(sxb.file.length, left);
    std::memset(sxb.file.data, 'r', sxb.file.done);
  }

  // Runs a read stream to its end; the sizes of the messages sent, and the last message.
  std::vector<size_t> ReadStream(uint16_t count, const std::vector<File>& pieces,
                                 std::vector<uint8_t>* last = nullptr) {
    std::vector<size_t> sizes;
    Decoded decoded = Send(session_, Message(SNB_FILE_READ, 0x5C).U16(1).U32(0).U16(count));
    for (const File& file : pieces) {
      EXPECT_EQ(decoded.next, Next::kDispatch);
      // The expectation above does not stop the test, so a missing request block has to end the
      // loop here.
      if (decoded.sxb == nullptr) break;
      Read(*decoded.sxb, file);
      const Reply reply = session_.Encode(*decoded.sxb);
      // One piece can yield several messages: in {4112, 0, 16} the second piece gives both the
      // empty marker and the trailer.
      for (size_t i = 0; i < reply.count; ++i) sizes.push_back(reply.messages[i].size());
      if (last != nullptr && reply.count > 0) *last = Copy(reply.messages[reply.count - 1]);
      if (!reply.anotherPiece) break;
      decoded = session_.NextPiece();
    }
    EXPECT_EQ(session_.stream(), StreamKind::kNone);
    return sizes;
  }

  // Declared before session_, which is constructed from it; members are initialized in this order.
  CodecSettings settings_;
  Session session_{settings_};
};

// 10000 bytes go as 4096 + 4096 + 1808, and the first piece has the 16-byte header in front, hence
// 4112. The last message begins with file data, not with a signature.
TEST_F(Streams, AReadIsSentAsAHeaderPieceAndRawPieces) {
  std::vector<uint8_t> last;
  EXPECT_EQ(ReadStream(10000, {{20000}, {20000}, {20000}}, &last),
            (std::vector<size_t>{4112, 4096, 1808}));
  EXPECT_EQ(last[0], 'r');
}

// A count of 3000 fits one piece, so the header can tell what was really read: 100 bytes make a
// message of 116. A failure at this point leaves the header alone, with the error at offset 8.
TEST_F(Streams, AReadThatIsAlsoItsFirstPieceCarriesTheCountRead) {
  std::vector<uint8_t> last;
  EXPECT_EQ(ReadStream(3000, {{100}}, &last), (std::vector<size_t>{116}));
  EXPECT_EQ(Word(last, 14), 100u);
  EXPECT_EQ(last[6], 0x5C);
  EXPECT_EQ(ReadStream(3000, {{0, ERROR_ACCESS_DENIED}}, &last), (std::vector<size_t>{16}));
  EXPECT_EQ(Word(last, 8), ERROR_ACCESS_DENIED);
}

// The end of a file on a piece boundary, and a failure of a later piece: no empty data piece,
// one empty marker, and the trailer with the count read.
TEST_F(Streams, AReadThatEndsEarlySendsOneMarkerAndTheTrailer) {
  std::vector<uint8_t> last;
  EXPECT_EQ(ReadStream(10000, {{4096}, {4096}}, &last), (std::vector<size_t>{4112, 0, 16}));
  // The trailer has the layout of a reply header: the request's tag at 6, the command 0x08 with
  // its high bit set at 7, no error at 8, and 4096 at 14, low byte first.
  EXPECT_EQ(last, (std::vector<uint8_t>{'S', 'N', 'B', 0xFF, 0, 0, 0x5C, 0x88, 0, 0, 0, 0, 0, 0,
                                        0x00, 0x10}));
  EXPECT_EQ(ReadStream(10000, {{9000}, {9000}, {9000}}, &last),
            (std::vector<size_t>{4112, 4096, 808, 0, 16}));
  EXPECT_EQ(Word(last, 14), 9000u);
  // The first piece was already sent as a success, so only the trailer can carry the error, along
  // with the 4096 bytes that went before it.
  EXPECT_EQ(ReadStream(10000, {{9000}, {0, ERROR_READ_FAULT}}, &last),
            (std::vector<size_t>{4112, 0, 16}));
  EXPECT_EQ(Word(last, 8), ERROR_READ_FAULT);
  EXPECT_EQ(Word(last, 14), 4096u);
}

class WriteStreams : public Streams {
 protected:
  // Sends a write of `total` bytes as a request with `first` bytes and raw pieces; `core`
  // completes each write. Gives the replies and counts the writes made.
  template <typename Core>
  std::vector<std::vector<uint8_t>> Write(uint16_t total, uint32_t first,
                                          const std::vector<uint32_t>& pieces, Core core) {
    std::vector<std::vector<uint8_t>> replies;
    // `total` is only announced here. `first` and the pieces must add up to it for the stream to
    // end, as 1000 + 1000 + 1000 do for 3000.
    Message request = Message(SNB_FILE_WRITE, 0x21).U16(1).U32(0).U16(total);
    request.Zeros(first);
    std::vector<std::vector<uint8_t>> messages{request.bytes()};
    for (uint32_t size : pieces) messages.emplace_back(size, 'w');
    for (const auto& bytes : messages) {
      const Decoded decoded = Send(session_, bytes);
      // A message that is not dispatched, such as a header still waiting for data or a piece after
      // a failure, has just the decoder's own reply, which may hold no messages.
      Reply reply = decoded.reply;
      if (decoded.next == Next::kDispatch) {
        ++writes_;
        core(*decoded.sxb);
        reply = session_.Encode(*decoded.sxb);
      } else {
        EXPECT_NE(decoded.next, Next::kClose);
      }
      for (size_t i = 0; i < reply.count; ++i) replies.push_back(Copy(reply.messages[i]));
    }
    return replies;
  }
  int writes_ = 0;
};

// The first 1000 bytes are written, the second piece fails, and the third is taken in without
// reaching the core. The one reply comes after it and counts 1000 bytes.
TEST_F(WriteStreams, AFailedPieceIsAnsweredOnceAfterTheLastByte) {
  int call = 0;
  const auto replies = Write(3000, 1000, {1000, 1000}, [&](SXB& sxb) {
    ++call;
    if (call == 2) {
      sxb.dwResult = ERROR_DISK_FULL;
    } else {
      sxb.file.done = sxb.file.length;
    }
  });
  EXPECT_EQ(writes_, 2);  // the third piece is not written
  ASSERT_EQ(replies.size(), 1u);
  const auto& reply = replies[0];
  ASSERT_EQ(reply.size(), 18u);
  EXPECT_EQ(reply[6], 0x21);
  EXPECT_EQ(reply[7], 0x89);
  EXPECT_EQ(Word(reply, 8), ERROR_DISK_FULL);
  EXPECT_EQ(Long(reply, 14), 1000u);
}

// The core sets no error but writes 10 of 1000 bytes, and the session itself reports 77. The count
// stays at 10, so the second piece added nothing.
TEST_F(WriteStreams, AShortWriteIsReportedAsSuch) {
  const auto replies = Write(2000, 0, {1000, 1000}, [](SXB& sxb) { sxb.file.done = 10; });
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Word(replies[0], 8), 77u);
  EXPECT_EQ(replies[0][10], 1);
  EXPECT_EQ(Long(replies[0], 14), 10u);
}

TEST_F(WriteStreams, AHeaderWithoutDataWaitsForTheData) {
  const auto replies = Write(1500, 0, {1000, 500}, [](SXB& sxb) {
    // The length tells the pieces apart: 1000 bytes belong at position 0 and the 500 after them at
    // 1000. The header alone causes no write, so two are counted.
    EXPECT_EQ(sxb.file.position, sxb.file.length == 1000 ? 0u : 1000u);
    sxb.file.done = sxb.file.length;
  });
  EXPECT_EQ(writes_, 2);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Word(replies[0], 8), 0u);
  EXPECT_EQ(Long(replies[0], 14), 1500u);
}

// With a count of 0 no data is left to wait for, so the request itself is dispatched, once, with
// length 0.
TEST_F(WriteStreams, AWriteOfNothingSetsTheSizeAndIsAnswered) {
  const auto replies = Write(0, 0, {}, [](SXB& sxb) { EXPECT_EQ(sxb.file.length, 0u); });
  EXPECT_EQ(writes_, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].size(), 18u);
}

}  // namespace
}  // namespace qm::snb::test
