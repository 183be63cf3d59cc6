#include "server/core/common/messages.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "base/text.h"
#include "platform/os2/data_files.h"
#include "platform/os2/environment.h"
#include "platform/os2/files.h"

namespace qm::core {
namespace {

constexpr std::array<std::string_view, 16> kLanguageSuffixes = {
    "_CFR", "_CHI", "_DAN", "_DTC", "_ENG", "_FIN", "_FRE", "_GER",
    "_ITA", "_JAP", "_KOR", "_NOR", "_POR", "_RUS", "_SPA", "_SWE"};
// The language is English.
constexpr size_t kLanguage = 4;

constexpr std::string_view kUtilities = "QMNU";
constexpr size_t kMaxNameLength = 128;
constexpr size_t kBlockSize = 1024;
constexpr size_t kPrintBufferSize = 2048;
// A width or precision of more digits is no conversion that a message needs.
constexpr size_t kMaxFieldDigits = 4;

// Where the message files lie. With $LAN_CFG they are files of the machine below that path.
// Without it they are "the running program's directory": here the programs lie in bin/, and the
// files that they read at run time were installed beside it in share/quillmesh (the build tree
// has the same shape), so that is where they are read.
struct MessageDirectory {
  std::string machine_path;  // ends with a backslash; empty for the installed files
  bool installed = false;
};

std::mutex directory_mutex;  // guards `directory`; taken alone
std::optional<MessageDirectory> directory;

MessageDirectory FindDirectory() {
  Result<std::string> configured = os2::DosScanEnv("LAN_CFG");
  if (!configured.ok() || configured->empty()) return {.installed = true};
  std::string path = std::move(*configured);
  if (path.back() != '\\') path += '\\';
  return {.machine_path = std::move(path)};
}

MessageDirectory Directory() {
  const std::lock_guard lock(directory_mutex);
  if (!directory) directory = FindDirectory();
  return *directory;
}

std::string FileBaseName(std::string_view component) {
  return Concat(component, kLanguageSuffixes[kLanguage], ".MSG");
}

bool IsUtilities(std::string_view component) { return EqualsIgnoreCase(component, kUtilities); }

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// One conversion of a caller's format, rebuilt without its length modifier: numbers are
// passed as int or unsigned, texts as C strings.
struct Conversion {
  std::string directive;
  char letter = 0;
  bool valid = false;
};

std::vector<Conversion> ParseFormat(std::string_view format) {
  std::vector<Conversion> conversions;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    Conversion conversion{.directive = "%"};
    bool valid = true;
    ++i;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
      conversion.directive += format[i++];
    auto field = [&] {
      size_t digits = 0;
      while (i < format.size() && IsDigit(format[i])) conversion.directive += format[i++], ++digits;
      if (i < format.size() && format[i] == '*') valid = false, ++i;
      if (digits > kMaxFieldDigits) valid = false;
    };
    field();
    if (i < format.size() && format[i] == '.') {
      conversion.directive += format[i++];
      field();
    }
    while (i < format.size() &&
           std::string_view("hlLqjzt").find(format[i]) != std::string_view::npos)
      ++i;
    if (i < format.size()) {
      conversion.letter = format[i];
      conversion.directive += format[i];
    }
    conversion.valid =
        valid && conversion.letter != 0 &&
        std::string_view("diouxXcs").find(conversion.letter) != std::string_view::npos;
    conversions.push_back(std::move(conversion));
  }
  return conversions;
}

template <typename Value>
std::optional<std::string> Formatted(const char* directive, Value value) {
  const int length = std::snprintf(nullptr, 0, directive, value);
  if (length < 0) return std::nullopt;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), directive, value);
  text.resize(static_cast<size_t>(length));
  return text;
}

