#pragma once

#include <cstdint>

#include "base/bytes.h"

// The voice card's compression: 4-bit adaptive differential codes of the 8-bit samples, two
// samples a byte (the first in the low nibble), so that 7,990 samples take 3,995 bytes. The
// step sizes adapt as in the common IMA scheme, on the samples scaled to 16 bits. The coder
// starts afresh at each request; both its prediction and its step leak a 64th at every sample
// (towards silence and the smallest step), so that playing from the middle of a recording
// falls into step with the data within a few dozen milliseconds.
namespace qm::dos {

class AdpcmCoder {
 public:
  void Reset() { predicted_ = 0, index_ = 0; }
  // Codes `samples` (an even number) into samples.size() / 2 bytes of `codes`.
  void Compress(Bytes samples, MutableBytes codes);
  // Expands `codes` into codes.size() * 2 `samples`.
  void Expand(Bytes codes, MutableBytes samples);

 private:
  uint8_t Code(uint8_t sample);
  uint8_t Sample(uint8_t code);
  // Takes `code` into the prediction and the step, as both sides do.
  void Apply(uint8_t code);

  int predicted_ = 0;  // -32768..32767
  int index_ = 0;      // into the step table, in sixteenths
};

}  // namespace qm::dos
