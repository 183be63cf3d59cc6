#include "platform/ndis/protocol_ini.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace qm::ndis {

namespace {

constexpr size_t kMaxNameLength = kNameSize - 1;

// What may stand in a section name or keyword.
bool IsNameCharacter(char c) {
  return !IsControl(c) && c != ' ' && c != '\t' && c != '=' && c != ';' && c != ',' && c != '"' &&
         c != '[' && c != ']';
}

void CopyName(std::string_view name, char (&field)[kNameSize]) {
  std::memset(field, 0, kNameSize);
  const std::string upper = ToUpper(name);
  std::memcpy(field, upper.data(), std::min(upper.size(), kMaxNameLength));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::string_view NameText(const char (&field)[kNameSize]) {
  return UpToNul(std::string_view(field, kNameSize));
}

// Builds the image line by line; the first bad line stops it.
class ProtocolIniBuilder {
 public:
  ProtocolIniBuilder() : image_(std::make_unique<ProtocolIni>()) {}

  ParsedProtocolIni Parse(std::string_view text) {
    const std::vector<std::string_view> lines = Split(text, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
      line_ = static_cast<uint32_t>(i + 1);
      if (!ParseLine(lines[i])) return {nullptr, std::move(error_)};
    }
    return {std::move(image_), {}};
  }

 private:
  bool Fail(std::string_view why) {
    error_ = {line_, Format("line %u: %.*s", line_, static_cast<int>(why.size()), why.data())};
    return false;
  }

  bool ParseLine(std::string_view line) {
    position_ = 0;
    line_text_ = line;
    SkipBlanks();
    if (AtEnd()) return true;
    if (Peek() == '[') return ParseSection();
    return ParseKeyword();
  }

  bool ParseSection() {
    ++position_;
    SkipBlanks();
    const std::string_view name = TakeName();
    SkipBlanks();
    if (AtEnd() || Peek() != ']') return Fail("a section name must be closed by ']'");
    ++position_;
    SkipBlanks();
    if (!AtEnd()) return Fail("nothing but a comment may follow a section name");
    if (name.empty()) return Fail("a section needs a name");
    if (name.size() > kMaxNameLength) {
      return Fail(Format("the section name %.*s is longer than 15 characters",
                         static_cast<int>(name.size()), name.data()));
    }
    if (image_->Find(name)) {
      return Fail(Format("the section [%s] appears twice", ToUpper(name).c_str()));
    }
    ModuleConfig& module = image_->modules_.emplace_back();
    CopyName(name, module.name);
    if (current_) {
      current_->next = &module;
      module.previous = current_;
    } else {
      image_->head_ = &module;
    }
    current_ = &module;
    last_keyword_ = nullptr;
    return true;
  }

  bool ParseKeyword() {
    const std::string_view keyword = TakeName();
    if (keyword.empty()) return Fail("a line must be a section name or begin with a keyword");
    if (!current_) return Fail("a keyword must follow a section name");
    if (keyword.size() > kMaxNameLength) {
      return Fail(Format("the keyword %.*s is longer than 15 characters",
                         static_cast<int>(keyword.size()), keyword.data()));
    }
    if (FindKeyword(*current_, keyword)) {
      return Fail(Format("the keyword %s appears twice in [%.*s]", ToUpper(keyword).c_str(),
                         static_cast<int>(NameText(current_->name).size()),
                         NameText(current_->name).data()));
    }
    KeywordEntry entry;
    CopyName(keyword, entry.keyword);
    SkipBlanks();
    if (!AtEnd()) {
      if (Peek() != '=') return Fail("a keyword must be followed by '=' and its value");
      ++position_;
      for (;;) {
        SkipBlanks();
        if (entry.parameter_count == kMaxParameters) {
          return Fail("a keyword has more than 8 values");
        }
        if (!ParseValue(entry.parameters[entry.parameter_count])) return false;
        ++entry.parameter_count;
        SkipBlanks();
        if (AtEnd()) break;
        if (Peek() != ',') return Fail("values must be separated by commas");
        ++position_;
      }
    }
    KeywordEntry& stored = image_->keywords_.emplace_back(entry);
    if (last_keyword_) {
      last_keyword_->next = &stored;
      stored.previous = last_keyword_;
    } else {
      current_->keywords = &stored;
    }
    last_keyword_ = &stored;
    return true;
  }

  bool ParseValue(Parameter& parameter) {
    if (AtEnd() || Peek() == ',') return Fail("a value is missing");
    if (Peek() == '"') {
      const size_t close = line_text_.find('"', position_ + 1);
      if (close == std::string_view::npos) return Fail("a quoted value must end with '\"'");
      StoreString(line_text_.substr(position_ + 1, close - position_ - 1), parameter);
      position_ = close + 1;
      return true;
    }
    size_t end = position_;
    while (end < line_text_.size() && line_text_[end] != ',' && line_text_[end] != ';') ++end;
    const std::string_view bare = TrimRight(line_text_.substr(position_, end - position_), " \t\r");
    position_ = end;
    if (bare.find('"') != std::string_view::npos) {
      return Fail("a quote may only begin a value");
    }
    if (IsDigit(bare.front())) {
      const bool hexadecimal = bare.size() > 2 && bare[0] == '0' && ToUpper(bare[1]) == 'X';
      const std::optional<uint32_t> number =
          hexadecimal ? ParseUnsigned(bare.substr(2), 16) : ParseUnsigned(bare);
      const bool all_digits = std::all_of(bare.begin(), bare.end(), IsDigit);
      if (number) {
        parameter.type = kNumeric;
        parameter.length = 4;
        parameter.numeric = *number;
        return true;
      }
      // Digits alone, or 0x and hexadecimal digits, that do not fit 32 bits are no string.
      if (all_digits || (hexadecimal && std::all_of(bare.begin() + 2, bare.end(), [](char c) {
                           return IsDigit(c) || (ToUpper(c) >= 'A' && ToUpper(c) <= 'F');
                         }))) {
        return Fail(Format("the number %.*s does not fit 32 bits", static_cast<int>(bare.size()),
                           bare.data()));
      }
    }
    StoreString(bare, parameter);
    return true;
  }

  void StoreString(std::string_view text, Parameter& parameter) {
    const std::string& stored = image_->texts_.emplace_back(text);
    parameter.type = kString;
    parameter.length = static_cast<uint16_t>(std::min<size_t>(stored.size() + 1, 0xFFFF));
    parameter.text = stored.c_str();
  }

  std::string_view TakeName() {
    const size_t start = position_;
    while (!AtEnd() && IsNameCharacter(Peek())) ++position_;
    return line_text_.substr(start, position_ - start);
  }

  void SkipBlanks() {
    while (position_ < line_text_.size() && IsBlank(line_text_[position_])) ++position_;
    if (position_ < line_text_.size() && line_text_[position_] == ';') {
      position_ = line_text_.size();  // the rest is a comment
    }
  }
  bool AtEnd() const { return position_ >= line_text_.size(); }
  char Peek() const { return line_text_[position_]; }

  std::unique_ptr<ProtocolIni> image_;
  ProtocolIniError error_;
  ModuleConfig* current_ = nullptr;
  KeywordEntry* last_keyword_ = nullptr;
  uint32_t line_ = 0;
  std::string_view line_text_;
  size_t position_ = 0;
};

ParsedProtocolIni ParseProtocolIni(std::string_view text) {
  return ProtocolIniBuilder().Parse(text);
}

const ModuleConfig* ProtocolIni::Find(std::string_view section) const {
  for (const ModuleConfig* module = head_; module; module = module->next) {
    if (EqualsIgnoreCase(NameText(module->name), section)) return module;
  }
  return nullptr;
}

const ModuleConfig* ProtocolIni::FindByDriverName(std::string_view device) const {
  for (const ModuleConfig* module = head_; module; module = module->next) {
    const std::optional<std::string_view> name = StringValue(*module, "DRIVERNAME");
    if (name && EqualsIgnoreCase(*name, device)) return module;
  }
  return nullptr;
}

const KeywordEntry* FindKeyword(const ModuleConfig& module, std::string_view keyword) {
  for (const KeywordEntry* entry = module.keywords; entry; entry = entry->next) {
    if (EqualsIgnoreCase(NameText(entry->keyword), keyword)) return entry;
  }
  return nullptr;
}

std::optional<std::string_view> StringValue(const ModuleConfig& module, std::string_view keyword) {
  const KeywordEntry* entry = FindKeyword(module, keyword);
  if (!entry || entry->parameter_count != 1 || entry->parameters[0].type != kString) {
    return std::nullopt;
  }
  return std::string_view(entry->parameters[0].text);
}

std::optional<uint32_t> NumericValue(const ModuleConfig& module, std::string_view keyword) {
  const KeywordEntry* entry = FindKeyword(module, keyword);
  if (!entry || entry->parameter_count != 1 || entry->parameters[0].type != kNumeric) {
    return std::nullopt;
  }
  return entry->parameters[0].numeric;
}

}  // namespace qm::ndis