// The conversion letter fixes the type that is passed, so the value always suits its directive.
std::optional<std::string> FormatInsert(const Conversion& conversion, const MessageInsert& insert) {
  if (!conversion.valid || insert.is_text() != (conversion.letter == 's')) return std::nullopt;
  const char* directive = conversion.directive.c_str();
  switch (conversion.letter) {
    case 's':
      return Formatted(directive, std::string(insert.text()).c_str());
    case 'd':
    case 'i':
      return Formatted(directive, static_cast<int>(insert.number()));
    case 'c':
      return Formatted(directive, static_cast<int>(static_cast<unsigned char>(insert.number())));
    default:
      return Formatted(directive, static_cast<unsigned>(insert.number()));
  }
}

// The text of one message as it is copied out of the file's blocks.
class MessageCopy {
 public:
  MessageCopy(std::span<char> buffer, std::string_view format, MessageInserts inserts)
      : buffer_(buffer), conversions_(ParseFormat(format)), inserts_(inserts) {}

  // Takes the bytes after the message's "$"; false once the message or the copy has ended.
  bool Take(char c) {
    if (in_insert_) {
      if (IsDigit(c) && insert_digits_ < 9) {
        insert_number_ = insert_number_ * 10 + static_cast<uint32_t>(c - '0');
        ++insert_digits_;
        return true;
      }
      if (!EndInsert()) return false;
    }
    switch (c) {
      case '$':
      case '\x16':
        return false;
      case '\n':
      case '\b':
        return Put("\n");
      case '\v':
      case '\r':
        return true;
      case '%':
        in_insert_ = true;
        return true;
      default:
        return Put(std::string_view(&c, 1));
    }
  }
  // The end of the file.
  void Finish() {
    if (in_insert_) EndInsert();
  }

  MessageError error() const { return error_; }
  void Terminate() {
    if (!buffer_.empty()) buffer_[std::min(used_, buffer_.size() - 1)] = '\0';
  }

 private:
  bool EndInsert() {
    const uint32_t k = insert_number_;
    const bool had_digits = insert_digits_ > 0;
    in_insert_ = false, insert_digits_ = 0, insert_number_ = 0;
    if (!had_digits || k == 0 || k > conversions_.size() || k > inserts_.size()) {
      error_ = MessageError::kBadInsert;
      return false;
    }
    std::optional<std::string> text = FormatInsert(conversions_[k - 1], inserts_[k - 1]);
    if (!text) {
      error_ = MessageError::kBadInsert;
      return false;
    }
    return Put(*text);
  }

  bool Put(std::string_view text) {
    const size_t room = buffer_.empty() ? 0 : buffer_.size() - 1 - used_;
    const size_t count = std::min(room, text.size());
    std::copy_n(text.data(), count, buffer_.data() + used_);
    used_ += count;
    if (count < text.size()) {
      error_ = MessageError::kBufferTooSmall;
      return false;
    }
    return true;
  }

  std::span<char> buffer_;
  std::vector<Conversion> conversions_;
  MessageInserts inserts_;
  size_t used_ = 0;
  bool in_insert_ = false;
  uint32_t insert_digits_ = 0;
  uint32_t insert_number_ = 0;
  MessageError error_ = MessageError::kNone;
};

struct FileLocation {
  MessageDirectory directory;
  std::string base_name;
};

bool NameTooLong(const FileLocation& location) {
  // The base name is the component, the suffix and ".MSG".
  return location.directory.machine_path.size() + location.base_name.size() - 4 > kMaxNameLength;
}

Result<os2::Opened> OpenMessageFile(const FileLocation& location) {
  if (location.directory.installed) return os2::DosOpenDataFile(location.base_name);
  return os2::DosOpen(Concat(location.directory.machine_path, location.base_name),
                      os2::kOpenIfExists | os2::kFailIfNew, os2::kAccessRead | os2::kShareDenyNone);
}

