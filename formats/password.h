#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"

// The stored form of a password: 16 bytes encoded from the clear password padded with NULs to
// 16. The stored form lets anyone who has it log in as the account's owner, so it is a secret
// as the password is: it is never logged or shown.
namespace qm {

struct EncodedPassword {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const EncodedPassword&, const EncodedPassword&) = default;
};
static_assert(sizeof(EncodedPassword) == 16);

// The machine's settings of the encoding. Servers, tools and clients of one network must agree.
struct PasswordSettings {
  uint16_t seed = 0x6D51;
  uint16_t mask = 0x8100;  // bit 15 and one other bit
  // A stored value that accepts any password; none unless set.
  std::optional<EncodedPassword> any_password;
};

// Where the settings live in the user profile.
constexpr std::string_view kPasswordApplication = "Quillmesh";
constexpr std::string_view kPasswordSeedKey = "PasswordSeed";  // 2 bytes, little-endian
constexpr std::string_view kPasswordMaskKey = "PasswordMask";  // 2 bytes, little-endian
constexpr std::string_view kAnyPasswordKey = "AnyPassword";    // 16 bytes

// A mask must hold bit 15 and exactly one other bit.
bool IsValidPasswordMask(uint16_t mask);

// Encodes `source.size() / 2` little-endian words into `destination`, which may be `source`
// itself and must be as long. The mask must be valid.
void Encode(MutableBytes destination, Bytes source, uint16_t seed, uint16_t mask);

// The stored form of a clear password of at most 16 characters (longer ones are cut). Callers
// that upper-case passwords do so first.
EncodedPassword EncodePassword(std::string_view clear, const PasswordSettings& settings);

// Whether a stored password accepts any password given.
bool AcceptsAnyPassword(const EncodedPassword& stored, const PasswordSettings& settings);

// A new password must not be the value that accepts any password: that would open the account
// to everybody. ERROR_INVALID_PASSWORD then.
Status CheckNewPassword(const EncodedPassword& candidate, const PasswordSettings& settings);

// The settings as given: a bad mask, or an any-password value of 16 zero bytes, is
// ERROR_INVALID_DATA.
Status ValidatePasswordSettings(const PasswordSettings& settings);

// The machine's settings, from the user profile; keys that are missing take the defaults. A key
// of the wrong size or a setting that ValidatePasswordSettings refuses is ERROR_INVALID_DATA.
Result<PasswordSettings> LoadPasswordSettings();

}  // namespace qm
