#include <optional>

#include "formats/password.h"
#include "platform/os2/profile.h"

namespace qm {

namespace {

// The value of a key, none when it is missing; ERROR_INVALID_DATA when it has another size.
Result<std::optional<ByteVector>> QueryKey(std::string_view key, size_t size) {
  Result<ByteVector> value = os2::PrfQueryProfileData(os2::kUserProfile, kPasswordApplication, key);
  if (!value.ok()) {
    if (value.status() == ERROR_FILE_NOT_FOUND) return std::optional<ByteVector>{};
    return value.status();
  }
  if (value->size() != size) {
    Wipe(*value);
    return ERROR_INVALID_DATA;
  }
  return std::optional<ByteVector>(std::move(*value));
}

}  // namespace

Result<PasswordSettings> LoadPasswordSettings() {
  PasswordSettings settings;
  Result<std::optional<ByteVector>> seed = QueryKey(kPasswordSeedKey, 2);
  if (!seed.ok()) return seed.status();
  if (*seed) settings.seed = static_cast<uint16_t>((**seed)[0] | ((**seed)[1] << 8));

  Result<std::optional<ByteVector>> mask = QueryKey(kPasswordMaskKey, 2);
  if (!mask.ok()) return mask.status();
  if (*mask) settings.mask = static_cast<uint16_t>((**mask)[0] | ((**mask)[1] << 8));

  Result<std::optional<ByteVector>> any = QueryKey(kAnyPasswordKey, sizeof(EncodedPassword));
  if (!any.ok()) return any.status();
  if (*any) {
    EncodedPassword value;
    CopyBytes(**any, value.bytes);
    Wipe(**any);
    settings.any_password = value;
  }

  if (Status status = ValidatePasswordSettings(settings)) return status;
  return settings;
}

}  // namespace qm
