#include "tools/netadmin/store/account_dates.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace qm::netadmin {
namespace {

enum DatePiece : size_t { kMonth, kDay, kYear };

// Month, day and year in the order the convention shows them.
std::array<DatePiece, 3> PieceOrder(const os2::DateConvention& convention) {
  switch (convention.order) {
    case os2::kDayMonthYear:
      return {kDay, kMonth, kYear};
    case os2::kYearMonthDay:
      return {kYear, kMonth, kDay};
    default:
      return {kMonth, kDay, kYear};
  }
}

std::string_view Separator(const os2::DateConvention& convention) {
  return convention.separator.empty() ? std::string_view("/") : convention.separator;
}

}  // namespace

std::string FormatAccountDate(const AccountDate& date, const os2::DateConvention& convention) {
  const std::array<unsigned, 3> values{date.month, date.day,
                                       static_cast<unsigned>(date.year.value() % 100)};
  std::string text;
  for (DatePiece piece : PieceOrder(convention)) {
    if (!text.empty()) text += Separator(convention);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02u", values[piece] % 100);
    text += digits;
  }
  return text;
}

std::optional<AccountDate> ParseAccountDate(std::string_view text,
                                            const os2::DateConvention& convention) {
  const std::string_view separator = Separator(convention);
  std::array<unsigned, 3> values{};
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (!text.starts_with(separator)) return std::nullopt;
      text.remove_prefix(separator.size());
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    values[PieceOrder(convention)[i]] = value;
  }
  if (!text.empty()) return std::nullopt;
  if (values[kDay] < 1 || values[kDay] > 31 || values[kMonth] < 1 || values[kMonth] > 12 ||
      values[kYear] >= 100) {
    return std::nullopt;
  }
  AccountDate date;
  date.year = static_cast<uint16_t>(values[kYear] + (values[kYear] >= 70 ? 1900 : 2000));
  date.day = static_cast<uint8_t>(values[kDay]);
  date.month = static_cast<uint8_t>(values[kMonth]);
  return date;
}

std::string DateFormatHint(const os2::DateConvention& convention, std::string_view month,
                           std::string_view day, std::string_view year) {
  const std::array<std::string_view, 3> names{month, day, year};
  std::string hint;
  for (DatePiece piece : PieceOrder(convention)) {
    if (!hint.empty()) hint += Separator(convention);
    hint += names[piece];
  }
  return hint;
}

}  // namespace qm::netadmin
