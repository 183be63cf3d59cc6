#include "tools/common/help_setup.h"

#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

constexpr size_t kTitleMax = 127;

}  // namespace

std::unique_ptr<pm::HelpInstance> InitHelp() {
  const ToolIdentity& tool = Tool();
  const std::string_view title = pm::LoadString(tool.help_title).value_or(tool.title);
  return std::make_unique<pm::HelpInstance>(pm::FromPm(title.substr(0, kTitleMax)),
                                            tool.help_contents, tool.help_keys);
}

}  // namespace qm::tools
