// A DOS program on a terminal that starts two programs of the host through INT 21h AX=4B00h:
// "head -n 1", which reads a line of the terminal, and "sleep 30", which Ctrl-C ends. It shows
// how each ended (AH=4Dh) on its screen. Each step waits for a key.
#include <cstdio>
#include <string>

#include "base/text.h"
#include "platform/dos/console.h"
#include "platform/dos/session.h"
#include "platform/os2/files.h"

namespace {

using qm::dos::FarPointer;
using qm::dos::Registers;
using qm::dos::Session;

void Show(Session& session, uint16_t row, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t cell[] = {static_cast<uint8_t>(text[i]), 0x1F};
    static_cast<void>(
        session.memory().Put(FarPointer{static_cast<uint16_t>((row * 80 + i) * 2), 0xB800}, cell));
  }
  session.console().Render();
}

uint16_t Run(Session& session, FarPointer area, const std::string& program,
             const std::string& tail) {
  const std::string counted = std::string(1, static_cast<char>(tail.size())) + tail + "\r";
  static_cast<void>(session.memory().Put(area + 0x100, qm::AsBytes(counted)));
  static_cast<void>(session.memory().Put(area, qm::AsBytes(program + '\0')));
  const qm::dos::StoredFarPointer tail_at(area + 0x100);
  static_cast<void>(session.memory().Put(area + 0x202, qm::BytesOf(tail_at)));
  Registers r;
  r.ax = 0x4B00;
  r.ds = area.segment;
  r.dx = area.offset;
  r.es = area.segment;
  r.bx = static_cast<uint16_t>(area.offset + 0x200);
  session.Interrupt(0x21, r);
  if (r.carry()) return static_cast<uint16_t>(0xE000 | r.ax);
  r.ax = 0x4D00;
  session.Interrupt(0x21, r);
  return r.ax;
}

}  // namespace

int main() {
  qm::Result<std::unique_ptr<Session>> made = Session::Create(false);
  if (!made.ok()) return 1;
  Session& session = **made;
  if (qm::os2::MapDrive('E', "/bin") != qm::NO_ERROR) return 1;
  qm::Result<FarPointer> area = session.AllocateSystemMemory(0x400);
  if (!area.ok()) return 1;
  Show(session, 0, "DOS SCREEN");
  Registers start;
  start.ax = 0x0000;  // a key, once the test has seen the screen
  session.Interrupt(0x16, start);
  const uint16_t head = Run(session, *area, "E:\\HEAD", " -n 1");
  Show(session, 1, qm::Format("head %04X", head));
  start.ax = 0x0000;
  session.Interrupt(0x16, start);
  const uint16_t sleep = Run(session, *area, "E:\\SLEEP", " 30");
  Show(session, 2, qm::Format("sleep %04X", sleep));
  start.ax = 0x0000;
  session.Interrupt(0x16, start);
  return 0;
}
