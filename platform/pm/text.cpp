/*
 * Converts text between the process's code page and Qt's Unicode strings, and turns "~" mnemonics
 * into Qt's "&" form. Table texts pass through LoadString, then FromPm, and then MnemonicText
 * where a mnemonic is wanted.
 */
#include "platform/pm/text.h"

#include <vector>

#include "platform/os2/codepage.h"
#include "platform/os2/country.h"
#include "platform/pm/strings.h"

namespace qm::pm {
namespace {

uint32_t ProcessCodePage() {
  // Asked once, at the first conversion; a later change of code page has no effect here. An empty
  // list means 850.
  static const uint32_t code_page = [] {
    const std::vector<uint32_t> pages = os2::DosQueryCp();
    return pages.empty() ? os2::kCodePage850 : pages.front();
  }();
  return code_page;
}

}  // namespace

QString FromPm(std::string_view text) {
  return QString::fromStdString(os2::Utf8FromCodePage(ProcessCodePage(), text));
}

std::string ToPm(const QString& text) {
  return os2::CodePageFromUtf8(ProcessCodePage(), text.toStdString(), '?');
}

// "R&D ~Files ~x" becomes "R&&D &Files ~x".
QString MnemonicText(const QString& text) {
  QString qt;
  qt.reserve(text.size() + 1);
  bool marked = false;
  for (const QChar c : text) {
    if (c == QLatin1Char('&')) {
      qt += QStringLiteral("&&");
    } else if (c == QLatin1Char('~') && !marked) {
      qt += QLatin1Char('&');
      marked = true;
    } else {
      qt += c;
    }
  }
  return qt;
}

QString MnemonicText(std::string_view text) { return MnemonicText(FromPm(text)); }

// Takes out every "~", not just the first.
QString WithoutMnemonic(const QString& text) {
  QString plain = text;
  return plain.remove(QLatin1Char('~'));
}

QString TableText(uint16_t id) { return FromPm(LoadString(id).value_or("")); }

QString TableMnemonic(uint16_t id) { return MnemonicText(TableText(id)); }

}  // namespace qm::pm
