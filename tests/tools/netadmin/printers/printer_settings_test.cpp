/*
 * Checks, without a dialog, the functions that store serial settings and setup strings in a
 * printer's record and read them back. The record tests start from a patterned record, write
 * through its path area and then look at raw byte offsets. A field that moved is thus caught even
 * when the writer and the reader still agree with each other. The last two tests cover the text
 * shown for a code and the characters allowed in a file name.
 */
#include "tools/netadmin/store/printer_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qm::netadmin {
namespace {

// A record whose every byte differs from its neighbours, so that a stray write shows.
ResourceRecord Patterned() {
  ResourceRecord record;
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  // The step of 7 is odd, so a value comes back only after 256 bytes; byte 88, for example, is 619
  // modulo 256, or 107.
  for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return record;
}

const uint8_t* Bytes(const ResourceRecord& record) {
  return reinterpret_cast<const uint8_t*>(&record);
}

uint16_t U16(const ResourceRecord& record, size_t offset) {
  // The low byte comes first whatever the host's own order: bytes 0xE3 and 0x00 give 0x00E3.
  return static_cast<uint16_t>(Bytes(record)[offset] | Bytes(record)[offset + 1] << 8);
}

// The offsets where the two records differ.
std::vector<size_t> Changed(const ResourceRecord& a, const ResourceRecord& b) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < sizeof a; ++i) {
    if (Bytes(a)[i] != Bytes(b)[i]) changed.push_back(i);
  }
  return changed;
}

TEST(PrinterSerial, DefaultsWriteOnlyTheSerialFields) {
  const ResourceRecord before = Patterned();
  ResourceRecord record = before;
  SetPrinterSerialDefaults(record.path);
  EXPECT_EQ(Bytes(record)[160], 11);
  EXPECT_EQ(U16(record, 161), 12);
  EXPECT_EQ(Bytes(record)[163], 3);
  EXPECT_EQ(Bytes(record)[164], 0);
  EXPECT_EQ(Bytes(record)[165], 0);
  EXPECT_EQ(U16(record, 166), 3);
  EXPECT_EQ(Bytes(record)[168], 1);
  // The BIOS word for 9600 8N1: rate bits 111, parity 00, one stop bit 0 and word length 11 make
  // 1110 0011, or 0xE3.
  EXPECT_EQ(U16(record, 177), 0x00E3);
  for (const size_t offset : Changed(before, record)) {
    // The word at 177 and 178 lies apart from the other serial fields; the bytes 169 to 176
    // between them must keep their pattern.
    EXPECT_TRUE((offset >= 160 && offset <= 168) || offset == 177 || offset == 178) << offset;
  }
}

TEST(PrinterSerial, StoresTheChoicesAndTheBiosWord) {
  struct Case {
    const char* what;
    // In order: INT 14 or hardware, flow control, seven data bits, two stop bits, then the rate
    // and parity selections, which may be empty.
    SerialChoices choices;
    uint8_t rate_index;
    // 115200 divided by the rate, rounded down: 9600 gives 12, and 110 gives 1047 from 1047.27.
    uint16_t divisor;
    uint8_t word_length;
    uint8_t stop_bits;
    // Not the index of the choice: none, odd, even and mark, chosen as 0 to 3, are stored as 0, 1,
    // 3 and 5.
    uint8_t parity;
    uint8_t flow;
    // The high byte is 0xFF for INT 14 and 0 for hardware. The low byte for 300 7E2 adds 0x40 for
    // the rate, 0x18 for even parity, 4 for two stop bits and 2 for seven data bits: 0x5E. Rates
    // above 9600 keep the bits of 9600.
    uint16_t bios;
  };
  const Case cases[] = {
      {"hardware 9600 8N1",
       {false, FlowControl::kHardware, false, false, 11, 0},
       11,
       12,
       3,
       0,
       0,
       1,
       0x00E3},
      {"1800 takes the rate bits of 1200",
       {false, FlowControl::kNone, false, false, 6, 0},
       6,
       64,
       3,
       0,
       0,
       0,
       0x0083},
      {"mark leaves the parity bits clear",
       {false, FlowControl::kXonXoff, false, false, 11, 3},
       11,
       12,
       3,
       0,
       5,
       2,
       0x00E3},
      {"INT 14 9600 8N1",
       {true, FlowControl::kNone, false, false, 11, 0},
       11,
       12,
       3,
       0,
       0,
       0,
       0xFFE3},
      {"INT 14 300 7E2", {true, FlowControl::kNone, true, true, 3, 2}, 3, 384, 2, 1, 3, 0, 0xFF5E},
      {"odd parity", {false, FlowControl::kNone, true, false, 0, 1}, 0, 1047, 2, 0, 1, 0, 0x000A},
      {"115200 on hardware",
       {false, FlowControl::kNone, false, false, 15, 0},
       15,
       1,
       3,
       0,
       0,
       0,
       0x00E3},
      {"nothing selected is 9600, no parity",
       {false, FlowControl::kNone, false, false, {}, {}},
       11,
       12,
       3,
       0,
       0,
       0,
       0x00E3},
  };
  for (const Case& c : cases) {
    const ResourceRecord before = Patterned();
    ResourceRecord record = before;
    StoreSerialSettings(c.choices, record.path);
    EXPECT_EQ(record.path.rate_index, c.rate_index) << c.what;
    EXPECT_EQ(record.path.rate_divisor, c.divisor) << c.what;
    EXPECT_EQ(record.path.word_length, c.word_length) << c.what;
    EXPECT_EQ(record.path.stop_bits, c.stop_bits) << c.what;
    EXPECT_EQ(record.path.parity, c.parity) << c.what;
    EXPECT_EQ(record.path.flow_control, c.flow) << c.what;
    EXPECT_EQ(record.path.bios_serial, c.bios) << c.what;
    // The defaults set this word to 3, but storing the choices must leave it as it was.
    EXPECT_EQ(U16(record, 166), U16(before, 166)) << c.what;
  }
}

