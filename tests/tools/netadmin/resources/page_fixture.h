/*
 * Sets up a resources page on a fresh control directory and gives tests short ways to share
 * resources, press page buttons and compare the screen with the disk. A test usually writes
 * resources with the store, reloads the page, selects one, presses a button under a ModalScript
 * and then reads the record back. Page items and stored records are separate views: the items
 * change with the page, while the stored header is read from the file at each call.
 */
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os2/machine.h"
#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/common/tool.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/app/identity.h"
#include "tools/netadmin/resources/resources_page.h"
#include "tools/netadmin/store/acl_list.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/resources.h"

namespace qm::netadmin::testing {

using test::ModalScript;

constexpr char kCtrl[] = "C:\\CTRL";

// A control directory on a temporary drive C:, selected, and the resources page on it.
class ResourcesPageTest : public TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    // The profile (icon sizes) lives in the test's directory.
    os2::SetMachineDirectory(host_);
    test::EnsurePmApplication();
    tools::SetTool(NetworkManagerIdentity());
    ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
    admin_ = std::make_unique<Admin>();
    ASSERT_EQ(admin_->SelectControlDirectory(kCtrl), OpenStatus::kOpened);
    page_ = std::make_unique<dpResources>(*admin_, 200, nullptr);
    page_->resize(640, 420);
    page_->Reload();
  }
  void TearDown() override {
    // The page was built on *admin_, so it goes first, and both go before the drive they work on.
    page_.reset();
    admin_.reset();
    TempDrive::TearDown();
  }

  QListWidget* Container() const { return page_->findChild<QListWidget*>("id201"); }
  QPushButton* Button(uint32_t id) const { return pm::Item<QPushButton>(page_.get(), id); }

  // Takes the position in items() as the row of the list, so the two must stay in the same order.
  // An unknown name fails the test but leaves the old selection, on which a following button press
  // would act.
  void Select(std::string_view name) {
    const auto& items = page_->items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].name == name) {
        Container()->setCurrentRow(static_cast<int>(i));
        return;
      }
    }
    ADD_FAILURE() << "no resource " << name;
  }
  // The reference points into the page's own items; take it again after a reload or an edit.
  const ResourceItem& ItemNamed(std::string_view name) const {
    for (const ResourceItem& item : page_->items()) {
      if (item.name == name) return item;
    }
    ADD_FAILURE() << "no resource " << name;
    // Static, so that the reference returned after a failure stays valid.
    static const ResourceItem none;
    return none;
  }
  bool Listed(std::string_view name) const {
    for (const ResourceItem& item : page_->items()) {
      if (item.name == name) return true;
    }
    return false;
  }
  // Presses a page button with the script answering the windows it opens.
  void Press(ModalScript& script, uint32_t id) {
    // The click does not return while a modal window is open, so it runs inside the script that
    // answers those windows.
    script.Run([&] { Button(id)->click(); });
  }

  // Writes the files and no more: the page lists the resource after its next Reload.
  void Share(std::string_view name, const ResourceRecord& header) {
    ASSERT_EQ(CreateResourceFiles(kCtrl, name, header, false), NO_ERROR) << name;
  }
  static ResourceRecord Header(std::string_view path, int16_t device_code, uint16_t rights) {
    ResourceRecord header{};
    header.description.Assign("Shared <A>");
    SetResourcePath(header, path);
    // Has to follow SetResourcePath, which clears the path area and the device code with it.
    header.path.device_code = device_code;
    header.acl = AclEntryList::Everybody(rights);
    return header;
  }
  ResourceRecord Stored(std::string_view name) const {
    ResourceRecord header;
    EXPECT_EQ(ReadResourceHeader(BuildResourceRecordPath(kCtrl, name), header), NO_ERROR) << name;
    return header;
  }
  static AclEntries Entries(const AclEntryList& list) {
    Result<AclEntries> entries = ReadAclEntries(list.bytes);
    EXPECT_TRUE(entries.ok());
    return entries.ok() ? *entries : AclEntries{};
  }

  std::unique_ptr<Admin> admin_;
  std::unique_ptr<dpResources> page_;
};

inline bool Checked(QWidget* window, uint32_t id) {
  // EXPECT instead of ASSERT, because the function returns a value; a missing box then counts as
  // unchecked.
  auto* box = pm::Item<QCheckBox>(window, id);
  EXPECT_NE(box, nullptr) << id;
  return box != nullptr && box->isChecked();
}
inline QStringList Lines(QWidget* window, uint32_t id) {
  QStringList lines;
  auto* combo = pm::Item<QComboBox>(window, id);
  EXPECT_NE(combo, nullptr) << id;
  if (combo == nullptr) return lines;
  for (int i = 0; i < combo->count(); ++i) lines << combo->itemText(i);
  return lines;
}

}  // namespace qm::netadmin::testing
