// The File menu's backup, restore, export and import, driven through their real dialogs.
#include "tools/netadmin/files/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pm/ids.h"
#include "tests/support/pm_app.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/app/ctrl_dir_dialog.h"
#include "tools/netadmin/files/format_dialog.h"
#include "tools/netadmin/store/account_export.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/backup.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/journals.h"

namespace qm::netadmin {
namespace {

using ::testing::ElementsAre;
using testing::Filled;
using ::testing::IsEmpty;

constexpr uint32_t kFileNameField = 258;
constexpr uint32_t kCtrlDirPathField = 1712;
constexpr uint32_t kRestoreButton = 1717;

// Where the screenshots go; they are looked at, never kept with the sources.
const std::filesystem::path kShots = std::filesystem::temp_directory_path() / "netadmin-files";

// The window at its own size, then at the smallest its layout allows.
void Shoot(QWidget* window, const std::string& name) {
  std::filesystem::create_directories(kShots);
  const QSize size = window->size();
  window->adjustSize();
  EXPECT_TRUE(window->grab().save(QString::fromStdString((kShots / (name + ".png")).string())));
  window->resize(window->minimumSizeHint());
  EXPECT_TRUE(
      window->grab().save(QString::fromStdString((kShots / (name + "-small.png")).string())));
  window->resize(size);
}

void Click(QWidget* window, const char* object_name) {
  auto* button = window->findChild<QAbstractButton*>(object_name);
  ASSERT_NE(button, nullptr) << object_name;
  button->click();
}

// Answers the modal windows that a command opens, one step for each, in order. A window that
// no step is left for, or a step that waits too long, fails the test and is closed, so that
// the command returns.
class ModalScript {
 public:
  using Step = std::function<void(QWidget*)>;

  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  ~ModalScript() { EXPECT_EQ(next_, steps_.size()) << "steps left over"; }

  // The ids of the windows answered, in order.
  const std::vector<uint32_t>& seen() const { return seen_; }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal == last_) {
      if (++idle_ > 1000) {
        ADD_FAILURE() << "no window for step " << next_;
        idle_ = 0;
      }
      return;
    }
    idle_ = 0;
    last_ = modal;
    seen_.push_back(pm::IdOf(modal));
    if (next_ == steps_.size()) {
      ADD_FAILURE() << "an unexpected window " << pm::IdOf(modal) << ": "
                    << modal->windowTitle().toStdString();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    steps_[next_++](modal);
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  QTimer timer_;
  QPointer<QWidget> last_;
  int idle_ = 0;
  std::vector<uint32_t> seen_;
};

ModalScript::Step ChooseFile(std::string path, std::string shot = {}, QString title = {}) {
  return [path, shot, title](QWidget* dialog) {
    if (!title.isEmpty()) {
      EXPECT_EQ(dialog->windowTitle(), title);
    }
    auto* name = pm::Item<QLineEdit>(dialog, kFileNameField);
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path));
    if (!shot.empty()) Shoot(dialog, shot);
    Click(dialog, "ok");
  };
}
ModalScript::Step Press(const char* button, std::string shot = {}) {
  return [button, shot](QWidget* window) {
    if (!shot.empty()) Shoot(window, shot);
    Click(window, button);
  };
}
// A message box whose text has the id.
ModalScript::Step Answer(uint32_t id, const char* button, std::string shot = {}) {
  return [id, button, shot](QWidget* box) {
    EXPECT_EQ(pm::IdOf(box), id);
    if (!shot.empty()) Shoot(box, shot);
    Click(box, button);
  };
}
ModalScript::Step ChooseForm(uint32_t button) {
  return [button](QWidget* dialog) {
    EXPECT_EQ(pm::IdOf(dialog), kImportFormatDialog);
    if (button != 0) pm::Item<QRadioButton>(dialog, button)->click();
    Click(dialog, "ok");
  };
}
ModalScript::Step RestoreInto(std::string path, std::string shot = {}) {
  return [path, shot](QWidget* dialog) {
    EXPECT_EQ(pm::IdOf(dialog), kRestoreCtrlDirDialog);
    auto* field = pm::Item<QLineEdit>(dialog, kCtrlDirPathField);
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromStdString(path));
    if (!shot.empty()) Shoot(dialog, shot);
    auto* restore = pm::Item<QAbstractButton>(dialog, kRestoreButton);
    ASSERT_NE(restore, nullptr);
    restore->click();
  };
}

USER_ACCOUNT Account(std::string_view name, uint8_t password_fill) {
  USER_ACCOUNT account;
  account.UA_name.Assign(name);
  account.UA_internal.fill(password_fill);
  account.UA_concurrent = 1;
  return account;
}

