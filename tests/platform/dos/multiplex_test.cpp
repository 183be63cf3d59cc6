// DOS's message service on the multiplex interrupt: the texts of the network's extended errors,
// and the calls that it leaves alone.

#include "platform/dos/multiplex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dos/session.h"

namespace qm::dos {
namespace {

class Multiplex : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<Session>> made = Session::Create(false);
    ASSERT_TRUE(made.ok()) << made.status();
    session_ = std::move(*made);
  }

  Registers Int2f(Registers in) {
    session_->Interrupt(0x2F, in);
    return in;
  }

  // The text of error `code` asked for as NET asks (the code in AL and BX), or "(none)" with
  // carry set.
  std::string TextOf(uint16_t code) {
    const Registers out = Int2f({.ax = static_cast<uint16_t>(0x0500 | (code & 0xFF)), .bx = code});
    if (out.carry()) return "(none)";
    return std::string(session_->memory().String({out.di, out.es}).value_or("(bad pointer)"));
  }

  std::unique_ptr<Session> session_;
};

TEST_F(Multiplex, GivesTheTextsOfTheNetworksErrorsAndCarryForTheRest) {
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {
      {50, "Network request not supported"},
      {51, "Remote computer not listening"},
      {53, "Network name not found"},
      {57, "Network adapter hardware error"},
      {65, "Network: Access denied"},
      {67, "Network name not found"},
      {72, "Network print/disk redirection paused"},
      {73, "(none)"},  // reserved
      {79, "(none)"},
      {80, "File exists"},
      {81, "(none)"},
      {86, "Invalid password"},
      {90, "Required system component not installed"},
      {49, "(none)"},  // below the network's errors
      {91, "(none)"},
      {2, "(none)"},  // programs hold the texts of DOS's own errors themselves
      {0x1234, "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(c.code), c.text) << c.code;
  // A later call replaces the text; a code in AL alone is taken too.
  const Registers al_only = Int2f({.ax = 0x0534});
  ASSERT_FALSE(al_only.carry());
  EXPECT_EQ(session_->memory().String({al_only.di, al_only.es}).value_or(""),
            "Duplicate name on network");  // 34h
}

TEST_F(Multiplex, AnswersItsInstallationCheckAndLeavesOtherCallsAsTheyCame) {
  EXPECT_EQ(Int2f({.ax = 0x0500}).al(), 0xFF);
  const Registers in{.ax = 0x1600, .bx = 0x4242, .cx = 7, .di = 9, .es = 0x1234, .flags = 1};
  const Registers out = Int2f(in);
  EXPECT_EQ(out.ax, in.ax);
  EXPECT_EQ(out.bx, in.bx);
  EXPECT_EQ(out.di, in.di);
  EXPECT_EQ(out.es, in.es);
  EXPECT_EQ(out.flags, in.flags);
}

TEST_F(Multiplex, StandsBehindTheHandlersThatHookTheVector) {
  // A program's handler that passes the call on reaches DOS's texts.
  const FarPointer saved = session_->Vector(0x2F);
  EXPECT_EQ(saved, kMultiplexHandler);
  int seen = 0;
  session_->InstallCode({0, 0x3000}, [&](Session& s, Registers& r) {
    ++seen;
    ASSERT_EQ(s.Call(saved, r), NO_ERROR);
  });
  session_->SetVector(0x2F, {0, 0x3000});
  EXPECT_EQ(TextOf(54), "Network busy");
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace qm::dos
