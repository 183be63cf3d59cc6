// A program of a workstation machine that prints and looks after a server's print queue through
// the machine's own calls, and prints what came back:
//
//   QMTPRINT print FILE [DEVICE]            status N    (FILE of the host, to "LPT1" unless told)
//   QMTPRINT hold FILE MARKER               writes FILE to LPT1, makes the host file MARKER and
//                                           waits, the job still open, to be killed (at most
//                                           two minutes)
//   QMTPRINT queue SERVERPATH               job NUMBER status S user U size Z ...  then  end N
//   QMTPRINT control SERVERPATH KIND VALUE  status N    (a printer or job control)
//
// It exits 0 when it could run the request.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/text.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/os2/files.h"

namespace qm {
namespace {

std::string Trimmed(std::string_view field) { return std::string(TrimRight(UpToNul(field), " ")); }

// Writes the file to the device in pieces, as a program prints; the close's error is the job's.
// With a marker, the job stays open once written.
Status Print(const std::string& file, const std::string& device, const std::string& marker = {}) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return ERROR_FILE_NOT_FOUND;
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  Result<os2::Opened> opened = os2::DosOpen(device, os2::kOpenIfExists | os2::kCreateIfNew,
                                            os2::kAccessWrite | os2::kShareDenyNone);
  if (!opened.ok()) return opened.status();
  Status status = NO_ERROR;
  constexpr size_t kPiece = 4000;
  for (size_t done = 0; done < bytes.size() && status == NO_ERROR; done += kPiece) {
    const std::string_view piece = std::string_view(bytes).substr(done, kPiece);
    uint32_t count = 0;
    status = os2::DosWrite(opened->handle, AsBytes(piece), &count);
    if (status == NO_ERROR && count != piece.size()) status = ERROR_WRITE_FAULT;
  }
  if (!marker.empty() && status == NO_ERROR) {
    std::ofstream(marker) << "written\n";
    // Long enough for any test, and no longer, should the test not live to kill it.
    ::sleep(120);
    return ERROR_TIMEOUT;
  }
  const Status closed = os2::DosClose(opened->handle);
  return status != NO_ERROR ? status : closed;
}

int Main(const std::vector<std::string>& words) {
  const size_t count = words.size();
  if (count == 0) return 2;
  const std::string& command = words[0];
  if (command == "print" && (count == 2 || count == 3)) {
    std::printf("status %u\n", Print(words[1], count == 3 ? words[2] : "LPT1"));
  } else if (command == "hold" && count == 3) {
    std::printf("status %u\n", Print(words[1], "LPT1", words[2]));
  } else if (command == "queue" && count == 2) {
    Status status = NO_ERROR;
    for (uint16_t index = 0;;) {
      QUEUE_ENTRY entry{};
      status = NOSGetQueue(&index, &entry, words[1].c_str());
      if (status != NO_ERROR) break;
      std::printf("job %u status %u user %s machine %s size %u destination %s comment %s\n",
                  entry.QE_sequence.value(), entry.QE_status, Trimmed(entry.QE_user.view()).c_str(),
                  Trimmed(entry.QE_machine.view()).c_str(), entry.QE_size.value(),
                  Trimmed(entry.QE_destination.view()).c_str(),
                  Trimmed(entry.QE_comment.view()).c_str());
    }
    std::printf("end %u\n", status);
  } else if (command == "control" && count == 4) {
    const auto kind = ParseUnsigned(words[2]);
    const auto value = ParseUnsigned(words[3]);
    if (!kind || !value) return 2;
    std::printf("status %u\n", NOSControlQueue(0, static_cast<uint16_t>(*kind), words[1].c_str(),
                                               static_cast<uint32_t>(*value)));
  } else {
    return 2;
  }
  return 0;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::Main({argv + 1, argv + argc}); }
