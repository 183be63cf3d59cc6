#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/api/records.h"
#include "platform/os2/country.h"

// Account dates as the account dialogs show and read them: three two-digit numbers in the
// desktop's order and separator, the year as year mod 100. Years 70 to 99 are read as 1970 to
// 1999, 0 to 69 as 2000 to 2069.
namespace qm::netadmin {

std::string FormatAccountDate(const AccountDate& date, const os2::DateConvention& convention);
// None unless the text is three numbers with the separator between them, the day 1 to 31, the
// month 1 to 12 and the year below 100.
std::optional<AccountDate> ParseAccountDate(std::string_view text,
                                            const os2::DateConvention& convention);
// The format hint ("mm/dd/yy") from the names of the month, day and year.
std::string DateFormatHint(const os2::DateConvention& convention, std::string_view month,
                           std::string_view day, std::string_view year);

}  // namespace qm::netadmin
