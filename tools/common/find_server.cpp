/*
 * Lets the user pick or type a server name and turns it into a server path. The constructor fills
 * the box, installs the name filter and connects OK to OkPressed, which stores the path and
 * accepts only when the name passes.
 */
#include "tools/common/find_server.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/entry_filters.h"
#include "tools/common/server_list.h"
#include "tools/common/text.h"

namespace qm::tools {
namespace {

constexpr int kServerNameMax = 15;

}  // namespace

dpFindServer::dpFindServer(QWidget* owner, uint32_t dialog_id, uint32_t box_id)
    : QDialog(owner), servers_(new QComboBox(this)) {
  pm::SetId(this, dialog_id);
  setWindowTitle(tr("Server Control Directory"));
  // Must come before the lineEdit() calls below, as a box that is not editable has no line edit.
  servers_->setEditable(true);
  pm::SetId(servers_, box_id);
  FillServerList(servers_);
  servers_->lineEdit()->setMaxLength(kServerNameMax);
  InstallSrvEntryFilter(servers_->lineEdit());
  // A combo box selects the first item added to it, so the text is cleared after filling.
  servers_->setCurrentText(QString());
  auto* label = new QLabel(pm::MnemonicText("~Server"), this);
  label->setBuddy(servers_);
  servers_->setAccessibleName(tr("Server"));

  QDialogButtonBox* buttons = OkCancelHelp(this, dialog_id);
  connect(pm::Item<QPushButton>(buttons, kDidOk), &QPushButton::clicked, this,
          &dpFindServer::OkPressed);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(servers_);
  layout->addStretch();
  layout->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 40);
}

void dpFindServer::OkPressed() {
  std::string name = FieldText(servers_->lineEdit());
  strrtrim(name);
  if (name.empty() || !IsServerNameText(name)) {
    pm::WinAlarm(pm::Alarm::kError);
    return;
  }
  // "SRV1" becomes "\\SRV1"; a refused name returns above and leaves the path untouched.
  server_path_ = "\\\\" + name;
  accept();
}

}  // namespace qm::tools
