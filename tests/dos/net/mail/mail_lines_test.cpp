// Which mail a user sees where, and the notice that tells an addressee of new mail.

#include "dos/net/mail/mail_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::net {
namespace {

// AddressedTo is given the mail's destination first and the user second, yet a star counts in
// both. "AN*" against "ANNABEL" agrees on A and N and then meets the star, so it matches; "BE*"
// against "ANNA" differs at the first letter, before any star is reached. Without a star, a
// shorter name does not match a longer one that begins with it.
TEST(MailAddress, AStarInEitherNameEndsTheComparisonAsAMatch) {
  struct Case {
    std::string_view destination, user;
    bool reaches;
  };
  const Case cases[] = {
      {"ANNA", "ANNA", true},
      {"anna", "ANNA", true},
      {"ANNA    ", "ANNA", true},  // blank-padded as 5F83h gives names
      {"ANNA", "ANNABEL", false},
      {"ANNABEL", "ANNA", false},
      {"AN*", "ANNABEL", true},
      {"*", "BERT", true},
      {"BERT", "B*", true},
      {"BE*", "ANNA", false},
      {"", "ANNA", false},
      // Only 16 characters count.
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressedTo(c.destination, c.user), c.reaches) << c.destination << " / " << c.user;
  }
}

// The default sequence 7 is what the list test expects back in every listed line. The comment is
// deliberately over forty characters so that the cut in LineOf shows.
QUEUE_ENTRY Mail(std::string_view from, std::string_view to, uint32_t sequence = 7) {
  QUEUE_ENTRY entry{};
  entry.QE_type = kQueueMail;
  AssignNetName(entry.QE_user, from);
  entry.QE_destination.Assign(to);
  entry.QE_comment.Assign("A comment that is longer than the forty characters kept");
  entry.QE_sequence = sequence;
  entry.QE_date = os2::PackedDate::From(2026, 12, 30);
  return entry;
}

// The name in a line is the other party: the addressee for outgoing mail, the sender for incoming.
// ANNA's mail to BERT is therefore outgoing under "BERT" in her own view, but incoming under
// "ANNA" when all mail is shown.
TEST(MailLines, OwnMailIsOutgoingAndMailToTheUserIncomingWhileAllModeTakesEveryMail) {
  struct Case {
    QUEUE_ENTRY entry;
    bool all;
    uint8_t kind;
    std::string_view name;
  };
  QUEUE_ENTRY print_job = Mail("BERT", "ANNA");
  print_job.QE_type = kQueuePrintJob;
  // Voice mail stays of type kQueueMail; the output control alone marks it, and it must not change
  // which list the mail falls in.
  QUEUE_ENTRY voice = Mail("BERT", "ANNA");
  voice.QE_output_control = kQueueVoiceMail;
  const Case cases[] = {
      {Mail("BERT", "ANNA"), false, kIncoming, "BERT"},
      {Mail("ANNA", "BERT"), false, kOutgoing, "BERT"},
      // Mail to oneself is listed once, as sent.
      {Mail("ANNA", "ANNA"), false, kOutgoing, "ANNA"},
      {Mail("BERT", "*"), false, kIncoming, "BERT"},
      {Mail("BERT", "CARL"), false, kEndOfMail, ""},
      {Mail("BERT", "CARL"), true, kIncoming, "BERT"},
      {Mail("ANNA", "BERT"), true, kIncoming, "ANNA"},
      {print_job, false, kEndOfMail, ""},
      {print_job, true, kEndOfMail, ""},
      {voice, false, kIncoming, "BERT"},
  };
  for (const Case& c : cases) {
    const MailLine line = LineOf(c.entry, 12, "ANNA", c.all);
    EXPECT_EQ(line.kind, c.kind) << c.entry.QE_user.view() << " to "
                                 << c.entry.QE_destination.view();
    // An entry that is not listed has no further fields worth comparing.
    if (line.kind == kEndOfMail) continue;
    EXPECT_EQ(line.name.trimmed(), c.name);
    EXPECT_EQ(line.queue_index, 12);
    EXPECT_EQ(line.sequence, 7u);
    EXPECT_EQ(line.date, c.entry.QE_date.bits);
    // Exactly forty characters, the last of them the blank after "forty".
    EXPECT_EQ(line.comment.view(), "A comment that is longer than the forty ");
    EXPECT_EQ(line.voice, c.entry.QE_output_control == kQueueVoiceMail ? 1 : 0);
  }
}

TEST(MailNotice, NamesTheAddresseeUpToItsStarAndTheServerAndSender) {
  struct Case {
    std::string_view addressee;
    bool voice;
    std::string_view to_user;  // 15 characters and the NUL
    std::string_view text;
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL inside the expected name; a view made from a plain literal would
  // end before it. "BERT" plus 11 blanks plus the NUL gives the 16 characters compared, and a
  // 16-character name loses its last letter to make room for the NUL.
  const Case cases[] = {
      {"BERT", false, "BERT           \0"sv, "You have Mail on server \\\\PEER from ANNA"},
      {"BE*", true, "BE             \0"sv, "You have Voice Mail on server \\\\PEER from ANNA"},
      {"*", false, "               \0"sv, "You have Mail on server \\\\PEER from ANNA"},
      {"ABCDEFGHIJKLMNOP", false, "ABCDEFGHIJKLMNO\0"sv,
       "You have Mail on server \\\\PEER from ANNA"},
  };
  for (const Case& c : cases) {
    const message_block notice =
        NewMailNotice(c.addressee, "\\\\PEER", "ANNA            ", c.voice);
    EXPECT_EQ(notice.MB_type, kMessageFromDosManager);
    EXPECT_EQ(std::string_view(notice.MB_to_user.chars.data(), 16), c.to_user) << c.addressee;
    EXPECT_EQ(notice.text(), c.text);
    EXPECT_TRUE(notice.MB_to_machine.empty());
    EXPECT_TRUE(notice.MB_from_server.empty());
    EXPECT_TRUE(notice.MB_from_machine.empty());
  }
}

}  // namespace
}  // namespace qm::net
