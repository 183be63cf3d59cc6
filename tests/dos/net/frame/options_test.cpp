// The options of NET's command tail, and the probe for a NetWare shell.

#include <gtest/gtest.h>

#include "dos/net/frame/program.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

TEST(NetOptions, ComeFromTheTailLettersAndTheWords) {
  const struct Case {
    const char* tail;
    bool monochrome, chat, mail;
    uint16_t blanker;
  } cases[] = {
      {"", false, false, false, 0},
      {" MCSM", true, true, false, 2160},  // chat wins over mail
      {" mC", false, true, false, 0},      // only upper-case letters count
      {" M", true, false, false, 0},
      {" M  M", true, false, true, 0},
      {" xxS", false, false, false, 2160},
      {"MCSM", false, false, false, 0},  // the first byte is the blank behind the name
      {" CHAT", false, true, false, 0},
      {" MAIL", false, false, true, 0},  // a word, not the letter M of a monochrome screen
      {" chat", false, true, false, 0},
      {" M MAIL", true, false, true, 0},
      {" MAIL CHAT", false, true, false, 0},
      {" CHATTER", false, false, false, 0},
  };
  for (const Case& c : cases) {
    const Options options = ReadOptions(c.tail);
    EXPECT_EQ(options.monochrome, c.monochrome) << "'" << c.tail << "'";
    EXPECT_EQ(options.chat_only, c.chat) << "'" << c.tail << "'";
    EXPECT_EQ(options.mail_only, c.mail) << "'" << c.tail << "'";
    EXPECT_EQ(options.blanker_ticks, c.blanker) << "'" << c.tail << "'";
  }
}

TEST(NetOptions, ANetWareShellIsFoundByEitherProbe) {
  Result<std::unique_ptr<dos::Session>> made = dos::Session::Create(false);
  ASSERT_TRUE(made.ok());
  dos::Session& session = **made;
  Dos dos(session);
  // A shell of the test's own on the INT 21h vector, answering as it is told.
  struct Answer {
    bool ee00_carry = true;
    uint16_t bx = 0, cx = 0;
    bool dc00_carry = true;
    uint8_t al = 0;
  } answer;
  std::optional<DosBlock> code = dos.Allocate(16);
  ASSERT_TRUE(code);
  const FarPointer previous = session.Vector(0x21);
  session.InstallCode(code->at, [&](dos::Session& s, Registers& r) {
    if (r.ax == 0xEE00) {
      r.set_carry(answer.ee00_carry);
      r.bx = answer.bx;
      r.cx = answer.cx;
    } else if (r.ax == 0xDC00) {
      r.set_carry(answer.dc00_carry);
      r.set_al(answer.al);
    } else {
      (void)s.Call(previous, r);
    }
  });
  session.SetVector(0x21, code->at);

  const struct Case {
    Answer answer;
    bool found;
  } cases[] = {
      {{}, false},
      {{.ee00_carry = false}, false},  // answered, but with nothing set
      {{.ee00_carry = false, .bx = 0x0300}, true},
      {{.ee00_carry = false, .cx = 1}, true},
      {{.ee00_carry = true, .bx = 0x0300}, false},  // carry: no shell
      {{.dc00_carry = false, .al = 1}, true},
      {{.dc00_carry = false, .al = 0}, false},
      {{.dc00_carry = true, .al = 1}, false},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    EXPECT_EQ(OtherShellAnswers(dos), c.found) << &c - cases;
  }
  session.SetVector(0x21, previous);
}

}  // namespace
}  // namespace qm::net
