/*
 * Runs each status through MapError twice, with a zeroed request block and with dwClientType 1.
 * The zeroed block gets the status back unchanged and dwErrorExtra stays 0. Type 1 turns a sharing
 * violation into access denied, while ERROR_NOT_READY keeps its value but sets dwErrorExtra to 1.
 */
#include <gtest/gtest.h>

#include "server/core/kernel/request_block.h"

namespace qm::core {
namespace {

TEST(MapError, OnlyDosStyleClientsSeeTranslatedResults) {
  const struct {
    Status result;
    Status dos;
    uint32_t extra;
  } cases[] = {
      {NO_ERROR, NO_ERROR, 0},
      {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, 0},
      {ERROR_OPEN_FAILED, ERROR_FILE_NOT_FOUND, 0},
      {ERROR_NOT_READY, ERROR_NOT_READY, 1},
      {ERROR_NO_MORE_FILES, ERROR_NO_MORE_FILES, 0},
      {ERROR_LOCK_VIOLATION, ERROR_LOCK_VIOLATION, 0},
      {kUnknownFileFunction, kUnknownFileFunction, 0},
  };
  for (const auto& test : cases) {
    SXB os2{};
    EXPECT_EQ(MapError(os2, test.result), test.result) << test.result;
    EXPECT_EQ(os2.dwErrorExtra, 0u) << test.result;

    SXB dos{};
    dos.dwClientType = 1;
    EXPECT_EQ(MapError(dos, test.result), test.dos) << test.result;
    EXPECT_EQ(dos.dwErrorExtra, test.extra) << test.result;
  }
}

}  // namespace
}  // namespace qm::core
