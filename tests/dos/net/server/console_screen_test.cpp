// NET's remote console against a scripted server that shares its screen and keyboard as
// devices: the image shown and bounded, the keys and shift states written, the options, and
// the way in without the S privilege.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/net.h"
#include "dos/net/servers/calls.h"
#include "platform/os2/machine.h"
#include "tests/support/net_rig.h"
#include "tests/support/snb_peer.h"

namespace qm::net {
namespace {

using test::NetRig;
using test::SnbPeer;

constexpr char kPassword[] = "SECRET";
constexpr uint16_t kEnterKey = 0x1C0D, kEscKey = 0x011B, kF2Key = 0x3C00, kAltF1Key = 0x6800,
                   kDownKey = 0x5000;
constexpr uint16_t kKeyA = 0x1E61, kKeyB = 0x3062;

SnbPeer::Resource Device(std::string name, uint16_t device, uint8_t sub_kind, uint16_t rights) {
  return {.name = std::move(name),
          .kind = SnbPeer::kDeviceResource,
          .rights = rights,
          .device = static_cast<int16_t>(device),
          .sub_kind = sub_kind};
}

std::vector<SnbPeer::Resource> Devices() {
  return {Device("@SCREEN", SnbPeer::kScreenDevice, 1, SnbPeer::kRightRead),
          Device("@KEYS", SnbPeer::kKeyboardDevice, 1, SnbPeer::kRightWrite),
          Device("@TYPE", SnbPeer::kKeyboardDevice, 0, SnbPeer::kRightWrite)};
}

// A screen of `rows` lines, blank in white on black, with texts placed at rows.
std::string Image(int rows, const std::vector<std::pair<int, std::string>>& texts) {
  std::string image;
  for (int cell = 0; cell < rows * 80; ++cell) image += " \x07";
  for (const auto& [row, text] : texts) {
    for (size_t i = 0; i < text.size(); ++i) image[(row * 80 + i) * 2] = text[i];
  }
  return image;
}

SnbPeer::Script Script() {
  SnbPeer::Script script;
  script.accounts = {SnbPeer::Account("ANNA", 0x44, 0x10), SnbPeer::Account("BERT", 0)};
  script.password = kPassword;
  script.resources = Devices();
  return script;
}

std::unique_ptr<SnbPeer> peer;
std::unique_ptr<test::TestMachine> workstation;
std::string failure;

class ConsoleScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer = std::make_unique<SnbPeer>(Script());
    failure = peer->failure();
    if (!failure.empty()) return;
    workstation = std::make_unique<test::TestMachine>(
        test::TestMachine::Options{.name = "WS1", .port_base = peer->port_base()});
    if (!workstation->created()) {
      failure = workstation->init_outcome().output;
      return;
    }
    const test::Outcome up = workstation->Up();
    if (up.exit_code != 0) {
      failure = up.output + workstation->Log();
      return;
    }
    ::setenv("QMESH_MACHINE", workstation->directory().c_str(), 1);
    os2::SetMachineDirectory(workstation->directory());
  }
  static void TearDownTestSuite() {
    workstation.reset();
    peer.reset();
  }

  void SetUp() override { ASSERT_EQ(failure, "") << "the scripted server did not start"; }
  void TearDown() override {
    // The hooks' state was the test body's.
    *hooks_live_ = false;
    if (rig_ && rig_->ok()) static_cast<void>(Logout(dos(), "\\\\PEER"));
  }

  // NET on the workstation, logged in to the peer as `user`, which shows `image`.
  void Start(std::string_view user, std::string image, std::array<uint8_t, 4> cursor = {}) {
    peer->Edit([&](SnbPeer::Script& script) {
      script.resources = Devices();
      script.screen = std::move(image);
      script.cursor = cursor;
    });
    keyboard_before_ = peer->Recorded().keyboard.size();
    rig_ = std::make_unique<NetRig>(NetRig::Options{.machine_drivers = true});
    ASSERT_TRUE(rig_->ok()) << rig_->error();
    ASSERT_EQ(Login(dos(), std::string("\\\\PEER\\") + std::string(user), kPassword, 0xFF),
              kNoDosError);
  }

  Dos& dos() { return rig_->net().dos; }

  // What this test wrote to the peer's keyboard devices.
  std::string Typed() const { return peer->Recorded().keyboard.substr(keyboard_before_); }

  // A hook in front of INT `number` that sees each call before and after the rest of the chain.
  void Hook(uint8_t number, std::function<bool(dos::Session&, Registers&)> before,
            std::function<void(dos::Session&, Registers&)> after = {}) {
    dos::Session& session = rig_->session();
    const FarPointer old = session.Vector(number);
    Result<FarPointer> hook =
        session.AddBreakpoint([old, live = hooks_live_, before = std::move(before),
                               after = std::move(after)](dos::Session& s, Registers& r) {
          if (*live && before && before(s, r)) return;
          static_cast<void>(s.Call(old, r));
          if (*live && after) after(s, r);
        });
    ASSERT_TRUE(hook.ok());
    session.SetVector(number, *hook);
  }

