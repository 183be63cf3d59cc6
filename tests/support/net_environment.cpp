/*
 * Builds what a DOS program finds at its start as byte strings and copies them into the session's
 * memory; the two functions share no state of their own.
 */
#include "tests/support/net_environment.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/endian.h"
#include "platform/dos/session.h"

namespace qm::test {
namespace {

constexpr uint16_t kEnvironmentOffset = 0x2C;
constexpr uint16_t kTailOffset = 0x80;
// The count byte, 126 characters and the CR make 128 bytes, which fill offsets 80h to FFh, the end
// of the prefix.
constexpr size_t kLongestTail = 126;

}  // namespace

bool SetEnvironment(dos::Session& session, const std::vector<std::string>& strings,
                    std::string_view program_path) {
  std::string block;
  for (const std::string& entry : strings) block += entry + '\0';
  block += '\0';
  block += std::string("\x01\x00", 2);
  block += std::string(program_path) + '\0';
  uint16_t largest = 0;
  // Rounded up to whole 16-byte paragraphs: a block of 33 bytes takes (33 + 15) / 16 = 3.
  Result<uint16_t> segment = session.AllocateParagraphs(
      static_cast<uint16_t>((block.size() + 15) / 16), session.program_segment(), &largest);
  if (!segment.ok()) return false;
  const Le16 environment(*segment);
  // The prefix is pointed at the block only once the block's bytes are in.
  return session.memory().Put({0, *segment}, AsBytes(block)) &&
         session.memory().Put({kEnvironmentOffset, session.program_segment()},
                              BytesOf(environment));
}

bool SetCommandTail(dos::Session& session, std::string_view tail) {
  if (tail.size() > kLongestTail) return false;
  std::string bytes;
  bytes += static_cast<char>(tail.size());
  bytes += tail;
  bytes += '\r';
  return session.memory().Put({kTailOffset, session.program_segment()}, AsBytes(bytes));
}

}  // namespace qm::test
