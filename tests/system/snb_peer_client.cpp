// A DOS program of a workstation that makes the network calls of the connection manager one by
// one, as lines of its standard input say, through INT 21h of a DOS session of its own (and the
// file system's search, which the session's search calls stand on). It prints one line for each
// (several for "jobs" and "find"); the number behind the word is 0 or the DOS error:
//
//   login \\PEER\USER PASSWORD        login 0
//   find PATTERN ATTRIBUTES           find 0 NAME NAME ...
//   info PATH LENGTH                  info 0 COUNT RIGHTS KIND SUB-KIND DESCRIPTION
//   jobs SERVER                       job NEXT SEQUENCE TYPE STATUS USER DESTINATION FILE SIZE
//                                     ... jobs 18
//   mail PATH DESTINATION TEXT        mail 0 0 0 0 (create, entry, write, close)
//   read PATH POSITION COUNT          read 0 SIZE HEX
//   write PATH HEX                    write 0 COUNT
//   stream SERVER INDEX               stream 0 NEXT ENABLED MASK
//   setstream SERVER INDEX ON MASK    setstream 0
//   control SERVER COMMAND SEQUENCE   control 0
//   printer SERVER INDEX              printer 0 NEXT STATE JOB SPEED PRINTED COPIES
//   time SERVER                       time 0 YEAR MONTH DAY HOUR MINUTE
//   account SERVER                    account 0 NAME PRIVILEGE
//   user SERVER INDEX                 user 0 NEXT NAME
//   active SERVER                     on NEXT USER@MACHINE PRIVILEGES REQUEST ... active 18
//   xprinter SERVER INDEX             xprinter 0 NEXT NAME STATE
//   servercontrol SERVER DX CX        servercontrol 0 BITS
//   features SERVER LENGTH            features 0 COUNT HEX
//   sequence NUMBER                   sequence 0 NEXT SEQUENCE DESTINATION (the last queue's
//                                     server)
//   settime SERVER Y M D H MIN        settime 0
//
// A text argument takes "_" for a blank. The program ends 0 when every line was understood.

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "client/api/records.h"
#include "platform/dos/session.h"
#include "platform/os2/files.h"

