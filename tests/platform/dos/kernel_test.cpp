// The DOS kernel as a program sees it: the program segment prefix and environment, files,
// searches, devices, drives, the clock, country information, starting programs and critical
// errors, all through INT 21h on an in-process session of a machine of the test's own.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/dos/devices.h"
#include "platform/dos/session.h"
#include "platform/host/fd.h"
#include "platform/os2/clock.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::dos {
namespace {

namespace fs = std::filesystem;

// The machine of this test program: a CONFIG.SYS with SET lines and a drive C:, made before
// anything asks for the machine.
class KernelMachine : public testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm-kernel-XXXXXX").string();
    directory_ = ::mkdtemp(pattern.data());
    fs::create_directories(directory_ + "/c");
    Ignore(host::ReplaceFile(directory_ + "/CONFIG.SYS",
                             "REM a DOS test machine\n"
                             "SET lan_cfg = C:\\CONFIG\n"
                             "SET QMT_SET=from config\n"
                             "PRINTER=LPT1 file:/dev/null\n",
                             0644));
    // DOS sessions' own lines come after the machine's, and win.
    Ignore(host::ReplaceFile(directory_ + "/c/AUTOEXEC.BAT",
                             "@ECHO OFF\r\nSET QMT_SET=from autoexec\r\nset path=C:\\\r\n", 0644));
    os2::SetMachineDirectory(directory_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  static const std::string& directory() { return directory_; }

 private:
  static inline std::string directory_;
};
[[maybe_unused]] testing::Environment* const machine =
    testing::AddGlobalTestEnvironment(new KernelMachine);

class Kernel : public testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<Session>> made = Session::Create(false);
    ASSERT_TRUE(made.ok()) << made.status();
    session_ = std::move(*made);
    Result<FarPointer> area = session_->AllocateSystemMemory(0x4000);
    ASSERT_TRUE(area.ok());
    scratch_ = *area;
  }

  // INT 21h; the error when carry came back set, else 0.
  uint16_t Int21(Registers& r) {
    session_->Interrupt(0x21, r);
    return r.carry() ? r.ax : 0;
  }
  // A string at `offset` of the scratch area.
  FarPointer Put(std::string_view text, uint16_t offset = 0) {
    const FarPointer at = scratch_ + offset;
    EXPECT_TRUE(session_->memory().Put(at, AsBytes(std::string(text) + '\0')));
    return at;
  }
  std::string StringAt(FarPointer at) const {
    return std::string(session_->memory().String(at).value_or("<none>"));
  }
  // AH with DS:DX naming `path`.
  uint16_t PathCall(uint16_t ax, std::string_view path, Registers* out = nullptr, uint16_t cx = 0) {
    Registers r;
    r.ax = ax;
    r.cx = cx;
    const FarPointer at = Put(path);
    r.ds = at.segment;
    r.dx = at.offset;
    const uint16_t error = Int21(r);
    if (out) *out = r;
    return error;
  }
  Result<uint16_t> Open(std::string_view path, uint8_t mode) {
    Registers r;
    if (uint16_t error = PathCall(static_cast<uint16_t>(0x3D00 | mode), path, &r)) {
      return static_cast<Status>(error);
    }
    return r.ax;
  }
  uint16_t Write(uint16_t handle, std::string_view data, Registers* out = nullptr) {
    Registers r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = static_cast<uint16_t>(data.size());
    const FarPointer at = Put(data, 0x1000);
    r.ds = at.segment;
    r.dx = at.offset;
    const uint16_t error = Int21(r);
    if (out) *out = r;
    return error;
  }
  uint16_t Close(uint16_t handle) {
    Registers r;
    r.ax = 0x3E00;
    r.bx = handle;
    return Int21(r);
  }
  uint16_t Word(FarPointer at) const {
    Le16 value;
    EXPECT_TRUE(session_->memory().Read(at, &value));
    return value;
  }
  std::vector<std::string> EnvironmentStrings(uint16_t segment, std::string* path) const {
    std::vector<std::string> strings;
    uint16_t offset = 0;
    for (;;) {
      const std::string entry = StringAt({offset, segment});
      offset = static_cast<uint16_t>(offset + entry.size() + 1);
      if (entry.empty()) break;
      strings.push_back(entry);
    }
    EXPECT_EQ(Word({offset, segment}), 1);
    *path = StringAt({static_cast<uint16_t>(offset + 2), segment});
    return strings;
  }

  std::unique_ptr<Session> session_;
  FarPointer scratch_;
};

