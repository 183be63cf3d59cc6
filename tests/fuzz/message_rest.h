#pragma once

#include <algorithm>
#include <cstddef>

#include "base/bytes.h"
#include "server/snb/codec.h"

namespace qm::snb::fuzz {

// The rest of an incomplete message, taken from the fuzzer's input: a 16-bit count, that many
// bytes (or what is left), and a byte whose bit 0 says whether the message is complete.
class Rest final : public MessageSource {
 public:
  explicit Rest(ByteReader& input) : input_(input) {}
  Status ReceiveRest(MutableBytes into, size_t* received, bool* complete) override {
    const size_t count = std::min<size_t>(into.size(), input_.U16());
    const Bytes bytes = input_.Take(std::min(count, input_.remaining()));
    CopyBytes(bytes, into);
    *received = bytes.size();
    *complete = input_.U8() & 1;
    return input_.ok() ? NO_ERROR : ERROR_BROKEN_PIPE;
  }

 private:
  ByteReader& input_;
};

}  // namespace qm::snb::fuzz
