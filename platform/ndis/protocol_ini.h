#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/ndis/ndis.h"

// The parsed PROTOCOL.INI that the Protocol Manager hands its modules (ndis.h's ModuleConfig
// lists), made from the file's text:
//
//   [SECTION]                  a module; names of at most 15 characters, upper-cased
//   KEYWORD = value[, value]   up to 8 values; a keyword alone is a flag
//   ; a comment                also behind a line, outside quotes
//
// A value is a number (decimal, or hexadecimal written 0x...; at most 32 bits) or a string,
// bare or in double quotes. Bare strings run to the next comma or comment and keep their case.
namespace qm::ndis {

// The image owns every list, name and string it points to; they stay put for its whole life.
class ProtocolIni {
 public:
  ProtocolIni() = default;
  ProtocolIni(const ProtocolIni&) = delete;
  ProtocolIni& operator=(const ProtocolIni&) = delete;

  // The first module, in file order, or nullptr when the file has none.
  ModuleConfig* modules() { return head_; }
  const ModuleConfig* modules() const { return head_; }

  // The module of that section name (any case), or nullptr.
  const ModuleConfig* Find(std::string_view section) const;
  // The module whose DRIVERNAME names `device` (any case), or nullptr.
  const ModuleConfig* FindByDriverName(std::string_view device) const;

 private:
  friend class ProtocolIniBuilder;
  ModuleConfig* head_ = nullptr;
  std::deque<ModuleConfig> modules_;
  std::deque<KeywordEntry> keywords_;
  std::deque<std::string> texts_;
};

struct ProtocolIniError {
  uint32_t line = 0;    // from 1
  std::string message;  // "line 3: ..."
};

// The image of a PROTOCOL.INI text, or the first bad line.
struct ParsedProtocolIni {
  std::unique_ptr<ProtocolIni> image;  // null on failure
  ProtocolIniError error;
};
ParsedProtocolIni ParseProtocolIni(std::string_view text);

// A keyword of a module (any case), or nullptr.
const KeywordEntry* FindKeyword(const ModuleConfig& module, std::string_view keyword);
// The keyword's one string value, or nothing when it is missing or of another form.
std::optional<std::string_view> StringValue(const ModuleConfig& module, std::string_view keyword);
// The keyword's one number, or nothing when it is missing or of another form.
std::optional<uint32_t> NumericValue(const ModuleConfig& module, std::string_view keyword);

// A name field of the tables (module names, keywords) as text, up to its NUL.
std::string_view NameText(const char (&field)[kNameSize]);

}  // namespace qm::ndis