class FileCommandsTest : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    test::EnsurePmApplication();
    ASSERT_EQ(CreateControlDirectory("C:\\CTRL"), NO_ERROR);
    AliasRecord sales;
    ASSERT_EQ(sales.Add("SALES"), NO_ERROR);
    ASSERT_TRUE(AddAccount("C:\\CTRL", Account("TELLER", 0x5A), sales).ok());
    ASSERT_TRUE(AddAccount("C:\\CTRL", Account("CLERK", 0x33)).ok());
    frame_ = std::make_unique<QWidget>();
    admin_.set_frame(frame_.get());
    ASSERT_EQ(admin_.SelectControlDirectory("C:\\CTRL"), OpenStatus::kOpened);
  }
  void TearDown() override {
    admin_.CloseControlDirectory();
    TempDrive::TearDown();
  }

  ByteVector Accounts(const std::string& ctrl = "CTRL") {
    return HostBytes(ctrl + "/SYSTEM.NET/ACCOUNTS");
  }

  std::unique_ptr<QWidget> frame_;
  Admin admin_;
};

// Backup writes the archive; Restore reads it into another directory after the question about
// its source, selects it and schedules the server's notification.
TEST_F(FileCommandsTest, BackupThenRestoreIntoAnotherDirectory) {
  {
    ModalScript script(
        {ChooseFile("C:\\SAVED.ARC", "backup-file-dialog", "Backup Control Directory - C:\\CTRL")});
    BackupCommand(admin_);
  }
  ASSERT_TRUE(HostExists("SAVED.ARC"));
  EXPECT_EQ(HostMode("SAVED.ARC") & 077, 0);

  ModalScript script(
      {ChooseFile("C:\\SAVED.ARC", "restore-file-dialog", "Restore Control Directory - C:\\CTRL"),
       RestoreInto("C:\\NEW", "restore-target"), Answer(10089, "yes", "restore-other-source")});
  EXPECT_TRUE(RestoreCommand(admin_));
  EXPECT_EQ(admin_.control_dir(), "C:\\NEW");
  EXPECT_TRUE(admin_.config().is_open());
  EXPECT_TRUE(admin_.notify_pending());
  EXPECT_EQ(Accounts("NEW"), Accounts());
}

// An archive that exists is replaced only when the user agrees; saying No shows the file
// dialog again and leaves the old archive.
TEST_F(FileCommandsTest, BackupAsksBeforeReplacingAnArchive) {
  WriteHost("SAVED.ARC", Filled(10, 'x'));
  ModalScript script({ChooseFile("C:\\SAVED.ARC"), Answer(10134, "no", "backup-overwrite"),
                      ChooseFile("C:\\SAVED.ARC"), Answer(10134, "yes")});
  BackupCommand(admin_);
  std::string source;
  EXPECT_EQ(ReadArchiveHeader("C:\\SAVED.ARC", &source), 0u);
  EXPECT_EQ(source, "C:\\CTRL");
}

// A file that is no archive, or one that ends early, is refused before the target dialog:
// nothing is created and the selection stays.
TEST_F(FileCommandsTest, RestoreRefusesABadArchiveBeforeMakingTheTarget) {
  ASSERT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\GOOD.ARC"), kArchiveDone);
  ByteVector cut = HostBytes("GOOD.ARC");
  cut.resize(cut.size() - 5);
  WriteHost("CUT.ARC", cut);
  WriteHost("TEXT.ARC", Filled(200, 'x'));

  ModalScript script({ChooseFile("C:\\TEXT.ARC"), Answer(10088, "ok", "restore-invalid"),
                      ChooseFile("C:\\CUT.ARC"), Answer(10080, "ok"), Press("cancel")});
  EXPECT_FALSE(RestoreCommand(admin_));
  EXPECT_EQ(admin_.control_dir(), "C:\\CTRL");
  EXPECT_TRUE(admin_.config().is_open());
  EXPECT_FALSE(admin_.notify_pending());
}

// Saying No to an archive of another directory selects the previous control directory again
// and restores nothing.
TEST_F(FileCommandsTest, RestoreFromAnotherDirectoryCanBeDeclined) {
  ASSERT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\GOOD.ARC"), kArchiveDone);
  ModalScript script({ChooseFile("C:\\GOOD.ARC"), RestoreInto("C:\\NEW"), Answer(10089, "no")});
  EXPECT_FALSE(RestoreCommand(admin_));
  EXPECT_EQ(admin_.control_dir(), "C:\\CTRL");
  EXPECT_NE(Accounts("NEW"), Accounts());
}

// Export, then import in the same form, gives back the accounts with their passwords; the
// format dialog without a choice means the keyword table.
TEST_F(FileCommandsTest, ExportThenImport) {
  const ByteVector before = Accounts();
  {
    ModalScript script(
        {ChooseFile("C:\\OUT.TXT", "export-file-dialog", "Accounts Export"), ChooseForm(0)});
    ExportCommand(admin_);
  }
  const ByteVector text = HostBytes("OUT.TXT");
  ASSERT_THAT(std::string(text.begin(), text.end()), ::testing::StartsWith("NAME: TELLER\r\n"));

  ModalScript script({ChooseFile("C:\\OUT.TXT", "import-file-dialog", "Accounts Import"),
                      ChooseForm(kFormatKeywordTable), Answer(10100, "ok", "import-done")});
  EXPECT_TRUE(ImportCommand(admin_));
  EXPECT_TRUE(admin_.notify_pending());
  const Result<std::vector<AccountNode>> nodes = LoadAccountList("C:\\CTRL");
  ASSERT_TRUE(nodes.ok());
  std::vector<std::pair<std::string, uint8_t>> passwords;
  for (const AccountNode& node : *nodes) {
    if (!node.account.IsFree()) {
      passwords.emplace_back(node.account.UA_name.str(), node.account.UA_internal[0]);
    }
  }
  EXPECT_THAT(passwords, ElementsAre(std::pair{std::string("TELLER"), uint8_t{0x5A}},
                                     std::pair{std::string("CLERK"), uint8_t{0x33}}));
  EXPECT_NE(Accounts(), before);  // the spare wildcard slots are gone
}

