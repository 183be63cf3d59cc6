#include "dos/net/screen/display_program.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "base/endian.h"

namespace qm::net {

namespace op {
namespace {
std::string Own(std::string_view text) { return std::string(text); }
}  // namespace

Op Label(std::string_view name) { return {.code = OpCode::kLabel, .text = Own(name)}; }
Op Text(std::string_view text) { return {.code = OpCode::kText, .text = Own(text)}; }
Op Field(uint8_t n) { return {.code = OpCode::kField, .n = n}; }
Op String() { return {.code = OpCode::kString}; }
Op Decimal(uint8_t bytes) { return {.code = OpCode::kDecimal, .n = bytes}; }
Op Hex(uint8_t bytes) { return {.code = OpCode::kHex, .n = bytes}; }
Op Lookup(uint8_t n, std::string_view table) {
  return {.code = OpCode::kLookup, .n = n, .text = Own(table)};
}
Op Repeat(char character, uint8_t n) {
  return {.code = OpCode::kRepeat, .n = static_cast<uint8_t>(character), .m = n};
}
Op TabTo(uint8_t column) { return {.code = OpCode::kTabTo, .n = column}; }
Op TextIfMasked(uint16_t mask, uint16_t value, std::string_view text) {
  return {.code = OpCode::kTextIfMasked, .w = mask, .text = Own(text), .constant = value};
}
Op Flag(char character, uint8_t mask) {
  return {.code = OpCode::kFlag, .n = static_cast<uint8_t>(character), .m = mask};
}
Op FlagWord(char character, uint16_t mask) {
  return {.code = OpCode::kFlagWord, .n = static_cast<uint8_t>(character), .w = mask};
}
Op CheckBox() { return {.code = OpCode::kCheckBox}; }
Op Date() { return {.code = OpCode::kDate}; }
Op DosDate() { return {.code = OpCode::kDosDate}; }
Op Time() { return {.code = OpCode::kTime}; }
Op DosTime() { return {.code = OpCode::kDosTime}; }
Op Skip(int8_t distance) { return {.code = OpCode::kSkip, .distance = distance}; }
Op RecordAt(uint16_t offset) { return {.code = OpCode::kRecordAt, .w = offset}; }
Op SaveBase() { return {.code = OpCode::kSaveBase}; }
Op FromBase(uint16_t offset) { return {.code = OpCode::kFromBase, .w = offset}; }
Op SetBase(uint16_t offset) { return {.code = OpCode::kSetBase, .w = offset}; }
Op SetWidth(uint8_t width) { return {.code = OpCode::kSetWidth, .n = width}; }
Op PadZero() { return {.code = OpCode::kPadZero}; }
Op PadBlank() { return {.code = OpCode::kPadBlank}; }
Op HotOn(uint8_t on) { return {.code = OpCode::kHotOn, .n = on}; }
Op HotSave() { return {.code = OpCode::kHotSave}; }
Op HotRestore() { return {.code = OpCode::kHotRestore}; }
Op Jump(std::string_view label) { return {.code = OpCode::kJump, .target = Own(label)}; }
Op JumpIfEqual(uint8_t value, std::string_view label) {
  return {.code = OpCode::kJumpIfEqual, .n = value, .target = Own(label)};
}
Op JumpIfClear(uint8_t mask, std::string_view label) {
  return {.code = OpCode::kJumpIfClear, .n = mask, .target = Own(label)};
}
Op Call(std::string_view label) { return {.code = OpCode::kCall, .target = Own(label)}; }
Op CallIfEqual(uint8_t value, std::string_view label) {
  return {.code = OpCode::kCallIfEqual, .n = value, .target = Own(label)};
}
Op Return() { return {.code = OpCode::kReturn}; }
Op Stop() { return {.code = OpCode::kStop}; }
Op StopIfEqual(uint8_t value) { return {.code = OpCode::kStopIfEqual, .n = value}; }
Op Load(uint8_t reg, uint8_t n) { return {.code = OpCode::kLoad, .n = reg, .m = n}; }
Op LoadFrom(uint8_t reg, uint8_t n, uint16_t offset) {
  return {.code = OpCode::kLoadFrom, .n = reg, .m = n, .w = offset};
}
Op Put(uint8_t reg, std::string_view bytes) {
  return {.code = OpCode::kPut, .n = reg, .text = Own(bytes)};
}
Op StorePtr(uint8_t reg) { return {.code = OpCode::kStorePtr, .n = reg}; }
Op LoadPtr(uint8_t reg) { return {.code = OpCode::kLoadPtr, .n = reg}; }
Op JumpIfAny(uint8_t reg, uint8_t n, std::string_view label) {
  return {.code = OpCode::kJumpIfAny, .n = reg, .m = n, .target = Own(label)};
}
Op JumpIfSame(uint8_t reg, std::string_view bytes, std::string_view label) {
  return {.code = OpCode::kJumpIfSame, .n = reg, .text = Own(bytes), .target = Own(label)};
}
Op JumpIfBit(uint8_t reg, uint8_t mask, std::string_view label) {
  return {.code = OpCode::kJumpIfBit, .n = reg, .m = mask, .target = Own(label)};
}
Op JumpIfNoBit(uint8_t reg, uint8_t mask, std::string_view label) {
  return {.code = OpCode::kJumpIfNoBit, .n = reg, .m = mask, .target = Own(label)};
}
Op DecimalOf(uint8_t reg, uint8_t n) { return {.code = OpCode::kDecimalOf, .n = reg, .m = n}; }
Op Compute(uint8_t reg, uint8_t n, uint32_t constant, bool subtract) {
  return {.code = OpCode::kCompute, .n = reg, .m = n, .constant = constant, .subtract = subtract};
}
Op EndRow() { return {.code = OpCode::kEndRow}; }
}  // namespace op

DisplayProgram::DisplayProgram(std::initializer_list<Op> ops)
    : DisplayProgram(std::vector<Op>(ops)) {}

DisplayProgram::DisplayProgram(std::vector<Op> ops) : ops_(std::move(ops)), targets_(ops_.size()) {
  std::map<std::string, size_t, std::less<>> labels;
  for (size_t i = 0; i < ops_.size(); ++i) {
    if (ops_[i].code == OpCode::kLabel) labels[ops_[i].text] = i;
  }
  for (size_t i = 0; i < ops_.size(); ++i) {
    if (ops_[i].target.empty()) continue;
    const auto found = labels.find(ops_[i].target);
    if (found == labels.end()) {
      std::fprintf(stderr, "display program: label \"%s\" is never placed\n",
                   ops_[i].target.c_str());
      std::abort();
    }
    targets_[i] = found->second;
  }
}

namespace {

constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
// A program that never reaches its end-of-data test would hang its window; a run stops after
// this many operations, far more than any list needs.
constexpr uint32_t kOperationLimit = 1u << 22;
constexpr uint16_t kLastRowIndex = 0xFFFF;

// Up to four bytes, lowest first, as `byte_of(i)` gives them.
template <typename ByteOf>
uint32_t LittleEndian(uint8_t n, ByteOf byte_of) {
  uint32_t value = 0;
  for (uint8_t i = 0; i < n && i < 4; ++i) value |= uint32_t{byte_of(i)} << (8 * i);
  return value;
}

std::string Digits(uint32_t value, uint8_t width, char pad) {
  std::string digits = std::to_string(value);
  if (width == 0) return digits;
  if (digits.size() > width) return digits.substr(digits.size() - width);
  return std::string(width - digits.size(), pad) + digits;
}

}  // namespace

std::string DateText(uint16_t year, uint8_t month, uint8_t day, char separator) {
  std::string text = Digits(day, 2, ' ');
  text += separator;
  // A month out of range comes from outside: it shows "?", never a neighbour's name.
  text += month >= 1 && month <= 12 ? kMonths.substr((month - 1) * 3, 3) : std::string_view("?");
  text += separator;
  text += std::to_string(year);
  return text;
}

std::string TimeText(uint8_t hour, uint8_t minutes, char separator, char pad) {
  const int twelve = hour % 12 == 0 ? 12 : hour % 12;
  std::string text = Digits(static_cast<uint32_t>(twelve), 2, pad);
  text += separator;
  text += Digits(minutes, 2, '0');
  text += hour >= 12 ? " PM" : " AM";
  return text;
}

void RunDisplayProgram(const DisplayProgram& program, const dos::Memory& memory,
                       DisplayState& state, DisplayRun& run) {
  const std::vector<Op>& ops = program.ops();
  FarPointer read = run.start;
  FarPointer row_start = run.start;
  uint16_t counter = run.first_index;
  uint8_t width = 0;
  char pad = ' ';
  std::array<size_t, 4> ring{};
  uint32_t depth = 0;
  DisplayRow row;
  run.found_selected = false;
  run.selected = {};

  const auto byte_at = [&](FarPointer at) -> uint8_t {
    const std::optional<Bytes> bytes = memory.At(at, 1);
    return bytes ? (*bytes)[0] : 0;
  };
  const auto value_at = [&](FarPointer at, uint8_t n) {
    return LittleEndian(n, [&](uint8_t i) { return byte_at(at + i); });
  };
  // A text of at most `limit` bytes, up to a NUL or a line end.
  const auto text_at = [&](FarPointer at, uint16_t limit) {
    std::string text;
    for (uint16_t i = 0; i < limit; ++i) {
      const uint8_t c = byte_at(at + i);
      if (c == 0 || (c == '\r' && byte_at(at + static_cast<uint16_t>(i + 1)) == '\n')) break;
      text.push_back(static_cast<char>(c));
    }
    return text;
  };
  const auto append = [&](std::string_view text, bool own) {
    for (const char c : text) {
      if (row.text.size() >= kRowLimit) return;
      row.text.push_back(c);
      row.own.push_back(own);
    }
  };
  const auto reg = [&](uint8_t at) -> uint8_t& { return state.scratch[at % kScratchBytes]; };
  const auto reg_value = [&](uint8_t at, uint8_t n) {
    return LittleEndian(n, [&](uint8_t i) { return reg(static_cast<uint8_t>(at + i)); });
  };
  const auto set_reg_value = [&](uint8_t at, uint8_t n, uint32_t value) {
    for (uint8_t i = 0; i < n && i < 4; ++i) {
      reg(static_cast<uint8_t>(at + i)) = static_cast<uint8_t>(value >> (8 * i));
    }
  };
  // A date or time takes the width and padding set for it; the next field starts afresh.
  const auto stamp = [&](std::string_view text, uint16_t bytes) {
    append(text, false);
    read = read + bytes;
    width = 0;
    pad = ' ';
  };

  size_t pc = 0;
  for (uint32_t steps = 0; pc < ops.size() && steps < kOperationLimit; ++steps) {
    const Op& o = ops[pc];
    size_t next = pc + 1;
    const auto jump = [&] { next = program.TargetOf(pc); };
    const auto call = [&] {
      ring[depth++ % ring.size()] = pc + 1;
      jump();
    };
    switch (o.code) {
      case OpCode::kLabel:
        break;
      case OpCode::kText:
        append(o.text, true);
        break;
      case OpCode::kField:
        append(text_at(read, o.n), run.own_records);
        read = read + o.n;
        break;
      case OpCode::kString: {
        const std::string text = text_at(read, 255);
        append(text, run.own_records);
        read = read + static_cast<uint16_t>(text.size() + 1);
        break;
      }
      case OpCode::kDecimal:
        append(Digits(value_at(read, o.n), width, pad), false);
        read = read + o.n;
        break;
      case OpCode::kHex: {
        static constexpr char kHexDigits[] = "0123456789ABCDEF";
        for (uint8_t i = 0; i < o.n; ++i) {
          const uint8_t b = byte_at(read + i);
          const char pair[2] = {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
          append(std::string_view(pair, 2), false);
        }
        read = read + o.n;
        break;
      }
      case OpCode::kLookup: {
        const size_t index = byte_at(read);
        read = read + 1;
        // An index from outside beyond the table shows "?" in a field of the entries' width.
        if (o.n != 0 && (index + 1) * o.n <= o.text.size()) {
          append(std::string_view(o.text).substr(index * o.n, o.n), true);
        } else {
          append("?" + std::string(o.n > 1 ? o.n - 1 : 0, ' '), true);
        }
        break;
      }
      case OpCode::kRepeat:
        append(std::string(o.m, static_cast<char>(o.n)), true);
        break;
      case OpCode::kTabTo:
        if (row.text.size() < o.n) append(std::string(o.n - row.text.size(), ' '), true);
        break;
      case OpCode::kTextIfMasked:
        if ((value_at(read, 2) & o.w) == o.constant) append(o.text, true);
        break;
      case OpCode::kFlag:
        append(std::string(1, (byte_at(read) & o.m) != 0 ? static_cast<char>(o.n) : '-'), true);
        break;
      case OpCode::kFlagWord:
        append(std::string(1, (value_at(read, 2) & o.w) != 0 ? static_cast<char>(o.n) : '-'), true);
        break;
      case OpCode::kCheckBox:
        append(byte_at(read) != 0 ? std::string_view("[\xFB]") : std::string_view("[ ]"), true);
        break;
      case OpCode::kDate:
        stamp(DateText(static_cast<uint16_t>(value_at(read, 2)), byte_at(read + 3),
                       byte_at(read + 2), run.date_separator),
              4);
        break;
      case OpCode::kDosDate: {
        const uint32_t date = value_at(read, 2);
        stamp(DateText(static_cast<uint16_t>(1980 + (date >> 9)),
                       static_cast<uint8_t>((date >> 5) & 0x0F), static_cast<uint8_t>(date & 0x1F),
                       run.date_separator),
              2);
        break;
      }
      case OpCode::kTime:
        stamp(TimeText(byte_at(read + 1), byte_at(read), run.time_separator, pad), 4);
        break;
      case OpCode::kDosTime: {
        const uint32_t time = value_at(read, 2);
        stamp(TimeText(static_cast<uint8_t>(time >> 11), static_cast<uint8_t>((time >> 5) & 0x3F),
                       run.time_separator, pad),
              2);
        break;
      }
      case OpCode::kSkip:
        read.offset = static_cast<uint16_t>(read.offset + o.distance);
        break;
      case OpCode::kRecordAt:
        read = run.data + o.w;
        break;
      case OpCode::kSaveBase:
        state.base = read;
        break;
      case OpCode::kFromBase:
        read = state.base + o.w;
        row_start = read;
        break;
      case OpCode::kSetBase:
        state.base.offset = o.w;
        break;
      case OpCode::kSetWidth:
        width = o.n;
        break;
      case OpCode::kPadZero:
        pad = '0';
        break;
      case OpCode::kPadBlank:
        pad = ' ';
        break;
      case OpCode::kHotOn:
        state.hot_letters = o.n != 0;
        break;
      case OpCode::kHotSave:
        state.saved_hot_letters = state.hot_letters;
        break;
      case OpCode::kHotRestore:
        state.hot_letters = state.saved_hot_letters;
        break;
      case OpCode::kJump:
        jump();
        break;
      case OpCode::kJumpIfEqual:
        if (byte_at(read) == o.n) jump();
        break;
      case OpCode::kJumpIfClear:
        if ((byte_at(read) & o.n) == 0) jump();
        break;
      case OpCode::kCall:
        call();
        break;
      case OpCode::kCallIfEqual:
        if (byte_at(read) == o.n) call();
        break;
      case OpCode::kReturn:
        next = ring[--depth % ring.size()];
        break;
      case OpCode::kStop:
        next = ops.size();
        break;
      case OpCode::kStopIfEqual:
        if (byte_at(read) == o.n) next = ops.size();
        break;
      case OpCode::kLoad:
        for (uint8_t i = 0; i < o.m; ++i) reg(static_cast<uint8_t>(o.n + i)) = byte_at(read + i);
        read = read + o.m;
        break;
      case OpCode::kLoadFrom:
        for (uint8_t i = 0; i < o.m; ++i) {
          reg(static_cast<uint8_t>(o.n + i)) =
              byte_at(FarPointer{static_cast<uint16_t>(o.w + i), run.data.segment});
        }
        break;
      case OpCode::kPut:
        for (size_t i = 0; i < o.text.size(); ++i) {
          reg(static_cast<uint8_t>(o.n + i)) = static_cast<uint8_t>(o.text[i]);
        }
        break;
      case OpCode::kStorePtr:
        set_reg_value(o.n, 2, read.offset);
        set_reg_value(static_cast<uint8_t>(o.n + 2), 2, read.segment);
        break;
      case OpCode::kLoadPtr:
        read.offset = static_cast<uint16_t>(reg_value(o.n, 2));
        read.segment = static_cast<uint16_t>(reg_value(static_cast<uint8_t>(o.n + 2), 2));
        break;
      case OpCode::kJumpIfAny: {
        bool any = false;
        for (uint8_t i = 0; i < o.m; ++i) any = any || reg(static_cast<uint8_t>(o.n + i)) != 0;
        if (any) jump();
        break;
      }
      case OpCode::kJumpIfSame: {
        bool same = true;
        for (size_t i = 0; i < o.text.size(); ++i) {
          same = same && reg(static_cast<uint8_t>(o.n + i)) == static_cast<uint8_t>(o.text[i]);
        }
        if (same) jump();
        break;
      }
      case OpCode::kJumpIfBit:
        if ((reg(o.n) & o.m) != 0) jump();
        break;
      case OpCode::kJumpIfNoBit:
        if ((reg(o.n) & o.m) == 0) jump();
        break;
      case OpCode::kDecimalOf:
        append(Digits(reg_value(o.n, o.m), width, pad), false);
        break;
      case OpCode::kCompute: {
        const uint32_t value = reg_value(o.n, o.m);
        set_reg_value(o.n, o.m, o.subtract ? value - o.constant : value + o.constant);
        break;
      }
      case OpCode::kEndRow: {
        row.hot_letters = state.hot_letters;
        if (counter == run.cur_item) {
          run.selected = row_start;
          run.found_selected = true;
        }
        const bool in_view = counter >= run.top && counter < run.top + run.rows;
        if (in_view && run.draw) run.draw(counter, row);
        const bool last = run.paged && counter + 1 >= run.top + run.rows;
        if (counter == kLastRowIndex) {
          next = ops.size();
        } else {
          ++counter;
        }
        if (last) next = ops.size();
        row.text.clear();
        row.own.clear();
        row_start = read;
        break;
      }
    }
    pc = next;
  }
  run.count = counter;
}

}  // namespace qm::net
