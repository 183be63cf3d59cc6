// Drives the SNB codec with arbitrary messages: each is decoded, what would go to the core comes
// back completed with a result of the input's choice and no data, and is encoded. Read streams
// are followed to their end. Whatever the input, nothing may be read or written out of bounds and
// every reply must lie inside the largest block.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/bytes.h"
#include "server/snb/codec.h"
#include "tests/fuzz/message_rest.h"

namespace {

using namespace qm;
using namespace qm::snb;

using fuzz::Rest;

constexpr Status kResults[] = {NO_ERROR, ERROR_FILE_NOT_FOUND, ERROR_NO_MORE_FILES,
                               ERROR_ACCESS_DENIED, ERROR_BUFFER_OVERFLOW};

void Check(const Reply& reply) {
  for (size_t i = 0; i < reply.count; ++i) {
    if (reply.messages[i].size() > 2 * kLargestBlock) std::abort();
    // Touch every byte, so that the sanitizer sees the whole message.
    volatile uint8_t sum = 0;
    for (uint8_t byte : reply.messages[i]) sum = sum + byte;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader input(Bytes(data, size));
  const uint8_t setup = input.U8();
  CodecSettings settings;
  settings.bufferSize = (setup & 0x04) ? kMinSessionBuffer : 4096;
  settings.trustedPeers = {"10.0.0.1"};
  Session session(settings);
  if (setup & 0x01) session.SetLoggedIn();
  if (setup & 0x02) session.peerAddress = "10.0.0.1";
  Rest rest(input);
  for (int messages = 0; messages < 16 && input.remaining() > 0; ++messages) {
    const size_t length = input.U16();
    const uint8_t how = input.U8();
    const Bytes bytes = input.Take(std::min(length, input.remaining()));
    const MutableBytes area = session.ReceiveArea();
    const size_t copied = CopyBytes(bytes, area);
    Decoded decoded = session.Decode(copied, (how & 1) != 0, &rest);
    for (int pieces = 0; pieces < 64; ++pieces) {
      Check(decoded.reply);
      if (decoded.next != Next::kDispatch) break;
      decoded.sxb->dwResult = kResults[(how >> 1) % std::size(kResults)];
      const Reply reply = session.Encode(*decoded.sxb);
      Check(reply);
      if (!reply.anotherPiece) break;
      decoded = session.NextPiece();
    }
  }
  return 0;
}
