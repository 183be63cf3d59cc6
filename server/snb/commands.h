#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/snb/replies.h"
#include "platform/os2/files.h"
#include "server/snb/codec.h"

// The command table: for each command what it needs before it is decoded (a login, a length),
// the class and function of the core that carry it out, and the two handlers that make the
// request block of a message and the reply of a completed block. One gate enforces the table.
namespace qm::snb {

enum class Needs : uint8_t {
  kNothing,         // served before a login
  kTrustedOrLogin,  // served before a login to a trusted peer only
  kLogin,
  kUnsupported,  // answered with error 22 and no classification
  kUnknown,      // answered with error 1
};

// A received message on its way into a request block.
struct Request {
  Session& session;
  core::SXB& sxb;
  Bytes message;
  bool incomplete;
  MessageSource* rest;
  Next next = Next::kDispatch;  // a handler that answers itself says so
  Reply reply;

  ByteReader At(size_t offset) const {
    ByteReader reader(message);
    reader.Seek(offset);
    return reader;
  }
  // The string at `offset`, which must end inside the message; `end` receives the offset behind
  // its NUL.
  Status String(size_t offset, std::string_view* text, size_t* end = nullptr) const;
  // A path at `offset`, translated (or copied as it is) into text area `area`.
  Status Path(size_t offset, size_t area, bool translate, const char** path, size_t* end = nullptr);
  // A 16-byte name at `offset` into text area `area`, without its trailing blanks; `blank` tells
  // whether it had any.
  Status Name(size_t offset, size_t area, const char** name, bool* blank = nullptr);
  // Answers the request with a bare status reply of a failure found here.
  void Refuse(Status error);
};

// A completed request block on its way into a reply.
struct Encoding {
  Session& session;
  core::SXB& sxb;
  MutableBytes out;  // the reply buffer, header at 0
  Status result;
  size_t length = kBareReplySize;  // of the reply in `out`
  bool handled = false;            // the handler put the messages into `reply` itself
  Reply reply;
};

using DecodeHandler = Status (*)(Request& request);
using EncodeHandler = void (*)(Encoding& encoding);

struct CommandEntry {
  uint8_t code;
  Needs needs;
  uint16_t minLength;  // of the message
  uint8_t sxbClass;
  uint8_t function;
  DecodeHandler decode;
  EncodeHandler encode;
  uint16_t replyLength;  // the whole reply of a success; the handler may set another
  bool ownLayout;        // a failure keeps the reply's layout instead of a bare status
};

const CommandEntry& CommandOf(uint8_t code);

// The error fields of a reply header for a result; a success leaves them zero.
void SetError(SnbReplyHeader& header, Status result, uint8_t extra);
void SetDecodeError(SnbReplyHeader& header, Status error);
// A reply header for the pending request, with its error fields.
void StartReply(Encoding& encoding);

// Paths and names as the core takes them.
// `into` holds kPathRoom bytes.
constexpr size_t kPathRoom = 280;
Status TranslatePath(std::string_view path, char* into);
// The last component of a path as 8 name and 3 extension characters, blank-padded.
std::array<char, 11> EightDotThree(std::string_view path);

}  // namespace qm::snb
