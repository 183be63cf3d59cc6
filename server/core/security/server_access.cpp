#include <memory>

#include "server/core/security/security.h"
#include "server/core/security/token.h"

namespace qm::core {
namespace {

class ServerAccess final : public AccessControl {
 public:
  uint32_t DetermineAccess(const AccessToken* token, const Acl* acl) const override {
    return SecDetermineAccess(token, acl);
  }
  uint32_t Privileges(const AccessToken& token) const override { return SecGetPrivileges(token); }
  std::string UserName(const AccessToken& token) const override { return SecUserName(token); }
  TokenRef SystemToken() override { return system_; }
  Result<AclRef> BuildAcl(std::string_view name) override { return SecBuildAcl(name); }
  Result<TokenRef> Login(const TokenRef& current, std::string_view account,
                         const EncodedPassword& password, uint32_t* minutes,
                         uint32_t connection) override {
    return SecLogin(current, account, password, minutes, connection);
  }
  void LoginInstalled(const TokenRef& token, void* connection_body, uint32_t connection) override {
    SecLoginInstalled(token, connection_body, connection);
  }

 private:
  const TokenRef system_ =
      std::make_shared<const AccessToken>(AccessToken{.privileges = kPrivilegeAdministrator});
};

}  // namespace

AccessControl& ServerAccessControl() {
  static ServerAccess instance;
  return instance;
}

}  // namespace qm::core
