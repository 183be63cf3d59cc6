/*
 * Cleans the text of the setup dialog's fields as it is entered and turns a finished value into a
 * code. Both validators pass their text through Filter, which repairs it in place with a rule for
 * single characters. SetupCodeOf applies the same rule for values again before it converts, so it
 * can be given text that did not come through a validator.
 */
#include "tools/netadmin/printers/setup_filters.h"

#include <optional>
#include <string>

#include "base/bytes.h"
#include "platform/os2/country.h"
#include "platform/pm/alarm.h"
#include "platform/pm/text.h"
#include "tools/netadmin/store/printer_settings.h"

namespace qm::netadmin {

namespace {

// The character in the code page, or none when the code page lacks it.
std::optional<uint8_t> PmByte(QChar c) {
  const std::string pm = pm::ToPm(QString(c));
  // The conversion puts '?' in place of a character the code page lacks. A '?' therefore counts as
  // real just when the input was '?' too.
  if (pm.size() != 1 || (pm[0] == '?' && c != u'?')) return std::nullopt;
  return static_cast<uint8_t>(pm[0]);
}

// Drops the characters that `accept` refuses (keeping the cursor on the same character) and
// sounds the warning alarm when it dropped any; `accept` may translate the ones it keeps.
template <typename Accept>
QValidator::State Filter(QString& text, int& position, size_t max_length, Accept accept) {
  QString kept;
  int kept_position = position;
  bool dropped = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The limit counts kept characters, so refused ones use up no room: with a limit of 3, "1x234"
    // becomes "123". A cursor at 2 moves to 1, because the "x" stood before it.
    std::optional<QChar> c =
        static_cast<size_t>(kept.size()) < max_length ? accept(text[i]) : std::nullopt;
    if (c) {
      kept += *c;
    } else {
      dropped = true;
      if (i < position) --kept_position;
    }
  }
  if (dropped) pm::WinAlarm(pm::Alarm::kWarning);
  text = kept;
  position = std::max(0, kept_position);
  // The text is already repaired, so it is acceptable; Invalid would make the field reject the
  // whole edit.
  return QValidator::Acceptable;
}

// Upper case is made on the code page byte by DosMapCase and then converted back, so it follows
// the system's case table and not Unicode's.
std::optional<QChar> PathCharacter(QChar c) {
  const std::optional<uint8_t> byte = PmByte(c);
  if (!byte) return std::nullopt;
  const char ch = static_cast<char>(*byte);
  if (!IsPrinterPathText(std::string_view(&ch, 1))) return std::nullopt;
  std::string upper(1, ch);
  (void)os2::DosMapCase({}, MutableBytes(reinterpret_cast<uint8_t*>(upper.data()), 1));
  return pm::FromPm(upper).at(0);
}

std::optional<QChar> ValueCharacter(ValueMode mode, QChar c) {
  switch (mode) {
    case ValueMode::kDecimal:
      if (c >= u'0' && c <= u'9') return c;
      return std::nullopt;
    case ValueMode::kHexadecimal:
      if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) return c;
      if (c >= u'a' && c <= u'f') return c.toUpper();
      return std::nullopt;
    case ValueMode::kCharacter: {
      const std::optional<uint8_t> byte = PmByte(c);
      if (byte && IsPrintableCode(*byte)) return c;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

PrPathEntrySubProc::PrPathEntrySubProc(QObject* parent) : QValidator(parent) {}

QValidator::State PrPathEntrySubProc::validate(QString& text, int& position) const {
  // No length limit applies here; the dialog sets one on the field and checks the name again in
  // Store.
  return Filter(text, position, SIZE_MAX, PathCharacter);
}

PrValueEntrySubProc::PrValueEntrySubProc(QObject* parent) : QValidator(parent) {}

QValidator::State PrValueEntrySubProc::validate(QString& text, int& position) const {
  return Filter(text, position, static_cast<size_t>(ValueModeLength(mode_)),
                [this](QChar c) { return ValueCharacter(mode_, c); });
}

int ValueModeLength(ValueMode mode) {
  switch (mode) {
    case ValueMode::kDecimal:
      return 3;
    case ValueMode::kHexadecimal:
      return 2;
    case ValueMode::kCharacter:
      return 1;
  }
  return 0;
}

std::optional<uint8_t> SetupCodeOf(ValueMode mode, const QString& text) {
  if (text.isEmpty() || text.size() > ValueModeLength(mode)) return std::nullopt;
  // toInt alone would also take a sign or surrounding blanks, such as "+5"; this check refuses
  // them.
  for (const QChar c : text) {
    if (!ValueCharacter(mode, c)) return std::nullopt;
  }
  bool ok = false;
  switch (mode) {
    case ValueMode::kDecimal: {
      const int value = text.toInt(&ok, 10);
      if (!ok) return std::nullopt;
      // Three digits reach 999, so the value wraps: "300" gives 300 - 256 = 44. Two hexadecimal
      // digits end at FF, 255, and need no such step.
      return static_cast<uint8_t>(value % 256);
    }
    case ValueMode::kHexadecimal: {
      const int value = text.toInt(&ok, 16);
      if (!ok) return std::nullopt;
      return static_cast<uint8_t>(value);
    }
    case ValueMode::kCharacter:
      return PmByte(text[0]);
  }
  return std::nullopt;
}

}  // namespace qm::netadmin
