#include "dos/net/server/user_facts.h"

#include <array>

namespace qm::net {
namespace {

// By request code 0x00 to 0x41.
constexpr std::array<std::string_view, 0x42> kRequestNames = {
    "LOGIN",           "TERMINATE",       "OPEN FILE",
    "CLOSE FILE",      "CREATE FILE",     "CREATE NEW FILE",
    "UNIQUE FILE",     "COMMIT FILE",     "FILE READ",
    "FILE WRITE",      "DELETE FILE",     "SET ATTRIBUTE",
    "LOCK RANGE",      "UNLOCK RANGE",    "CREATE DIR",
    "DELETE DIR",      "RENAME FILE",     "FIND FIRST FILE",
    "FIND NEXT FILE",  "FIND DISK SPACE", "GET QUEUE ENTRY",
    "SET QUEUE ENTRY", "CONTROL QUEUE",   "USER STATUS",
    "GET LINK INFO",   "SEEK POSITION",   "GET SERVER TIME",
    "AUDIT ENTRY",     "MULTI-MODE OPEN", "CHANGE PASSWORD",
    "DISABLE ACCOUNT", "COPY FILE",       "GET USERNAME",
    "TRANSLATE PATH",  "CREATE INDIRECT", "GET INDIRECT",
    "PRINTER STATUS",  "GET STREAM",      "SET STREAM",
    "GET ACCOUNT",     "SHUTDOWN",        "CANCEL SHUTDOWN",
    "RUN COMMAND",     "WRITE W/COMMIT",  "X SET QUEUE",
    "TERMINATE USER",  "SERVER CONTROL",  "FLUSH CACHE",
    "CHANGE USERNAME", "X GET QUEUE",     "FULL ACCOUNT",
    "UPDATE LOGIN",    "NOTIFY OPERATER", "GET QUEUE INDEX",
    "REMOTE DSPL REG", "REMOTE DSPL DRG", "SET REMOTE BLK",
    "X PRINT STATUS",  "GET QUEUE DSPL",  "PRINTER FIELDS",
    "REMOTE Q CNTRL",  "REMOTE DSPL IDX", "TRANSACTION",
    "GET QUEUE SEQ#",  "SET SERVER TIME", "?",
};

constexpr size_t kNameWidth = 15;

}  // namespace

std::string RequestName(uint8_t code) {
  std::string_view name = "?";
  if (code < kRequestNames.size()) {
    name = kRequestNames[code];
  } else if (code == 0x81) {
    name = "SMB connection";
  } else if (code == 0x82) {
    name = "NCP connection";
  }
  std::string padded(name);
  padded.resize(kNameWidth, ' ');
  return padded;
}

ScaledCount ScaleBytes(uint64_t bytes) {
  static constexpr char kUnits[] = {' ', 'K', 'M', 'G'};
  int divisions = 0;
  while (bytes > 999'999 && divisions < 3) {
    bytes /= 1024;
    ++divisions;
  }
  return {static_cast<uint32_t>(bytes), kUnits[divisions]};
}

uint32_t UsagePercent(uint32_t value, uint32_t capacity) {
  if (capacity == 0 || value > capacity) return 0;
  return static_cast<uint32_t>(uint64_t{capacity - value} * 100 / capacity);
}

std::string ShutdownWarning(std::string_view message) {
  std::string converted(message);
  for (char& c : converted) {
    if (c == '#') c = '\xFF';
    if (c == '$') c = '\xFE';
  }
  return converted;
}

}  // namespace qm::net
