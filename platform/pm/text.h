#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

// Text in records, string tables and profiles is in the process's code page (850 unless the
// machine says otherwise); Qt speaks Unicode. These two are the only crossing.
namespace qm::pm {

QString FromPm(std::string_view text);
// Characters that the code page lacks become '?'.
std::string ToPm(const QString& text);

// "~Accounts", a text whose "~" marks its mnemonic, as Qt marks it: "&Accounts". An ampersand of
// the text stays one, and only the first "~" marks.
QString MnemonicText(const QString& text);
QString MnemonicText(std::string_view text);
inline QString MnemonicText(const char* text) { return MnemonicText(std::string_view(text)); }
// The text without its mark, where no mnemonic is shown (an accessible name, a title).
QString WithoutMnemonic(const QString& text);

// The string table's entry `id` as a window text: as it stands, or with its mnemonic (see
// strings.h). Empty when the table has no such entry.
QString TableText(uint16_t id);
QString TableMnemonic(uint16_t id);

}  // namespace qm::pm
