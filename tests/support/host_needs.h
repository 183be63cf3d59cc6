#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What a test needs of the host that the host may deny.
namespace qm::test {

// Whether the tests run in continuous integration (the variable CI is set), where nothing that a
// test needs may be missing.
inline bool InContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::string_view(ci) != "0" && std::string_view(ci) != "false";
}

// For a test that needs what the host may deny: QM_REQUIRE_HOST(FuseUnavailable());
// Where it is denied, the test says so loudly and is skipped; in continuous integration it fails.
#define QM_REQUIRE_HOST(denied)                                                                \
  do {                                                                                         \
    if (const std::string qm_denied = (denied); !qm_denied.empty()) {                          \
      if (::qm::test::InContinuousIntegration()) FAIL() << "the host denies " << qm_denied;    \
      std::fprintf(stderr, "\n*** NOT TESTED: the host denies %s ***\n\n", qm_denied.c_str()); \
      GTEST_SKIP() << "NOT TESTED: the host denies " << qm_denied;                             \
    }                                                                                          \
  } while (false)

}  // namespace qm::test
