/*
 * Checks that DosErrClass sorts an error code into a class, a suggested action and a place, by
 * running a table of codes through it. An unlisted code still succeeds, with the unknown class and
 * place.
 */
#include <gmock/gmock.h>

#include "platform/os2/errors.h"

namespace qm::os2 {
namespace {

TEST(ErrorClasses, SayWhatKindOfFailureAnErrorIs) {
  struct Case {
    uint32_t code;
    uint32_t error_class, action, locus;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, kClassNotFound, kActionUser, kLocusDisk},
      {ERROR_ACCESS_DENIED, kClassAuthorization, kActionUser, kLocusUnknown},
      {ERROR_SHARING_VIOLATION, kClassLocked, kActionDelayRetry, kLocusDisk},
      {ERROR_LOCK_VIOLATION, kClassLocked, kActionDelayRetry, kLocusDisk},
      {ERROR_DISK_FULL, kClassOutOfResource, kActionAbort, kLocusDisk},
      {ERROR_NOT_ENOUGH_MEMORY, kClassOutOfResource, kActionAbort, kLocusMemory},
      {ERROR_NOT_READY, kClassHardware, kActionRetryAfterUser, kLocusDisk},
      {ERROR_BAD_NETPATH, kClassNotFound, kActionUser, kLocusNetwork},
      {ERROR_INVALID_PARAMETER, kClassApplication, kActionAbort, kLocusUnknown},
      {12345, kClassUnknown, kActionAbort, kLocusUnknown},  // a number nobody knows
  };
  // The code is streamed into each expectation because the loop shares its lines between all rows;
  // without it a failure would not tell which row broke.
  for (const Case& entry : cases) {
    uint32_t error_class = 0, action = 0, locus = 0;
    ASSERT_EQ(DosErrClass(entry.code, &error_class, &action, &locus), NO_ERROR);
    EXPECT_EQ(error_class, entry.error_class) << entry.code;
    EXPECT_EQ(action, entry.action) << entry.code;
    EXPECT_EQ(locus, entry.locus) << entry.code;
  }
  uint32_t unused = 0;
  // Code 2 itself is fine here; the null pointer for the class is what gets refused.
  EXPECT_EQ(DosErrClass(2, nullptr, &unused, &unused), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qm::os2
