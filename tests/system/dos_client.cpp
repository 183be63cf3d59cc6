// A DOS program of a workstation: in a DOS session of its own, through INT 21h alone, it logs
// in to SRV as ADMIN (the password on its standard input), redirects Y: to \\SRV\DATA, lists the
// redirection, opens SOURCE.TXT and makes COPY.TXT on Y:, copies the one into the other on the
// server, closes both, prints a line through LPT1 redirected to \\SRV\@LASER and logs out. One
// line a step:
//
//   login 0 | redirect 0 | list 0 4 Y: \\SRV\DATA | open 0 | create 0 | copy 0 N
//   refused 6 6 | close 0 | redirect 0 | print 0 | logout 0 | list 18
//
// "refused" is the same copy into a file of C:, and from a handle that is not open.
//
// The number behind a step is 0, or the DOS error that came with carry. The program ends 0
// only when every step did what it should.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "base/text.h"
#include "platform/dos/session.h"

namespace qm::dos {
namespace {

class Program {
 public:
  explicit Program(std::unique_ptr<Session> session) : session_(std::move(session)) {}

  bool Start() {
    Registers block = Int21({.ax = 0x4800, .bx = 0x100});
    data_ = block.ax;
    return !block.carry();
  }

  Registers Int21(Registers r) {
    session_->Interrupt(0x21, r);
    return r;
  }
  // Text and its NUL at DATA:offset; the offset after the NUL.
  uint16_t Put(uint16_t offset, std::string_view text) {
    std::string with_nul(text);
    with_nul.push_back('\0');
    static_cast<void>(session_->memory().Put({offset, data_}, AsBytes(with_nul)));
    return static_cast<uint16_t>(offset + with_nul.size());
  }
  std::string StringAt(uint16_t offset) const {
    return std::string(session_->memory().String({offset, data_}).value_or(""));
  }
  Registers At(Registers r) const {
    r.ds = data_;
    r.es = data_;
    return r;
  }

 private:
  std::unique_ptr<Session> session_;
  uint16_t data_ = 0;
};

uint16_t ErrorOf(const Registers& r) { return r.carry() ? r.ax : 0; }

int Main() {
  std::string password;
  std::getline(std::cin, password);
  Result<std::unique_ptr<Session>> session = Session::Create();
  if (!session.ok()) {
    std::printf("session %u\n", session.status());
    return 1;
  }
  Program dos(std::move(*session));
  if (!dos.Start()) return 1;
  bool good = true;
  const auto step = [&good](const char* what, const Registers& r, const std::string& more = {}) {
    std::printf("%s %u%s%s\n", what, ErrorOf(r), more.empty() ? "" : " ", more.c_str());
    std::fflush(stdout);
    good = good && !r.carry();
    return !r.carry();
  };

  // The login string and the password behind it.
  dos.Put(dos.Put(0, "\\\\SRV\\ADMIN"), password);
  if (!step("login", dos.Int21(dos.At({.ax = 0x5F81, .bx = 0xFF, .di = 0})))) return 1;

  // Redirections go to the workstation daemon, which the link driver reaches only while it waits
  // for a request (90 otherwise): a daemon just started may not wait yet.
  for (int i = 0; i < 100; ++i) {
    if (dos.Int21(dos.At({.ax = 0x5F02, .bx = 0, .si = 0x200, .di = 0x240})).ax != 90) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // The network path and, behind its NUL, an empty password.
  dos.Put(dos.Put(0x100, "\\\\SRV\\DATA"), "");
  dos.Put(0x180, "Y:");
  if (!step("redirect", dos.Int21(dos.At({.ax = 0x5F03, .bx = 4, .si = 0x180, .di = 0x100})))) {
    return 1;
  }

  const Registers listed = dos.Int21(dos.At({.ax = 0x5F02, .bx = 0, .si = 0x200, .di = 0x240}));
  step("list", listed,
       listed.carry() ? ""
                      : Format("%u %s %s", listed.bl(), dos.StringAt(0x200).c_str(),
                               dos.StringAt(0x240).c_str()));

  dos.Put(0x300, "Y:\\SOURCE.TXT");
  const Registers source = dos.Int21(dos.At({.ax = 0x3D00, .dx = 0x300}));
  if (!step("open", source)) return 1;
  dos.Put(0x380, "Y:\\COPY.TXT");
  const Registers target = dos.Int21(dos.At({.ax = 0x3C00, .cx = 0, .dx = 0x380}));
  if (!step("create", target)) return 1;
  // The whole file: CX:DX is more than it holds.
  const Registers copied =
      dos.Int21({.ax = 0x5F97, .cx = 0x00FF, .dx = 0xFFFF, .si = source.ax, .di = target.ax});
  step("copy", copied, copied.carry() ? "" : Format("%u", uint32_t{copied.dx} << 16 | copied.ax));
  // The same copy into a file of the machine's own drive, or from a handle that the session has
  // not open, names no file of the server: error 6, and nothing is copied.
  dos.Put(0x3C0, "C:\\LOCAL.TXT");
  const Registers local = dos.Int21(dos.At({.ax = 0x3C00, .cx = 0, .dx = 0x3C0}));
  const Registers to_local =
      dos.Int21({.ax = 0x5F97, .cx = 0x00FF, .dx = 0xFFFF, .si = source.ax, .di = local.ax});
  const Registers from_nothing =
      dos.Int21({.ax = 0x5F97, .cx = 0x00FF, .dx = 0xFFFF, .si = 19, .di = target.ax});
  std::printf("refused %u %u\n", ErrorOf(to_local), ErrorOf(from_nothing));
  good = good && !local.carry() && ErrorOf(to_local) == 6 && ErrorOf(from_nothing) == 6;
  static_cast<void>(dos.Int21({.ax = 0x3E00, .bx = local.ax}));
  Registers closed = dos.Int21({.ax = 0x3E00, .bx = source.ax});
  if (!closed.carry()) closed = dos.Int21({.ax = 0x3E00, .bx = target.ax});
  step("close", closed);

  // LPT1 to the server's printer, named with a colon as many programs name it, and a line
  // printed there through the port's name.
  dos.Put(dos.Put(0x100, "\\\\SRV\\@LASER"), "");
  dos.Put(0x180, "LPT1:");
  if (step("redirect", dos.Int21(dos.At({.ax = 0x5F03, .bx = 3, .si = 0x180, .di = 0x100})))) {
    dos.Put(0x1C0, "LPT1");
    const Registers port = dos.Int21(dos.At({.ax = 0x3D01, .dx = 0x1C0}));
    Registers printed = port;
    if (!port.carry()) {
      dos.Put(0x500, "printed by a DOS program\r\n");
      printed = dos.Int21(dos.At({.ax = 0x4000, .bx = port.ax, .cx = 26, .dx = 0x500}));
      const Registers port_closed = dos.Int21({.ax = 0x3E00, .bx = port.ax});
      if (!printed.carry()) printed = port_closed;
    }
    step("print", printed);
  }

  dos.Put(0x400, "\\\\SRV");
  step("logout", dos.Int21(dos.At({.ax = 0x5F82, .di = 0x400})));
  // The logout took the redirection with it.
  const Registers after = dos.Int21(dos.At({.ax = 0x5F02, .bx = 0, .si = 0x200, .di = 0x240}));
  std::printf("list %u\n", ErrorOf(after));
  return good && after.carry() ? 0 : 1;
}

}  // namespace
}  // namespace qm::dos

int main() { return qm::dos::Main(); }
