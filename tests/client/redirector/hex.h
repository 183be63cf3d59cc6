#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"

// How the stand-in redirector and its tests write bytes in their files.
namespace qm::testing {

inline std::string Hex(Bytes bytes) {
  std::string text;
  for (const uint8_t byte : bytes) text += Format("%02X", byte);
  return text;
}

inline ByteVector FromHex(std::string_view text) {
  ByteVector bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(ParseUnsigned(text.substr(i, 2), 16).value_or(0)));
  }
  return bytes;
}

}  // namespace qm::testing
