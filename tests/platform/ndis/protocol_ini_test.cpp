#include "platform/ndis/protocol_ini.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::ndis {
namespace {

// The image as one line of text, to compare whole: [SECTION] KEY=values; string values
// quoted, numbers bare.
std::string Render(const ProtocolIni& image) {
  std::string text;
  for (const ModuleConfig* module = image.modules(); module; module = module->next) {
    if (!text.empty()) text += ' ';
    text += "[" + std::string(NameText(module->name)) + "]";
    for (const KeywordEntry* entry = module->keywords; entry; entry = entry->next) {
      text += " " + std::string(NameText(entry->keyword));
      for (uint16_t i = 0; i < entry->parameter_count; ++i) {
        const Parameter& parameter = entry->parameters[i];
        text += i == 0 ? "=" : ",";
        if (parameter.type == kNumeric) {
          EXPECT_EQ(parameter.length, 4);
          text += std::to_string(parameter.numeric);
        } else {
          EXPECT_EQ(parameter.length, std::string(parameter.text).size() + 1);
          text += "\"" + std::string(parameter.text) + "\"";
        }
      }
    }
  }
  return text;
}

TEST(ProtocolIni, ParsesSectionsKeywordsAndValues) {
  struct Case {
    const char* text;
    const char* image;
  };
  const Case cases[] = {
      {"", ""},
      {"; only a comment\n\n   \n", ""},
      // The machine's own sections, as qmesh init writes them.
      {"; The machine's network.\n[NETBIOS]\n  PORT_BASE = 8000\n  ADAPTERS = 1\n\n"
       "[ADAPTER0]\n  ADDRESS = 127.0.0.5/8\n",
       "[NETBIOS] PORT_BASE=8000 ADAPTERS=1 [ADAPTER0] ADDRESS=\"127.0.0.5/8\""},
      // A machine on frames.
      {"[PROTMAN]\r\n  DRIVERNAME = PROTMAN$\r\n[NIC]\r\n  DRIVERNAME = QMNIC$\r\n"
       "  INTERFACE = \"veth0\"\r\n[OVNDIS_NIF]\r\n  DRIVERNAME = OVNDIS$\r\n  BINDINGS = NIC\r\n"
       "  VERBOSE\r\n",
       "[PROTMAN] DRIVERNAME=\"PROTMAN$\" [NIC] DRIVERNAME=\"QMNIC$\" INTERFACE=\"veth0\" "
       "[OVNDIS_NIF] DRIVERNAME=\"OVNDIS$\" BINDINGS=\"NIC\" VERBOSE"},
      // Case: names are upper-cased, strings keep theirs; numbers in both bases.
      {"[nic]\nIoBase = 0x3Ff\nirq=10\nName = MixedCase ; a comment\n",
       "[NIC] IOBASE=1023 IRQ=10 NAME=\"MixedCase\""},
      // Lists of values, quoted ones with commas and semicolons inside, an empty string.
      {"[A]\nBINDINGS = MAC1, MAC2 ,\"x, y; z\"\nEMPTY = \"\"\nBIG = 4294967295\n",
       "[A] BINDINGS=\"MAC1\",\"MAC2\",\"x, y; z\" EMPTY=\"\" BIG=4294967295"},
      // What is not a number is a string.
      {"[A]\nV = 12abc\nW = 0x\nX = 0xZZ\nY = -5\n",
       "[A] V=\"12abc\" W=\"0x\" X=\"0xZZ\" Y=\"-5\""},
      {"[  SPACED ]  ; comment\n\tKEY\t=\t7\n", "[SPACED] KEY=7"},
  };
  for (const Case& c : cases) {
    ParsedProtocolIni parsed = ParseProtocolIni(c.text);
    ASSERT_TRUE(parsed.image) << c.text << ": " << parsed.error.message;
    EXPECT_EQ(Render(*parsed.image), c.image) << c.text;
  }
}

TEST(ProtocolIni, RefusesBadLinesWithTheirNumber) {
  struct Case {
    const char* text;
    uint32_t line;
    const char* message;
  };
  const Case cases[] = {
      {"KEY = 1\n", 1, "line 1: a keyword must follow a section name"},
      {"[A]\n[A\n", 2, "line 2: a section name must be closed by ']'"},
      {"[A] B\n", 1, "line 1: nothing but a comment may follow a section name"},
      {"[]\n", 1, "line 1: a section needs a name"},
      {"[ABCDEFGHIJKLMNOP]\n", 1,
       "line 1: the section name ABCDEFGHIJKLMNOP is longer than 15 characters"},
      {"[A]\n\n[a]\n", 3, "line 3: the section [A] appears twice"},
      {"[A]\nK = 1\nk = 2\n", 3, "line 3: the keyword K appears twice in [A]"},
      {"[A]\nK 1\n", 2, "line 2: a keyword must be followed by '=' and its value"},
      {"[A]\nK =\n", 2, "line 2: a value is missing"},
      {"[A]\nK = ; nothing\n", 2, "line 2: a value is missing"},
      {"[A]\nK = 1,,2\n", 2, "line 2: a value is missing"},
      {"[A]\nK = \"open\n", 2, "line 2: a quoted value must end with '\"'"},
      {"[A]\nK = \"a\" \"b\"\n", 2, "line 2: values must be separated by commas"},
      {"[A]\nK = a\"b\n", 2, "line 2: a quote may only begin a value"},
      {"[A]\nK = 4294967296\n", 2, "line 2: the number 4294967296 does not fit 32 bits"},
      {"[A]\nK = 0x100000000\n", 2, "line 2: the number 0x100000000 does not fit 32 bits"},
      {"[A]\nK = 1,2,3,4,5,6,7,8,9\n", 2, "line 2: a keyword has more than 8 values"},
      {"[A]\nABCDEFGHIJKLMNOP = 1\n", 2,
       "line 2: the keyword ABCDEFGHIJKLMNOP is longer than 15 characters"},
      {"[A]\n= 1\n", 2, "line 2: a line must be a section name or begin with a keyword"},
  };
  for (const Case& c : cases) {
    const ParsedProtocolIni parsed = ParseProtocolIni(c.text);
    EXPECT_FALSE(parsed.image) << c.text;
    EXPECT_EQ(parsed.error.line, c.line) << c.text;
    EXPECT_EQ(parsed.error.message, c.message) << c.text;
  }
}

TEST(ProtocolIni, FindsModulesAndValues) {
  const ParsedProtocolIni parsed = ParseProtocolIni(
      "[NIC]\nDRIVERNAME = qmnic$\nINTERFACE = \"veth0\"\nSPEED = 10\nLIST = a, b\n"
      "[OVNDIS_NIF]\nDRIVERNAME = OVNDIS$\n");
  ASSERT_TRUE(parsed.image);
  const ProtocolIni& image = *parsed.image;
  ASSERT_EQ(image.FindByDriverName("QMNIC$"), image.Find("nic"));
  ASSERT_EQ(image.FindByDriverName("OVNDIS$"), image.Find("OVNDIS_NIF"));
  EXPECT_EQ(image.FindByDriverName("OVNDIS2$"), nullptr);
  EXPECT_EQ(image.Find("NONE"), nullptr);
  const ModuleConfig& nic = *image.Find("NIC");
  EXPECT_EQ(StringValue(nic, "interface"), "veth0");
  EXPECT_EQ(NumericValue(nic, "SPEED"), 10u);
  // The wrong form, a list, or no such keyword gives nothing.
  EXPECT_EQ(StringValue(nic, "SPEED"), std::nullopt);
  EXPECT_EQ(NumericValue(nic, "INTERFACE"), std::nullopt);
  EXPECT_EQ(StringValue(nic, "LIST"), std::nullopt);
  EXPECT_EQ(StringValue(nic, "NONE"), std::nullopt);
  // The lists run both ways.
  const ModuleConfig* second = image.modules()->next;
  EXPECT_EQ(second->previous, image.modules());
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(nic.keywords->next->previous, nic.keywords);
}

}  // namespace
}  // namespace qm::ndis
