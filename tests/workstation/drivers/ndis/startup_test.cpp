// The driver's start at its DEVICE= line: the instance it becomes, its section of PROTOCOL.INI
// and the keywords there, its registration, and every text it tells the user.

#include <gtest/gtest.h>

#include "tests/workstation/drivers/ndis/rig.h"

namespace qm::ovndis::testing {
namespace {

constexpr std::string_view kBanner = "OV-NDIS (OVTARNBU to NDIS) driver V2.09\r\n";
constexpr std::string_view kInstalled =
    "                     ---- OV-NDIS driver installed ----\r\n";
constexpr std::string_view kNotInstalled =
    "                   ---- OV-NDIS driver NOT installed ----\r\n";

std::string Error(std::string_view message) { return Concat("\r\nERROR: \a", message, "\r\n"); }

struct Case {
  const char* what;
  std::vector<Line> keywords;
  bool installs;
  std::string error;  // all that goes to standard error
};

TEST(Startup, KeywordsAreReadAgainstTheTable) {
  const Case cases[] = {
      {"defaults", {}, true, ""},
      {"every keyword",
       {{"IEEE", {}},
        {"IPX_ROUTING", {}},
        {"NO_MULTICASTS", {}},
        {"NO_RECEIVE_HOLDOFF", {}},
        {"PACKET_SIZE", {4490u}},
        {"PROTOCOL_ID", {std::string("1f")}},
        {"RECEIVE_BUFFERS", {30u}},
        {"ROUTE_ENTRIES", {1000u}},
        {"XEROX", {}}},
       true,
       ""},
      {"no receive buffers", {{"RECEIVE_BUFFERS", {0u}}}, true, ""},
      {"a unique abbreviation", {{"NO_RECEIVE", {}}}, true, ""},
      {"packet size above its range",
       {{"PACKET_SIZE", {4491u}}},
       false,
       Error("Switch value not in range") + "PACKET_SIZE=4491\r\nValid range is 512 to 4490\r\n"},
      {"packet size below its range",
       {{"PACKET_SIZE", {511u}}},
       false,
       Error("Switch value not in range") + "PACKET_SIZE=511\r\nValid range is 512 to 4490\r\n"},
      {"a hexadecimal range",
       {{"PROTOCOL_ID", {100u}}},  // read as 0x100
       false,
       Error("Switch value not in range") + "PROTOCOL_ID=100\r\nValid range is 0 to FF\r\n"},
      {"too many receive buffers",
       {{"RECEIVE_BUFFERS", {31u}}},
       false,
       Error("Switch value not in range") + "RECEIVE_BUFFERS=31\r\nValid range is 0 to 30\r\n"},
      {"no route entries",
       {{"ROUTE_ENTRIES", {0u}}},
       false,
       Error("Switch value not in range") + "ROUTE_ENTRIES=0\r\nValid range is 1 to 1000\r\n"},
      {"a flag with a value",
       {{"IEEE", {1u}}},
       false,
       Error("Illegal character after switch name") + "IEEE=1\r\n"},
      {"a number without one",
       {{"PACKET_SIZE", {}}},
       false,
       Error("Illegal character after switch name") + "PACKET_SIZE\r\n"},
      {"a letter in a decimal value",
       {{"PACKET_SIZE", {std::string("15l4")}}},
       false,
       Error("Illegal digit in switch value") + "PACKET_SIZE=15l4\r\n"},
      {"a letter beyond F",
       {{"PROTOCOL_ID", {std::string("G1")}}},
       false,
       Error("Illegal digit in switch value") + "PROTOCOL_ID=G1\r\n"},
      {"an unknown keyword",
       {{"INTERFACE", {std::string("eth0")}}},
       false,
       Error("Illegal switch") + "INTERFACE=eth0\r\n"},
      {"an ambiguous abbreviation", {{"NO", {}}}, false, Error("Switch is ambiguous") + "NO\r\n"},
      {"a binding name too long",
       {{"BINDINGS", {std::string("A_NAME_OF_17_CHRS")}}},
       false,
       Error("Switch value not in range") + "BINDINGS=A_NAME_OF_17_CHRS\r\n"},
      {"two values",
       {{"BINDINGS", {std::string("NIC"), std::string("NIC2")}}},
       false,
       Error("A keyword has to many parameters in PROTOCOL.INI")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    ProtocolManager manager(
        {{"PROTMAN", {{"DRIVERNAME", {std::string("PROTMAN$")}}}}, DriverSection(c.keywords)});
    host.devices.push_back(&manager);
    const Started started = StartDriver(host);
    EXPECT_EQ(started.device.ok(), c.installs);
    EXPECT_EQ(started.out, Concat(kBanner, c.installs ? kInstalled : kNotInstalled));
    EXPECT_EQ(started.error, c.error);
    if (!c.installs) {
      EXPECT_EQ(started.device.status(), ERROR_GEN_FAILURE);
      EXPECT_EQ(manager.registered, nullptr);
      ASSERT_EQ(host.log.size(), 1u);
    }
  }
}

TEST(Startup, RegistersItsSectionAndBinding) {
  Host host;
  ProtocolManager manager(
      {{"NIC", {{"DRIVERNAME", {std::string("QMNIC$")}}}}, DriverSection({}, "ovndis$")});
  host.devices.push_back(&manager);
  const Started started = StartDriver(host, {"NOLOGO"});
  ASSERT_TRUE(started.device.ok()) << started.error;
  EXPECT_EQ(started.out, "");  // quiet: neither banner nor the last line
  // Opened for each request: linkage, information, registration.
  EXPECT_EQ(manager.opcodes, (std::vector<uint16_t>{4, 1, 2}));
  EXPECT_EQ(manager.opens, 3);
  ASSERT_NE(manager.registered, nullptr);
  const ndis::CommonCharacteristics& common = *manager.registered;
  EXPECT_STREQ(common.module_name, "OVNDIS_NIF");
  EXPECT_EQ(common.size, 64);
  EXPECT_EQ(common.module_major, 2);
  EXPECT_EQ(common.module_minor, 9);
  EXPECT_EQ(common.module_flags, 3u);
  EXPECT_EQ(common.upper_level, 0xFF);
  EXPECT_EQ(common.lower_level, 1);
  EXPECT_EQ(common.lower_type, 1);
  EXPECT_EQ(*static_cast<uint16_t*>(common.specific_characteristics), 20);
  EXPECT_EQ(static_cast<ndis::ProtocolLowerDispatch*>(common.lower_dispatch)->interface_flags, 7u);
  ASSERT_NE(manager.bindings, nullptr);
  EXPECT_EQ(manager.bindings->count, 1);
  EXPECT_STREQ(manager.bindings->names[0], "NIC");
  // The device takes DRIVERNAME as written.
  EXPECT_EQ((*started.device)->name(), "ovndis$");
  EXPECT_STREQ(static_cast<const ndis::upper::UpperEntries*>(common.upper_dispatch)->banner,
               "OV-NDIS (OVTARNBU to NDIS) driver V2.09");
}

TEST(Startup, TheWordNoLogoIsMatchedExactly) {
  Host host;
  ProtocolManager manager({DriverSection()});
  host.devices.push_back(&manager);
  EXPECT_EQ(StartDriver(host, {"nologo"}).out, Concat(kBanner, kInstalled));
  Host other;
  ProtocolManager second({DriverSection()});
  other.devices.push_back(&second);
  EXPECT_EQ(StartDriver(other, {"/Q", "XNOLOGOX"}).out, "");
}

TEST(Startup, FailuresOfTheProtocolManagerAndTheSection) {
  {
    SCOPED_TRACE("no protocol manager");
    Host host;
    const Started started = StartDriver(host);
    EXPECT_FALSE(started.device.ok());
    EXPECT_EQ(started.error, Error("Unable to locate Protocol Manager"));
    EXPECT_EQ(started.out, Concat(kBanner, kNotInstalled));
  }
  {
    SCOPED_TRACE("no section of ours");
    Host host;
    // Seven characters decide: OVNDIS2$ is another instance's.
    ProtocolManager manager({DriverSection({}, "OVNDIS2$"), {"X", {{"DRIVERNAME", {1u}}}}});
    host.devices.push_back(&manager);
    const Started started = StartDriver(host);
    EXPECT_FALSE(started.device.ok());
    EXPECT_EQ(started.error, Error("Unable to locate module configuration in PROTOCOL.INI"));
  }
  {
    SCOPED_TRACE("registration refused");
    Host host;
    ProtocolManager manager({DriverSection()});
    manager.refuse_registration = true;
    host.devices.push_back(&manager);
    const Started started = StartDriver(host);
    EXPECT_FALSE(started.device.ok());
    EXPECT_EQ(started.error, Error("Unable to register module with Protocol Manager"));
    EXPECT_EQ(started.out, Concat(kBanner, kNotInstalled));
  }
}

TEST(Startup, FourInstancesAndNoFifth) {
  Host host;
  std::vector<Section> sections;
  for (const char* name : kInstanceNames) sections.push_back(DriverSection({}, name));
  ProtocolManager manager(sections);
  host.devices.push_back(&manager);
  std::vector<std::unique_ptr<NdisDevice>> devices;
  for (const char* name : kInstanceNames) {
    Started started = StartDriver(host, {"NOLOGO"});
    ASSERT_TRUE(started.device.ok()) << started.error;
    EXPECT_EQ((*started.device)->name(), name);
    devices.push_back(std::move(*started.device));
    host.devices.push_back(devices.back().get());
  }
  const Started fifth = StartDriver(host, {"NOLOGO"});
  EXPECT_FALSE(fifth.device.ok());
  EXPECT_EQ(fifth.error, Error("Maximum allowable adapters have already been installed"));
  EXPECT_EQ(fifth.out, kNotInstalled);
}

TEST(Startup, TheVerboseReport) {
  const auto report = [](std::vector<Line> keywords) {
    Host host;
    ProtocolManager manager({DriverSection(std::move(keywords))});
    host.devices.push_back(&manager);
    Started started = StartDriver(host, {"NOLOGO"});
    EXPECT_TRUE(started.device.ok()) << started.error;
    // The memory figure is the driver's own; the rest is fixed.
    const size_t memory = started.out.find("Bytes of memory used");
    EXPECT_NE(memory, std::string::npos);
    const size_t end = started.out.find("\r\n", memory);
    const std::string bytes = started.out.substr(memory + 21, end - memory - 21);
    EXPECT_TRUE(ParseUnsigned(TrimRight(bytes)).has_value()) << bytes;
    return started.out.replace(memory + 21, end - memory - 21, "N");
  };
  const auto pad = [](std::string column) {
    column.resize(39, ' ');
    return column;
  };
  const auto line = [&](const char* left, const char* right) {
    return pad(left) + pad(right) + "\r\n";
  };
  EXPECT_EQ(report({{"VERBOSE", {}}}),
            "\r\nCommand line\r\n" + line("Binding to Module    NIC", "MPX interface number") +
                line("Interrupt level      0", "Network packet size  1514") +
                line("Receive buffers      2", "Packet type          XEROX") +
                pad("Protocol ID          00") + "Bytes of memory used N\r\n\r\n");
  EXPECT_EQ(report({{"VERBOSE", {}},
                    {"IEEE", {}},
                    {"PROTOCOL_ID", {16u}},
                    {"RECEIVE_BUFFERS", {0u}},
                    {"PACKET_SIZE", {600u}}}),
            "\r\nCommand line\r\n" + line("Binding to Module    NIC", "MPX interface number") +
                line("Interrupt level      0", "Network packet size  600") +
                line("Receive buffers      0", "Packet type          IEEE 802.3") +
                pad("Protocol ID          16") + "Bytes of memory used N\r\n\r\n");
}

}  // namespace
}  // namespace qm::ovndis::testing