MessageError ReadMessage(const FileLocation& location, uint32_t number, MessageCopy& copy) {
  Result<os2::Opened> opened = OpenMessageFile(location);
  if (!opened.ok()) return MessageError::kFileError;
  const os2::HFILE file = opened->handle;

  std::array<uint8_t, kBlockSize> block;
  uint32_t dollars = 0;
  bool copying = false;
  bool ended = false;
  MessageError error = MessageError::kNone;
  while (!ended) {
    uint32_t count = 0;
    if (os2::DosRead(file, block, &count) != NO_ERROR) {
      error = MessageError::kFileError;
      break;
    }
    if (count == 0) break;
    for (uint32_t i = 0; i < count && !ended; ++i) {
      const char c = static_cast<char>(block[i]);
      if (copying) {
        ended = !copy.Take(c);
      } else if (c == '$' && ++dollars == number) {
        copying = true;
      }
    }
  }
  if (os2::DosClose(file) != NO_ERROR && error == MessageError::kNone) {
    error = MessageError::kFileError;
  }
  if (error != MessageError::kNone) return error;
  if (!copying) return MessageError::kNoSuchMessage;
  if (!ended) copy.Finish();
  return copy.error();
}

std::string DisplayName(const FileLocation& location) {
  if (location.directory.installed) {
    return Concat(os2::DataHostDirectory(), "/", location.base_name);
  }
  return Concat(location.directory.machine_path, location.base_name);
}

// The utilities' notice is built in, for when their own file is missing.
void PrintBuiltInNotice(const std::string& file_name) {
  Print(Format("\nERROR: Unable to locate message file %s\n", file_name.c_str()));
}

void Report(std::string_view component, uint32_t number, MessageError error,
            const std::string& file_name) {
  if (error == MessageError::kNone || error == MessageError::kBufferTooSmall) return;
  if (IsUtilities(component)) {
    PrintBuiltInNotice(file_name);
    return;
  }
  switch (error) {
    case MessageError::kNameTooLong:
    case MessageError::kFileError:
      static_cast<void>(NLSPrintf(kUtilities, 2, "%s", {file_name}));
      break;
    case MessageError::kNoSuchMessage:
      static_cast<void>(NLSPrintf(kUtilities, 3, "%s%d", {file_name, number}));
      break;
    default:
      static_cast<void>(NLSPrintf(kUtilities, 4, "%s%d", {file_name, number}));
      break;
  }
}

MessageError GetMessage(std::string_view component, uint32_t number, std::span<char> buffer,
                        std::string_view format, MessageInserts inserts) {
  FileLocation location{Directory(), FileBaseName(component)};
  MessageError error = MessageError::kNone;
  if (NameTooLong(location)) {
    error = MessageError::kNameTooLong;
  } else {
    MessageCopy copy(buffer, format, inserts);
    error = ReadMessage(location, number, copy);
    copy.Terminate();
  }
  if (error != MessageError::kNone && error != MessageError::kBufferTooSmall && !buffer.empty()) {
    buffer[0] = '\0';
  }
  Report(component, number, error, DisplayName(location));
  return error;
}

}  // namespace

int OSDepUtilInit() {
  {
    const std::lock_guard lock(directory_mutex);
    directory = FindDirectory();
  }
  const FileLocation location{Directory(), FileBaseName(kUtilities)};
  Result<os2::Opened> opened =
      NameTooLong(location) ? ERROR_FILENAME_EXCED_RANGE : OpenMessageFile(location);
  if (opened.ok()) {
    static_cast<void>(os2::DosClose(opened->handle));
  } else {
    PrintBuiltInNotice(DisplayName(location));
  }
  return 0;
}

std::string MessageFileName(std::string_view component) {
  return DisplayName({Directory(), FileBaseName(component)});
}

MessageError NLSGetMsg(std::string_view component, uint32_t number, std::span<char> buffer,
                       std::string_view format, MessageInserts inserts) {
  return GetMessage(component, number, buffer, format, inserts);
}

MessageError NLSPrintf(std::string_view component, uint32_t number, std::string_view format,
                       MessageInserts inserts) {
  std::array<char, kPrintBufferSize> buffer;
  const MessageError error = GetMessage(component, number, buffer, format, inserts);
  if (error == MessageError::kNone || error == MessageError::kBufferTooSmall) {
    Print(buffer.data());
  }
  return error;
}

}  // namespace qm::core
