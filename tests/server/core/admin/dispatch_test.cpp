#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "server/core/admin/admin.h"
#include "tests/server/core/admin/admin_fixture.h"

namespace qm::core::testing {
namespace {

using ::testing::ElementsAre;

class DispatchTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    connection_ = OpenConnection("WS1");
    Recorder::Get().Take();
  }

  // A request that fails with 65: an account that does not exist.
  SXB Failing() {
    SXB sxb = Request(kAdminGetOwnAccount, connection_);
    sxb.admin.name = "NOBODY";
    sxb.admin.reply = reply_.data();
    return sxb;
  }
  SXB Succeeding(uint32_t flags = 0) {
    SXB sxb = Request(kAdminNop, connection_);
    sxb.dwFlags |= flags;
    return sxb;
  }
  uint32_t RequestsCounted() {
    SXB sxb = Request(kAdminEnumConnections, connection_);
    std::array<uint8_t, sizeof(ConnectionRecord)> record{};
    sxb.admin.reply = record.data();
    EXPECT_EQ(DoAdminRq(sxb), NO_ERROR);
    ConnectionRecord found;
    std::memcpy(&found, record.data(), sizeof found);
    return found.requests;
  }
  // The blocks handed back to the protocol module, in order, with their results then.
  std::vector<std::pair<const SXB*, uint32_t>> Completed() {
    std::vector<std::pair<const SXB*, uint32_t>> completed;
    for (const Forwarded& call : Recorder::Get().Of(Forwarded::kSnb, kSnbCompletion)) {
      completed.emplace_back(call.sxb, call.result);
    }
    return completed;
  }

  uint32_t connection_ = 0;
  std::array<uint8_t, 512> reply_{};
};

TEST_F(DispatchTest, AChainSkipsFlaggedBlocksAfterAFailureAndHandsEveryBlockBackInOrder) {
  SXB first = Failing();
  SXB second = Succeeding(sxb_flag::kChained);
  SXB third = Succeeding(sxb_flag::kChained);
  first.pNext = &second;
  second.pNext = &third;
  EXPECT_EQ(Dispatch(&first), 0);
  EXPECT_THAT(Completed(), ElementsAre(std::pair<const SXB*, uint32_t>{&first, 65},
                                       std::pair<const SXB*, uint32_t>{&second, 65},
                                       std::pair<const SXB*, uint32_t>{&third, 65}));
  EXPECT_EQ(RequestsCounted(), 1u);  // only the first ran
}

TEST_F(DispatchTest, ABlockWithoutTheFlagOrAfterASuccessRuns) {
  SXB first = Failing();
  SXB second = Succeeding();                   // no flag: runs despite the failure
  SXB third = Succeeding(sxb_flag::kChained);  // after a success: runs
  SXB fourth = Failing();
  fourth.dwFlags |= sxb_flag::kChained;        // runs, and fails
  SXB fifth = Succeeding(sxb_flag::kChained);  // skipped with that failure
  first.pNext = &second;
  second.pNext = &third;
  third.pNext = &fourth;
  fourth.pNext = &fifth;
  EXPECT_EQ(Dispatch(&first), 0);
  EXPECT_EQ(first.dwResult, 65u);
  EXPECT_EQ(second.dwResult, 0u);
  EXPECT_EQ(third.dwResult, 0u);
  EXPECT_EQ(fourth.dwResult, 65u);
  EXPECT_EQ(fifth.dwResult, 65u);
  EXPECT_EQ(Completed().size(), 5u);
  EXPECT_EQ(RequestsCounted(), 4u);
}

TEST_F(DispatchTest, BlocksGoToTheHandlersOfTheirClass) {
  SXB print = Succeeding();
  print.dwClass = kSxbPrint;
  EXPECT_EQ(Dispatch(&print), 0);
  ASSERT_EQ(Recorder::Get().Of(Forwarded::kPrint, 0).size(), 1u);
  EXPECT_EQ(Recorder::Get().Of(Forwarded::kPrint, 0)[0].sxb, &print);

  // Each class's own handler answers the functions it does not know.
  const std::pair<uint32_t, uint32_t> unknown_functions[] = {
      {kSxbFile, 512}, {kSxbResource, 0x03000001}, {kSxbAdmin, 0x02000001}};
  for (const auto& [sxb_class, result] : unknown_functions) {
    SXB sxb = Succeeding();
    sxb.dwClass = sxb_class;
    sxb.dwFunction = 9999;
    EXPECT_EQ(Dispatch(&sxb), 0);
    EXPECT_EQ(sxb.dwResult, result) << sxb_class;
  }

  // Unknown classes, the protocol module's own among them, are logged and never run.
  for (const uint32_t unknown : {0u, 5u, 77u}) {
    Recorder::Get().Take();
    SXB sxb = Succeeding();
    sxb.dwClass = unknown;
    EXPECT_EQ(Dispatch(&sxb), 0);
    EXPECT_EQ(sxb.dwResult, 256u) << unknown;
    EXPECT_EQ(Recorder::Get().Of(Forwarded::kLog, 256).size(), 1u) << unknown;
    EXPECT_EQ(Completed().size(), 1u) << unknown;
  }
}

TEST_F(DispatchTest, ATerminatingServerStillCompletesTheChainThenSaysSo) {
  pKernInfo->dwShutdownFlags = shutdown_flag::kTerminating;
  SXB first = Succeeding();
  SXB second = Succeeding();
  first.pNext = &second;
  EXPECT_EQ(Dispatch(&first), -1);
  EXPECT_EQ(Completed().size(), 2u);
  pKernInfo->dwShutdownFlags = 0;
}

}  // namespace
}  // namespace qm::core::testing
