#include "tools/netadmin/app/page.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <map>
#include <string>

#include "platform/pm/ids.h"

namespace qm::netadmin {
namespace {

constexpr uint32_t kHintText = 9982;

std::map<std::string, PageFactory, std::less<>>& Registry() {
  static std::map<std::string, PageFactory, std::less<>> registry;
  return registry;
}

}  // namespace

NotebookPage::NotebookPage(Admin& admin, uint32_t dialog_id, QWidget* parent)
    : QWidget(parent), admin_(admin), dialog_id_(dialog_id) {
  pm::SetId(this, dialog_id);
}

void NotebookPage::Help() { admin_.ShowDlgHelp(dialog_id_); }

QWidget* NotebookPage::MakeHintArea() {
  auto* group = new QGroupBox(tr("Hints"), this);
  auto* text = new QLabel(group);
  pm::SetId(text, kHintText);
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);
  // Two lines of hint, so that the page does not jump when a long hint appears.
  text->setMinimumHeight(2 * text->fontMetrics().lineSpacing());
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(text);
  return group;
}

PageRegistrar::PageRegistrar(const char* name, PageFactory factory) {
  Registry().emplace(name, factory);
}

PageFactory FindPageFactory(std::string_view name) {
  const auto found = Registry().find(name);
  return found == Registry().end() ? nullptr : found->second;
}

}  // namespace qm::netadmin
