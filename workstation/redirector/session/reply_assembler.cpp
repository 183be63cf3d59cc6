/*
 * Builds one reply out of the messages that answer a request, fed to Take in the order they
 * arrive. The shape and the request fix the command to expect and, for a stream read, the most
 * bytes allowed. First either finishes or sets the expected amount and the next stage, where
 * Piece, Trailer or Second carries on. A step of kMore asks for another message; after kDone or
 * kBroken the assembler is finished, and any further message is broken.
 */
#include "workstation/redirector/session/reply_assembler.h"

#include <algorithm>

#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"

namespace qm::redirector {

namespace {

using snb::kBareReplySize;
using snb::kReplyBit;

uint8_t CommandOf(Bytes request) {
  ByteReader reader(request);
  return reader.Read<snb::SnbRequestHeader>().command;
}

uint16_t AskedOf(ReplyShape shape, Bytes request) {
  if (shape != ReplyShape::kReadStream) return 0;
  ByteReader reader(request);
  return reader.Read<snb::TransferRequest>().count;
}

}  // namespace

ReplyAssembler::ReplyAssembler(ReplyShape shape, Bytes request)
    : shape_(shape), command_(CommandOf(request)), asked_(AskedOf(shape, request)) {}

ReplyAssembler::Step ReplyAssembler::Take(Bytes message) {
  switch (stage_) {
    case Stage::kFirst:
      return First(message);
    case Stage::kPieces:
      return Piece(message);
    case Stage::kTrailer:
      return Trailer(message);
    case Stage::kSecond:
      return Second(message);
    case Stage::kFinished:
      break;
  }
  return Step::kBroken;
}

bool ReplyAssembler::HeaderFits(Bytes message, uint8_t command) {
  ByteReader reader(message);
  const auto header = reader.Read<snb::SnbReplyHeader>();
  if (!reader.ok() || header.signature != snb::kSignature || header.command != command) {
    return false;
  }
  // An error from the server is part of a well-formed reply, so it is kept as the status and does
  // not fail the check.
  reply_.status = static_cast<Status>(uint16_t{header.error});
  return true;
}

ReplyAssembler::Step ReplyAssembler::Done() {
  stage_ = Stage::kFinished;
  return Step::kDone;
}

ReplyAssembler::Step ReplyAssembler::Broken() {
  stage_ = Stage::kFinished;
  // Clearing the reply keeps a half-assembled message from being taken for a result.
  reply_ = {};
  return Step::kBroken;
}

ReplyAssembler::Step ReplyAssembler::First(Bytes message) {
  const uint8_t reply_command = static_cast<uint8_t>(command_ | kReplyBit);
  if (!HeaderFits(message, reply_command)) return Broken();
  reply_.message.assign(message.begin(), message.end());
  // A request that the server refused as it stands gets the bare status, whatever its shape.
  const bool bare = message.size() == kBareReplySize;
  // Success without a body is complete only for kOne; the other shapes need the counts or data
  // that a bare reply lacks.
  if (bare && reply_.status == NO_ERROR && shape_ != ReplyShape::kOne) return Broken();
  switch (shape_) {
    case ReplyShape::kOne:
      return Done();

    case ReplyShape::kReadStream: {
      if (bare) return Done();
      ByteReader reader(message);
      const uint16_t count = reader.Read<snb::ReadReply>().count;
      if (!reader.ok()) return Broken();
      const Bytes data = reader.TakeRest();
      // The message keeps just the fixed part; the data that followed it goes to `more`, where
      // later pieces are appended.
      reply_.message.resize(sizeof(snb::ReadReply));
      // A failed first piece carries no data; a count beyond the request's is no reply to it.
      if (reply_.status != NO_ERROR) return data.empty() && count == 0 ? Done() : Broken();
      // With 4096 asked for, a count of 1000 with 1000 bytes is done, a count of 4096 with 1500
      // bytes waits for pieces, and a count of 1000 with 600 bytes is broken.
      if (count > asked_ || data.size() > count) return Broken();
      reply_.more.assign(data.begin(), data.end());
      if (data.size() == count) return Done();
      // More pieces come only for the whole count asked for.
      if (count != asked_) return Broken();
      expected_ = count;
      stage_ = Stage::kPieces;
      return Step::kMore;
    }

    case ReplyShape::kWriteStream:
      if (bare) return Done();
      return message.size() == sizeof(snb::LongReply) ? Done() : Broken();

    case ReplyShape::kFindNext: {
      if (bare) return Done();
      if (message.size() != sizeof(snb::WordReply)) return Broken();
      ByteReader reader(message);
      expected_ = reader.Read<snb::WordReply>().value;
      // No records means no second message, so waiting for one would stall.
      if (expected_ == 0) return Done();
      stage_ = Stage::kSecond;
      return Step::kMore;
    }

    case ReplyShape::kTransaction: {
      if (bare) return Done();
      if (message.size() != sizeof(snb::TransactionReply)) return Broken();
      ByteReader reader(message);
      reader.Skip(snb::kTransactionSizeOffset);
      // An announced size above the maximum is cut to it, and Second then demands exactly that
      // many bytes. A size of 0 still waits for a message, which must be empty.
      expected_ = static_cast<uint16_t>(
          std::min<uint32_t>(reader.U16(), static_cast<uint32_t>(snb::kStatisticsReplyMax)));
      stage_ = Stage::kSecond;
      return Step::kMore;
    }
  }
  return Broken();
}

ReplyAssembler::Step ReplyAssembler::Piece(Bytes message) {
  // An empty message says that the stream ended early; its closing reply follows.
  if (message.empty()) {
    stage_ = Stage::kTrailer;
    return Step::kMore;
  }
  // Less than expected_ is held in this stage, so the difference cannot wrap: 1500 of 4096 leaves
  // room for 2596.
  if (message.size() > expected_ - reply_.more.size()) return Broken();
  reply_.more.insert(reply_.more.end(), message.begin(), message.end());
  return reply_.more.size() == expected_ ? Done() : Step::kMore;
}

ReplyAssembler::Step ReplyAssembler::Trailer(Bytes message) {
  if (message.size() != sizeof(snb::ReadTrailer)) return Broken();
  // The trailer is checked against the plain read command, not the request's own. Its status
  // replaces the first piece's success, while the bytes already received stay.
  if (!HeaderFits(message, static_cast<uint8_t>(snb::SNB_FILE_READ | kReplyBit))) return Broken();
  ByteReader reader(message);
  if (reader.Read<snb::ReadTrailer>().count != reply_.more.size()) return Broken();
  return Done();
}

ReplyAssembler::Step ReplyAssembler::Second(Bytes message) {
  if (shape_ == ReplyShape::kTransaction) {
    if (message.size() != expected_) return Broken();
  } else {
    const size_t records = expected_;
    // The records are all short or all long; the total size alone decides, so three records must
    // fill exactly three times one of the two sizes.
    if (message.size() != records * snb::kShortFindRecord &&
        message.size() != records * snb::kLongFindRecord) {
      return Broken();
    }
  }
  reply_.more.assign(message.begin(), message.end());
  return Done();
}

}  // namespace qm::redirector
