// Our SERVER keeps no mail: the mail function finds no "@MAIL" there and says so.

#include <gtest/gtest.h>

#include <string>

#include "dos/net/frame/net.h"
#include "tests/support/net_network.h"

namespace qm::net {
namespace {

using test::NetRig;

// Kept for the effect of the call alone: it registers the network while static objects are
// initialized, before the tests run. Nothing reads the pointer, hence maybe_unused.
[[maybe_unused]] const test::NetNetwork* const kNetwork = test::NetNetwork::Register({});

constexpr uint16_t kEnterKey = 0x1C0D;

class MailOnServer : public test::NetNetworkTest {
 protected:
  // The tests begin already logged in, so a refusal comes from the mail function and not from a
  // missing login.
  MailOnServer() : NetNetworkTest({.logged_in = true}) {}
};

TEST_F(MailOnServer, AServerWithoutAMailResourceIsRefused) {
  const NetRig::Outcome refused = rig_->RunMenuFunction(
      MenuFunction::kMail,
      {{" Mail Services at:", ""},
       {"\\\\SRV", "", {kEnterKey}},
       {"A Mail Resource Does Not Exist on this Server (Press Enter to Continue)",
        "",
        {kEnterKey}}});
  EXPECT_TRUE(refused.done) << refused.failed << "\n" << refused.screen;
  // Here the Enter that answers the message must also have ended the mail function.
  EXPECT_TRUE(refused.returned);
  EXPECT_EQ(refused.screen.find("INcoming Mail"), std::string::npos);
}

}  // namespace
}  // namespace qm::net
