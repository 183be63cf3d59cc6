// The running server on this computer learns of the network manager's changes: 15 seconds after
// the last one, or at once when another control directory is selected or the program ends.

#include <chrono>
#include <thread>

#include "formats/resource_record.h"
#include "tests/tools/netadmin/app/modal_script.h"
#include "tests/tools/netadmin/app/network_fixture.h"
#include "tools/netadmin/app/ctrl_dir_dialog.h"
#include "tools/netadmin/app/server_link.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/server_setup.h"

namespace qm::netadmin::testing {
namespace {

using namespace app;

constexpr const char* kServerCtrlDir = "C:\\QUILLMES.NET";

class ServerNotification : public NetworkWindowTest {
 protected:
  static void SetUpTestSuite() { StartNetwork(Side::kServer); }

  // Whether the workstation can use the server's resource, trying for a few seconds.
  bool WorkstationUses(const std::string& resource, int seconds) {
    for (int tries = 0; tries <= seconds * 4; ++tries) {
      const test::Outcome used =
          network().Use(network().workstation(0), 'Y', "\\\\SRV\\" + resource);
      if (used.exit_code == 0) {
        (void)network().workstation(0).Qmesh({"use", "Y:", "--delete"});
        return true;
      }
      if (tries < seconds * 4) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  // Shares a directory of the server, as the resources page does.
  static void Share(const std::string& name) {
    ASSERT_EQ(AddDirectoryResource(kServerCtrlDir, name, "D:\\",
                                   {.everybody = kRightRead | kRightLookUp}),
              NO_ERROR);
  }
};

TEST_F(ServerNotification, TheServerReloadsWhenTheCountdownRunsOut) {
  ASSERT_TRUE(IsServerRunning());
  MainWindow& frame = Open(kServerCtrlDir);
  ASSERT_EQ(admin().control_dir(), kServerCtrlDir);
  Share("NEWSHARE");
  admin().ScheduleServerNotify(true);
  for (uint32_t tick = 1; tick < kNotifyTicks; ++tick) frame.Tick();
  EXPECT_TRUE(admin().notify_pending());
  // Until it is told, the server knows only the resources it read at its start.
  EXPECT_FALSE(WorkstationUses("NEWSHARE", 0));
  frame.Tick();
  EXPECT_FALSE(admin().notify_pending());
  EXPECT_TRUE(WorkstationUses("NEWSHARE", 5));
}

TEST_F(ServerNotification, APendingChangeIsToldBeforeAnotherSelection) {
  ASSERT_EQ(CreateControlDirectory("C:\\SPARE"), NO_ERROR);
  MainWindow& frame = Open(kServerCtrlDir);
  Share("LATE");
  admin().ScheduleServerNotify(true);
  ModalScript script;
  script.Type(kSelectCtrlDirDialog, 1712, "C:\\SPARE", "ok");
  script.Run([&] { frame.action(kMenuSelect)->trigger(); });
  EXPECT_EQ(admin().control_dir(), "C:\\SPARE");
  EXPECT_FALSE(admin().notify_pending());
  EXPECT_TRUE(WorkstationUses("LATE", 5));

  // With the server running here, deleting a control directory warns that it may be its own.
  ModalScript remove;
  remove.Type(kDeleteCtrlDirDialog, 1712, "C:\\SPARE", "action").Press(10097, "yes");
  remove.Run([&] { frame.action(kMenuDelete)->trigger(); });
  EXPECT_FALSE(admin().has_control_dir());
}

TEST_F(ServerNotification, APendingChangeIsToldWhenTheProgramEnds) {
  Open(kServerCtrlDir);
  Share("LEAVER");
  admin().ScheduleServerNotify(true);
  Open();  // the first frame ends
  EXPECT_FALSE(admin().notify_pending());
  EXPECT_TRUE(WorkstationUses("LEAVER", 5));
}

}  // namespace
}  // namespace qm::netadmin::testing