TEST_F(Kernel, ThePrefixIsLaidOutAsDosLaysItOut) {
  ASSERT_EQ(session_->SetCommandTail(" M C /X"), NO_ERROR);
  Registers r;
  r.ax = 0x6200;
  Int21(r);
  const uint16_t psp = r.bx;
  EXPECT_EQ(psp, session_->program_segment());
  Registers old;
  old.ax = 0x5100;
  Int21(old);
  EXPECT_EQ(old.bx, psp);

  std::optional<Bytes> prefix = session_->memory().At({0, psp}, 0x100);
  ASSERT_TRUE(prefix);
  EXPECT_EQ((*prefix)[0], 0xCD);  // INT 20h
  EXPECT_EQ((*prefix)[1], 0x20);
  EXPECT_GT(Word({0x02, psp}), psp);           // the top of its memory
  EXPECT_EQ(Word({kPrefixParent, psp}), psp);  // the first program is its own parent
  EXPECT_EQ(Word({0x32, psp}), kHandleCount);
  EXPECT_EQ(Word({0x34, psp}), kPrefixHandleTable);
  EXPECT_EQ(Word({0x36, psp}), psp);
  EXPECT_EQ((*prefix)[kPrefixHandleTable + 2], 2);     // standard error is open
  EXPECT_EQ((*prefix)[kPrefixHandleTable + 5], 0xFF);  // 5 is not
  // The tail: count, text, CR; its first two words fill the default FCBs.
  EXPECT_EQ((*prefix)[kPrefixTail], 7);
  EXPECT_EQ(AsText(prefix->subspan(kPrefixTail + 1, 8)), " M C /X\r");
  EXPECT_EQ(AsText(prefix->subspan(kPrefixFirstFcb, 12)), std::string("\0M          ", 12));
  EXPECT_EQ(AsText(prefix->subspan(kPrefixSecondFcb + 1, 11)), "C          ");

  // The disk transfer area starts at 80h and moves where the program says.
  r.ax = 0x2F00;
  Int21(r);
  EXPECT_EQ((FarPointer{r.bx, r.es}), (FarPointer{0x80, psp}));
  r.ax = 0x1A00;
  r.ds = scratch_.segment;
  r.dx = 0x20;
  Int21(r);
  r.ax = 0x2F00;
  Int21(r);
  EXPECT_EQ((FarPointer{r.bx, r.es}), (FarPointer{0x20, scratch_.segment}));

  // Opening a file marks its number in the handle table, closing frees it.
  Result<uint16_t> handle = Open("NUL", 0);
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(
      session_->memory().At({static_cast<uint16_t>(kPrefixHandleTable + *handle), psp}, 1)->front(),
      *handle);
  EXPECT_EQ(Close(*handle), 0);
  EXPECT_EQ(
      session_->memory().At({static_cast<uint16_t>(kPrefixHandleTable + *handle), psp}, 1)->front(),
      0xFF);

  // Tails that DOS cannot hold are refused and leave the old one.
  EXPECT_EQ(session_->SetCommandTail(std::string(127, 'x')), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(session_->SetCommandTail("a\rb"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(session_->memory().At({kPrefixTail, psp}, 1)->front(), 7);
}

TEST_F(Kernel, TheEnvironmentHoldsTheMachinesSetLinesAndTheProgramsPath) {
  const uint16_t psp = session_->program_segment();
  std::string path;
  std::vector<std::string> strings = EnvironmentStrings(Word({kPrefixEnvironment, psp}), &path);
  EXPECT_EQ(strings,
            (std::vector<std::string>{"LAN_CFG=C:\\CONFIG", "QMT_SET=from autoexec", "PATH=C:\\"}));
  EXPECT_EQ(path, session_->program_path());

  // The program's own directory is a drive: its path opens the program's file, and files
  // beside it open by the same directory.
  ASSERT_GE(path.size(), 4u);
  EXPECT_EQ(path.substr(1, 2), ":\\");
  const std::string file_name = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(path.substr(3), ToUpper(file_name));
  Result<uint16_t> program = Open(path, 0x20);
  ASSERT_TRUE(program.ok()) << path;
  EXPECT_EQ(Close(*program), 0);
  Result<uint16_t> beside = Open(path.substr(0, 3) + "QMTDOSEC", 0x20);
  ASSERT_TRUE(beside.ok());
  EXPECT_EQ(Close(*beside), 0);

  // A bigger environment moves to a block of its own size; the path stays behind it.
  std::vector<std::string> many(100);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i] = Format("VARIABLE%03zu=%s", i, std::string(40, 'v').c_str());
  }
  ASSERT_EQ(session_->SetEnvironment(many), NO_ERROR);
  ASSERT_EQ(session_->SetProgramPath("C:\\NET\\NET.EXE"), NO_ERROR);
  strings = EnvironmentStrings(Word({kPrefixEnvironment, psp}), &path);
  EXPECT_EQ(strings, many);
  EXPECT_EQ(path, "C:\\NET\\NET.EXE");
  EXPECT_EQ(session_->SetEnvironment({std::string("A=\0B", 4)}), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(session_->SetProgramPath(std::string(128, 'P')), ERROR_INVALID_PARAMETER);
}

TEST_F(Kernel, FileCallsAndTheirErrors) {
  os2::TempDrive drive;
  drive.Write("OLD.TXT", "old");
  drive.Write("DIR/INNER.TXT", "inner");
  Registers r;

  // Create new: a new name, and error 80 for one that exists.
  EXPECT_EQ(PathCall(0x5B00, drive("NEW.TXT"), &r), 0);
  const uint16_t created = r.ax;
  EXPECT_EQ(Write(created, "fresh"), 0);
  r = {};
  r.ax = 0x6800;  // commit
  r.bx = created;
  EXPECT_EQ(Int21(r), 0);
  EXPECT_EQ(drive.Read("NEW.TXT"), "fresh");

  // The file's date and time, set and read back through its handle.
  r = {};
  r.ax = 0x5701;
  r.bx = created;
  r.cx = os2::PackedTime::From(13, 45, 30).bits;
  r.dx = os2::PackedDate::From(2001, 2, 3).bits;
  EXPECT_EQ(Int21(r), 0);
  r = {};
  r.ax = 0x5700;
  r.bx = created;
  EXPECT_EQ(Int21(r), 0);
  EXPECT_EQ(r.cx, os2::PackedTime::From(13, 45, 30).bits);
  EXPECT_EQ(r.dx, os2::PackedDate::From(2001, 2, 3).bits);
  EXPECT_EQ(Close(created), 0);

  // Attributes: read-only keeps the file from being deleted until it is taken off.
  EXPECT_EQ(PathCall(0x4301, drive("NEW.TXT"), nullptr, 0x01), 0);
  EXPECT_EQ(PathCall(0x4300, drive("NEW.TXT"), &r), 0);
  EXPECT_EQ(r.cx & 0x01, 0x01);
  EXPECT_EQ(PathCall(0x4100, drive("NEW.TXT")), kDosAccessDenied);
  EXPECT_EQ(PathCall(0x4301, drive("NEW.TXT"), nullptr, 0x20), 0);
  EXPECT_EQ(PathCall(0x4300, drive("DIR"), &r), 0);
  EXPECT_EQ(r.cx & 0x10, 0x10);

  // Rename: never over another file; then the old name is gone.
  const auto rename = [&](std::string_view from, std::string_view to) {
    Registers call;
    call.ax = 0x5600;
    const FarPointer source = Put(from, 0);
    const FarPointer target = Put(to, 0x200);
    call.ds = source.segment;
    call.dx = source.offset;
    call.es = target.segment;
    call.di = target.offset;
    return Int21(call);
  };
  EXPECT_EQ(rename(drive("NEW.TXT"), drive("OLD.TXT")), kDosAccessDenied);
  EXPECT_EQ(rename(drive("NEW.TXT"), drive("RENAMED.TXT")), 0);
  EXPECT_FALSE(drive.Exists("NEW.TXT"));
  EXPECT_EQ(drive.Read("RENAMED.TXT"), "fresh");

  // A unique file in a directory: the caller's buffer receives the whole name.
  const FarPointer at = Put(drive("DIR\\"));
  r = {};
  r.ax = 0x5A00;
  r.ds = at.segment;
  r.dx = at.offset;
  ASSERT_EQ(Int21(r), 0);
  const std::string unique = StringAt(at);
  EXPECT_TRUE(unique.starts_with(drive("DIR\\"))) << unique;
  EXPECT_EQ(unique.size(), drive("DIR\\").size() + 8);
  EXPECT_TRUE(drive.Exists("DIR/" + unique.substr(unique.size() - 8)));
  EXPECT_EQ(Close(r.ax), 0);

  // The errors of the path calls.
  struct Case {
    uint16_t ax;
    std::string path;
    uint16_t error;
  } cases[] = {
      {0x4100, drive("MISSING.TXT"), kDosFileNotFound},
      {0x4100, drive("NODIR\\X.TXT"), kDosPathNotFound},
      {0x4300, drive("MISSING.TXT"), kDosFileNotFound},
      {0x4301, drive("OLD.TXT"), kDosAccessDenied},  // CX 10h: no directory by attributes
      {0x5B00, drive("OLD.TXT"), kDosFileExists},
      {0x3D00, drive("MISSING.TXT"), kDosFileNotFound},
      {0x3D00, "Q:\\X.TXT", kDosPathNotFound},
      {0x3B00, drive("MISSING"), kDosPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathCall(c.ax, c.path, nullptr, c.ax == 0x4301 ? 0x10 : 0), c.error)
        << std::hex << c.ax << " " << c.path;
    // AH=59h tells the same error, with its class and locus.
    Registers extended;
    extended.ax = 0x5900;
    Int21(extended);
    EXPECT_EQ(extended.ax, c.error);
    EXPECT_NE(extended.bh(), 0);
    EXPECT_NE(extended.ch(), 0);
  }
}

TEST_F(Kernel, SearchesFillTheTransferAreaWithDosNames) {
  os2::TempDrive drive;
  drive.Write("ALPHA.TXT", "12345");
  drive.Write("BETA.DOC", "x");
  drive.Write("a long name.txt", "not for DOS");
  drive.Write("SUB/INNER.TXT", "");
  ASSERT_EQ(os2::SetPathAttributes(drive("BETA.DOC"), os2::kAttrHidden | os2::kAttrArchived),
            NO_ERROR);
  Registers r;
  r.ax = 0x1A00;
  r.ds = scratch_.segment;
  r.dx = 0x3000;
  Int21(r);
  const FarPointer area = scratch_ + 0x3000;

  const auto list = [&](std::string_view pattern, uint16_t attributes) {
    std::vector<std::string> names;
    Registers call;
    uint16_t error = PathCall(0x4E00, pattern, &call, attributes);
    while (error == 0) {
      std::optional<Bytes> found = session_->memory().At(area, 43);
      names.push_back(Format("%s %02X %u", StringAt(area + 30).c_str(), (*found)[21],
                             (*found)[26] | (*found)[27] << 8));
      call = {};
      call.ax = 0x4F00;
      error = Int21(call);
    }
    EXPECT_EQ(error, kDosNoMoreFiles) << pattern;
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(list(drive("*.*"), 0), (std::vector<std::string>{"ALPHA.TXT 20 5"}));
  EXPECT_EQ(list(drive("*.*"), 0x12),
            (std::vector<std::string>{"ALPHA.TXT 20 5", "BETA.DOC 22 1", "SUB 10 0"}));
  EXPECT_EQ(list(drive("SUB\\*.TXT"), 0), (std::vector<std::string>{"INNER.TXT 20 0"}));
  EXPECT_EQ(list(drive("NONE*.*"), 0x16), (std::vector<std::string>{}));
  EXPECT_EQ(PathCall(0x4E00, drive("NODIR\\*.*")), kDosPathNotFound);

  // The date and time of the match are the file's.
  ASSERT_EQ(PathCall(0x4E00, drive("ALPHA.TXT")), 0);
  Result<os2::FileStatus3> status = os2::QueryPathStatus(drive("ALPHA.TXT"));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(Word(area + 22), status->times.write_time.bits);
  EXPECT_EQ(Word(area + 24), status->times.write_date.bits);

  // Two searches in two areas go on side by side.
  ASSERT_EQ(PathCall(0x4E00, drive("*.*"), nullptr, 0x12), 0);
  r = {};
  r.ax = 0x1A00;
  r.ds = scratch_.segment;
  r.dx = 0x3100;
  Int21(r);
  ASSERT_EQ(PathCall(0x4E00, drive("SUB\\*.*")), 0);
  EXPECT_EQ(StringAt(scratch_ + 0x3100 + 30), "INNER.TXT");
  r = {};
  r.ax = 0x1A00;
  r.ds = scratch_.segment;
  r.dx = 0x3000;
  Int21(r);
  r = {};
  r.ax = 0x4F00;
  EXPECT_EQ(Int21(r), 0);  // the first search's second match
}

TEST_F(Kernel, TrueNamesAreWholeUpperCasePaths) {
  os2::TempDrive drive;
  drive.Write("DIR/FILE.TXT", "");
  ASSERT_EQ(os2::DosSetDefaultDisk('T' - 'A' + 1), NO_ERROR);
  ASSERT_EQ(os2::DosSetCurrentDir("T:\\DIR"), NO_ERROR);
  struct Case {
    std::string path, name;
    uint16_t error;
  } cases[] = {
      {"file.txt", "T:\\DIR\\FILE.TXT", 0},
      {"..\\dir\\.\\x", "T:\\DIR\\X", 0},
      {"\\a/b", "T:\\A\\B", 0},
      {"t:new", "T:\\DIR\\NEW", 0},
      {"c:\\", "C:\\", 0},
      {"\\\\srv\\data\\x\\..\\y", "\\\\SRV\\DATA\\Y", 0},
      {"lpt1", "T:/LPT1", 0},
      {"T:\\..\\..", "", kDosPathNotFound},
      {"Q:\\X", "", kDosInvalidDrive},
  };
  for (const Case& c : cases) {
    Registers r;
    r.ax = 0x6000;
    const FarPointer from = Put(c.path);
    const FarPointer to = scratch_ + 0x400;
    r.ds = from.segment;
    r.si = from.offset;
    r.es = to.segment;
    r.di = to.offset;
    EXPECT_EQ(Int21(r), c.error) << c.path;
    if (c.error == 0) {
      EXPECT_EQ(StringAt(to), c.name) << c.path;
    }
  }
  // Drives and directories as the program sees them.
  Registers r;
  r.ax = 0x1900;
  Int21(r);
  EXPECT_EQ(r.al(), 'T' - 'A');
  r.ax = 0x4700;
  r.dx = 0;
  r.ds = scratch_.segment;
  r.si = 0x500;
  EXPECT_EQ(Int21(r), 0);
  EXPECT_EQ(StringAt(scratch_ + 0x500), "DIR");
  EXPECT_EQ(PathCall(0x3B00, "\\"), 0);
  r.ax = 0x4700;
  EXPECT_EQ(Int21(r), 0);
  EXPECT_EQ(StringAt(scratch_ + 0x500), "");
  r.ax = 0x4700;
  r.dx = 17;  // Q:
  EXPECT_EQ(Int21(r), kDosInvalidDrive);
  r = {};
  r.ax = 0x0E00;
  r.dx = 2;  // C:
  Int21(r);
  EXPECT_EQ(r.al(), 26);
  r.ax = 0x1900;
  Int21(r);
  EXPECT_EQ(r.al(), 2);
  r = {};
  r.ax = 0x3600;
  r.dx = 3;
  Int21(r);
  EXPECT_NE(r.ax, 0xFFFF);
  EXPECT_GT(r.cx, 0);
  EXPECT_LE(r.bx, r.dx);
  r = {};
  r.ax = 0x3600;
  r.dx = 17;
  Int21(r);
  EXPECT_EQ(r.ax, 0xFFFF);
}

TEST_F(Kernel, DevicesOpenByNameAndSwitchToRawMode) {
  os2::TempDrive drive;
  drive.Write("FILE.TXT", "data");
  struct Case {
    std::string path;
    uint16_t character_bits;  // 0 for a file
  } cases[] = {
      {"NUL", 0x80C4},  {"C:\\ANY\\NUL.TXT", 0x80C4}, {"lpt2", 0xA8C0}, {"\\DEV\\COM1", 0x80C0},
      {"PRN:", 0xA8C0}, {drive("FILE.TXT"), 0},
  };
  for (const Case& c : cases) {
    Result<uint16_t> handle = Open(c.path, 0x41);
    ASSERT_TRUE(handle.ok()) << c.path << " " << handle.status();
    Registers r;
    r.ax = 0x4400;
    r.bx = *handle;
    EXPECT_EQ(Int21(r), 0);
    if (c.character_bits == 0) {
      EXPECT_EQ(r.dx & 0x80, 0) << c.path;
      EXPECT_EQ(r.dx & 0x3F, 'T' - 'A');
      r.ax = 0x4401;  // a file has no raw mode
      r.dx = 0x20;
      EXPECT_EQ(Int21(r), kDosInvalidFunction);
    } else {
      EXPECT_EQ(r.dx, c.character_bits) << c.path;
      r.ax = 0x4401;
      r.dx = static_cast<uint16_t>((r.dx | 0x20) & 0xFF);
      EXPECT_EQ(Int21(r), 0);
      r.ax = 0x4400;
      EXPECT_EQ(Int21(r), 0);
      EXPECT_EQ(r.dx, c.character_bits | 0x20) << c.path;
    }
    EXPECT_EQ(Close(*handle), 0);
  }
  // NUL swallows what is written and reads nothing; it stays what it is. A file's 40h goes
  // with its first write.
  Result<uint16_t> null = Open("NUL", 2);
  ASSERT_TRUE(null.ok());
  Registers written;
  EXPECT_EQ(Write(*null, "gone", &written), 0);
  EXPECT_EQ(written.ax, 4);
  written = {};
  written.ax = 0x4400;
  written.bx = *null;
  EXPECT_EQ(Int21(written), 0);
  EXPECT_EQ(written.dx, 0x80C4);
  Result<uint16_t> file = Open(drive("FILE.TXT"), 2);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(Write(*file, "more"), 0);
  written = {};
  written.ax = 0x4400;
  written.bx = *file;
  EXPECT_EQ(Int21(written), 0);
  EXPECT_EQ(written.dx & 0x40, 0);
  EXPECT_EQ(Close(*file), 0);
  EXPECT_EQ(Close(*null), 0);

  // The drives: local ones, and a letter that is none.
  Registers r;
  r.ax = 0x4409;
  r.bx = 'T' - 'A' + 1;
  EXPECT_EQ(Int21(r), 0);
  EXPECT_EQ(r.dx & 0x9000, 0);
  r.ax = 0x4409;
  r.bx = 'Q' - 'A' + 1;
  EXPECT_EQ(Int21(r), kDosInvalidDrive);
  r.ax = 0x440E;
  r.bx = 'T' - 'A' + 1;
  EXPECT_EQ(Int21(r), 0);
  EXPECT_EQ(r.al(), 0);
}

TEST_F(Kernel, TheClockIsTheMachinesAndNeverTheHosts) {
  Registers r;
  r.ax = 0x2B00;
  r.cx = 2031;
  r.dx = 0x0C1F;  // 31 December
  EXPECT_EQ((Int21(r), r.al()), 0);
  r = {};
  r.ax = 0x2D00;
  r.cx = 0x1737;  // 23:55
  r.dx = 0x0000;
  EXPECT_EQ((Int21(r), r.al()), 0);
  r = {};
  r.ax = 0x2A00;
  Int21(r);
  EXPECT_EQ(r.cx, 2031);
  EXPECT_EQ(r.dx, 0x0C1F);
  r = {};
  r.ax = 0x2C00;
  Int21(r);
  EXPECT_EQ(r.ch(), 23);
  EXPECT_EQ(r.cl(), 55);
  // The host's clock did not move; the machine keeps its offset in its own directory.
  const std::time_t host = std::time(nullptr);
  std::tm local{};
  localtime_r(&host, &local);
  EXPECT_NE(local.tm_year + 1900, 2031);
  EXPECT_TRUE(fs::exists(KernelMachine::directory() + "/CLOCK"));

  // Dates and times that do not exist are refused and change nothing.
  struct Case {
    uint16_t ax, cx, dx;
  } refused[] = {
      {0x2B00, 2031, 0x021E},                       // 30 February
      {0x2B00, 2031, 0x0D01},                       // month 13
      {0x2B00, 1979, 0x0101}, {0x2D00, 0x1800, 0},  // hour 24
      {0x2D00, 0x0C3C, 0},                          // minute 60
  };
  for (const Case& c : refused) {
    r = {};
    r.ax = c.ax;
    r.cx = c.cx;
    r.dx = c.dx;
    Int21(r);
    EXPECT_EQ(r.al(), 0xFF) << std::hex << c.ax << " " << c.cx << " " << c.dx;
  }
  r = {};
  r.ax = 0x2A00;
  Int21(r);
  EXPECT_EQ(r.cx, 2031);
  // Back to the host's time.
  os2::DateTime back;
  back.year = static_cast<uint16_t>(local.tm_year + 1900);
  back.month = static_cast<uint8_t>(local.tm_mon + 1);
  back.day = static_cast<uint8_t>(local.tm_mday);
  back.hours = static_cast<uint8_t>(local.tm_hour);
  back.minutes = static_cast<uint8_t>(local.tm_min);
  back.seconds = static_cast<uint8_t>(local.tm_sec);
  EXPECT_EQ(os2::DosSetDateTime(back), NO_ERROR);
}

TEST_F(Kernel, CountryInformationIsTheUnitedStatesInCodePage437) {
  Registers r;
  r.ax = 0x3800;
  r.ds = scratch_.segment;
  r.dx = 0;
  EXPECT_EQ(Int21(r), 0);
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(StringAt(scratch_ + 2), "$");
  EXPECT_EQ(StringAt(scratch_ + 13), ":");  // time separator

  r = {};
  r.ax = 0x6501;
  r.bx = 0xFFFF;
  r.dx = 0xFFFF;
  r.cx = 41;
  r.es = scratch_.segment;
  r.di = 0x100;
  EXPECT_EQ(Int21(r), 0);
  EXPECT_EQ(r.cx, 41);
  std::optional<Bytes> general = session_->memory().At(scratch_ + 0x100, 41);
  EXPECT_EQ((*general)[0], 1);
  EXPECT_EQ(Word(scratch_ + 0x101), 38);
  EXPECT_EQ(Word(scratch_ + 0x103), 1);
  EXPECT_EQ(Word(scratch_ + 0x105), 437);
  EXPECT_EQ(StringAt(scratch_ + 0x107 + 13), ":");

  // The tables, each behind a pointer: length word, then the bytes.
  const auto table = [&](uint8_t id) {
    Registers call;
    call.ax = static_cast<uint16_t>(0x6500 | id);
    call.bx = 437;
    call.dx = 1;
    call.cx = 5;
    call.es = scratch_.segment;
    call.di = 0x200;
    EXPECT_EQ(Int21(call), 0) << int{id};
    EXPECT_EQ(session_->memory().At(scratch_ + 0x200, 1)->front(), id);
    StoredFarPointer pointer;
    EXPECT_TRUE(session_->memory().Read(scratch_ + 0x201, &pointer));
    return pointer.value();
  };
  const FarPointer upper = table(2);
  EXPECT_EQ(Word(upper), 128);
  EXPECT_EQ(session_->memory().At(upper + 2 + (0x81 - 0x80), 1)->front(), 0x9A);  // u umlaut
  EXPECT_EQ(Word(table(4)), 128);
  const FarPointer characters = table(5);
  EXPECT_EQ(StringAt(characters + 10).substr(0, 14), ".\"/\\[]:|<>+=;,");
  const FarPointer collating = table(6);
  EXPECT_EQ(Word(collating), 256);
  EXPECT_EQ(session_->memory().At(collating + 2 + 'a', 1)->front(), 'A');
  EXPECT_EQ(session_->memory().At(collating + 2 + 0x82, 1)->front(), 'E');
  // Another country or code page is not known.
  r = {};
  r.ax = 0x6501;
  r.bx = 850;
  r.dx = 0xFFFF;
  r.cx = 41;
  r.es = scratch_.segment;
  r.di = 0x100;
  EXPECT_EQ(Int21(r), kDosFileNotFound);

  // INT 2Fh AX=1213h upper-cases the character pushed on the stack.
  for (const auto& [small, capital] :
       {std::pair<uint8_t, uint8_t>{'q', 'Q'}, {0x84, 0x8E}, {0x82, 0x90}, {'7', '7'}}) {
    ASSERT_TRUE(session_->memory().Put(scratch_ + 0x300, BytesOf(Le16(small))));
    r = {};
    r.ax = 0x1213;
    r.ss = scratch_.segment;
    r.sp = 0x300;
    session_->Interrupt(0x2F, r);
    EXPECT_EQ(r.al(), capital) << int{small};
  }
}

// The DOS path of the test program that exec_child.cpp makes, beside this one.
std::string ChildPath(const Session& session) {
  const std::string& own = session.program_path();
  return own.substr(0, own.rfind('\\') + 1) + "QMTDOSEC";
}

class Exec : public Kernel {
 protected:
  // Runs `program` with `tail` through AX=4B00h; the error, or 0.
  uint16_t Run(std::string_view program, std::string_view tail, uint16_t environment = 0) {
    std::string tail_bytes(1, static_cast<char>(tail.size()));
    tail_bytes += tail;
    tail_bytes += '\r';
    const FarPointer tail_at = scratch_ + 0x800;
    EXPECT_TRUE(session_->memory().Put(tail_at, AsBytes(tail_bytes)));
    struct {
      Le16 environment;
      StoredFarPointer tail, first, second;
    } block{Le16(environment), tail_at, {}, {}};
    EXPECT_TRUE(session_->memory().Write(scratch_ + 0x900, block));
    Registers r;
    r.ax = 0x4B00;
    const FarPointer path = Put(program);
    r.ds = path.segment;
    r.dx = path.offset;
    r.es = (scratch_ + 0x900).segment;
    r.bx = (scratch_ + 0x900).offset;
    return Int21(r);
  }
  uint16_t ChildResult() {
    Registers r;
    r.ax = 0x4D00;
    Int21(r);
    return r.ax;
  }
};

TEST_F(Exec, AChildGetsItsArgumentsAsTheyStandAndGivesItsExitCode) {
  const std::string arguments = Concat(KernelMachine::directory(), "/arguments");
  ASSERT_EQ(session_->SetEnvironment(
                {"QMT_ARGUMENTS=" + arguments, "QMT_EXIT=42", "QMT_SET=the $HOME & \"all\""}),
            NO_ERROR);
  const std::string child = ChildPath(*session_);
  ASSERT_EQ(Run(child, R"( one  $HOME "two words" a&b c:\dir\ 'q' `x` ;rm)"), 0);
  EXPECT_EQ(ChildResult(), 42);
  EXPECT_EQ(ChildResult(), 0);  // DOS gives it once
  EXPECT_EQ(host::ReadFile(arguments).value_or(""),
            Concat(child, "\none\n$HOME\n\"two\nwords\"\na&b\nc:\\dir\\\n'q'\n`x`\n;rm\n",
                   "QMT_SET=the $HOME & \"all\"\n"));

  // An environment of the caller's instead of the program's own.
  const std::string block = "QMT_ARGUMENTS=" + arguments + std::string(1, '\0') + "QMT_EXIT=3" +
                            std::string(1, '\0') + std::string(1, '\0');
  ASSERT_TRUE(session_->memory().Put(FarPointer{0, static_cast<uint16_t>(scratch_.segment + 0xA0)},
                                     AsBytes(block)));
  ASSERT_EQ(Run(child + ".EXE", "", static_cast<uint16_t>(scratch_.segment + 0xA0)), 0);
  EXPECT_EQ(ChildResult(), 3);
  EXPECT_EQ(host::ReadFile(arguments).value_or(""), Concat(child, ".EXE\nQMT_SET=\n"));
}

TEST_F(Exec, AProgramThatCannotRunGivesDosErrors) {
  os2::TempDrive drive;
  drive.Write("TEXT.TXT", "not a program");
  ::chmod(drive.HostPath("TEXT.TXT").c_str(), 0644);
  drive.Write("GARBAGE", "\x01\x02\x03 not a program either");
  ::chmod(drive.HostPath("GARBAGE").c_str(), 0755);
  EXPECT_EQ(Run(drive("MISSING"), ""), kDosFileNotFound);
  EXPECT_EQ(Run(drive("NODIR\\X"), ""), kDosPathNotFound);
  EXPECT_EQ(Run(drive("TEXT.TXT"), ""), kDosAccessDenied);
  EXPECT_EQ(Run(drive(""), ""), kDosAccessDenied);  // a directory
  EXPECT_EQ(Run(drive("GARBAGE"), ""), kDosBadFormat);
}

TEST(DosTermination, ProgramsEndWithTheirExitCode) {
  EXPECT_EXIT(
      {
        Result<std::unique_ptr<Session>> session = Session::Create(false);
        Registers r;
        r.ax = 0x4C2A;
        (*session)->Interrupt(0x21, r);
      },
      testing::ExitedWithCode(42), "");
}

class CriticalErrors : public Kernel {
 protected:
  // A handler of the test on INT 24h that answers `answers` in turn (the last one for ever)
  // and keeps what DOS told it.
  void Hook(std::vector<uint8_t> answers) {
    answers_ = std::move(answers);
    const FarPointer at{0x0000, 0x9000};
    session_->InstallCode(at, [this](Session& s, Registers& r) {
      seen_.push_back(r);
      Registers extended;
      extended.ax = 0x5900;
      s.Interrupt(0x21, extended);
      errors_.push_back(extended.ax);
      const size_t turn = std::min(seen_.size(), answers_.size()) - 1;
      r.set_al(answers_[turn]);
    });
    session_->SetVector(0x24, at);
  }
  std::vector<uint8_t> answers_;
  std::vector<Registers> seen_;
  std::vector<uint16_t> errors_;
};

TEST_F(CriticalErrors, APrinterThatIsNotReadyAsksTheHandler) {
  // LPT3 has no printer in this machine: writing to it is a critical error of the device.
  Result<uint16_t> port = Open("LPT3", 1);
  ASSERT_TRUE(port.ok());
  struct Case {
    std::vector<uint8_t> answers;
    uint16_t error;  // of the write
    size_t asked;
  } cases[] = {
      {{3}, kDosFailedCriticalError, 1},        // fail
      {{1, 1, 3}, kDosFailedCriticalError, 3},  // retried twice, then failed
      {{0}, 0, 1},                              // ignored: the write counts as done
      {{7}, kDosFailedCriticalError, 1},        // nonsense is failure
  };
  for (const Case& c : cases) {
    seen_.clear();
    errors_.clear();
    Hook(c.answers);
    Registers r;
    EXPECT_EQ(Write(*port, "page", &r), c.error);
    if (c.error == 0) {
      EXPECT_EQ(r.ax, 4);
    }
    ASSERT_EQ(seen_.size(), c.asked);
    const Registers& asked = seen_.front();
    EXPECT_EQ(asked.ah() & 0x81, 0x81);  // a character device, writing
    EXPECT_EQ(asked.ah() & 0x38, 0x38);  // fail, retry and ignore allowed
    EXPECT_EQ(asked.di, 2);              // not ready
    EXPECT_EQ((FarPointer{asked.si, asked.bp}), session_->FindDevice("LPT3"));
    EXPECT_EQ(errors_.front(), kDosNotReady);  // AH=59h inside the handler
  }
  EXPECT_EQ(Close(*port), 0);
}

TEST_F(Kernel, APortWithAPrinterLineQueuesAJobOfWhatItWasSent) {
  // PRN is LPT1, which prints through the machine's printer: one job for each open.
  Result<uint16_t> port = Open("PRN", 1);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(Write(*port, "first line\r\n"), 0);
  EXPECT_EQ(Write(*port, "\x0C"), 0);
  const std::string queue = KernelMachine::directory() + "/spool/LPT1Q";
  EXPECT_EQ(Close(*port), 0);
  std::vector<std::string> data;
  for (const fs::directory_entry& entry : fs::directory_iterator(queue)) {
    if (entry.path().extension() == ".SPL")
      data.push_back(host::ReadFile(entry.path()).value_or(""));
  }
  EXPECT_EQ(data, (std::vector<std::string>{"first line\r\n\x0C"}));
}

TEST_F(CriticalErrors, DosOwnHandlerFailsTheCall) {
  Result<uint16_t> port = Open("COM3", 1);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(Write(*port, "x"), kDosFailedCriticalError);
  Registers extended;
  extended.ax = 0x5900;
  Int21(extended);
  EXPECT_EQ(extended.ax, kDosFailedCriticalError);
  EXPECT_EQ(Close(*port), 0);
}

TEST(DosCriticalAbort, AbortEndsTheProgramAsCtrlBreakDoes) {
  EXPECT_EXIT(
      {
        Result<std::unique_ptr<Session>> made = Session::Create(false);
        Session& session = **made;
        session.InstallCode({0, 0x9000}, [](Session&, Registers& r) { r.set_al(2); });
        session.SetVector(0x24, {0, 0x9000});
        Result<FarPointer> area = session.AllocateSystemMemory(64);
        static_cast<void>(session.memory().Put(*area, AsBytes(std::string("LPT3\0", 5))));
        Registers r;
        r.ax = 0x3D01;
        r.ds = area->segment;
        r.dx = area->offset;
        session.Interrupt(0x21, r);
        r.bx = r.ax;
        r.ax = 0x4000;
        r.cx = 1;
        session.Interrupt(0x21, r);
        std::exit(0);  // not reached
      },
      testing::ExitedWithCode(130), "");
}

}  // namespace
}  // namespace qm::dos
