#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "workstation/redirector/session/session.h"

// Puts the reply of one request together from the messages that the server sends for it, and
// holds each message to the layout that the request's reply has. The messages are outside
// input: one that breaks the layout leaves the session out of step, and the caller ends it.
namespace qm::redirector {

class ReplyAssembler {
 public:
  enum class Step : uint8_t { kMore, kDone, kBroken };

  // `request` is the request as it was sent: its command and, for a read, the count asked for.
  ReplyAssembler(ReplyShape shape, Bytes request);

  // The next message of the session. After kDone or kBroken no more are taken.
  Step Take(Bytes message);

  ServerSession::Reply& reply() { return reply_; }

 private:
  enum class Stage : uint8_t {
    kFirst,     // the first message
    kPieces,    // raw pieces of a read stream
    kTrailer,   // the closing reply of a read stream that ended early
    kSecond,    // the records of a find-next, the statistics of a transaction
    kFinished,  // done or broken
  };

  Step First(Bytes message);
  Step Piece(Bytes message);
  Step Trailer(Bytes message);
  Step Second(Bytes message);
  Step Done();
  Step Broken();
  // Whether `message` begins with a reply header for `command`; sets the reply's status.
  bool HeaderFits(Bytes message, uint8_t command);

  const ReplyShape shape_;
  const uint8_t command_;     // of the request
  const uint16_t asked_ = 0;  // bytes a read asked for
  uint16_t expected_ = 0;     // bytes of a read stream, or of the second message
  Stage stage_ = Stage::kFirst;
  ServerSession::Reply reply_;
};

}  // namespace qm::redirector
