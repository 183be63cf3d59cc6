#include "formats/password.h"

#include <algorithm>
#include <bit>

namespace qm {

bool IsValidPasswordMask(uint16_t mask) { return (mask & 0x8000) != 0 && std::popcount(mask) == 2; }

void Encode(MutableBytes destination, Bytes source, uint16_t seed, uint16_t mask) {
  uint16_t state = seed;
  const size_t words = std::min(destination.size(), source.size()) / 2;
  for (size_t i = 0; i < words; ++i) {
    uint16_t x = state ^ static_cast<uint16_t>(source[2 * i] | (source[2 * i + 1] << 8));
    for (int shift = 0; shift < 16; ++shift) {
      const uint16_t taps = x & mask;
      x = static_cast<uint16_t>(x << 1);
      if (taps != 0 && taps != mask) x |= 1;
    }
    state = x;
    destination[2 * i] = static_cast<uint8_t>(state);
    destination[2 * i + 1] = static_cast<uint8_t>(state >> 8);
  }
}

EncodedPassword EncodePassword(std::string_view clear, const PasswordSettings& settings) {
  EncodedPassword padded;
  CopyBytes(AsBytes(clear.substr(0, padded.bytes.size())), padded.bytes);
  EncodedPassword encoded;
  Encode(encoded.bytes, padded.bytes, settings.seed, settings.mask);
  Wipe(padded.bytes);
  return encoded;
}

bool AcceptsAnyPassword(const EncodedPassword& stored, const PasswordSettings& settings) {
  return settings.any_password.has_value() && stored == *settings.any_password;
}

Status CheckNewPassword(const EncodedPassword& candidate, const PasswordSettings& settings) {
  return AcceptsAnyPassword(candidate, settings) ? ERROR_INVALID_PASSWORD : NO_ERROR;
}

Status ValidatePasswordSettings(const PasswordSettings& settings) {
  if (!IsValidPasswordMask(settings.mask)) return ERROR_INVALID_DATA;
  if (settings.any_password && *settings.any_password == EncodedPassword{}) {
    return ERROR_INVALID_DATA;
  }
  return NO_ERROR;
}

}  // namespace qm
