#pragma once

#include <QString>
#include <string>
#include <string_view>

// Text in records, string tables and profiles is in the process's code page (850 unless the
// machine says otherwise); Qt speaks Unicode. These two are the only crossing.
namespace qm::pm {

QString FromPm(std::string_view text);
// Characters that the code page lacks become '?'.
std::string ToPm(const QString& text);

}  // namespace qm::pm
