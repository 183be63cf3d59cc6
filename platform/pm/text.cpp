#include "platform/pm/text.h"

#include <vector>

#include "platform/os2/codepage.h"
#include "platform/os2/country.h"

namespace qm::pm {
namespace {

uint32_t ProcessCodePage() {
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

}  // namespace qm::pm
