#include <gtest/gtest.h>

#include "formats/password.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "tests/platform/os2/child_rig.h"

namespace qm {
namespace {

using os2::kUserProfile;

class PasswordSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { os2::SetMachineDirectory(machine_.path()); }
  void Put(std::string_view key, Bytes value) {
    ASSERT_EQ(os2::PrfWriteProfileData(kUserProfile, kPasswordApplication, key, value), NO_ERROR);
  }
  os2::testing::TempDir machine_;
};

TEST_F(PasswordSettingsFile, MissingKeysGiveTheDefaults) {
  const Result<PasswordSettings> settings = LoadPasswordSettings();
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(settings->seed, 0x6D51);
  EXPECT_EQ(settings->mask, 0x8100);
  EXPECT_FALSE(settings->any_password.has_value());
}

TEST_F(PasswordSettingsFile, ReadsTheMachinesSettings) {
  const uint8_t seed[] = {0x34, 0x12};
  const uint8_t mask[] = {0x04, 0x80};
  const EncodedPassword any = EncodePassword("MASTER", {});
  Put(kPasswordSeedKey, seed);
  Put(kPasswordMaskKey, mask);
  Put(kAnyPasswordKey, any.bytes);
  const Result<PasswordSettings> settings = LoadPasswordSettings();
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(settings->seed, 0x1234);
  EXPECT_EQ(settings->mask, 0x8004);
  EXPECT_EQ(settings->any_password, any);
}

TEST_F(PasswordSettingsFile, RefusesBadSettings) {
  struct Case {
    std::string_view key;
    ByteVector value;
  };
  const Case cases[] = {
      {kPasswordMaskKey, {0x00, 0x81, 0x00}},  // wrong size
      {kPasswordMaskKey, {0x01, 0x81}},        // three bits
      {kPasswordMaskKey, {0x00, 0x01}},        // no bit 15
      {kPasswordSeedKey, {0x51}},
      {kAnyPasswordKey, ByteVector(16, 0)},  // would let the empty record in
      {kAnyPasswordKey, ByteVector(15, 1)},
  };
  for (const Case& c : cases) {
    Put(c.key, c.value);
    EXPECT_EQ(LoadPasswordSettings().status(), ERROR_INVALID_DATA) << c.key;
    ASSERT_EQ(os2::PrfDeleteProfile(kUserProfile, kPasswordApplication, c.key), NO_ERROR);
  }
  EXPECT_TRUE(LoadPasswordSettings().ok());
}

}  // namespace
}  // namespace qm
