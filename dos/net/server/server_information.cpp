#include "dos/net/server/server_information.h"

#include <string_view>

#include "base/bytes.h"
#include "base/text.h"
#include "client/api/records.h"
#include "dos/net/screen/display_program.h"
#include "dos/net/server/user_facts.h"

namespace qm::net {
namespace {

constexpr uint8_t kStartedKnown = 0x40;  // byte 5: the start time and the usage record
constexpr size_t kStartedAt = 73, kUsageAt = 136;
constexpr char kVertical = '\xB3', kHorizontal = '\xC4', kCrossing = '\xC5', kLightShade = '\xB0';
constexpr size_t kBarLength = 50;

uint16_t Word(std::span<const uint8_t, kInformationSize> reply, size_t at) {
  return static_cast<uint16_t>(reply[at] | reply[at + 1] << 8);
}
uint32_t Long(std::span<const uint8_t, kInformationSize> reply, size_t at) {
  return Word(reply, at) | static_cast<uint32_t>(Word(reply, at + 2)) << 16;
}

// Blanks up to `length` characters.
void To(std::string& row, size_t length) {
  if (row.size() < length) row.resize(length, ' ');
}

std::string Right(uint32_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::string Bar(std::string_view label, char glyph, uint32_t percent) {
  const size_t filled = std::min<size_t>(percent / 2, kBarLength);
  return Concat(label, std::string(filled, glyph), std::string(kBarLength - filled, kLightShade),
                " ", std::to_string(percent), "%");
}

struct TableRow {
  std::string_view left;
  size_t column;
  size_t current, maximum, misses;
  std::string_view right;
  size_t hits, right_misses;
  uint8_t needs;  // of byte 4; 0 = always shown
};
constexpr TableRow kTable[] = {
    {"Logins", 4, 33, 35, 37, "ACL Cache", 47, 51, 0},
    {"Open Files", 0, 39, 41, 43, "FAT Cache", 128, 132, 0x10},
    {"Jobs", 6, 55, 57, 59, "Fast Lock", 100, 104, 0x80},
    {"Tasks", 5, 55, 61, 63, "FNB Cache", 92, 96, 0x20},
};

}  // namespace

std::vector<std::string> InformationRows(std::span<const uint8_t, kInformationSize> reply,
                                         char date_separator, char time_separator) {
  std::vector<std::string> rows;
  const bool started = (reply[5] & kStartedKnown) != 0;
  std::string first = Concat("Version: ", std::to_string(reply[0]), ".", std::to_string(reply[1]));
  To(first, 38);
  first += "Started: ";
  if (started) {
    const auto time = ByteReader(reply.subspan(kStartedAt, sizeof(TIME_BLOCK))).Read<TIME_BLOCK>();
    first += Concat(DateText(time.TB_year, time.TB_month, time.TB_day, date_separator), " at ",
                    TimeText(time.TB_hour, time.TB_minutes, time_separator));
  } else {
    first += "N/A";
  }
  rows.push_back(first);
  rows.emplace_back();

  if (started) {
    const uint16_t now = Word(reply, kUsageAt), capacity = Word(reply, kUsageAt + 2),
                   extreme = Word(reply, kUsageAt + 4), samples = Word(reply, kUsageAt + 6);
    const uint32_t sum = Long(reply, kUsageAt + 8);
    std::string heading;
    To(heading, 29);
    rows.push_back(heading + "Server Usage");
    rows.push_back(Bar("  Current ", '\xB1', UsagePercent(now, capacity)));
    rows.push_back(
        Bar("  Average ", '\xDB', samples == 0 ? 0 : UsagePercent(sum / samples, capacity)));
    rows.push_back(Bar("  Maximum ", '\xB2', UsagePercent(extreme, capacity)));
    rows.emplace_back();
  }

  std::string header;
  To(header, 11);
  header +=
      Concat("Current", std::string(1, kVertical), "Maximum", std::string(1, kVertical), "Misses");
  To(header, 48);
  header += Concat("Hits", std::string(7, ' '), std::string(1, kVertical), "Misses");
  rows.push_back(header);
  std::string rule(72, kHorizontal);
  for (size_t column : {18u, 26u, 59u}) rule[column] = kCrossing;
  rows.push_back(rule);

  for (const TableRow& entry : kTable) {
    std::string row(entry.column, ' ');
    row += entry.left;
    To(row, 12);
    row += Right(Word(reply, entry.current), 5);
    To(row, 18);
    row += kVertical;
    To(row, 20);
    row += Right(Word(reply, entry.maximum), 5);
    To(row, 26);
    row += kVertical;
    To(row, 28);
    row += Right(Word(reply, entry.misses), 5);
    To(row, 38);
    row += entry.right;
    if (entry.needs == 0 || (reply[4] & entry.needs) != 0) {
      To(row, 49);
      row += Right(Long(reply, entry.hits), 9);
      To(row, 59);
      row += kVertical;
      To(row, 61);
      row += Right(Long(reply, entry.right_misses), 9);
    } else {
      To(row, 55);
      row += "N/A";
      To(row, 59);
      row += kVertical;
      To(row, 67);
      row += "N/A";
    }
    rows.push_back(row);
  }

  rows.emplace_back();
  if (reply[21] != 0) {
    std::string warning;
    To(warning, 15);
    rows.push_back(Concat(warning, "WARNING: Server will shut down in ",
                          std::to_string(Word(reply, 67)), " minutes"));
  }
  return rows;
}

}  // namespace qm::net
