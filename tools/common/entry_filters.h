#pragma once

#include <QLineEdit>
#include <string_view>

// The entry-field filters. Each checks the whole text, however it arrived (typed, pasted,
// dropped or set), so that no refused character gets in: a refused character is dropped with the
// warning alarm, accepted ones are translated. The Is... forms say whether a text would pass as
// it stands, for the check again at OK.
namespace qm::tools {

// User names and passwords of logins, control-directory paths: no blank; upper case through the
// country's case table.
void InstallUsrEntryFilter(QLineEdit* field);
// Server names: none of the 16 characters * + = [ ] | ? < > , / \ blank " ; : ; upper case.
void InstallSrvEntryFilter(QLineEdit* field);
// Account passwords: no blank; no translation.
void InstallPwEntryFilter(QLineEdit* field);
// A filter of the tool's own: the characters `refused`, optionally upper case.
void InstallEntryFilter(QLineEdit* field, std::string_view refused, bool upper_case);

bool IsServerNameText(std::string_view text);
// The 16 characters that SrvEntrySubProc refuses.
constexpr std::string_view kServerNameRefused = "*+=[]|?<>,/\\ \";:";

}  // namespace qm::tools
