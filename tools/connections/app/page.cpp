/*
 * Gives the notebook pages their shared base and finds page classes by name. Registrars, built as
 * static objects, fill one map from name to factory, and FindPageFactory looks there. The base
 * uses the dialog id both as the widget's id and as the key of its help. MakeHintFrame builds the
 * hint label, and ShowHintFrame later finds it again by id.
 */
#include "tools/connections/app/page.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <map>
#include <string>

#include "platform/pm/ids.h"

namespace qm::connections {
namespace {

std::map<std::string, PageFactory, std::less<>>& Registry() {
  // Built on first use, because the registrars are static objects in other source files and the
  // order in which those are set up is unspecified.
  static std::map<std::string, PageFactory, std::less<>> registry;
  return registry;
}

}  // namespace

ConnectionsPage::ConnectionsPage(Connections& state, uint32_t dialog_id, QWidget* parent)
    : QWidget(parent), state_(state), dialog_id_(dialog_id) {
  pm::SetId(this, dialog_id);
}

void ConnectionsPage::Help() { state_.ShowDlgHelp(dialog_id_); }

QWidget* ConnectionsPage::MakeHintFrame() {
  auto* frame = new QFrame(this);
  pm::SetId(frame, kHintFrame);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Sunken);
  auto* field = new QLabel(frame);
  pm::SetId(field, kHintField);
  field->setTextFormat(Qt::PlainText);
  field->setWordWrap(true);
  field->setAccessibleName(tr("Hint"));
  // Two lines, so that the page does not jump when a long hint appears.
  field->setMinimumHeight(2 * field->fontMetrics().lineSpacing());
  field->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(field);
  return frame;
}

void ConnectionsPage::ShowHintFrame() {
  const bool shown = state_.HintActive();
  for (const uint32_t id : {kHintFrame, kHintField}) {
    // A page that never made the frame finds neither id and is left as it is.
    if (auto* item = qobject_cast<QWidget*>(pm::FindById(this, id))) {
      item->setVisible(shown);
      item->setEnabled(shown);
    }
  }
}

PageRegistrar::PageRegistrar(const char* name, PageFactory factory) {
  // emplace keeps the first factory when a name is registered twice.
  Registry().emplace(name, factory);
}

PageFactory FindPageFactory(std::string_view name) {
  const auto found = Registry().find(name);
  return found == Registry().end() ? nullptr : found->second;
}

}  // namespace qm::connections
