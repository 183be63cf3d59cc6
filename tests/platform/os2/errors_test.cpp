/*
 * Checks that DosError switches hard error pop-ups off and on, and that a call with the unknown
 * bit 0x4 leaves the setting alone.
 */
#include "platform/os2/errors.h"

#include <gtest/gtest.h>

namespace qm::os2 {
namespace {

TEST(HardErrors, SwitchOffAndOnAndRefuseUnknownBits) {
  ASSERT_TRUE(HardErrorPopUpsOn());
  EXPECT_EQ(DosError(kHardErrorsOff), NO_ERROR);
  EXPECT_FALSE(HardErrorPopUpsOn());
  EXPECT_EQ(DosError(0x4), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(HardErrorPopUpsOn());
  EXPECT_EQ(DosError(kHardErrorsOn | kExceptionPopUpsOff), NO_ERROR);
  EXPECT_TRUE(HardErrorPopUpsOn());
}

}  // namespace
}  // namespace qm::os2
