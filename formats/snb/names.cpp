#include <array>
#include <string_view>

#include "formats/snb/wire.h"

namespace qm::snb {
namespace {

// Each name is 15 characters, blank-padded, as the tools show it.
constexpr std::array<std::string_view, 0x41> kNames = {
    "LOGIN          ", "TERMINATE      ", "OPEN FILE      ", "CLOSE FILE     ", "CREATE FILE    ",
    "CREATE NEW FILE", "UNIQUE FILE    ", "COMMIT FILE    ", "FILE READ      ", "FILE WRITE     ",
    "DELETE FILE    ", "SET ATTRIBUTE  ", "LOCK RANGE     ", "UNLOCK RANGE   ", "CREATE DIR     ",
    "DELETE DIR     ", "RENAME FILE    ", "FIND FIRST FILE", "FIND NEXT FILE ", "FIND DISK SPACE",
    "GET QUEUE ENTRY", "SET QUEUE ENTRY", "CONTROL QUEUE  ", "USER STATUS    ", "GET LINK INFO  ",
    "SEEK POSITION  ", "GET SERVER TIME", "AUDIT ENTRY    ", "MULTI-MODE OPEN", "CHANGE PASSWORD",
    "DISABLE ACCOUNT", "COPY FILE      ", "GET USERNAME   ", "TRANSLATE PATH ", "CREATE INDIRECT",
    "GET INDIRECT   ", "PRINTER STATUS ", "GET STREAM     ", "SET STREAM     ", "GET ACCOUNT    ",
    "SHUTDOWN       ", "CANCEL SHUTDOWN", "RUN COMMAND    ", "WRITE W/COMMIT ", "X SET QUEUE    ",
    "TERMINATE USER ", "SERVER CONTROL ", "FLUSH CACHE    ", "CHANGE USERNAME", "X GET QUEUE    ",
    "FULL ACCOUNT   ", "UPDATE LOGIN   ", "NOTIFY OPERATER", "GET QUEUE INDEX", "REMOTE DSPL REG",
    "REMOTE DSPL DRG", "SET REMOTE BLK ", "X PRINT STATUS ", "GET QUEUE DSPL ", "PRINTER FIELDS ",
    "REMOTE Q CNTRL ", "REMOTE DSPL IDX", "TRANSACTION    ", "GET QUEUE SEQ# ", "SET SERVER TIME",
};
static_assert([] {
  for (std::string_view name : kNames)
    if (name.size() != 15) return false;
  return true;
}());

}  // namespace

std::string_view DisplayName(uint8_t command) {
  return command < kNames.size() ? kNames[command] : std::string_view{};
}

}  // namespace qm::snb
