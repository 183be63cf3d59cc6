/*
 * Holds the parts of the byte helpers and cursors kept out of the header; the cursor methods lean
 * on Take, Reserve and Fail there for bounds checks.
 */
#include "base/bytes.h"

#include <algorithm>

namespace qm {

size_t CopyBytes(Bytes from, MutableBytes to) {
  const size_t count = std::min(from.size(), to.size());
  // The test keeps the null pointer of an empty span away from memmove.
  if (count > 0) std::memmove(to.data(), from.data(), count);
  return count;
}

void Wipe(MutableBytes secret) {
  volatile uint8_t* const bytes = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
}

void ByteReader::Seek(size_t position) {
  if (!ok_ || position > bytes_.size()) return Fail();
  position_ = position;
}

std::string_view ByteReader::CString() {
  const size_t length = AsText(bytes_.subspan(position_)).find('\0');
  if (length == std::string_view::npos) {
    Fail();
    return {};
  }
  // For "AB" and a NUL, length is 2: Text(3) consumes the NUL too, and substr leaves "AB".
  return Text(length + 1).substr(0, length);
}

void ByteWriter::Zeros(size_t count) { std::ranges::fill(Reserve(count), 0); }

void Append(ByteVector& to, Bytes bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

}  // namespace qm