// A file that the import refuses names its line and changes nothing; a file with nothing to
// import is named; Cancel in the format dialog does nothing.
TEST_F(FileCommandsTest, ImportRefusals) {
  const ByteVector before = Accounts();
  ASSERT_EQ(ExportAccounts("C:\\CTRL\\SYSTEM.NET\\ACCOUNTS", "C:\\OUT.TXT",
                           AccountTextForm::kCommaDelimited)
                .message,
            0u);
  ByteVector cut = HostBytes("OUT.TXT");
  cut.resize(cut.size() - 30);
  WriteHost("CUT.TXT", cut);
  WriteHost("EMPTY.TXT", {});
  {
    ModalScript script({ChooseFile("C:\\CUT.TXT"), ChooseForm(kFormatCommaDelimited),
                        Answer(10112, "ok", "import-refused")});
    EXPECT_FALSE(ImportCommand(admin_));
  }
  {
    ModalScript script(
        {ChooseFile("C:\\EMPTY.TXT"), ChooseForm(kFormatFixedLength), Answer(10099, "ok")});
    EXPECT_FALSE(ImportCommand(admin_));
  }
  {
    ModalScript script({ChooseFile("C:\\OUT.TXT"), Press("cancel", "format-dialog")});
    EXPECT_FALSE(ImportCommand(admin_));
  }
  EXPECT_EQ(Accounts(), before);
  EXPECT_FALSE(admin_.notify_pending());
}

// An import whose journals fail has replaced the accounts all the same: it says so, and the
// pages reload. A full journal is named before the success.
TEST_F(FileCommandsTest, ImportReportsJournalFailuresAndStillReloads) {
  ASSERT_EQ(ExportAccounts("C:\\CTRL\\SYSTEM.NET\\ACCOUNTS", "C:\\OUT.TXT",
                           AccountTextForm::kKeywordTable)
                .message,
            0u);
  ByteVector targets(kSyncTargetNameSize, 0);
  CopyBytes(AsBytes("C:\\J1.DAT"), targets);
  WriteHost("CTRL/SYSTEM.NET/ACCTSYNC", targets);

  AccountSyncHeader header;
  header.hold = 1;
  ByteVector full(BytesOf(header).begin(), BytesOf(header).end());
  for (uint32_t n = 1; n < kSyncJournalRecords; ++n) Append(full, BytesOf(AccountSyncRecord{}));
  WriteHost("J1.DAT", full);
  {
    ModalScript script({ChooseFile("C:\\OUT.TXT"), ChooseForm(kFormatKeywordTable),
                        Answer(10095, "ok", "import-journal-full"), Answer(10100, "ok")});
    EXPECT_TRUE(ImportCommand(admin_));
  }
  WriteHost("J1.DAT", Filled(10, 'x'));  // no journal
  ModalScript script(
      {ChooseFile("C:\\OUT.TXT"), ChooseForm(kFormatKeywordTable), Answer(10000, "ok")});
  EXPECT_TRUE(ImportCommand(admin_));
  EXPECT_TRUE(admin_.notify_pending());
}

// An export that cannot create its file says so with the path: here another program holds the
// file open and lets nobody else use it.
TEST_F(FileCommandsTest, ExportRefusesAFileItCannotCreate) {
  WriteHost("OUT.TXT", Filled(3, 'x'));
  Result<os2::Opened> held =
      os2::DosOpen("C:\\OUT.TXT", os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyReadWrite);
  ASSERT_TRUE(held.ok());
  os2::OwnedFile holder(held->handle);
  ModalScript script({ChooseFile("C:\\OUT.TXT"), ChooseForm(kFormatFixedLength),
                      Answer(10131, "ok", "export-cannot-create")});
  ExportCommand(admin_);
  holder.reset();
  EXPECT_EQ(HostBytes("OUT.TXT"), Filled(3, 'x'));
}

// A value that the comma form cannot give back as stored is named after the export.
TEST_F(FileCommandsTest, ExportNamesValuesThatWouldNotReadBack) {
  USER_ACCOUNT quoted = Account("QUOTED", 0x11);
  quoted.UA_description.Assign(R"(the "front", left)");
  ASSERT_TRUE(AddAccount("C:\\CTRL", quoted).ok());
  ModalScript script({ChooseFile("C:\\OUT.TXT"), ChooseForm(kFormatCommaDelimited),
                      Answer(10129, "ok", "export-problems")});
  ExportCommand(admin_);
  EXPECT_TRUE(HostExists("OUT.TXT"));
}

}  // namespace
}  // namespace qm::netadmin
