#include "tools/common/entry_filters.h"

#include <QValidator>
#include <vector>

#include "platform/os2/codepage.h"
#include "platform/os2/country.h"
#include "platform/pm/alarm.h"
#include "platform/pm/text.h"

namespace qm::tools {
namespace {

uint32_t CodePage() {
  static const uint32_t code_page = [] {
    const std::vector<uint32_t> pages = os2::DosQueryCp();
    return pages.empty() ? os2::kCodePage850 : pages.front();
  }();
  return code_page;
}

// The capital through the code page's case table; a character outside the code page stays.
QChar UpperCase(QChar c) {
  const std::string byte = pm::ToPm(QString(c));
  if (byte.size() != 1 || (byte[0] == '?' && c != QLatin1Char('?'))) return c;
  const auto upper = static_cast<char>(os2::UpperCaseOf(CodePage(), static_cast<uint8_t>(byte[0])));
  const QString back = pm::FromPm(std::string_view(&upper, 1));
  return back.size() == 1 ? back[0] : c;
}

// Checks the whole text however it arrived: typed, pasted, dropped or set. A refused character
// is dropped with the warning alarm; the rest are translated.
class EntryFilter : public QValidator {
 public:
  EntryFilter(std::string_view refused, bool upper_case, QObject* parent)
      : QValidator(parent),
        refused_(QString::fromLatin1(refused.data(), refused.size())),
        upper_case_(upper_case) {}

  State validate(QString& text, int& position) const override {
    QString kept;
    kept.reserve(text.size());
    int cursor = position;
    bool dropped = false;
    for (int i = 0; i < text.size(); ++i) {
      const QChar c = text[i];
      if (refused_.contains(c)) {
        dropped = true;
        if (i < position) --cursor;
        continue;
      }
      kept += upper_case_ ? UpperCase(c) : c;
    }
    if (dropped) pm::WinAlarm(pm::Alarm::kWarning);
    text = kept;
    position = std::max(0, cursor);
    return Acceptable;
  }

 private:
  QString refused_;
  bool upper_case_;
};

void Install(QLineEdit* field, std::string_view refused, bool upper_case) {
  auto* filter = new EntryFilter(refused, upper_case, field);
  field->setValidator(filter);
  // A text that was there before the filter is held to it too.
  QString text = field->text();
  int position = field->cursorPosition();
  (void)filter->validate(text, position);
  if (text != field->text()) field->setText(text);
}

}  // namespace

void InstallUsrEntryFilter(QLineEdit* field) { Install(field, " ", true); }
void InstallSrvEntryFilter(QLineEdit* field) { Install(field, kServerNameRefused, true); }
void InstallPwEntryFilter(QLineEdit* field) { Install(field, " ", false); }
void InstallEntryFilter(QLineEdit* field, std::string_view refused, bool upper_case) {
  Install(field, refused, upper_case);
}

bool IsServerNameText(std::string_view text) {
  return text.find_first_of(kServerNameRefused) == std::string_view::npos;
}

}  // namespace qm::tools
