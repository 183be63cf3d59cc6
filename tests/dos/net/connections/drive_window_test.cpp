// The drive and printer windows on a session whose DOS answers for the drives and the
// redirection list as the test says, and whose other network's shell maps a drive.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos/net/connections/resource_list.h"
#include "dos/net/connections/resources.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/net.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

// Puts a handler in front of INT 21h that answers chosen calls from a map and passes the others on
// to DOS, then runs the windows and the resource list on top of it. The listing call reads the
// fixture's redirection list and the cancelling call removes from it, so a window that reads the
// list again sees its own changes. The names cancelled are recorded, which lets a test check the
// calls made as well as the screen. Tests add or replace answers as they go, since the map is
// searched at each call.
constexpr std::string_view kDel = "\x1b[3~";

class DriveWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.ok()) << rig_.error();
    dos::Session& session = rig_.session();
    // Taken before the vector is changed: the handler passes calls on to it and TearDown puts it
    // back.
    dos_vector_ = session.Vector(0x21);
    // The key is the whole of AX, so 4409h is answered here while 4408h goes on to DOS.
    Result<FarPointer> site = session.AddBreakpoint([this](dos::Session& s, Registers& r) {
      const auto answer = answers_.find(r.ax);
      if (answer != answers_.end()) return answer->second(r);
      static_cast<void>(s.Call(dos_vector_, r));
    });
    ASSERT_TRUE(site.ok());
    session.SetVector(0x21, *site);

    // Six drive letters: A:, B: and C: local, D: a SUBST drive, E: and F: not.
    answers_[0x0E00] = [](Registers& r) { r.set_al(6); };
    // BL counts from 1 for A:, so 4 is D: and gets 8000h in DX, the mark of a SUBST drive. E: and
    // F:, 5 and 6, fail with error 15.
    answers_[0x4409] = [](Registers& r) {
      if (r.bl() > 4) return r.Fail(15);
      r.dx = r.bl() == 4 ? 0x8000 : 0;
      r.Succeed();
    };
    // BX is the index into the list. With four entries, 0 to 3 are given and 4 fails with 18,
    // which ends the listing. The local name goes to DS:SI, the network name to ES:DI and the type
    // to BL.
    answers_[0x5F02] = [this](Registers& r) {
      if (r.bx >= redirections_.size()) return r.Fail(18);
      const auto& [type, local, network] = redirections_[r.bx];
      Put({r.si, r.ds}, local);
      Put({r.di, r.es}, network);
      r.set_bl(type);
      r.Succeed();
    };
    // The name is recorded even if no entry matches it, and the call succeeds either way. Entries
    // behind a removed one move down by one index.
    answers_[0x5F04] = [this](Registers& r) {
      const std::string local(rig_.session().memory().String({r.si, r.ds}).value_or(""));
      cancelled_.push_back(local);
      std::erase_if(redirections_, [&](const auto& entry) { return std::get<1>(entry) == local; });
      r.Succeed();
    };
  }
  // NET still calls DOS as the rig ends it, after the answers are gone.
  void TearDown() override {
    if (rig_.ok()) rig_.session().SetVector(0x21, dos_vector_);
  }
  void Put(FarPointer at, std::string_view text) {
    std::string with_nul(text);
    with_nul.push_back('\0');
    ASSERT_TRUE(rig_.session().memory().Put(at, AsBytes(with_nul)));
  }

  // Declared before the answers and so destroyed after them, which is why the vector must be
  // restored first.
  test::NetRig rig_;
  FarPointer dos_vector_;
  std::map<uint16_t, std::function<void(Registers&)>> answers_;
  // Type 4 stands with the drive letters and type 3 with the printer devices. E: is a redirection
  // too, though its window row reads as a CD-ROM drive.
  std::vector<std::tuple<uint8_t, std::string, std::string>> redirections_{
      {4, "E:", "\\\\CD\\X."},
      {4, "F:", "\\\\SRV\\DATA"},
      {3, "LPT1", "\\\\SRV\\@LASER"},
      {3, "COM2", "\\\\SRV\\@PLOT"}};
  std::vector<std::string> cancelled_;
};

TEST_F(DriveWindow, ShowsEachLetterAndRefusesWhatCannotBeConnected) {
  // Esc closes a refusal before the next letter is tried. E: is refused although it is in the
  // redirection list.
  const test::NetRig::Outcome seen = rig_.RunMenuFunction(
      MenuFunction::kDrives, {{" Drive Connections to Other Computers", "D\r"},
                              {"Drive is not available for connection", "\x1b"},
                              {" Drive Connections", "E\r"},
                              {"Drive is not available for connection", "\x1b"},
                              {" Drive Connections", "A\r"},
                              {"Drive is not available for connection", ""}});
  ASSERT_TRUE(seen.done) << seen.failed << "\n" << seen.screen;
  for (const std::string_view row :
       {" A:       \u00AB Floppy Drive \u00BB ", " B:       \u00AB Floppy Drive \u00BB ",
        " C:       \u00AB Hard Drive \u00BB ", " D:       \u00AB SUBST Drive \u00BB ",
        " E:       \u00AB CD-ROM Drive \u00BB ", " F:       Connected to \\\\SRV\\DATA"}) {
    EXPECT_NE(seen.screen.find(row), std::string::npos) << row << "\n" << seen.screen;
  }
  // The seventh letter is beyond the drives that DOS counts.
  EXPECT_EQ(seen.screen.find(" G:"), std::string::npos);
  EXPECT_TRUE(cancelled_.empty());
}

