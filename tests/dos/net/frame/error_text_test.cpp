// The texts of DOS errors in NET's error boxes: its own table up to 38, DOS's message service
// beyond, and one text for every error that neither knows.

#include <gtest/gtest.h>

#include "dos/net/frame/help.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

TEST(DosErrorTexts, ComeFromTheTableThenFromDosMessageService) {
  Result<std::unique_ptr<dos::Session>> session = dos::Session::Create(false);
  ASSERT_TRUE(session.ok()) << session.status();
  Dos dos(**session);

  // A message service that knows error 50 only, as DOS's answers: ES:DI at the text.
  std::optional<DosBlock> text = dos.Allocate(64);
  ASSERT_TRUE(text && dos.PutString(text->at, "Network request not supported"));
  std::vector<uint16_t> asked;
  const FarPointer service{0x0000, static_cast<uint16_t>(text->at.segment + 3)};
  const FarPointer previous = (*session)->Vector(0x2F);
  (*session)->InstallCode(service, [&](dos::Session& s, Registers& r) {
    if (r.ah() != 0x05) return (void)s.Call(previous, r);
    asked.push_back(r.bx);
    r.set_carry(r.al() != 50);
    r.es = text->at.segment;
    r.di = text->at.offset;
  });
  (*session)->SetVector(0x2F, service);

  const struct Case {
    DosError error;
    const char* text;
  } cases[] = {
      {1, "Invalid function number"},
      {5, "Access denied"},
      {13, "Invalid data"},
      {14, "An error has occurred"},
      {15, "Invalid drive was specified"},
      {36, "Sharing buffer overflow"},
      {37, "An error has occurred"},
      {38, "Cannot complete file operation"},
      {50, "Network request not supported"},
      {91, "An error has occurred"},
      {0x1234, "An error has occurred"},  // beyond what the service can be asked
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorText(dos, c.error), c.text) << c.error;
  EXPECT_EQ(asked, (std::vector<uint16_t>{50, 91}));
}

}  // namespace
}  // namespace qm::net
