// A DOS program of a workstation for the kernel's network tests: it lists a server's queues and
// shares by UNC patterns, lists and names a redirected drive, asks about the drive and a file
// on it, and prints through a redirected port, all through INT 21h. One line for each step.
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/dos/session.h"

namespace {

using qm::dos::FarPointer;
using qm::dos::Registers;
using qm::dos::Session;

Session* session = nullptr;
FarPointer area;

uint16_t Int21(Registers& r) {
  session->Interrupt(0x21, r);
  return r.carry() ? r.ax : 0;
}

FarPointer Put(std::string_view text, uint16_t offset) {
  const FarPointer at = area + offset;
  static_cast<void>(session->memory().Put(at, qm::AsBytes(std::string(text) + '\0')));
  return at;
}

std::string StringAt(FarPointer at) {
  return std::string(session->memory().String(at).value_or("<none>"));
}

// "find PATTERN: ERROR NAME/ATTRIBUTES ..." in the order found.
void Find(std::string_view pattern, uint16_t attributes) {
  Registers r;
  r.ax = 0x1A00;
  r.ds = area.segment;
  r.dx = area.offset + 0x400;
  Int21(r);
  r = {};
  r.ax = 0x4E00;
  r.cx = attributes;
  const FarPointer at = Put(pattern, 0);
  r.ds = at.segment;
  r.dx = at.offset;
  uint16_t error = Int21(r);
  std::string line = qm::Concat("find ", pattern, ":");
  while (error == 0) {
    const uint8_t found = session->memory().At(area + 0x400 + 21, 1)->front();
    line += qm::Format(" %s/%02X", StringAt(area + 0x400 + 30).c_str(), found);
    r = {};
    r.ax = 0x4F00;
    error = Int21(r);
  }
  std::printf("%s end %u\n", line.c_str(), error);
}

}  // namespace

uint16_t PathCall(uint16_t ax, std::string_view path, Registers* out = nullptr) {
  Registers r;
  r.ax = ax;
  const FarPointer at = Put(path, 0);
  r.ds = at.segment;
  r.dx = at.offset;
  const uint16_t error = Int21(r);
  if (out) *out = r;
  return error;
}

// With "critical": opens a file of Y:, makes C:\OPENED and waits for C:\GO, meanwhile the
// test stops the server; then reads, and tells what the program's INT 24h handler was asked.
int Critical() {
  std::vector<Registers> asked;
  std::vector<uint16_t> errors;
  session->InstallCode({0, 0x9000}, [&](Session& s, Registers& r) {
    asked.push_back(r);
    Registers extended;
    extended.ax = 0x5900;
    s.Interrupt(0x21, extended);
    errors.push_back(extended.ax);
    r.set_al(asked.size() < 2 ? 1 : 3);  // retry once, then fail
  });
  session->SetVector(0x24, {0, 0x9000});
  Registers r;
  if (uint16_t error = PathCall(0x3D00, "Y:\\SHARED.TXT", &r)) {
    std::printf("open %u\n", error);
    return 1;
  }
  const uint16_t handle = r.ax;
  Registers made;
  if (PathCall(0x3C00, "C:\\OPENED", &made) == 0) {
    Registers close;
    close.ax = 0x3E00;
    close.bx = made.ax;
    Int21(close);
  }
  for (int i = 0; i < 600 && PathCall(0x4300, "C:\\GO") != 0; ++i) {
    Registers idle;
    session->Interrupt(0x28, idle);
  }
  r = {};
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = 16;
  r.ds = area.segment;
  r.dx = area.offset + 0x600;
  const uint16_t read = Int21(r);
  std::printf("read %u asked %zu", read, asked.size());
  if (!asked.empty()) {
    std::printf(" ah %02X al %u di %04X error %u", asked.front().ah() & 0x81, asked.front().al(),
                asked.front().di, errors.front());
  }
  std::printf("\n");
  return 0;
}

int main(int argc, char** argv) {
  qm::Result<std::unique_ptr<Session>> made = Session::Create();
  if (!made.ok()) {
    std::printf("no session %u\n", made.status());
    return 1;
  }
  session = made->get();
  qm::Result<FarPointer> scratch = session->AllocateSystemMemory(0x1000);
  if (!scratch.ok()) return 1;
  area = *scratch;
  if (argc > 1 && std::string_view(argv[1]) == "critical") return Critical();

  Find("\\\\SRV\\@*.*", 0);
  Find("\\\\SRV\\?*.*", 0x10);
  Find("Y:\\*.TXT", 0);
  Find("\\\\SRV\\DATA\\*.TXT", 0);

  Registers r;
  r.ax = 0x6000;
  const FarPointer from = Put("y:sub\\..\\shared.txt", 0);
  r.ds = from.segment;
  r.si = from.offset;
  r.es = area.segment;
  r.di = area.offset + 0x200;
  const uint16_t named = Int21(r);
  std::printf("truename %u %s\n", named, StringAt(area + 0x200).c_str());

  r = {};
  r.ax = 0x4409;
  r.bx = 'Y' - 'A' + 1;
  const uint16_t asked = Int21(r);
  std::printf("drive %u %04X\n", asked, r.dx);

  r = {};
  r.ax = 0x3D00;
  const FarPointer file = Put("Y:\\SHARED.TXT", 0);
  r.ds = file.segment;
  r.dx = file.offset;
  const uint16_t opened = Int21(r);
  const uint16_t handle = r.ax;
  r = {};
  r.ax = 0x4400;
  r.bx = handle;
  Int21(r);
  const uint16_t information = r.dx;
  r = {};
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = 64;
  r.ds = area.segment;
  r.dx = area.offset + 0x600;
  const uint16_t read = Int21(r);
  std::printf("file %u %04X %u %.*s\n", opened, information & 0x8000, read, r.ax,
              reinterpret_cast<const char*>(session->memory().At(area + 0x600, r.ax)->data()));
  r = {};
  r.ax = 0x3E00;
  r.bx = handle;
  Int21(r);

  // The port that `qmesh use` took: a job of the server's printer.
  r = {};
  r.ax = 0x3D01;
  const FarPointer port = Put("LPT2", 0);
  r.ds = port.segment;
  r.dx = port.offset;
  const uint16_t port_opened = Int21(r);
  const uint16_t port_handle = r.ax;
  r = {};
  r.ax = 0x4400;
  r.bx = port_handle;
  Int21(r);
  const uint16_t port_information = r.dx;
  r = {};
  r.ax = 0x4000;
  r.bx = port_handle;
  const FarPointer text = Put("printed through the network\r\n", 0x600);
  r.cx = 29;
  r.ds = text.segment;
  r.dx = text.offset;
  const uint16_t written = Int21(r);
  r = {};
  r.ax = 0x3E00;
  r.bx = port_handle;
  const uint16_t closed = Int21(r);
  std::printf("port %u %04X %u %u\n", port_opened, port_information & 0x1080, written, closed);
  return 0;
}