TEST_F(DriveWindow, AStarCancelsEveryConnectionOfTheWindowAlone) {
  const test::NetRig::Outcome seen = rig_.RunMenuFunction(
      MenuFunction::kDrives, {{" F:       Connected to", std::string(kDel)},
                              {"Enter the Drive You Want to Disconnect:", "*\r"},
                              {" F:          \u00AB Available \u00BB", ""}});
  EXPECT_TRUE(seen.done) << seen.failed << "\n" << seen.screen;
  // E: is cancelled along with F:, as both are drive entries. The printer entries stay in the
  // list, and the next run needs them.
  EXPECT_EQ(cancelled_, (std::vector<std::string>{"E:", "F:"}));

  // The printers: LPT1 named at the prompt, PRN goes with it.
  cancelled_.clear();
  const test::NetRig::Outcome printers =
      rig_.RunMenuFunction(MenuFunction::kPrinters,
                           {{" LPT1     Printer Connected to \\\\SRV\\@LASER", std::string(kDel)},
                            {"Enter the Printer You Want to Disconnect:", "\r"},
                            {" LPT1     Printer   \u00AB Available \u00BB", ""}});
  EXPECT_TRUE(printers.done) << printers.failed << "\n" << printers.screen;
  EXPECT_NE(printers.screen.find(" COM2     Printer Connected to \\\\SRV\\@PLOT"),
            std::string::npos);
  // One call for LPT1 is enough; none is made for PRN, and COM2 is left alone.
  EXPECT_EQ(cancelled_, (std::vector<std::string>{"LPT1"}));
}

TEST_F(DriveWindow, AServerOfAnotherKindListsItsSharesOrHasItsResourceTyped) {
  // Its share list: a base for the remarks' pointers, three shares, one of them hidden.
  answers_[0x5F8E] = [this](Registers& r) {
    // The reply starts zeroed, so the result word reads as success and the type word of each share
    // as a directory.
    std::vector<uint8_t> reply(kShareListSize);
    const auto word = [&](size_t at, uint16_t value) {
      reply[at] = static_cast<uint8_t>(value);
      reply[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    // Entries of 20 bytes start at offset 8: TOOLS, index 2, has its name at 48 and its remark
    // pointer at 64.
    const auto share = [&](size_t index, std::string_view name, uint16_t remark) {
      std::copy(name.begin(), name.end(), reply.begin() + static_cast<ptrdiff_t>(8 + index * 20));
      word(8 + index * 20 + 16, remark);
    };
    // Remark pointers count from this base: 2000h + 400 less 2000h is offset 400, where the text
    // is copied below. Offset 500 holds zeros, so TOOLS has an empty remark.
    word(2, 0x2000);
    word(4, 3);
    share(0, "PUBLIC", 0x2000 + 400);
    share(1, "C$", 0x2000 + 400);
    share(2, "TOOLS", 0x2000 + 500);
    const std::string_view remark = "Everybody's files";
    std::copy(remark.begin(), remark.end(), reply.begin() + 400);
    ASSERT_TRUE(rig_.session().memory().Put({r.si, r.ds}, reply));
    r.Succeed();
  };
  SelectedServer far{.path = "\\\\FAR", .kind = 1};
  std::optional<SharedResource> chosen;
  const test::NetRig::Outcome listed =
      rig_.Run([&](Net& net) { chosen = ChooseResource(net, far, {.directories = true}); },
               {{" TOOLS", "\x1b[B"}, {" TOOLS", ""}});
  EXPECT_TRUE(listed.done) << listed.failed << "\n" << listed.screen;
  EXPECT_NE(listed.screen.find("Shared Directories/Devices on Server \\\\FAR"), std::string::npos);
  EXPECT_NE(listed.screen.find(" Directory     Description "), std::string::npos) << listed.screen;
  EXPECT_NE(listed.screen.find(" PUBLIC        Everybody's files"), std::string::npos);
  // A name that ends in a dollar sign is hidden and left out of the list.
  EXPECT_EQ(listed.screen.find("C$"), std::string::npos);
  // One Down from PUBLIC reaches TOOLS, so the hidden share between them takes no step either.
  rig_.Run([&](Net& net) { chosen = ChooseResource(net, far, {.directories = true}); },
           {{" TOOLS", "\x1b[B\r"}});
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->name, "TOOLS");

  // Without a share list the user names the resource and its password.
  answers_[0x5F8E] = [](Registers& r) { r.Fail(1); };
  rig_.Run([&](Net& net) { chosen = ChooseResource(net, far, {.directories = true}); },
           {{"Enter the Resource Name:", "docs\r"}, {"Enter the Resource Password:", "s3cret\r"}});
  ASSERT_TRUE(chosen.has_value());
  // The typed name is put in capitals, while the password is kept as typed.
  EXPECT_EQ(chosen->name, "DOCS");
  EXPECT_EQ(chosen->password, "s3cret");
}

}  // namespace
}  // namespace qm::net
