#include "server/core/kernel/config_limits.h"

#include <gtest/gtest.h>

#include "server/core/objects/objects.h"

namespace qm::core {
namespace {

TEST(ConfigLimits, NetworkWordsStayWithinTheTablesBehindThem) {
  const struct {
    uint16_t adapters, buffer;
    uint16_t want_adapters, want_buffer;
    bool changed;
  } cases[] = {
      {6, 2048, 6, 2048, false},    {0, 57344, 0, 57344, false}, {7, 4096, 6, 4096, true},
      {65535, 4096, 6, 4096, true}, {1, 2047, 1, 2048, true},    {1, 0, 1, 2048, true},
      {1, 57345, 1, 57344, true},   {1, 65535, 1, 57344, true},
  };
  for (const auto& test : cases) {
    ServerConfigRecord record{};
    record.adapter_count = test.adapters;
    record.network_buffer_size = test.buffer;
    EXPECT_EQ(LimitNetworkWords(record, false), test.changed)
        << test.adapters << " " << test.buffer;
    EXPECT_EQ(record.adapter_count.value(), test.want_adapters);
    EXPECT_EQ(record.network_buffer_size.value(), test.want_buffer);
  }
}

TEST(ConfigLimits, FilesAndLoginsLeaveEveryHandleBelowThePrintJobBit) {
  const struct {
    uint32_t files, logins, want_files, want_logins;
  } cases[] = {
      {5000, 250, 5000, 250},
      {15000, 500, kHandleLimit - 1 - kHandlesKeptAside - 500, 500},
      {65535, 65535, kHandleLimit - 1 - kHandlesKeptAside - kMaxLogins, kMaxLogins},
      {kHandleLimit - 1 - kHandlesKeptAside - 2, 2, kHandleLimit - 1 - kHandlesKeptAside - 2, 2},
  };
  for (const auto& test : cases) {
    uint32_t files = test.files, logins = test.logins;
    LimitHandleWords(&files, &logins, false);
    EXPECT_EQ(files, test.want_files) << test.files << " " << test.logins;
    EXPECT_EQ(logins, test.want_logins);
    EXPECT_LT(uint64_t{files} + logins + kHandlesKeptAside, kHandleLimit);
  }
}

}  // namespace
}  // namespace qm::core
