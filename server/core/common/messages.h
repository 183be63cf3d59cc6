#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// Numbered message texts, read from one message file per component and language: the
// directory, the component ("SRV" server, "SNB" protocol module, "QMNU" utilities), the
// language suffix and ".MSG", as in SRV_ENG.MSG.
//
// A message file is text: message n is what follows the n-th "$" up to the next "$" (or a byte
// 0x16, or the end of the file); text before the first "$" is a comment. In a message a line
// feed or a backspace byte is a line feed, a vertical tab and a carriage return are dropped, and
// "%k" (k of up to nine digits) is an insert: the k-th insert given, formatted with the k-th
// conversion of the caller's format ("%s%u": insert 1 is a text, insert 2 an unsigned number).
//
// Every call reads the file afresh into buffers of its own, so any number of threads may read
// messages at once. The directory is fixed once per process, before the threads start.
namespace qm::core {

enum class MessageError : uint32_t {
  kNone = 0,
  kBufferTooSmall = 1,  // the text is cut to fit, still terminated
  kNameTooLong = 2,     // directory, component and suffix take more than 128 characters
  kFileError = 3,       // the file cannot be opened, read or closed
  kNoSuchMessage = 4,
  kBadInsert = 5,  // a "%" without a valid insert, or an insert of the wrong kind
};

// One insert: a text, or a number that the conversion formats as a 32-bit value, as "%d",
// "%u", "%X" and "%c" take it.
class MessageInsert {
 public:
  MessageInsert(std::string_view text) : text_(text), is_text_(true) {}
  MessageInsert(const char* text) : text_(text ? text : ""), is_text_(true) {}
  MessageInsert(const std::string& text) : text_(text), is_text_(true) {}
  template <typename Number>
  requires std::is_integral_v<Number> MessageInsert(Number number)
      : number_(static_cast<uint32_t>(number)) {}

  bool is_text() const { return is_text_; }
  std::string_view text() const { return text_; }
  uint32_t number() const { return number_; }

 private:
  std::string_view text_;
  uint32_t number_ = 0;
  bool is_text_ = false;
};

// The inserts of one call: a braced list ({"ALPHA", 7}) or a span of them.
class MessageInserts {
 public:
  MessageInserts() = default;
  MessageInserts(std::initializer_list<MessageInsert> list) : items_(list.begin(), list.size()) {}
  MessageInserts(std::span<const MessageInsert> items) : items_(items) {}

  size_t size() const { return items_.size(); }
  const MessageInsert& operator[](size_t i) const { return items_[i]; }

 private:
  std::span<const MessageInsert> items_;
};

// Fixes the message directory and the language: the directory that $LAN_CFG names (a path of
// the machine), else the directory that the running program's files were installed to, and
// English. Prints a notice when the utilities' own file cannot be opened. Returns 0. Calls that
// come before it fix the directory as it would.
int OSDepUtilInit();

// The file name of a component's messages, as reports show it.
std::string MessageFileName(std::string_view component);

// Message `number` of `component` with its inserts into `buffer`, terminated. A failure is also
// reported on standard output (a cut text is not).
MessageError NLSGetMsg(std::string_view component, uint32_t number, std::span<char> buffer,
                       std::string_view format = {}, MessageInserts inserts = {});

// The same into a buffer of 2048 bytes, then printed on standard output.
MessageError NLSPrintf(std::string_view component, uint32_t number, std::string_view format = {},
                       MessageInserts inserts = {});

}  // namespace qm::core
