// The other end of a chat test: a chat engine on the machine of QMESH_MACHINE, driven by lines on
// standard input, that tells on standard output what its window would be told.
//
//   call NAME | type TEXT | key CODE | paste COUNT CHAR | hangup | state
//   started | failed | connected PEER | ended 0/1 | received TEXT | report ID ADAPTER CODE [NAME]
//   | close | state N
//
// Received characters below 32 are shown as \NN (decimal). Every command line is answered with
// "ok" once done. It ticks every 250 ms, and at once when a command completes.
//
// "QMTCHAT silent" instead listens on the machine's name, prints "listened PEER" when a caller
// comes, and then says nothing on the session: a peer that never answers the greeting.
// "QMTCHAT mute NAME" calls NAME, prints "called", and says nothing on the session: a caller that
// never greets.
// "QMTCHAT odd" answers the greeting and then sends packets that carry nothing to show (empty,
// a lone type byte, voice control, a packet longer than the chat's buffer) before "ok", and
// prints "sent".

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"
#include "client/api/nos.h"
#include "platform/netbios/acsnetb/acsnetb.h"
#include "tools/utilities/chat/engine/chat_engine.h"

namespace qm::chat {
namespace {

class PrintingWindow : public ChatWindow {
 public:
  PrintingWindow() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  int wake_fd() const { return wake_; }

  void Connected(std::string_view peer) override { Say("connected " + std::string(peer)); }
  void Ended(bool notice) override { Say(notice ? "ended 1" : "ended 0"); }
  void Received(std::string_view characters) override {
    std::string line = "received ";
    for (char c : characters) {
      if (static_cast<unsigned char>(c) < 32) {
        line += "\\" + std::to_string(static_cast<unsigned char>(c));
      } else {
        line += c;
      }
    }
    Say(line);
  }
  void Report(const ChatReport& report) override {
    Say("report " + std::to_string(report.id) + " " + std::to_string(report.adapter) + " " +
        std::to_string(report.code) + (report.name.empty() ? "" : " " + report.name));
  }
  void CloseWindow() override { Say("close"); }
  void Wake() override {
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) return;
  }

  static void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  int wake_;
};

int RunEngine() {
  PrintingWindow window;
  ChatEngine engine(window);
  if (!engine.Start()) {
    PrintingWindow::Say("failed");
    return 1;
  }
  PrintingWindow::Say("started");
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {window.wake_fd(), POLLIN, 0}};
    const int ready = poll(fds, 2, 250);
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      uint64_t count = 0;
      if (read(window.wake_fd(), &count, sizeof count) < 0) count = 0;
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      char chunk[4096];
      const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
      if (got <= 0) return 0;
      pending.append(chunk, static_cast<size_t>(got));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        const size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "call") {
          engine.Call(rest);
        } else if (word == "type") {
          for (char c : rest) engine.SendCharacter(c);
        } else if (word == "key") {
          engine.SendCharacter(static_cast<char>(ParseUnsigned(rest).value_or(0)));
        } else if (word == "paste") {
          const size_t count = ParseUnsigned(rest.substr(0, rest.find(' '))).value_or(0);
          engine.SendText(std::string(count, rest.empty() ? '?' : rest.back()));
        } else if (word == "hangup") {
          engine.HangUp();
        } else if (word == "state") {
          PrintingWindow::Say("state " + std::to_string(static_cast<int>(engine.state())));
        }
        PrintingWindow::Say("ok");
      }
    }
    engine.Tick();
  }
}

// Listens on the machine's name and holds the session that a caller opens, silent or odd.
int RunRaw(bool odd) {
  char machine[netbios::kNameLength] = {};
  bool running = false;
  if (NOSGetMachineName(machine, sizeof machine, nullptr, &running) != NO_ERROR) return 1;
  netbios::Ncb listen;
  listen.command = netbios::kListen;
  std::memset(listen.callname, ' ', sizeof listen.callname);
  listen.callname[0] = '*';
  std::memset(listen.name, ' ', sizeof listen.name);
  std::memcpy(listen.name, machine, std::strlen(machine));
  PrintingWindow::Say("listening");
  if (NETBIOS(&listen) != netbios::kGood) return 1;
  PrintingWindow::Say("listened " +
                      std::string(TrimRight({listen.callname, sizeof listen.callname})));
  const auto session = [&](uint8_t command, std::string bytes) {
    netbios::Ncb ncb;
    ncb.command = command;
    ncb.lsn = listen.lsn;
    ncb.buffer = reinterpret_cast<uint8_t*>(bytes.data());
    ncb.length = static_cast<uint16_t>(bytes.size());
    return NETBIOS(&ncb);
  };
  if (odd) {
    const std::string packets[] = {"",
                                   "\x02",
                                   "\x04\xFF",
                                   std::string("\x03\x00\x08voice", 8),
                                   "\x02" + std::string(600, 'z'),
                                   "\x02ok"};
    if (session(netbios::kReceive, std::string(2, '\0')) != netbios::kGood) return 1;
    if (session(netbios::kSend, std::string("\x01\x00", 2)) != netbios::kGood) return 1;
    for (const std::string& packet : packets) {
      if (session(netbios::kSend, packet) != netbios::kGood) return 1;
    }
    PrintingWindow::Say("sent");
  }
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  return 0;
}

// Calls the machine and holds the session, silent.
int RunMute(const char* name) {
  char machine[netbios::kNameLength] = {};
  bool running = false;
  if (NOSGetMachineName(machine, sizeof machine, nullptr, &running) != NO_ERROR) return 1;
  netbios::Ncb call;
  call.command = netbios::kCall;
  std::memset(call.callname, ' ', sizeof call.callname);
  std::memcpy(call.callname, name, std::min<size_t>(std::strlen(name), sizeof call.callname));
  std::memset(call.name, ' ', sizeof call.name);
  std::memcpy(call.name, machine, std::strlen(machine));
  if (NETBIOS(&call) != netbios::kGood) return 1;
  PrintingWindow::Say("called");
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  return 0;
}

}  // namespace
}  // namespace qm::chat

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "silent") return qm::chat::RunRaw(false);
  if (argc > 1 && std::string_view(argv[1]) == "odd") return qm::chat::RunRaw(true);
  if (argc > 2 && std::string_view(argv[1]) == "mute") return qm::chat::RunMute(argv[2]);
  return qm::chat::RunEngine();
}