namespace qm::dos {
namespace {

// Reads commands from standard input, one per line, and prints the outcome of each. Main creates
// the DOS session and splits the lines, Program::Start allocates one memory block, and
// Program::Run carries out a single command. Except for the file search, which goes to
// os2::FindAll, a command places its inputs in that block, issues INT 21h and decodes the
// registers and the block. Start must succeed first, because the offsets below are relative to the
// segment it stores. The commands share these offsets, so each must fetch its results before a
// later call overwrites them.
constexpr uint16_t kPath = 0x000;    // the first path or string
// Strings have the 0x300 bytes below this offset; the parameter block has the 0x100 bytes from
// here to kBuffer.
constexpr uint16_t kBlock = 0x300;   // a parameter block
constexpr uint16_t kBuffer = 0x400;  // what a call fills or reads
// The buffer ends at 0x400 + 0x8000 = 0x8400, inside the 64 KB that Start allocates.
constexpr uint16_t kBufferSize = 0x8000;

// Main splits a line at white space, so an argument can't hold a real blank: "Lunch_is_served"
// becomes "Lunch is served". Only the arguments passed through here are changed; paths and names
// keep their underscores.
std::string Blanks(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// The bytes 0A FF give "0AFF". No bytes give "-", so that the output line keeps a word in this
// place.
std::string Hex(Bytes bytes) {
  std::string text;
  for (const uint8_t byte : bytes) text += Format("%02X", byte);
  return text.empty() ? "-" : text;
}

// Takes two digits at a time and drops an odd last one: "0AFF1" gives the bytes 0A FF. A lone "-",
// as Hex prints it for no bytes, gives no bytes.
ByteVector Unhex(std::string_view text) {
  ByteVector bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// AX is an error code only when the carry flag is set. After a success it may hold a result, such
// as a file handle, and must not be printed as an error.
uint16_t ErrorOf(const Registers& r) { return r.carry() ? r.ax : 0; }

class Program {
 public:
  explicit Program(std::unique_ptr<Session> session) : session_(std::move(session)) {}

  // Function 48h takes the size in paragraphs of 16 bytes: 0x1000 * 16 = 65536, a whole segment,
  // so that every 16-bit offset lies within the block. With carry set, AX is an error code and not
  // a segment, so the other methods may be used only after this has returned true.
  bool Start() {
    Registers block = Int21({.ax = 0x4800, .bx = 0x1000});
    data_ = block.ax;
    return !block.carry();
  }

  // Works on a copy of the registers and returns it as the call left it; the caller's own set
  // stays unchanged.
  Registers Int21(Registers r) {
    session_->Interrupt(0x21, r);
    return r;
  }
  // Registers with DS and ES at the data block.
  Registers At(Registers r) const {
    // Callers give only offsets after this. The DOS file calls, for example, take their path or
    // buffer at DS:DX.
    r.ds = data_;
    r.es = data_;
    return r;
  }
  // Returns the offset just behind the NUL, so that a second string can follow the first: five
  // characters put at 0 fill 0 to 5, and the result is 6.
  uint16_t Put(uint16_t offset, std::string_view text) {
    std::string with_nul(text);
    with_nul.push_back('\0');
    static_cast<void>(session_->memory().Put({offset, data_}, AsBytes(with_nul)));
    return static_cast<uint16_t>(offset + with_nul.size());
  }
  void PutBytes(uint16_t offset, Bytes bytes) {
    static_cast<void>(session_->memory().Put({offset, data_}, bytes));
  }
  // Returns a copy, which outlasts the next call that fills the same place. The result is empty
  // when the session gives no access to the range.
  ByteVector Get(uint16_t offset, size_t count) const {
    std::optional<MutableBytes> place = session_->memory().At({offset, data_}, count);
    return place ? ByteVector(place->begin(), place->end()) : ByteVector{};
  }
  template <Record T>
  T GetRecord(uint16_t offset) const {
    return ByteReader(Get(offset, sizeof(T))).Read<T>();
  }

  // Needs at least one word. A DOS error is a normal, printed result and still returns true; false
  // means an unknown command or a listing that did not end.
  bool Run(const std::vector<std::string>& words);

 private:
  void Line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    // Output to a pipe is buffered in full, so without the flush a process that waits for an
    // answer before it sends the next line would wait forever.
    std::fflush(stdout);
  }

  std::unique_ptr<Session> session_;
  uint16_t data_ = 0;
};

bool Program::Run(const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  // A word that is missing from the line counts as an empty string.
  const auto arg = [&](size_t i) -> std::string { return i < w.size() ? w[i] : std::string(); };
  const auto number = [&](size_t i) -> uint32_t {
    // Base 0 lets the prefix choose the base: "16" and "0x10" are both 16, but "010" is octal and
    // gives 8.
    return static_cast<uint32_t>(std::stoul(arg(i), nullptr, 0));
  };

  if (verb == "login") {
    // The password goes directly behind the path's NUL, and DI points at the pair. With
    // \\PEER\BOB, ten characters, the password starts at offset 11.
    Put(Put(kPath, arg(1)), arg(2));
    Line(Format("login %u", ErrorOf(Int21(At({.ax = 0x5F81, .bx = 0xFF, .di = kPath})))));
    return true;
  }
  if (verb == "find") {
    Result<std::vector<os2::FoundEntry>> found = os2::FindAll(arg(1), number(2));
    std::string names;
    if (found.ok()) {
      // Each name brings its own leading blank, so an empty result prints "find 0" with nothing
      // behind it.
      for (const os2::FoundEntry& entry : *found) names += " " + entry.name;
    }
    Line(Format("find %u%s", found.ok() ? 0u : unsigned{found.status()}, names.c_str()));
    return true;
  }
  if (verb == "info") {
    Put(kPath, arg(1));
    // Clears what an earlier command left, so that fields beyond a short LENGTH read as zero and
    // not as old data.
    PutBytes(kBuffer, ByteVector(180, 0));
    const Registers r = Int21(
        At({.ax = 0x5FA8, .bx = static_cast<uint16_t>(number(2)), .si = kBuffer, .di = kPath}));
    const ByteVector info = Get(kBuffer, 180);
    // The fields used lie at fixed offsets in the 180 bytes: rights at 0, description at 2 to 65,
    // kind at 154 and sub-kind at 172.
    ByteReader reader(info);
    const uint16_t rights = reader.U16();
    const std::string description(TrimRight(UpToNul(reader.Text(64))));
    reader.Seek(154);
    const uint16_t kind = reader.U16();
    reader.Seek(172);
    const uint8_t sub_kind = reader.U8();
    Line(r.carry() ? Format("info %u", r.ax)
                   : Format("info 0 %u %04X %04X %u %s", r.cx, rights, kind, sub_kind,
                            description.c_str()));
    return true;
  }
  if (verb == "jobs") {
    Put(kPath, arg(1));
    uint16_t index = 0;
    // Each call returns in BX the index to ask for next, and carry ends the listing. The limit
    // stops a walk whose indexes never come to an end; a queue of 100 entries reaches it too,
    // since its end would only show on the next call.
    for (int i = 0; i < 100; ++i) {
      const Registers r = Int21(At({.ax = 0x5FA0, .bx = index, .si = kBuffer, .di = kPath}));
      if (r.carry()) {
        Line(Format("jobs %u", r.ax));
        return true;
      }
      const auto entry = GetRecord<QUEUE_ENTRY>(kBuffer);
      Line(Format("job %u %u %u %u %s %s %s %u", r.bx, entry.QE_sequence.value(), entry.QE_type,
                  entry.QE_status, std::string(entry.QE_user.trimmed()).c_str(),
                  std::string(entry.QE_destination.trimmed()).c_str(),
                  std::string(entry.QE_spooled_file.view()).c_str(), entry.QE_size.value()));
      index = r.bx;
    }
    Line("jobs loop");
    return false;
  }
  if (verb == "mail") {
    Put(kPath, arg(1));
    // The later steps need the handle that comes back in AX, so a failure here ends the command
    // with a single number.
    const Registers created = Int21(At({.ax = 0x3C00, .cx = 0, .dx = kPath}));
    if (created.carry()) {
      Line(Format("mail %u", created.ax));
      return true;
    }
    QUEUE_ENTRY entry{};
    entry.QE_type = 1;
    entry.QE_copies = 1;
    entry.QE_destination.Assign(Blanks(arg(2)));
    entry.QE_comment.Assign("peer mail");
    PutBytes(kBuffer, BytesOf(entry));
    // An error here doesn't stop the command: the text is still written and the file closed, and
    // each step's result is printed.
    const Registers set = Int21(At({.ax = 0x5FA1, .bx = created.ax, .si = kBuffer}));
    const std::string text = Blanks(arg(3));
    // The text takes the place of the entry in the same buffer, so this must stay behind the call
    // that reads the entry.
    PutBytes(kBuffer, AsBytes(text));
    const Registers written = Int21(At(
        {.ax = 0x4000, .bx = created.ax, .cx = static_cast<uint16_t>(text.size()), .dx = kBuffer}));
    const Registers closed = Int21({.ax = 0x3E00, .bx = created.ax});
    // Five numbers follow the word: create, entry, write error, bytes written and close. Sending
    // "Hi_all" without errors prints "mail 0 0 0 6 0".
    Line(Format("mail 0 %u %u %u %u", ErrorOf(set), ErrorOf(written),
                written.carry() ? 0u : unsigned{written.ax}, ErrorOf(closed)));
    return true;
  }
  if (verb == "read") {
    Put(kPath, arg(1));
    // The low byte 40h opens for reading and denies other programs nothing.
    const Registers opened = Int21(At({.ax = 0x3D40, .dx = kPath}));
    if (opened.carry()) {
      Line(Format("read %u", opened.ax));
      return true;
    }
    const uint16_t handle = opened.ax;
    // A seek of 0 from the end returns the file's size in DX:AX. It also moves the file pointer,
    // so it has to come before the seek to the wanted position.
    const Registers end = Int21({.ax = 0x4202, .bx = handle, .cx = 0, .dx = 0});
    const uint32_t position = number(2);
    // The position is split into two 16-bit halves: 70000 is 0x11170, which gives CX = 1 and DX =
    // 0x1170.
    const Registers sought = Int21({.ax = 0x4200,
                                    .bx = handle,
                                    .cx = static_cast<uint16_t>(position >> 16),
                                    .dx = static_cast<uint16_t>(position)});
    // The limit applies before the value is narrowed: 70000 becomes 32768, where a bare cast would
    // give 4464.
    const auto count = static_cast<uint16_t>(std::min<uint32_t>(number(3), kBufferSize));
    const Registers read = Int21(At({.ax = 0x3F00, .bx = handle, .cx = count, .dx = kBuffer}));
    // Closes the handle before the results are checked, so that the error path doesn't leave it
    // open.
    static_cast<void>(Int21({.ax = 0x3E00, .bx = handle}));
    if (end.carry() || sought.carry() || read.carry()) {
      // Successful calls add 0, so with a single failure the result is that call's error code.
      Line(Format("read %u", ErrorOf(end) | ErrorOf(sought) | ErrorOf(read)));
      return true;
    }
    // Prints as many bytes as were really read, which near the end of the file can be fewer than
    // asked for. At the end itself the hex text is "-".
    Line(Format("read 0 %u %s", uint32_t{end.dx} << 16 | end.ax,
                Hex(Get(kBuffer, read.ax)).c_str()));
    return true;
  }
  if (verb == "write") {
    Put(kPath, arg(1));
    // The low byte 41h opens an existing file for writing and denies other programs nothing. The
    // bytes go over the start of the file; one or more of them leave whatever lies behind as it
    // was.
    const Registers opened = Int21(At({.ax = 0x3D41, .dx = kPath}));
    if (opened.carry()) {
      Line(Format("write %u", opened.ax));
      return true;
    }
    const ByteVector bytes = Unhex(arg(2));
    PutBytes(kBuffer, bytes);
    const Registers written = Int21(At(
        {.ax = 0x4000, .bx = opened.ax, .cx = static_cast<uint16_t>(bytes.size()), .dx = kBuffer}));
    static_cast<void>(Int21({.ax = 0x3E00, .bx = opened.ax}));
    // DOS reports a full disk as a smaller count without carry, so the count has to be compared
    // with the number of bytes sent.
    Line(written.carry() ? Format("write %u", written.ax) : Format("write 0 %u", written.ax));
    return true;
  }
  if (verb == "stream") {
    Put(kPath, arg(1));
    const Registers r = Int21(
        At({.ax = 0x5FA4, .bx = static_cast<uint16_t>(number(2)), .si = kBuffer, .di = kPath}));
    // Decoded before the carry test, but its fields are printed only when the call succeeded.
    const auto stream = GetRecord<STREAM_INFO>(kBuffer);
    Line(r.carry() ? Format("stream %u", r.ax)
                   : Format("stream 0 %u %u %s", r.bx, stream.is_set,
                            std::string(stream.queue_mask.trimmed()).c_str()));
    return true;
  }
  if (verb == "setstream") {
    Put(kPath, arg(1));
    STREAM_INFO stream{};
    stream.is_set = static_cast<uint8_t>(number(3));
    // The field has a fixed width and is filled up with blanks; the "stream" command trims them
    // off again.
    stream.queue_mask.AssignBlankPadded(Blanks(arg(4)));
    PutBytes(kBuffer, BytesOf(stream));
    const Registers r = Int21(
        At({.ax = 0x5FA5, .bx = static_cast<uint16_t>(number(2)), .si = kBuffer, .di = kPath}));
    Line(Format("setstream %u", ErrorOf(r)));
    return true;
  }
  if (verb == "control") {
    Put(kPath, arg(1));
    const uint32_t sequence = number(3);
    const Registers r = Int21(At({.ax = 0x5FA2,
                                  .bx = static_cast<uint16_t>(number(2)),
                                  .cx = static_cast<uint16_t>(sequence >> 16),
                                  .dx = static_cast<uint16_t>(sequence),
                                  .di = kPath}));
    Line(Format("control %u", ErrorOf(r)));
    return true;
  }
  if (verb == "printer") {
    Put(kPath, arg(1));
    const Registers r = Int21(
        At({.ax = 0x5FA3, .bx = static_cast<uint16_t>(number(2)), .si = kBuffer, .di = kPath}));
    const ByteVector record = Get(kBuffer, sizeof(PRINTER_STATUS));
    // The fields follow each other without gaps: state at 0, job at 1, speed at 3, four bytes
    // passed over, printed at 9 and copies at 13.
    ByteReader status(record);
    const uint8_t state = status.U8();
    const uint16_t job = status.U16();
    const uint16_t speed = status.U16();
    status.Skip(4);
    const uint32_t printed = status.U32();
    const uint16_t copies = status.U16();
    Line(r.carry()
             ? Format("printer %u", r.ax)
             : Format("printer 0 %u %u %u %u %u %u", r.bx, state, job, speed, printed, copies));
    return true;
  }
  if (verb == "time") {
    Put(kPath, arg(1));
    const Registers r = Int21(At({.ax = 0x5FC0, .si = kBuffer, .di = kPath}));
    const auto time = GetRecord<TIME_BLOCK>(kBuffer);
    Line(r.carry() ? Format("time %u", r.ax)
                   : Format("time 0 %u %u %u %u %u", time.TB_year.value(), time.TB_month,
                            time.TB_day, time.TB_hour, time.TB_minutes));
    return true;
  }
  if (verb == "account") {
    Put(kPath, arg(1));
    const Registers r = Int21(At({.ax = 0x5F87, .si = kBuffer, .di = kPath}));
    const auto account = GetRecord<USER_ACCOUNT>(kBuffer);
    // Two privilege numbers follow the name, both in decimal: UA_privilege, then UA_xprivilege.
    Line(r.carry() ? Format("account %u", r.ax)
                   : Format("account 0 %s %u %u", std::string(account.UA_name.trimmed()).c_str(),
                            account.UA_privilege, account.UA_xprivilege));
    return true;
  }
  if (verb == "user") {
    Put(kPath, arg(1));
    const Registers r = Int21(
        At({.ax = 0x5FB2, .bx = static_cast<uint16_t>(number(2)), .si = kBuffer, .di = kPath}));
    // The name ends at the first NUL in the 17 bytes, or fills them all if there is none; blanks
    // at its end are dropped.
    Line(r.carry() ? Format("user %u", r.ax)
                   : Format("user 0 %u %s", r.bx,
                            std::string(TrimRight(UpToNul(AsText(Get(kBuffer, 17))))).c_str()));
    return true;
  }
  if (verb == "active") {
    Put(kPath, arg(1));
    uint16_t index = 0;
    // The same walk as for "jobs": BX carries the next index, carry ends it, and the limit stops
    // one that doesn't end.
    for (int i = 0; i < 100; ++i) {
      const Registers r = Int21(At({.ax = 0x5FB8, .bx = index, .si = kBuffer, .di = kPath}));
      if (r.carry()) {
        Line(Format("active %u", r.ax));
        return true;
      }
      // The record as DOS programs get it: the user's privileges, the request, the user's name
      // and the machine's.
      USER_INFO info;
      CopyBytes(Get(kBuffer, sizeof(USER_INFO)), MutableBytesOf(info));
      Line(Format("on %u %s@%s %u %u", r.bx, std::string(info.user.trimmed()).c_str(),
                  std::string(info.machine.trimmed()).c_str(), info.in_use, info.last_request));
      index = r.bx;
    }
    Line("active loop");
    return false;
  }
  if (verb == "xprinter") {
    Put(kPath, arg(1));
    const Registers r = Int21(
        At({.ax = 0x5FC3, .bx = static_cast<uint16_t>(number(2)), .si = kBuffer, .di = kPath}));
    const ByteVector status = Get(kBuffer, sizeof(EXT_PRINTER_STATUS));
    // The name takes the first eight bytes and may fill them without a NUL, so the view is cut
    // there before the NUL is looked for. The state is the byte behind it.
    Line(r.carry()
             ? Format("xprinter %u", r.ax)
             : Format("xprinter 0 %u %s %u", r.bx,
                      std::string(UpToNul(AsText(Bytes(status).first(8)))).c_str(), status[8]));
    return true;
  }
  if (verb == "servercontrol") {
    Put(kPath, arg(1));
    // The line gives DX before CX. The resulting bits come back in CX and are printed in decimal.
    const Registers r = Int21(At({.ax = 0x5FCC,
                                  .cx = static_cast<uint16_t>(number(3)),
                                  .dx = static_cast<uint16_t>(number(2)),
                                  .di = kPath}));
    Line(r.carry() ? Format("servercontrol %u", r.ax) : Format("servercontrol 0 %u", r.cx));
    return true;
  }
  if (verb == "features") {
    // The block: the server path, three zero words, the reply's length, the reply.
    Put(kPath, arg(1));
    const auto length = static_cast<uint16_t>(number(2));
    // Bytes that the call doesn't touch show up as EE in the output, which prints the whole length
    // and not just the CX bytes that the call reports.
    PutBytes(kBuffer, ByteVector(length, 0xEE));
    // The 16 bytes are the path's offset and segment (0 to 3), the zeros (4 to 9), the length (10)
    // and the reply's offset and segment (12 to 15). These pointers carry their own segment, since
    // At sets only the registers.
    ByteVector block(16);
    ByteWriter out(block);
    out.U16(kPath);
    out.U16(data_);
    out.Zeros(6);
    out.U16(length);
    out.U16(kBuffer);
    out.U16(data_);
    PutBytes(kBlock, block);
    const Registers r = Int21(At({.ax = 0x5FD4, .si = kBlock}));
    Line(r.carry() ? Format("features %u", r.ax)
                   : Format("features 0 %u %s", r.cx, Hex(Get(kBuffer, length)).c_str()));
    return true;
  }
  if (verb == "sequence") {
    const uint32_t sequence = number(1);
    // No server is named here, so nothing is put at kPath; the one printed comes from the entry
    // that the call returns.
    const Registers r = Int21(At({.ax = 0x5FD7,
                                  .bx = 0,
                                  .cx = static_cast<uint16_t>(sequence >> 16),
                                  .dx = static_cast<uint16_t>(sequence),
                                  .si = kBuffer}));
    const auto entry = GetRecord<QUEUE_ENTRY>(kBuffer);
    Line(r.carry() ? Format("sequence %u", r.ax)
                   : Format("sequence 0 %u %u %s", r.bx, entry.QE_sequence.value(),
                            std::string(entry.QE_destination.trimmed()).c_str()));
    return true;
  }
  if (verb == "settime") {
    Put(kPath, arg(1));
    TIME_BLOCK time{};
    time.TB_year = static_cast<uint16_t>(number(2));
    time.TB_month = static_cast<uint8_t>(number(3));
    time.TB_day = static_cast<uint8_t>(number(4));
    time.TB_hour = static_cast<uint8_t>(number(5));
    time.TB_minutes = static_cast<uint8_t>(number(6));
    PutBytes(kBuffer, BytesOf(time));
    Line(Format("settime %u", ErrorOf(Int21(At({.ax = 0x5FD9, .si = kBuffer, .di = kPath})))));
    return true;
  }
  // An unknown command still gets its line of output, so a caller that reads one answer per
  // command isn't left waiting.
  Line("unknown " + verb);
  return false;
}

// Returns 1 when the session or its memory can't be had, or when Run returned false for some line;
// otherwise 0, even if DOS calls failed.
int Main() {
  Result<std::unique_ptr<Session>> session = Session::Create();
  if (!session.ok()) {
    std::printf("session %u\n", session.status());
    return 1;
  }
  Program dos(std::move(*session));
  if (!dos.Start()) return 1;
  bool good = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string word; split >> word;) words.push_back(word);
    if (words.empty()) continue;
    // Run stands on the left of && so that it is called for each line; the other way round, the
    // first false would keep all later lines from running.
    good = dos.Run(words) && good;
  }
  return good ? 0 : 1;
}

}  // namespace
}  // namespace qm::dos

int main() { return qm::dos::Main(); }
