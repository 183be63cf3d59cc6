/*
 * Builds raw server information replies by hand and checks the text rows that InformationRows
 * makes of them. Both tests start from an all-zero reply and set just the bytes that the expected
 * rows depend on. PutWord and PutLong place the wider numbers at fixed offsets. Rows are then
 * compared by index and down to single spaces, so an extra row or a shifted column fails a test.
 */
#include "dos/net/server/server_information.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace qm::net {
namespace {

using Reply = std::array<uint8_t, kInformationSize>;

// The low byte goes first: 2026 is 0x07EA, so at offset 73 it stores EA there and 07 at 74.
void PutWord(Reply& reply, size_t at, uint16_t value) {
  reply[at] = static_cast<uint8_t>(value);
  reply[at + 1] = static_cast<uint8_t>(value >> 8);
}
void PutLong(Reply& reply, size_t at, uint32_t value) {
  // Low word first as well: 123456 is 0x0001E240 and becomes the bytes 40 E2 01 00.
  PutWord(reply, at, static_cast<uint16_t>(value));
  PutWord(reply, at + 2, static_cast<uint16_t>(value >> 16));
}

TEST(ServerInformation, WithoutTheStartTimeOnlyTheTableShows) {
  Reply reply{};
  reply[0] = 3;
  reply[1] = 10;
  PutWord(reply, 33, 7);       // logins now
  PutWord(reply, 35, 12);      // their maximum
  PutLong(reply, 47, 123456);  // ACL cache hits
  const auto rows = InformationRows(reply, '/', ':');
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], "Version: 3.10" + std::string(25, ' ') + "Started: N/A");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2].substr(11),
            "Current\xB3Maximum\xB3Misses" + std::string(15, ' ') + "Hits       \xB3Misses");
  EXPECT_EQ(rows[3][18], '\xC5');
  EXPECT_EQ(rows[4],
            "    Logins      7 \xB3    12 \xB3     0     ACL Cache     123456 \xB3         0");
  // A part whose bit of byte 4 is clear has no numbers.
  EXPECT_EQ(rows[5].substr(38), "FAT Cache        N/A \xB3       N/A");
  EXPECT_EQ(rows.back(), "");
}

TEST(ServerInformation, UsageBarsAndTheShutdownWarning) {
  Reply reply{};
  // With this bit set the FAT Cache row shows numbers, where the first test gets N/A.
  reply[4] = 0x10;
  reply[5] = 0x40;
  PutWord(reply, 73, 2026);  // started 30 Dec 2026 at 7:05
  reply[75] = 30;
  reply[76] = 12;
  reply[77] = 5;
  reply[78] = 7;
  PutWord(reply, 136, 25);   // now
  PutWord(reply, 138, 100);  // capacity
  PutWord(reply, 140, 0);    // the extreme: all of it in use
  PutWord(reply, 142, 0);    // no samples
  PutLong(reply, 128, 42);   // FAT cache hits
  // This byte and the word at 67 bring the warning into the last row, which the first test leaves
  // empty.
  reply[21] = 1;
  PutWord(reply, 67, 15);
  const auto rows = InformationRows(reply, '-', ':');
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_NE(rows[0].find("Started: "), std::string::npos);
  EXPECT_EQ(rows[0].find("N/A"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[2], std::string(29, ' ') + "Server Usage");
  // The reply holds what is free: 25 of 100 free is 75% used, and 37.5 of the 50 cells is cut to
  // 37.
  EXPECT_EQ(rows[3], "  Current " + std::string(37, '\xB1') + std::string(13, '\xB0') + " 75%");
  EXPECT_EQ(rows[4], "  Average " + std::string(50, '\xB0') + " 0%");
  EXPECT_EQ(rows[5], "  Maximum " + std::string(50, '\xB2') + " 100%");
  EXPECT_EQ(rows[10].substr(38), "FAT Cache         42 \xB3         0");
  EXPECT_EQ(rows.back(), std::string(15, ' ') + "WARNING: Server will shut down in 15 minutes");
}

}  // namespace
}  // namespace qm::net