TEST(PrinterSetup, FileNamesOfThirtyOneCharactersFillTheirHalves) {
  const std::string setup = "C:\\PRINTERS\\SETUPS\\LANDSCAP.SET";
  const std::string cleanup = "D:\\PRINTERS\\SETUPS\\PORTRAIT.SET";
  // Each half has 32 bytes, 90 to 121 and 122 to 153, so 31 characters and a closing zero fill it
  // exactly.
  ASSERT_EQ(setup.size(), 31u);
  ResourceRecord record = Patterned();
  WritePrinterSetup({SetupKind::kFiles, {}, setup, cleanup}, record.path);
  EXPECT_EQ(U16(record, 88), 0x8000);
  EXPECT_EQ(std::memcmp(Bytes(record) + 90, setup.data(), 31), 0);
  EXPECT_EQ(Bytes(record)[121], 0);
  EXPECT_EQ(std::memcmp(Bytes(record) + 122, cleanup.data(), 31), 0);
  EXPECT_EQ(Bytes(record)[153], 0);

  const PrinterSetup read = ReadPrinterSetup(record.path);
  EXPECT_EQ(read.kind, SetupKind::kFiles);
  EXPECT_EQ(read.setup_file, setup);
  EXPECT_EQ(read.cleanup_file, cleanup);

  // A longer name is cut to what the field holds, and the rest of the area is cleared.
  WritePrinterSetup({SetupKind::kFiles, {}, setup + "X", "A"}, record.path);
  EXPECT_EQ(ReadPrinterSetup(record.path).setup_file, setup);
  EXPECT_EQ(Bytes(record)[121], 0);
  // "A" and its closing zero take 122 and 123; what follows must hold nothing of the longer
  // cleanup name stored before.
  for (size_t i = 124; i < 154; ++i) EXPECT_EQ(Bytes(record)[i], 0) << i;
}

TEST(PrinterSetup, CodesAreCountedAndCleared) {
  ResourceRecord record = Patterned();
  // The last code is 0 on purpose: the length comes from the count, so a zero is data and does not
  // end the string.
  WritePrinterSetup({SetupKind::kCodes, {27, 69, 0}, {}, {}}, record.path);
  EXPECT_EQ(U16(record, 88), 3);
  EXPECT_EQ(Bytes(record)[90], 27);
  EXPECT_EQ(Bytes(record)[92], 0);
  for (size_t i = 93; i < 154; ++i) EXPECT_EQ(Bytes(record)[i], 0) << i;
  EXPECT_EQ(ReadPrinterSetup(record.path).codes, (std::vector<uint8_t>{27, 69, 0}));

  // A string without codes is none.
  WritePrinterSetup({SetupKind::kCodes, {}, {}, {}}, record.path);
  EXPECT_EQ(U16(record, 88), 0);
  EXPECT_EQ(ReadPrinterSetup(record.path).kind, SetupKind::kNone);

  // A count beyond the area reads as the 64 codes it has; bit 15 is no part of a count.
  record.path.setup_kind = uint16_t{200};
  EXPECT_EQ(ReadPrinterSetup(record.path).codes.size(), 64u);
  // 0x8000 alone is what a files setup stores. With bit 15 masked off, 0x8002 leaves a count of 2.
  record.path.setup_kind = uint16_t{0x8002};
  EXPECT_EQ(ReadPrinterSetup(record.path).codes.size(), 2u);
}

// The decimal is padded to three places and the hex has two digits. The quoted character appears
// from 32 on but not for 127 or 255, whose lines keep their trailing spaces.
TEST(PrinterSetup, CodeLinesShowDecimalHexAndPrintableCharacters) {
  EXPECT_EQ(SetupCodeLine(27), " 27  1B  ");
  EXPECT_EQ(SetupCodeLine(65), " 65  41  'A'");
  EXPECT_EQ(SetupCodeLine(32), " 32  20  ' '");
  EXPECT_EQ(SetupCodeLine(127), "127  7F  ");
  EXPECT_EQ(SetupCodeLine(255), "255  FF  ");
}

TEST(PrinterSetup, FileNamesRefuseTheFourteenCharacters) {
  EXPECT_TRUE(IsPrinterPathText("C:\\PRINT\\A-B_C.SET"));
  // The string ends with a tab, refused besides the fourteen. Each character is added to a name
  // that is otherwise valid, so it alone causes the refusal.
  for (const char c : std::string("+=[]|?<>,/ \";*\t")) {
    EXPECT_FALSE(IsPrinterPathText(std::string("C:\\A") + c)) << c;
  }
}

}  // namespace
}  // namespace qm::netadmin
