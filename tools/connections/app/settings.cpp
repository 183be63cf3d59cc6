/*
 * Keeps numbers in the tool's profile application as little-endian bytes; an entry is two or four
 * bytes long depending on which store function wrote it, and QuerySetting reads both.
 */
#include "tools/connections/app/settings.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "platform/os2/profile.h"
#include "tools/connections/app/connections.h"

namespace qm::connections {

uint32_t QuerySetting(std::string_view key, uint32_t default_value) {
  const Result<ByteVector> data = os2::PrfQueryProfileData(os2::kUserProfile, kProfileApp, key);
  if (!data.ok() || data->empty()) return default_value;
  Le32 value;
  // Copies 2 bytes of an entry from StoreSetting16 and 4 of one from StoreSetting32; a longer
  // entry is cut at 4, so value is not overrun.
  std::memcpy(&value, data->data(), std::min(data->size(), sizeof(value)));
  return value;
}

Status StoreSetting32(std::string_view key, uint32_t value) {
  const Le32 stored(value);
  return os2::PrfWriteProfileData(os2::kUserProfile, kProfileApp, key, BytesOf(stored));
}

Status StoreSetting16(std::string_view key, uint16_t value) {
  const Le16 stored(value);
  return os2::PrfWriteProfileData(os2::kUserProfile, kProfileApp, key, BytesOf(stored));
}

}  // namespace qm::connections