  // Video memory: `length` bytes from `offset`.
  std::string Video(uint32_t offset, uint32_t length) {
    const std::optional<Bytes> bytes =
        std::as_const(rig_->session().memory())
            .At(FarPointer{static_cast<uint16_t>(offset), 0xB800}, length);
    return bytes ? std::string(AsText(*bytes)) : std::string();
  }

  std::string FileOnC(const std::string& name) {
    std::ifstream file(workstation->directory() + "/c/" + name, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
  }

  std::unique_ptr<NetRig> rig_;
  std::shared_ptr<bool> hooks_live_ = std::make_shared<bool>(true);
  size_t keyboard_before_ = 0;
};

TEST_F(ConsoleScreen, ShowsTheServersScreenAndSendsKeysAndShiftStates) {
  Start("ANNA", Image(25, {{0, "HIDDEN ROW ZERO"}, {1, "SERVER READY"}}), {5, 3, 0x06, 0x07});
  // Shift goes down with "a" and up with "b".
  uint8_t shift = 0, function = 0;
  Hook(
      0x16,
      [&](dos::Session&, Registers& r) {
        function = r.ah();
        if (function != 0x02) return false;
        r.set_al(shift);
        return true;
      },
      [&](dos::Session&, Registers& r) {
        if (function != 0x00 && function != 0x10) return;
        if (r.ax == kKeyA) shift = 0x02;
        if (r.ax == kKeyB) shift = 0;
      });
  std::vector<uint16_t> cursors;
  Hook(0x10, [&](dos::Session&, Registers& r) {
    if (r.ah() == 0x02) cursors.push_back(r.dx);
    return false;
  });

  const NetRig::Outcome outcome =
      rig_->RunMenuFunction(MenuFunction::kServer, {{"\\\\PEER", "", {kEnterKey}},
                                                    {"-Terminate", "", {kF2Key}},
                                                    {"Control the Server", "O"},
                                                    {"SERVER READY", "", {kKeyA, kKeyB}},
                                                    {"\\\\PEER\\@SCREEN", "", {kAltF1Key}},
                                                    {"Disable Keyboard Control", "X"},
                                                    {" Disable Server Logins", "", {kEscKey}}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  EXPECT_EQ(Typed(), std::string("a\x1E\0"
                                 "\x02\xE0\0"
                                 "b\x30\0"
                                 "\0\xE0\0"
                                 "\0\xE0\0",
                                 15))
      << "each key, each change of the shift state, and the state without Alt before the "
         "options";
  EXPECT_NE(std::find(cursors.begin(), cursors.end(), 0x0305), cursors.end())
      << "the cursor record sets the cursor";
}

TEST_F(ConsoleScreen, WithoutTheSPrivilegeF2TakesOverTheConsoleAndTheImageIsBounded) {
  // 480 bytes more than 25 lines, with bytes that a terminal would take for controls.
  std::string image = Image(25, {{0, "HIDDEN ROW ZERO"}, {1, "SERVER READY \x1B[2J\x01|"}});
  image += std::string(480, 'X');
  Start("BERT", image, {200, 99, 0x06, 0x07});
  std::vector<uint16_t> cursors;
  Hook(0x10, [&](dos::Session&, Registers& r) {
    if (r.ah() == 0x02) cursors.push_back(r.dx);
    return false;
  });

  const NetRig::Outcome outcome =
      rig_->RunMenuFunction(MenuFunction::kServer, {{"\\\\PEER", "", {kEnterKey}},
                                                    {"-Control", "", {kF2Key}},
                                                    {"SERVER READY", "", {kAltF1Key}},
                                                    {"Disable Help Line", "L"},
                                                    {"HIDDEN ROW ZERO", "", {kAltF1Key}},
                                                    {"Enable Help Line", "C"},
                                                    {"Enter the Refresh Period:", "0\r"},
                                                    {"Refresh period cannot be 0.", "", {kEscKey}},
                                                    {"Enter the Refresh Period:", "3\r"},
                                                    {"Enable Help Line", "X"},
                                                    {"-Control", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  EXPECT_EQ(outcome.screen.find("-Terminate"), std::string::npos) << outcome.screen;
  EXPECT_EQ(Video(4000, 480).find('X'), std::string::npos)
      << "nothing of the image lands beyond the 25 lines";
  ASSERT_FALSE(cursors.empty());
  EXPECT_NE(std::find(cursors.begin(), cursors.end(), 0x184F), cursors.end());
  for (uint16_t cursor : cursors) {
    EXPECT_LE(cursor >> 8, 24);
    EXPECT_LE(cursor & 0xFF, 79);
  }
}

TEST_F(ConsoleScreen, ShowsTheServersBytesAsGlyphs) {
  Start("BERT", Image(25, {{1, "GLYPHS \x1B[2J\x01|\x07 END"}}));
  std::string row, shown;
  Hook(0x16, [&](dos::Session&, Registers& r) {
    if (row.empty() && r.ah() <= 0x01) {
      const std::string line = Video(160, 160);
      if (line.starts_with("G")) {
        for (size_t i = 0; i < line.size(); i += 2) row += line[i];
        shown = rig_->Text();
      }
    }
    return false;
  });
  const NetRig::Outcome outcome =
      rig_->RunMenuFunction(MenuFunction::kServer, {{"\\\\PEER", "", {kEnterKey}},
                                                    {"-Control", "", {kF2Key}},
                                                    {"GLYPHS", "", {kAltF1Key}},
                                                    {"Exit Control", "X"},
                                                    {"-Control", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(row.starts_with("GLYPHS \x1B[2J\x01|\x07 END")) << row;
  // The terminal shows them as code page 437's glyphs: the arrow, the smiley, the bar, the dot.
  EXPECT_NE(shown.find("GLYPHS \u2190[2J\u263A|\u2022 END"), std::string::npos) << shown;
}

TEST_F(ConsoleScreen, CopiesTheScreenToAFileAndWritesAFileToADevice) {
  const std::string image = Image(25, {{1, "COPY ME"}});
  Start("ANNA", image);
  {
    std::ofstream keys(workstation->directory() + "/c/KEYS.TXT", std::ios::binary);
    keys << "dir\r";
  }
  std::remove((workstation->directory() + "/c/SCREEN.DAT").c_str());
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kServer, {{"\\\\PEER", "", {kEnterKey}},
                              {"-Terminate", "", {kF2Key}},
                              {"Control the Server", "O"},
                              {"COPY ME", "", {kAltF1Key}},
                              {"Read From the Server", "R"},
                              {" Device Read Options", "C"},
                              {"Enter a Full Path to the File:", "C:\\SCREEN.DAT\r"},
                              {"COPY ME", "", {kAltF1Key}},
                              {"Read From the Server", "R"},
                              {" Device Read Options", "C"},
                              {"Enter a Full Path to the File:", "C:\\SCREEN.DAT\r"},
                              {"Append Data To Existing File", "A"},
                              {"COPY ME", "", {kAltF1Key}},
                              {"Write To the Server", "W"},
                              {" Device Write Options", "C"},
                              {"Enter a Full Path to the File:", "C:\\KEYS.TXT\r"},
                              {"COPY ME", "", {kAltF1Key}},
                              {"Exit Control", "X"},
                              {" Disable Server Logins", "", {kEscKey}}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  EXPECT_EQ(FileOnC("SCREEN.DAT"), image + image) << "one image, then one more appended";
  // The shift state before each of the options on the console's keyboard, the file on the
  // keyboard that takes one byte a key (the one device that the write list admits).
  const std::string shift("\0\xE0\0", 3);
  EXPECT_EQ(Typed(), shift + shift + shift + "dir\r" + shift);
}

TEST_F(ConsoleScreen, AFiftyLineImageGetsFiftyLinesAndAnotherScreenCanBeViewed) {
  Start("ANNA", Image(50, {{1, "TOP LINE"}, {49, "LAST LINE"}}));
  peer->Edit([](SnbPeer::Script& script) {
    script.resources.push_back(Device("@TEXT", SnbPeer::kScreenDevice, 0, SnbPeer::kRightRead));
  });
  std::string last_line;
  bool font = false;
  Hook(0x16, [&](dos::Session& s, Registers& r) {
    // A wait for a key comes after the image is shown.
    if (r.ah() == 0x02 || r.ah() == 0x12) return false;
    uint8_t last_row = 0;
    static_cast<void>(s.memory().Read(FarPointer{0x0084, 0x0040}, &last_row));
    if (last_line.empty() && last_row == 49) {
      const std::string row = Video(49 * 160, 160);
      for (size_t i = 0; i < row.size(); i += 2) last_line += row[i];
    }
    return false;
  });
  Hook(0x10, [&](dos::Session&, Registers& r) {
    font = font || r.ax == 0x1112;
    return false;
  });
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kServer,
      {{"\\\\PEER", "", {kEnterKey}},
       {"-Terminate", "", {kF2Key}},
       {"Control the Server", "O"},
       {"TOP LINE", "", {kAltF1Key}},
       {"Read From the Server", "R"},
       {"Shared Directories/Devices on Server \\\\PEER", "", {kDownKey, kEnterKey}},
       {" Device Read Options", "V"},
       {"\\\\PEER\\@TEXT", "", {kAltF1Key}},
       {"Exit Control", "X"},
       {" Disable Server Logins", "", {kEscKey}}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  EXPECT_TRUE(font) << "the 8 x 8 font gives the lines";
  EXPECT_TRUE(last_line.starts_with("LAST LINE")) << last_line;
  uint8_t last_row = 0;
  ASSERT_TRUE(rig_->session().memory().Read(FarPointer{0x0084, 0x0040}, &last_row));
  EXPECT_EQ(last_row, 24) << "the local mode is back";
}

}  // namespace
}  // namespace qm::net
