// The replies of each shape as the server sends them, and replies that break their layout: the
// messages come from the network, and one out of step must end the session rather than be
// taken for another request's reply.
#include "workstation/redirector/session/reply_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/snb/replies.h"
#include "formats/snb/requests.h"

namespace qm::redirector {
namespace {

using Step = ReplyAssembler::Step;

// Builds the 14 bytes that open a reply: the signature, the command in byte 7, and the error in
// bytes 8 and 9 with its low byte first. The caller passes the reply's command, which is the
// request's with the top bit set: 0x02 is answered by 0x82 and 0x3E by 0xBE.
ByteVector Header(uint8_t command, uint16_t error = 0) {
  ByteVector bytes = {'S',
                      'N',
                      'B',
                      0xFF,
                      0,
                      0,
                      0,
                      command,
                      static_cast<uint8_t>(error),
                      static_cast<uint8_t>(error >> 8),
                      0,
                      0,
                      0,
                      0};
  return bytes;
}
// Lets the table below spell a message as header, count and data in the order they are sent.
ByteVector operator+(ByteVector a, const ByteVector& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The low byte goes first: 500, which is 0x01F4, becomes F4 01.
ByteVector Word(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
ByteVector Filled(size_t count, uint8_t value = 'x') { return ByteVector(count, value); }

// A read needs a full request, because the assembler measures the reply against the count that was
// asked for.
ByteVector ReadRequest(uint16_t count) {
  snb::TransferRequest request{};
  request.header.signature = snb::kSignature;
  request.header.command = snb::SNB_FILE_READ;
  request.count = count;
  return ByteVector(BytesOf(request).begin(), BytesOf(request).end());
}
// Ends right after the command, which stands in byte 7 as it does in Header. The shapes that use
// it take nothing but the command from the request.
ByteVector Request(uint8_t command) { return {'S', 'N', 'B', 0xFF, 0, 0, 0, command}; }

// One exchange and its expected outcome. The last two fields have defaults so that a broken
// exchange can leave them out; they are compared only when the assembler reports kDone.
struct Case {
  std::string name;
  ReplyShape shape;
  ByteVector request;
  // Each message before the last must leave the assembler waiting for more, so a case cannot pass
  // by finishing early.
  std::vector<ByteVector> messages;
  Step last;  // after the last message
  Status status = NO_ERROR;
  // For a read that fails midway this still counts the data that came before the failure.
  size_t more = 0;  // bytes of the second part
};

TEST(ReplyAssembler, EveryShapeAndWhatBreaksIt) {
  // The reads ask for 100 bytes. A first reply that announces 100 may bring 60 and let pieces
  // supply the rest, but one that announces less must bring it all at once, so 80 with 60 bytes is
  // broken. An empty message cuts the data short, and a closing reply must then repeat what really
  // came: 60 and 5 make 65, while 61 after 60 bytes is broken. Pieces may not pass the announced
  // count either, as 60 and 41 would.
  const ByteVector read100 = ReadRequest(100);
  // Outside reads, a failure may come as a bare header. A find-next reply gives a record count,
  // and the second message must hold that many short or long records: twice the short size passes,
  // one byte less is broken. With a count of 0 no second message follows, and status 18 may still
  // come with a record. A transaction announces the length of its second part, but 160 bytes are
  // accepted for an announced 500, while 25 for 24 are broken.
  const std::vector<Case> cases = {
      {"one message", ReplyShape::kOne, Request(0x1A), {Header(0x9A) + Filled(8)}, Step::kDone},
      {"a failure",
       ReplyShape::kOne,
       Request(0x02),
       {Header(0x82, 2)},
       Step::kDone,
       ERROR_FILE_NOT_FOUND},
      {"another command's reply", ReplyShape::kOne, Request(0x02), {Header(0x83)}, Step::kBroken},
      {"no signature",
       ReplyShape::kOne,
       Request(0x02),
       {ByteVector{'S', 'N', 'B', 0, 0, 0, 0, 0x82, 0, 0, 0, 0, 0, 0}},
       Step::kBroken},
      {"shorter than a header", ReplyShape::kOne, Request(0x02), {Filled(10)}, Step::kBroken},
      {"an empty message", ReplyShape::kOne, Request(0x02), {{}}, Step::kBroken},

      {"read in one piece",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(100) + Filled(100)},
       Step::kDone,
       NO_ERROR,
       100},
      {"read short at once",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(40) + Filled(40)},
       Step::kDone,
       NO_ERROR,
       40},
      {"read in pieces",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(100) + Filled(60), Filled(30), Filled(10)},
       Step::kDone,
       NO_ERROR,
       100},
      {"read short later",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(100) + Filled(60), Filled(5), {}, Header(0x88) + Word(65)},
       Step::kDone,
       NO_ERROR,
       65},
      {"read failing later",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(100) + Filled(60), {}, Header(0x88, 33) + Word(60)},
       Step::kDone,
       ERROR_LOCK_VIOLATION,
       60},
      {"read refused",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88, 6) + Word(0)},
       Step::kDone,
       ERROR_INVALID_HANDLE},
      {"read refused bare",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88, 65)},
       Step::kDone,
       ERROR_NETWORK_ACCESS_DENIED},
      {"read count beyond the request",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(101) + Filled(60)},
       Step::kBroken},
      {"read data beyond the count",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(40) + Filled(41)},
       Step::kBroken},
      {"read pieces beyond the count",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(100) + Filled(60), Filled(41)},
       Step::kBroken},
      {"read pieces of a short count",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(80) + Filled(60)},
       Step::kBroken},
      {"read closing reply miscounted",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(100) + Filled(60), {}, Header(0x88) + Word(61)},
       Step::kBroken},
      {"read closing reply of another length",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88) + Word(100) + Filled(60), {}, Header(0x88) + Word(60) + Filled(1)},
       Step::kBroken},
      {"read failure with data",
       ReplyShape::kReadStream,
       read100,
       {Header(0x88, 5) + Word(3) + Filled(3)},
       Step::kBroken},

      {"write", ReplyShape::kWriteStream, Request(0x09), {Header(0x89) + Filled(4)}, Step::kDone},
      {"write with commit",
       ReplyShape::kWriteStream,
       Request(0x2B),
       {Header(0xAB) + Filled(4)},
       Step::kDone},
      {"write refused bare",
       ReplyShape::kWriteStream,
       Request(0x09),
       {Header(0x89, 65)},
       Step::kDone,
       ERROR_NETWORK_ACCESS_DENIED},
      {"write reply too long",
       ReplyShape::kWriteStream,
       Request(0x09),
       {Header(0x89) + Filled(6)},
       Step::kBroken},

      {"find-next",
       ReplyShape::kFindNext,
       Request(0x12),
       {Header(0x92) + Word(2), Filled(2 * snb::kShortFindRecord)},
       Step::kDone,
       NO_ERROR,
       2 * snb::kShortFindRecord},
      {"find-next, long names, at the end",
       ReplyShape::kFindNext,
       Request(0x12),
       {Header(0x92, 18) + Word(1), Filled(snb::kLongFindRecord)},
       Step::kDone,
       ERROR_NO_MORE_FILES,
       snb::kLongFindRecord},
      {"find-next of nothing",
       ReplyShape::kFindNext,
       Request(0x12),
       {Header(0x92, 18) + Word(0)},
       Step::kDone,
       ERROR_NO_MORE_FILES},
      {"find-next records of a wrong size",
       ReplyShape::kFindNext,
       Request(0x12),
       {Header(0x92) + Word(2), Filled(2 * snb::kShortFindRecord - 1)},
       Step::kBroken},

      {"transaction",
       ReplyShape::kTransaction,
       Request(0x3E),
       {Header(0xBE) + Filled(14, 0) + Word(24) + Filled(4, 0), Filled(24)},
       Step::kDone,
       NO_ERROR,
       24},
      {"transaction clipped to 160",
       ReplyShape::kTransaction,
       Request(0x3E),
       {Header(0xBE) + Filled(14, 0) + Word(500) + Filled(4, 0), Filled(160)},
       Step::kDone,
       NO_ERROR,
       160},
      {"transaction statistics too long",
       ReplyShape::kTransaction,
       Request(0x3E),
       {Header(0xBE) + Filled(14, 0) + Word(24) + Filled(4, 0), Filled(25)},
       Step::kBroken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new assembler for each case, since one that has finished takes no further message.
    ReplyAssembler assembler(c.shape, c.request);
    for (size_t i = 0; i + 1 < c.messages.size(); ++i) {
      // Stops the whole test, because after a wrong step the following messages would be judged in
      // the wrong state.
      ASSERT_EQ(assembler.Take(c.messages[i]), Step::kMore) << "message " << i;
    }
    ASSERT_EQ(assembler.Take(c.messages.back()), c.last);
    // Only a finished exchange has a reply worth comparing.
    if (c.last != Step::kDone) continue;
    EXPECT_EQ(assembler.reply().status, c.status);
    // Compares the size alone: the second part has to hold the data without the headers and counts
    // around it, so a read in pieces of 60, 30 and 10 gives 100.
    EXPECT_EQ(assembler.reply().more.size(), c.more);
    // Nothing is taken after the end.
    EXPECT_EQ(assembler.Take(Header(0x88)), Step::kBroken);
  }
}

}  // namespace
}  // namespace qm::redirector
