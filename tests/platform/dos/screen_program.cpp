// A small DOS program for the terminal tests: it draws a frame of box-drawing characters in
// colours, then shows each key and mouse event that it gets until it is given "q".
//   QMTDOSSC [--wait] [--pid FILE]
// It waits for keys as a DOS program's idle loop does (INT 16h AH=11h, then INT 28h), or with
// --wait in the keyboard BIOS (INT 16h AH=10h). After its session has ended it prints "ended".

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/session.h"

namespace {

using qm::dos::FarPointer;
using qm::dos::Registers;
using qm::dos::Session;

void Put(Session& session, int row, int column, std::string_view text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t cell[2] = {static_cast<uint8_t>(text[i]), attribute};
    static_cast<void>(session.memory().Put(
        FarPointer{static_cast<uint16_t>((row * 80 + column + static_cast<int>(i)) * 2),
                   qm::dos::kColourVideoSegment},
        cell));
  }
}

std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04X", value);
  return text;
}

int Run(bool wait) {
  qm::Result<std::unique_ptr<Session>> made = Session::Create(false);
  if (!made.ok()) return 1;
  Session& session = **made;
  Registers r;
  r.ax = 0x0003;
  session.Interrupt(0x10, r);

  // A double frame in white on blue with a title in yellow on red.
  Put(session, 1, 10, "\xC9" + std::string(20, '\xCD') + "\xBB", 0x1F);
  Put(session, 2, 10, "\xBA", 0x1F);
  Put(session, 2, 11, " Quillmesh \xB0\xB1\xB2\xDB\x18\x19 ", 0x4E);
  Put(session, 2, 31, "\xBA", 0x1F);
  Put(session, 3, 10, "\xC8" + std::string(20, '\xCD') + "\xBC", 0x1F);
  Put(session, 24, 0, "READY", 0x70);

  r = {};
  r.ax = 0x0000;
  session.Interrupt(0x33, r);
  const bool mouse = r.ax == 0xFFFF;
  static int clicks = 0;
  const FarPointer handler{0x0100, 0x9000};
  session.InstallCode(handler, [](Session& s, Registers& event) {
    const std::string text = "MOUSE " + Hex(event.ax) + " " + std::to_string(event.cx / 8) + "," +
                             std::to_string(event.dx / 8) + " #" + std::to_string(++clicks);
    Put(s, 11, 0, text + "      ", 0x07);
  });
  if (mouse) {
    r = {};
    r.ax = 0x0014;
    r.cx = 0x001F;
    r.es = handler.segment;
    r.dx = handler.offset;
    session.Interrupt(0x33, r);
    r.ax = 0x0001;
    session.Interrupt(0x33, r);
  }

  int count = 0;
  for (;;) {
    uint16_t key = 0;
    if (wait) {
      r = {};
      r.ax = 0x1000;
      session.Interrupt(0x16, r);
      key = r.ax;
    } else {
      for (;;) {
        r = {};
        r.ax = 0x1100;
        session.Interrupt(0x16, r);
        if (!r.zero()) break;
        r = {};
        session.Interrupt(0x28, r);
      }
      r.ax = 0x1000;
      session.Interrupt(0x16, r);
      key = r.ax;
    }
    Put(session, 10, 0, "KEY " + Hex(key) + " #" + std::to_string(++count) + "   ", 0x07);
    if ((key & 0xFF) == 'q') break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool wait = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wait") == 0) wait = true;
    if (std::strcmp(argv[i], "--pid") == 0 && i + 1 < argc) {
      std::ofstream(argv[++i]) << getpid() << "\n";
    }
  }
  const int code = Run(wait);
  std::printf("ended\n");
  return code;
}
