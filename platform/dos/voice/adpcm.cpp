#include "platform/dos/voice/adpcm.h"

#include <algorithm>
#include <array>

namespace qm::dos {
namespace {

constexpr std::array<int, 89> kSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<int, 8> kIndexChange = {-1, -1, -1, -1, 2, 4, 6, 8};

int Scaled(uint8_t sample) { return (int{sample} - 128) * 256; }
uint8_t Unscaled(int value) {
  return static_cast<uint8_t>(std::clamp((value + 32768) >> 8, 0, 255));
}

}  // namespace

void AdpcmCoder::Apply(uint8_t code) {
  const int step = kSteps[static_cast<size_t>(index_ >> 4)];
  int difference = step >> 3;
  if ((code & 4) != 0) difference += step;
  if ((code & 2) != 0) difference += step >> 1;
  if ((code & 1) != 0) difference += step >> 2;
  const int leaked = predicted_ - (predicted_ >> 6);
  predicted_ =
      std::clamp((code & 8) != 0 ? leaked - difference : leaked + difference, -32768, 32767);
  // The step adapts in sixteenths of a table place and leaks a 64th of its place, so that a
  // decoder that started elsewhere in the data falls into step with the coder.
  const int most = (static_cast<int>(kSteps.size()) - 1) * 16;
  index_ = std::clamp(index_ - (index_ >> 6) + kIndexChange[code & 7] * 16, 0, most);
}

uint8_t AdpcmCoder::Code(uint8_t sample) {
  // The code whose step lands nearest the sample, found as the decoder will take it.
  const int step = kSteps[static_cast<size_t>(index_ >> 4)];
  int delta = Scaled(sample) - (predicted_ - (predicted_ >> 6));
  uint8_t code = 0;
  if (delta < 0) {
    code = 8;
    delta = -delta;
  }
  if (delta >= step) {
    code |= 4;
    delta -= step;
  }
  if (delta >= step >> 1) {
    code |= 2;
    delta -= step >> 1;
  }
  if (delta >= step >> 2) code |= 1;
  Apply(code);
  return code;
}

uint8_t AdpcmCoder::Sample(uint8_t code) {
  Apply(code & 0x0F);
  return Unscaled(predicted_);
}

void AdpcmCoder::Compress(Bytes samples, MutableBytes codes) {
  for (size_t i = 0; i + 1 < samples.size() && i / 2 < codes.size(); i += 2) {
    const uint8_t low = Code(samples[i]);
    const uint8_t high = Code(samples[i + 1]);
    codes[i / 2] = static_cast<uint8_t>(low | high << 4);
  }
}

void AdpcmCoder::Expand(Bytes codes, MutableBytes samples) {
  for (size_t i = 0; i < codes.size() && 2 * i + 1 < samples.size(); ++i) {
    samples[2 * i] = Sample(codes[i] & 0x0F);
    samples[2 * i + 1] = Sample(static_cast<uint8_t>(codes[i] >> 4));
  }
}

}  // namespace qm::dos
