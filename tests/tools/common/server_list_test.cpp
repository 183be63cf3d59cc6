// The server list, from what the workstation answers: a machine whose redirector is a stand-in
// that the test scripts.
#include "tools/common/server_list.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <string>

#include "tests/client/redirector/hex.h"
#include "tests/client/redirector_rig.h"
#include "tests/support/pm_app.h"

namespace qm::tools {
namespace {

using qm::testing::Hex;

constexpr const char* kMachineName = "ctl 8002";
constexpr const char* kLogin = "ctl 8003";
constexpr const char* kServer = "ctl 8007";

// A reply that names a server: the adapter, then the name (which may carry blanks).
std::string Named(const char* call, std::string_view name) {
  std::string bytes = std::string(2, '\0') + std::string(name) + std::string(1, '\0');
  return std::string(call) + " 0 " + Hex(AsBytes(bytes));
}

class ServerList : public qm::testing::RedirectorTest {
 protected:
  void SetUp() override {
    RedirectorTest::SetUp();
    test::EnsurePmApplication();
  }
  void Started() {
    const std::string name = std::string("WS1") + std::string(12, ' ') + std::string(1, '\x07');
    Script(std::string(kMachineName) + " 0 " + Hex(AsBytes(name)));
  }
  size_t CallsOf(const std::string& code) {
    size_t count = 0;
    for (const qm::testing::Call& call : Calls()) count += call.kind == "ctl" && call.what == code;
    return count;
  }
};

TEST_F(ServerList, ListsLoginsThenKnownServersSortedAndTrimmed) {
  Started();
  Script(Named(kLogin, "ZED    "));
  Script(Named(kLogin, "ALPHA"));
  Script(std::string(kLogin) + " 18");  // no more
  Script(Named(kServer, "MID  "));
  Script(Named(kServer, "ALPHA"));
  Script(std::string(kServer) + " 18");
  QComboBox box;
  FillServerList(&box);
  QStringList names;
  for (int row = 0; row < box.count(); ++row) names << box.itemText(row);
  // A server both logged in to and known is there twice.
  EXPECT_EQ(names, QStringList({"ALPHA", "ALPHA", "MID", "ZED"}));
  EXPECT_EQ(CallsOf("8003"), 3U);
  EXPECT_EQ(CallsOf("8007"), 3U);
}

TEST_F(ServerList, IsLeftAloneWhileTheWorkstationIsNotStarted) {
  Script(std::string(kMachineName) + " 21");  // not ready
  QListWidget list;
  list.addItem("KEPT");
  FillServerList(&list);
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.item(0)->text(), "KEPT");
  EXPECT_EQ(CallsOf("8003"), 0U);
  EXPECT_EQ(CallsOf("8007"), 0U);
}

}  // namespace
}  // namespace qm::tools
