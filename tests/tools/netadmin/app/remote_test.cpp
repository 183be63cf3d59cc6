// The control directory of another computer: a server's own, by its server path with a login,
// and one in a directory of a redirected drive.

#include <QLabel>
#include <QLineEdit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/resource_record.h"
#include "tests/tools/netadmin/app/modal_script.h"
#include "tests/tools/netadmin/app/network_fixture.h"
#include "tools/netadmin/app/ctrl_dir_dialog.h"
#include "tools/netadmin/app/net_paths.h"
#include "tools/netadmin/app/server_dialogs.h"
#include "tools/netadmin/app/server_link.h"

namespace qm::netadmin::testing {
namespace {

using namespace app;

// The path field has this id in the select, create and delete dialogs alike.
constexpr uint32_t kPath = 1712;

class RemoteControlDir : public NetworkWindowTest {
 protected:
  static void SetUpTestSuite() { StartNetwork(Side::kWorkstation); }

  // Answers the login dialog with the user and password.
  static ModalScript::Action Login(const std::string& user, const std::string& password) {
    // Captures copies, because the action runs later, inside the modal loop, when references to
    // Login's arguments could be dangling. Unlike ModalScript::Type it does not clear the fields,
    // so it needs them empty when the dialog opens.
    return [=](QWidget* dialog) {
      QTest::keyClicks(pm::Item<QLineEdit>(dialog, kLoginUser), QString::fromStdString(user));
      QTest::keyClicks(pm::Item<QLineEdit>(dialog, kLoginPassword),
                       QString::fromStdString(password));
      ModalScript::Click(dialog, "ok");
    };
  }
};

TEST_F(RemoteControlDir, ABareServerPathSelectsTheServersOwnAfterALogin) {
  MainWindow& frame = Open();
  // Holds only while this machine has no login at SRV. The network is shared by the suite, so a
  // test that logs in there must not run before this one.
  ASSERT_EQ(QueryServerStatus("\\\\SRV"), ERROR_INVALID_PASSWORD);
  ModalScript script;
  // The refused password brings message 10140 and then the login dialog again, with the path kept;
  // the second login completes the selection.
  script.Type(kSelectCtrlDirDialog, kPath, "\\\\srv", "ok")
      .Then(kLoginDialog, Login("ADMIN", "WRONG"))
      .Press(10140, "ok")
      .Then(kLoginDialog, Login("ADMIN", network().password()));
  script.Run([&] { frame.action(kMenuSelect)->trigger(); });
  EXPECT_EQ(admin().control_dir(), "\\\\SRV\\LAN-CTRL.DIR");
  // The title names only the server, although the selected path also has the LAN-CTRL.DIR part.
  EXPECT_EQ(frame.windowTitle(), Text(7000) + "\\\\SRV");
  EXPECT_TRUE(admin().config().is_open());
  // The same query was refused before the dialogs ran, so the login they made is still in force.
  EXPECT_EQ(QueryServerStatus("\\\\SRV"), NO_ERROR);
  // What the page edits is the server's own configuration.
  std::ifstream config(network().server().Path("c/QUILLMES.NET/SYSTEM.NET/CONFIG"),
                       std::ios::binary);
  const std::vector<char> stored((std::istreambuf_iterator<char>(config)), {});
  // Must come before the comparison, which reads stored.size() bytes from the record and would run
  // past its end if the file were longer.
  ASSERT_EQ(stored.size(), sizeof(ServerConfigRecord));
  EXPECT_EQ(std::memcmp(stored.data(), &admin().config().record(), stored.size()), 0);
}

TEST_F(RemoteControlDir, AServerThatIsNotThereEndsTheOperation) {
  MainWindow& frame = Open();
  ModalScript script;
  // The login is asked for before the server is found to be missing. After message 10139 the
  // select dialog is up again and has to be cancelled, or the command would not return.
  script.Type(kSelectCtrlDirDialog, kPath, "\\\\NOSUCH", "ok")
      .Then(kLoginDialog, Login("ADMIN", network().password()))
      .Press(10139, "ok")
      .Press(kSelectCtrlDirDialog, "cancel");
  script.Run([&] { frame.action(kMenuSelect)->trigger(); });
  EXPECT_FALSE(admin().has_control_dir());
  // A network path that the server cannot translate is no control directory.
  EXPECT_FALSE(ValidateDirPath("\\\\NOSUCH\\DATA", 324).has_value());
}

TEST_F(RemoteControlDir, APathOnARedirectedDriveIsItsNetworkPath) {
  QM_REQUIRE_HOST(test::FuseUnavailable());
  ASSERT_EQ(network().Use(network().workstation(0), 'X', "\\\\SRV\\DATA").exit_code, 0)
      << network().workstation(0).Log();
  const Result<std::string> resolved = DriveToUncPath("x:\\ctrl", 324);
  ASSERT_TRUE(resolved.ok()) << resolved.status();
  // The drive gives way to the path it is redirected to and the rest is put in upper case: x:
  // becomes \\SRV\DATA, and \ctrl becomes \CTRL.
  EXPECT_EQ(*resolved, "\\\\SRV\\DATA\\CTRL");

  MainWindow& frame = Open();
  ModalScript script;
  script.Type(kCreateCtrlDirDialog, kPath, "X:\\CTRL", "action");
  script.Run([&] { frame.action(kMenuNew)->trigger(); });
  // The network path is kept, not the drive letter that was typed.
  EXPECT_EQ(admin().control_dir(), "\\\\SRV\\DATA\\CTRL");
  EXPECT_EQ(frame.windowTitle(), Text(7000) + "\\\\SRV\\DATA\\CTRL");
  // Looks in the host directory behind the server's DATA resource, so it shows that the files
  // reached the server.
  EXPECT_TRUE(std::filesystem::exists(network().data() + "/CTRL/SYSTEM.NET/CONFIG"));
  // The root's access record holds the path as the server sees it, not the network path.
  std::ifstream root(network().data() + "/CTRL/LINKACL", std::ios::binary);
  ResourceRecord record{};
  root.read(reinterpret_cast<char*>(&record), sizeof(record));
  // A short read would leave part of the record zeroed, so the length is checked before the path
  // is taken from it.
  ASSERT_EQ(root.gcount(), static_cast<std::streamsize>(sizeof(record)));
  const std::string path(record.path_text());
  EXPECT_EQ(path, TranslateNetPath("\\\\SRV\\DATA\\CTRL"));
  // Needed beside the comparison above, which would also hold if the translation handed the
  // network path back unchanged.
  EXPECT_FALSE(path.starts_with("\\\\")) << path;

  // Deleting it warns that the server there may be using it.
  QString question;
  ModalScript remove;
  // The text is gathered from all the labels of the box, and before the click, which closes it.
  remove.Type(kDeleteCtrlDirDialog, kPath, "X:\\CTRL", "action").Then(10096, [&](QWidget* box) {
    for (const QLabel* label : box->findChildren<QLabel*>()) question += label->text();
    ModalScript::Click(box, "yes");
  });
  remove.Run([&] { frame.action(kMenuDelete)->trigger(); });
  // The question names the server alone here and the full network path in the next check; neither
  // uses the X: that was typed.
  EXPECT_TRUE(question.contains("computer \\\\SRV.")) << question.toStdString();
  EXPECT_TRUE(question.contains("sure \\\\SRV\\DATA\\CTRL is NOT")) << question.toStdString();
  EXPECT_FALSE(std::filesystem::exists(network().data() + "/CTRL"));
  EXPECT_FALSE(admin().has_control_dir());
}

}  // namespace
}  // namespace qm::netadmin::testing
