#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "dos/net/system/dos.h"

// The rows of every list are made by a display program: a small program, declared as data by
// the screen that owns the list, that walks the window's records in the session's memory and
// turns each record into one row. The interpreter keeps a read pointer into the records, a row
// buffer of at most 128 characters, a saved base pointer, a field width and pad character, 20
// bytes of scratch registers, a 32-bit accumulator, a four-deep call ring and a stop flag.
//
// A program is a list of operations; jumps and calls name a label placed in the same list:
//
//   const DisplayProgram kSchemeRows{
//       op::TabTo(1),
//       op::Label("next"),
//       op::JumpIfEqual(0xFF, "end"),
//       op::Field(8), op::Skip(38), op::EndRow(),
//       op::Jump("next"),
//       op::Label("end"),
//       op::Stop(),
//   };
//
// A label that is named but never placed is a fault of the program's author: the constructor
// aborts, so that every test of the screen finds it.
namespace qm::net {

enum class OpCode : uint8_t {
  kLabel,  // no effect: a jump target
  kText,
  kField,
  kString,
  kDecimal,
  kHex,
  kLookup,
  kRepeat,
  kTabTo,
  kTextIfMasked,
  kFlag,
  kFlagWord,
  kCheckBox,
  kDate,
  kDosDate,
  kTime,
  kDosTime,
  kSkip,
  kRecordAt,
  kSaveBase,
  kFromBase,
  kSetBase,
  kSetWidth,
  kPadZero,
  kPadBlank,
  kHotOn,
  kHotSave,
  kHotRestore,
  kJump,
  kJumpIfEqual,
  kJumpIfClear,
  kCall,
  kCallIfEqual,
  kReturn,
  kStop,
  kStopIfEqual,
  kLoad,
  kLoadFrom,
  kPut,
  kStorePtr,
  kLoadPtr,
  kJumpIfAny,
  kJumpIfSame,
  kJumpIfBit,
  kJumpIfNoBit,
  kDecimalOf,
  kCompute,
  kEndRow,
};

// One operation with its inline operands; which of them an operation reads is given with each
// maker below.
struct Op {
  OpCode code = OpCode::kStop;
  uint8_t n = 0;          // a count, width, byte value, character or register
  uint8_t m = 0;          // a second byte operand (mask, register count)
  uint16_t w = 0;         // a word operand (mask, value, offset)
  int8_t distance = 0;    // Skip
  std::string text;       // Text, TextIfMasked, Lookup's table, Put and JumpIfSame's bytes, a label
  std::string target;     // the label that a jump or call goes to
  uint32_t constant = 0;  // Compute
  bool subtract = false;  // Compute
};

namespace op {
Op Label(std::string_view name);
Op Text(std::string_view text);
Op Field(uint8_t n);
Op String();
Op Decimal(uint8_t bytes);
Op Hex(uint8_t bytes);
// `table` holds entries of `n` characters, one for each index.
Op Lookup(uint8_t n, std::string_view table);
Op Repeat(char character, uint8_t n);
Op TabTo(uint8_t column);
Op TextIfMasked(uint16_t mask, uint16_t value, std::string_view text);
Op Flag(char character, uint8_t mask);
Op FlagWord(char character, uint16_t mask);
Op CheckBox();
Op Date();
Op DosDate();
Op Time();
Op DosTime();
Op Skip(int8_t distance);
Op RecordAt(uint16_t offset);
Op SaveBase();
Op FromBase(uint16_t offset);
Op SetBase(uint16_t offset);
Op SetWidth(uint8_t width);
Op PadZero();
Op PadBlank();
Op HotOn(uint8_t on);
Op HotSave();
Op HotRestore();
Op Jump(std::string_view label);
Op JumpIfEqual(uint8_t value, std::string_view label);
Op JumpIfClear(uint8_t mask, std::string_view label);
Op Call(std::string_view label);
Op CallIfEqual(uint8_t value, std::string_view label);
Op Return();
Op Stop();
Op StopIfEqual(uint8_t value);
Op Load(uint8_t reg, uint8_t n);
Op LoadFrom(uint8_t reg, uint8_t n, uint16_t offset);
Op Put(uint8_t reg, std::string_view bytes);
Op StorePtr(uint8_t reg);
Op LoadPtr(uint8_t reg);
Op JumpIfAny(uint8_t reg, uint8_t n, std::string_view label);
Op JumpIfSame(uint8_t reg, std::string_view bytes, std::string_view label);
Op JumpIfBit(uint8_t reg, uint8_t mask, std::string_view label);
Op JumpIfNoBit(uint8_t reg, uint8_t mask, std::string_view label);
Op DecimalOf(uint8_t reg, uint8_t n);
Op Compute(uint8_t reg, uint8_t n, uint32_t constant, bool subtract);
Op EndRow();
}  // namespace op

class DisplayProgram {
 public:
  DisplayProgram(std::initializer_list<Op> ops);
  // A program put together from parts.
  explicit DisplayProgram(std::vector<Op> ops);
  const std::vector<Op>& ops() const { return ops_; }
  // The index of the operation behind each jump's label, resolved once.
  size_t TargetOf(size_t index) const { return targets_[index]; }

 private:
  std::vector<Op> ops_;
  std::vector<size_t> targets_;
};

constexpr size_t kRowLimit = 128;
constexpr size_t kScratchBytes = 20;

// What lasts from one run to the next: the base pointer, the scratch registers and the
// hot-letter flag with its saved copy.
struct DisplayState {
  FarPointer base;
  std::array<uint8_t, kScratchBytes> scratch{};
  bool hot_letters = true;
  bool saved_hot_letters = true;
};

// One row as a run made it: its text and, for each character, whether it came from the
// program's own texts (so that "|" and 0x01 may be markup in it) or from the records.
struct DisplayRow {
  std::string text;
  std::vector<bool> own;
  bool hot_letters = true;  // the flag when the row ended
};

// One run of a program over a window's records.
struct DisplayRun {
  FarPointer data;           // the window's first record
  FarPointer start;          // where reading starts (the page routine's record, else data)
  uint16_t first_index = 0;  // the row counter's start
  uint16_t cur_item = 0;
  uint16_t top = 0, rows = 0;  // the rows in view
  bool paged = false;
  bool own_records = false;  // the records hold the program's own texts (menus)
  char date_separator = '/', time_separator = ':';
  // Called for each row in view with its index.
  std::function<void(uint16_t index, const DisplayRow& row)> draw;

  // Results.
  uint16_t count = 0;  // the row counter at the end
  FarPointer selected;
  bool found_selected = false;
};

// Runs `program` over the records in `memory`, keeping `state` across runs.
void RunDisplayProgram(const DisplayProgram& program, const dos::Memory& memory,
                       DisplayState& state, DisplayRun& run);

// The text of one date or time as the display programs show it: day, month name, year; and
// the 12-hour time with AM/PM. A month of 0 or above 12 shows "?".
std::string DateText(uint16_t year, uint8_t month, uint8_t day, char separator);
std::string TimeText(uint8_t hour, uint8_t minutes, char separator, char pad = ' ');

}  // namespace qm::net
