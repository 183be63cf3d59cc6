// Display programs turn records in DOS memory into rows.

#include "dos/net/screen/display_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/session.h"

namespace qm::net {
namespace {

// The offset comes first and the segment second, so the records start at 2000:0000.
constexpr FarPointer kRecords{0, 0x2000};

// The record is the raw bytes put in memory, often with NULs inside. The row is what the first
// drawn row must read.
struct Case {
  const char* name;
  std::string record;
  DisplayProgram program;
  std::string row;
};

// The first row that `program` makes of `record`.
std::string FirstRow(dos::Memory& memory, const DisplayProgram& program, std::string_view record,
                     DisplayState& state) {
  // The record has to be in DOS memory before the run, because the program reads it through far
  // pointers and not from the string.
  EXPECT_TRUE(memory.Put(kRecords, AsBytes(record)));
  std::string first;
  bool drawn = false;
  DisplayRun run;
  // The data segment and the first record are the same place here, so offsets given to LoadFrom
  // count from the record's first byte.
  run.data = run.start = kRecords;
  run.rows = 25;
  // The separators belong to the run, not to the program, which is why the expected rows read
  // 7-Mar-1994 and 1.05 PM.
  run.date_separator = '-';
  run.time_separator = '.';
  // The callback comes once for each row in view, and only the first is kept. With no row at all
  // the result is empty, the same as for an empty row.
  run.draw = [&](uint16_t, const DisplayRow& row) {
    if (!drawn) first = row.text;
    drawn = true;
  };
  RunDisplayProgram(program, memory, state, run);
  return first;
}

// Writes the low byte first, as the PC stores numbers: Le(1994, 2) gives 0xCA, 0x07.
std::string Le(uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text.push_back(static_cast<char>(value >> (8 * i)));
  return text;
}

TEST(DisplayProgram, OperationsMakeTheRowsTheyShould) {
  auto session = dos::Session::Create(false);
  // Fatal, because the session is dereferenced on the next line.
  ASSERT_TRUE(session.ok());
  dos::Memory& memory = (*session)->memory();
  const std::string date_1994 = Le(1994, 2) + "\x07\x03";  // year, day 7, month 3
  // Minutes come before hours: 5, then 13. The length is given because the literal ends in two
  // NULs that would otherwise be lost.
  const std::string time_1305 = std::string("\x05\x0D\x00\x00", 4);
  // Some rows need arithmetic. A packed DOS date holds the years since 1980 from bit 9 up, so 14
  // is 1994, with the month from bit 5 and the day below it. Computing 1000 less 1001 in two bytes
  // wraps to 65535. A field of 8 stops showing at its NUL but still moves 8 bytes, so the next one
  // reads DEF. Put writes behind the two bytes loaded before, which makes ST!.
  const std::vector<Case> cases = {
      {"decimal cut to its width",
       Le(123, 2),
       {op::SetWidth(2), op::Decimal(2), op::EndRow(), op::Stop()},
       "23"},
      {"decimal zero-padded",
       Le(123, 2),
       {op::SetWidth(5), op::PadZero(), op::Decimal(2), op::EndRow(), op::Stop()},
       "00123"},
      {"decimal as wide as needed", Le(123, 4), {op::Decimal(4), op::EndRow(), op::Stop()}, "123"},
      {"field stops at NUL and still advances",
       std::string("ABC\0xxxxDEF", 11),
       {op::Field(8), op::Text("/"), op::Field(3), op::EndRow(), op::Stop()},
       "ABC/DEF"},
      {"field stops at CR LF", "AB\r\nCD", {op::Field(6), op::EndRow(), op::Stop()}, "AB"},
      {"string moves past its NUL",
       std::string("ONE\0TWO\0", 8),
       {op::String(), op::Text(","), op::String(), op::EndRow(), op::Stop()},
       "ONE,TWO"},
      {"a row is cut at 128 characters",
       "",
       {op::Repeat('x', 200), op::EndRow(), op::Stop()},
       std::string(128, 'x')},
      {"time after noon", time_1305, {op::Time(), op::EndRow(), op::Stop()}, " 1.05 PM"},
      {"midnight is 12 AM",
       std::string(4, '\0'),
       {op::Time(), op::EndRow(), op::Stop()},
       "12.00 AM"},
      {"time padded with zeros",
       time_1305,
       {op::PadZero(), op::Time(), op::EndRow(), op::Stop()},
       "01.05 PM"},
      {"date and time read one time block",
       date_1994 + time_1305,
       {op::Date(), op::Text(" "), op::Time(), op::EndRow(), op::Stop()},
       " 7-Mar-1994  1.05 PM"},
      {"month 0 shows ?",
       Le(1994, 2) + "\x07" + std::string(1, '\0'),
       {op::Date(), op::EndRow(), op::Stop()},
       " 7-?-1994"},
      {"month 13 shows ?",
       Le(1994, 2) + "\x07\x0D",
       {op::Date(), op::EndRow(), op::Stop()},
       " 7-?-1994"},
      {"packed DOS date",
       Le((14 << 9) | (12 << 5) | 31, 2),
       {op::DosDate(), op::EndRow(), op::Stop()},
       "31-Dec-1994"},
      {"packed DOS date of month 15",
       Le((14 << 9) | (15 << 5) | 1, 2),
       {op::DosDate(), op::EndRow(), op::Stop()},
       " 1-?-1994"},
      {"packed DOS time",
       Le((23 << 11) | (59 << 5), 2),
       {op::DosTime(), op::EndRow(), op::Stop()},
       "11.59 PM"},
      {"lookup in range", "\x01", {op::Lookup(3, "ONETWO"), op::EndRow(), op::Stop()}, "TWO"},
      {"lookup beyond its table shows ?",
       "\x09",
       {op::Lookup(3, "ONETWO"), op::Text("|"), op::EndRow(), op::Stop()},
       "?  |"},
      {"hex", "\xAB\x01", {op::Hex(2), op::EndRow(), op::Stop()}, "AB01"},
      {"flags",
       "\x05",
       {op::Flag('R', 0x01), op::Flag('W', 0x02), op::Flag('C', 0x04), op::EndRow(), op::Stop()},
       "R-C"},
      {"flag word",
       Le(0x8000, 2),
       {op::FlagWord('P', 0x8000), op::FlagWord('X', 1), op::EndRow(), op::Stop()},
       "P-"},
      {"check boxes",
       std::string("\x01\x00", 2),
       {op::CheckBox(), op::Skip(1), op::CheckBox(), op::EndRow(), op::Stop()},
       "[\xFB][ ]"},
      {"text under a mask",
       Le(0x0030, 2),
       {op::TextIfMasked(0x00F0, 0x0030, "yes"), op::TextIfMasked(0x00F0, 0x0040, "no"),
        op::EndRow(), op::Stop()},
       "yes"},
      {"tab to a column",
       "",
       {op::Text("ab"), op::TabTo(5), op::Text("c"), op::EndRow(), op::Stop()},
       "ab   c"},
      {"skip backwards",
       "ABCD",
       {op::Skip(3), op::Field(1), op::Skip(-3), op::Field(1), op::EndRow(), op::Stop()},
       "DB"},
      {"record at and base",
       "ABCDEFGH",
       {op::RecordAt(4), op::SaveBase(), op::Field(1), op::FromBase(2), op::Field(1), op::EndRow(),
        op::Stop()},
       "EG"},
      {"jumps on a byte",
       "\x07",
       {op::JumpIfEqual(7, "seven"), op::Text("other"), op::Jump("end"), op::Label("seven"),
        op::Text("seven"), op::Label("end"), op::EndRow(), op::Stop()},
       "seven"},
      {"jump if clear",
       "\x02",
       {op::JumpIfClear(0x01, "clear"), op::Text("set"), op::Label("clear"), op::EndRow(),
        op::Stop()},
       ""},
      {"calls return behind themselves",
       "",
       {op::Call("sub"), op::Call("sub"), op::EndRow(), op::Stop(), op::Label("sub"), op::Text("s"),
        op::Return()},
       "ss"},
      {"compute and decimal of a register",
       Le(1000, 2),
       {op::Load(0, 2), op::Compute(0, 2, 1001, true), op::DecimalOf(0, 2), op::EndRow(),
        op::Stop()},
       "65535"},
      {"registers compared",
       "XY",
       {op::Load(2, 2), op::JumpIfSame(2, "XY", "same"), op::Text("differ"), op::Label("same"),
        op::EndRow(), op::Stop()},
       ""},
      {"register bits and any",
       std::string("\x00\x00\x04", 3),
       {op::Load(0, 3), op::JumpIfAny(0, 2, "any"), op::JumpIfBit(2, 0x04, "bit"), op::Label("any"),
        op::Text("wrong"), op::Label("bit"), op::JumpIfNoBit(2, 0x04, "any"), op::Text("ok"),
        op::EndRow(), op::Stop()},
       "ok"},
      {"pointers kept in registers",
       "AB",
       {op::StorePtr(4), op::Field(1), op::LoadPtr(4), op::Field(1), op::EndRow(), op::Stop()},
       "AA"},
      {"put and load from the data segment",
       "QRST",
       {op::LoadFrom(0, 2, 2), op::Put(2, "!"), op::JumpIfSame(0, "ST!", "ok"), op::Text("bad"),
        op::Label("ok"), op::Text("ok"), op::EndRow(), op::Stop()},
       "ok"},
  };
  for (const Case& c : cases) {
    // A new state for each case, so that registers and pointers saved by one program cannot help
    // the next.
    DisplayState state;
    EXPECT_EQ(FirstRow(memory, c.program, c.record, state), c.row) << c.name;
  }
}

TEST(DisplayProgram, ListsCountEveryRowAndDrawOnlyThoseInView) {
  auto session = dos::Session::Create(false);
  ASSERT_TRUE(session.ok());
  dos::Memory& memory = (*session)->memory();
  // The colour-scheme list: 8-character names in 46-byte entries up to a name of 0xFF.
  std::string table;
  for (const char* name : {"CLASSIC", "OCEAN", "SKY", "PASTEL"}) {
    // The entry is NUL-filled, so a short name such as SKY ends at its first NUL when the program
    // shows it.
    std::string entry(46, '\0');
    entry.replace(0, std::string_view(name).size(), name);
    table += entry;
  }
  // The end marker is a whole entry of 0xFF, though the program looks only at its first byte.
  table += std::string(46, '\xFF');
  ASSERT_TRUE(memory.Put(kRecords, AsBytes(table)));
  // A loop over the entries. The test for 0xFF does not move the record pointer, so Field still
  // reads the name from its first byte. Field and Skip together move 8 + 38 = 46 bytes, exactly
  // one entry, and with any other sum the next test would read the middle of a name. TabTo stands
  // before the loop and again after EndRow, so that each row begins with one blank.
  const DisplayProgram program{
      op::TabTo(1), op::Label("next"), op::JumpIfEqual(0xFF, "end"),
      op::Field(8), op::Skip(38),      op::EndRow(),
      op::TabTo(1), op::Jump("next"),  op::Label("end"),
      op::Stop(),
  };
  DisplayState state;
  DisplayRun run;
  run.data = run.start = kRecords;
  // Rows 1 and 2 are in view. All four entries are still walked, since the count is that of the
  // whole list.
  run.top = 1;
  run.rows = 2;
  run.cur_item = 2;
  std::vector<std::string> drawn;
  run.draw = [&](uint16_t index, const DisplayRow& row) {
    // The index is put in front of the row's text, so the blank in "1 OCEAN" is the one from
    // TabTo.
    drawn.push_back(std::to_string(index) + row.text);
  };
  RunDisplayProgram(program, memory, state, run);
  EXPECT_EQ(run.count, 4);
  EXPECT_EQ(drawn, (std::vector<std::string>{"1 OCEAN", "2 SKY"}));
  // The selected item is number 2, counted from 0. Its record lies two entries behind the start,
  // at byte 92.
  ASSERT_TRUE(run.found_selected);
  EXPECT_EQ(run.selected.linear(), kRecords.linear() + 2 * 46);

  // Paged: the run starts at the page's record and ends with the last row in view.
  run.start = kRecords + 46;
  // The run cannot know how many entries lie before its start, so it is told. Without this OCEAN
  // would be numbered 0.
  run.first_index = 1;
  run.paged = true;
  // The callback appends to this list and is used for both runs.
  drawn.clear();
  RunDisplayProgram(program, memory, state, run);
  EXPECT_EQ(drawn, (std::vector<std::string>{"1 OCEAN", "2 SKY"}));
  // One entry skipped before the page and two read make 3. PASTEL is not counted, as the run ended
  // with the last row in view.
  EXPECT_EQ(run.count, 3);
}

TEST(DisplayProgram, TextsFromRecordsAreMarkedForeignUnlessTheyAreTheProgramsOwn) {
  auto session = dos::Session::Create(false);
  ASSERT_TRUE(session.ok());
  dos::Memory& memory = (*session)->memory();
  ASSERT_TRUE(memory.Put(kRecords, AsBytes(std::string_view("|X|"))));
  const DisplayProgram program{op::Text("|A|"), op::String(), op::EndRow(), op::Stop()};
  // The same record is shown twice, and only the run's own_records differs.
  for (const bool own : {false, true}) {
    DisplayState state;
    DisplayRun run;
    run.data = run.start = kRecords;
    run.rows = 1;
    run.own_records = own;
    DisplayRow seen;
    // The row is copied, because it is handed over by reference and is looked at after the run.
    run.draw = [&](uint16_t, const DisplayRow& row) { seen = row; };
    RunDisplayProgram(program, memory, state, run);
    EXPECT_EQ(seen.text, "|A||X|");
    // One mark for each character. The first three come from the program's own Text and are true
    // either way; the last three come from the record and follow own_records.
    EXPECT_EQ(seen.own, (std::vector<bool>{true, true, true, own, own, own}));
  }
}

// Building the program is enough to end the process, with no run and no memory needed, and the
// message has to name the label. The suite's name ends in DeathTest, which makes GoogleTest run it
// before the others.
TEST(DisplayProgramDeathTest, ALabelNeverPlacedIsFoundAtOnce) {
  EXPECT_DEATH(DisplayProgram({op::Jump("nowhere"), op::Stop()}), "nowhere");
}

}  // namespace
}  // namespace qm::net
