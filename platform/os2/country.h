#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"

// Country information: how dates, times, numbers and money are written, and the capitals of the
// code page's letters. The machine's country and code pages are the COUNTRY= and CODEPAGE=
// statements of its CONFIG.SYS (the first code page is the current one); without them, the
// United States (1) and code pages 850 and 437. All calls are thread-safe.
namespace qm::os2 {

// 0 in either field stands for the machine's.
struct CountryCode {
  uint32_t country = 0;
  uint32_t code_page = 0;
};

enum DateFormat : uint32_t { kMonthDayYear = 0, kDayMonthYear = 1, kYearMonthDay = 2 };
enum TimeFormat : uint32_t { kTime12Hour = 0, kTime24Hour = 1 };
// Bits of `currency_format`.
enum CurrencyFormat : uint32_t {
  kCurrencyAfter = 0x1,       // the symbol follows the amount
  kCurrencySpaced = 0x2,      // a blank between them
  kCurrencyForDecimal = 0x4,  // the symbol stands where the decimal separator would
};

struct CountryInfo {
  uint32_t country = 1;
  uint32_t code_page = 850;
  uint32_t date_format = kMonthDayYear;
  std::string currency;  // in the code page
  std::string thousands_separator;
  std::string decimal_separator;
  std::string date_separator;
  std::string time_separator;
  uint32_t currency_format = 0;
  uint32_t currency_decimals = 2;
  uint32_t time_format = kTime12Hour;
  std::string data_separator;  // between the items of a list
};

// ERROR_INVALID_PARAMETER for a country or code page (other than 437 and 850) that the system
// does not know.
Result<CountryInfo> DosQueryCtryInfo(CountryCode code = {});

// Upper-cases `text` in place through the code page's case table. Errors as DosQueryCtryInfo.
Status DosMapCase(CountryCode code, MutableBytes text);

// The machine's code pages, the current one first.
std::vector<uint32_t> DosQueryCp();

// How the desktop's date fields are written: the user profile's "PM_National" "sDate" (else
// "/") between the three numbers, in the order that "iDate" gives (0 month-day-year,
// 1 day-month-year, 2 year-month-day; else the country's).
struct DateConvention {
  std::string separator = "/";
  uint32_t order = kMonthDayYear;
};
DateConvention NationalDateConvention();

}  // namespace qm::os2
