#include "formats/password.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/text.h"

namespace qm {
namespace {

std::string Hex(const EncodedPassword& encoded) {
  std::string text;
  for (const uint8_t byte : encoded.bytes) text += Format("%02x", byte);
  return text;
}

TEST(Password, DefaultSettingsEncodeAsEveryPeerDoes) {
  const PasswordSettings defaults;
  EXPECT_EQ(Hex(EncodePassword("SECRET", defaults)), "1629bdd1c479899b265f40cc36ec4df7");
  // Cut to 16 characters, so the 17th never matters.
  EXPECT_EQ(EncodePassword("ABCDEFGHIJKLMNOPQ", defaults),
            EncodePassword("ABCDEFGHIJKLMNOP", defaults));
  EXPECT_NE(EncodePassword("secret", defaults), EncodePassword("SECRET", defaults));
}

TEST(Password, EncodesInPlaceAndWithOtherSettings) {
  uint8_t bytes[16] = {'S', 'E', 'C', 'R', 'E', 'T'};
  Encode(bytes, bytes, 0x6D51, 0x8100);
  EncodedPassword in_place;
  std::copy(std::begin(bytes), std::end(bytes), in_place.bytes.begin());
  EXPECT_EQ(Hex(in_place), "1629bdd1c479899b265f40cc36ec4df7");

  const PasswordSettings other{0x1234, 0x8004, std::nullopt};
  EXPECT_NE(EncodePassword("SECRET", other), EncodePassword("SECRET", PasswordSettings{}));
  // Only whole words are encoded.
  uint8_t odd[3] = {1, 2, 3};
  Encode(odd, odd, 0, 0x8100);
  EXPECT_EQ(odd[2], 3);
}

TEST(Password, MaskNeedsBit15AndOneOtherBit) {
  struct Case {
    uint16_t mask;
    bool valid;
  };
  const Case cases[] = {{0x8100, true},  {0x8001, true},  {0xC000, true}, {0x8000, false},
                        {0x0101, false}, {0x8101, false}, {0x0000, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidPasswordMask(c.mask), c.valid) << std::hex << c.mask;
    EXPECT_EQ(ValidatePasswordSettings({0x6D51, c.mask, std::nullopt}),
              c.valid ? NO_ERROR : ERROR_INVALID_DATA);
  }
}

TEST(Password, AnyPasswordValueIsOffUnlessSetAndNeverANewPassword) {
  PasswordSettings settings;
  const EncodedPassword secret = EncodePassword("SECRET", settings);
  EXPECT_FALSE(AcceptsAnyPassword(secret, settings));
  EXPECT_FALSE(AcceptsAnyPassword(EncodedPassword{}, settings));
  EXPECT_EQ(CheckNewPassword(secret, settings), NO_ERROR);

  settings.any_password = EncodePassword("MASTERKEY", settings);
  EXPECT_EQ(ValidatePasswordSettings(settings), NO_ERROR);
  EXPECT_TRUE(AcceptsAnyPassword(*settings.any_password, settings));
  EXPECT_FALSE(AcceptsAnyPassword(secret, settings));
  EXPECT_EQ(CheckNewPassword(*settings.any_password, settings), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(CheckNewPassword(secret, settings), NO_ERROR);

  settings.any_password = EncodedPassword{};
  EXPECT_EQ(ValidatePasswordSettings(settings), ERROR_INVALID_DATA);
}

}  // namespace
}  // namespace qm
