/*
 * Builds the text of an audit record and the short codes that go into it. AuditLine starts from a
 * header of blanks and writes each field at its fixed column, so short fields need no padding,
 * then adds the free text and the line end. The other functions turn privilege words, rights masks
 * and logout reasons into text that a caller can place in the fields.
 */
#include "server/modules/audit/audit_line.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/text.h"
#include "formats/resource_record.h"

namespace qm::audit {
namespace {

// A blank column follows each field: the first name fills 20 to 35, and the second starts at 37.
constexpr size_t kDateAt = 2;
constexpr size_t kTimeAt = 11;
constexpr size_t kFirstNameAt = 20;
constexpr size_t kSecondNameAt = 37;
constexpr size_t kKindAt = 53;

struct Letter {
  uint32_t bit;
  char letter;
};

// The order here is the order of the letters in the result, not that of the bits: 0x210 gives
// "MO".
constexpr std::array<Letter, 7> kPrivilegeLetters = {{
    {0x80, 'A'},
    {0x40, 'Q'},
    {0x10, 'M'},
    {0x08, 'U'},
    {0x04, 'S'},
    {0x200, 'O'},
    {0x400, 'D'},
}};

// Indexed by the logout reason, so the order matters; reason 1 is "NORMAL".
constexpr std::array<std::string_view, 6> kLogoutKinds = {
    "", "NORMAL", "CHG USER", "TIMEOUT", "TERM", "SHUTDOWN",
};

char Printable(char c) { return IsControl(c) ? kControlReplacement : c; }

// Copies at most `width` characters of `text` to `at`.
void Put(std::string& line, size_t at, std::string_view text, size_t width) {
  // Cutting to the width keeps the copy inside the header, which must already be long enough, as
  // nothing here extends the line.
  text = text.substr(0, width);
  std::transform(text.begin(), text.end(), line.begin() + static_cast<ptrdiff_t>(at), Printable);
}

void PutTwoDigits(std::string& line, size_t at, unsigned value) {
  // Keeps the last two digits, with a leading zero: 7 becomes "07".
  line[at] = static_cast<char>('0' + value / 10 % 10);
  line[at + 1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string AuditLine(const AuditFields& fields, const os2::DateTime& when) {
  std::string line(kHeaderSize, ' ');
  line[0] = Printable(fields.letter);
  PutTwoDigits(line, kDateAt, when.year % 100u);
  line[kDateAt + 2] = '.';
  PutTwoDigits(line, kDateAt + 3, when.month);
  line[kDateAt + 5] = '.';
  PutTwoDigits(line, kDateAt + 6, when.day);
  PutTwoDigits(line, kTimeAt, when.hours);
  line[kTimeAt + 2] = ':';
  PutTwoDigits(line, kTimeAt + 3, when.minutes);
  line[kTimeAt + 5] = ':';
  PutTwoDigits(line, kTimeAt + 6, when.seconds);
  Put(line, kFirstNameAt, fields.first, kNameWidth);
  Put(line, kSecondNameAt, fields.second, kNameWidth);
  Put(line, kKindAt, fields.kind, kKindWidth);
  line.reserve(kHeaderSize + fields.text.size() + 2);
  std::transform(fields.text.begin(), fields.text.end(), std::back_inserter(line), Printable);
  line += "\r\n";
  return line;
}

std::string PrivilegeLetters(uint32_t privileges) {
  std::string letters;
  for (const Letter& entry : kPrivilegeLetters) {
    if ((privileges & entry.bit) != 0) letters += entry.letter;
  }
  return letters;
}

std::string RightsLetters(uint32_t rights) {
  std::string letters;
  for (const RightLetter& entry : kRightLetters) {
    if ((rights & entry.bit) != 0) letters += entry.letter;
  }
  // A bit that the resource records do not use, but a rights word may carry.
  if ((rights & 0x0008) != 0) letters += 'G';
  return letters;
}

std::string_view LogoutKind(uint32_t reason) {
  // The bounds check keeps an unknown reason from reading past the table.
  return reason < kLogoutKinds.size() ? kLogoutKinds[reason] : std::string_view{};
}

}  // namespace qm::audit
