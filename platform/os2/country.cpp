/*
 * Answers country questions from a fixed table, with defaults from the machine's CONFIG.SYS.
 * DosQueryCtryInfo and DosMapCase both pass their CountryCode through Resolve, which replaces
 * zeros by the machine's values and rejects unknown ones, so that the code after it need not check
 * again. Those values come from Machine, which keeps one parsed copy under a mutex.
 * NationalDateConvention lays the user profile's settings over the country's.
 */
#include "platform/os2/country.h"

#include <mutex>
#include <string_view>

#include "base/text.h"
#include "platform/os2/codepage.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"

namespace qm::os2 {
namespace {

// The table's rows are initialised by position, and neighbouring fields share types: a field moved
// here without its column would still compile, with wrong values.
struct Country {
  uint32_t code;
  uint32_t date_format;
  std::string_view currency;  // in code pages 437 and 850 alike
  std::string_view thousands, decimal, date, time;
  // `currency_format` combines the CurrencyFormat bits: 3 is kCurrencyAfter and kCurrencySpaced,
  // so Germany writes "5,00 DM", while 0 puts the symbol directly in front.
  uint32_t currency_format, currency_decimals, time_format;
  std::string_view data;
};

// Codes must be unique, as FindCountry takes the first match. Row 1 must stay, because
// MachineCountry falls back to it.
constexpr Country kCountries[] = {
    {1, kMonthDayYear, "$", ",", ".", "-", ":", 0, 2, kTime12Hour, ","},       // United States
    {2, kYearMonthDay, "$", " ", ",", "-", ":", 3, 2, kTime24Hour, ";"},       // Canada (French)
    {3, kDayMonthYear, "$", ",", ".", "/", ":", 0, 2, kTime12Hour, ","},       // Latin America
    {31, kDayMonthYear, "f", ".", ",", "-", ":", 2, 2, kTime24Hour, ";"},      // Netherlands
    {32, kDayMonthYear, "F", ".", ",", "/", ":", 3, 2, kTime24Hour, ";"},      // Belgium
    {33, kDayMonthYear, "F", " ", ",", ".", ":", 3, 2, kTime24Hour, ";"},      // France
    {34, kDayMonthYear, "Pts", ".", ",", "/", ":", 3, 0, kTime24Hour, ";"},    // Spain
    {39, kDayMonthYear, "L.", ".", ",", "/", ".", 2, 0, kTime24Hour, ";"},     // Italy
    {41, kDayMonthYear, "Fr", "'", ".", ".", ",", 2, 2, kTime24Hour, ";"},     // Switzerland
    {44, kDayMonthYear, "\x9C", ",", ".", "/", ":", 0, 2, kTime24Hour, ","},   // United Kingdom
    {45, kDayMonthYear, "kr", ".", ",", "-", ".", 2, 2, kTime24Hour, ";"},     // Denmark
    {46, kYearMonthDay, "Kr", " ", ",", "-", ".", 3, 2, kTime24Hour, ";"},     // Sweden
    {47, kDayMonthYear, "Kr", ".", ",", ".", ":", 2, 2, kTime24Hour, ";"},     // Norway
    {49, kDayMonthYear, "DM", ".", ",", ".", ":", 3, 2, kTime24Hour, ";"},     // Germany
    {61, kDayMonthYear, "$", ",", ".", "-", ":", 0, 2, kTime12Hour, ","},      // Australia
    {351, kDayMonthYear, "Esc.", ".", ",", "-", ":", 4, 2, kTime24Hour, ";"},  // Portugal
    {358, kDayMonthYear, "mk", " ", ",", ".", ".", 3, 2, kTime24Hour, ";"},    // Finland
};

const Country* FindCountry(uint32_t code) {
  for (const Country& country : kCountries) {
    if (country.code == code) return &country;
  }
  return nullptr;
}

// `code_pages` must never be empty, since Resolve takes its front. The default and the check in
// ReadMachineCountry see to that.
struct MachineCountry {
  uint32_t country = 1;
  std::vector<uint32_t> code_pages = {kCodePage850, kCodePage437};
};

// CONFIG.SYS, read once for each machine directory.
MachineCountry ReadMachineCountry() {
  MachineCountry machine;
  Result<ConfigSys> config = ReadConfigSys();
  if (!config.ok()) return machine;
  for (const ConfigStatement& statement : config->statements) {
    const std::vector<std::string_view> values = Split(statement.value, ',');
    if (statement.key == "COUNTRY") {
      // Only the first value counts, so "49,X" selects 49. A country without a row is ignored and
      // the earlier choice stands; a later valid statement replaces an earlier one.
      const auto code = ParseUnsigned(Trim(values.front()));
      if (code && FindCountry(*code)) machine.country = *code;
    } else if (statement.key == "CODEPAGE") {
      std::vector<uint32_t> pages;
      for (std::string_view value : values) {
        // Other pages are dropped and the order is kept: "1004,437" leaves just 437, which becomes
        // the current page. A list with neither page changes nothing.
        const auto page = ParseUnsigned(Trim(value));
        if (page && (*page == kCodePage437 || *page == kCodePage850)) pages.push_back(*page);
      }
      if (!pages.empty()) machine.code_pages = pages;
    }
  }
  return machine;
}

// Returns a copy, made while the lock is held, because another thread may delete the shared object
// as soon as the lock is released.
MachineCountry Machine() {
  static std::mutex mutex;
  static std::string* read_for = nullptr;
  static MachineCountry* machine = nullptr;
  const std::lock_guard lock(mutex);
  // Parsed again only when the machine directory differs from the one last read; an edit of
  // CONFIG.SYS in the same directory goes unnoticed by a running process.
  if (!read_for || *read_for != MachineDirectory()) {
    delete read_for;
    delete machine;
    read_for = new std::string(MachineDirectory());
    machine = new MachineCountry(ReadMachineCountry());
  }
  return *machine;
}

Result<CountryCode> Resolve(CountryCode code) {
  const MachineCountry machine = Machine();
  // Zeros are filled in before the checks: with COUNTRY=49, {0, 437} becomes {49, 437}.
  if (code.country == 0) code.country = machine.country;
  if (code.code_page == 0) code.code_page = machine.code_pages.front();
  if (!FindCountry(code.country)) return ERROR_INVALID_PARAMETER;
  if (code.code_page != kCodePage437 && code.code_page != kCodePage850) {
    return ERROR_INVALID_PARAMETER;
  }
  return code;
}

}  // namespace

Result<CountryInfo> DosQueryCtryInfo(CountryCode code) {
  Result<CountryCode> resolved = Resolve(code);
  if (!resolved.ok()) return resolved.status();
  // Never null here, as Resolve passes only codes that FindCountry finds.
  const Country& country = *FindCountry(resolved->country);
  CountryInfo info;
  info.country = country.code;
  info.code_page = resolved->code_page;
  info.date_format = country.date_format;
  info.currency = country.currency;
  info.thousands_separator = country.thousands;
  info.decimal_separator = country.decimal;
  info.date_separator = country.date;
  info.time_separator = country.time;
  info.currency_format = country.currency_format;
  info.currency_decimals = country.currency_decimals;
  info.time_format = country.time_format;
  info.data_separator = country.data;
  return info;
}

Status DosMapCase(CountryCode code, MutableBytes text) {
  // Only the code page selects the case table, yet an unknown country fails too, before a byte is
  // changed.
  Result<CountryCode> resolved = Resolve(code);
  if (!resolved.ok()) return resolved.status();
  for (uint8_t& byte : text) byte = UpperCaseOf(resolved->code_page, byte);
  return NO_ERROR;
}

std::vector<uint32_t> DosQueryCp() { return Machine().code_pages; }

DateConvention NationalDateConvention() {
  DateConvention convention;
  if (Result<CountryInfo> country = DosQueryCtryInfo(); country.ok()) {
    convention.order = country->date_format;
  }
  if (Result<std::string> separator = PrfQueryProfileString(kUserProfile, "PM_National", "sDate");
      separator.ok() && !separator->empty()) {
    convention.separator = *separator;
  }
  if (Result<std::string> order = PrfQueryProfileString(kUserProfile, "PM_National", "iDate");
      order.ok()) {
    const auto value = ParseUnsigned(Trim(*order));
    // kYearMonthDay is 2, the highest order. An "iDate" of "3", or one that is not a number,
    // leaves the country's order in place.
    if (value && *value <= kYearMonthDay) convention.order = *value;
  }
  return convention;
}

}  // namespace qm::os2
