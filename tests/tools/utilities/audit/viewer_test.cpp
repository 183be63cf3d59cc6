/*
 * Works the audit viewer's window and dialogs as a user would, on a temporary machine whose
 * C:\CTRL holds a short trail. The fixture writes the trail before a viewer is opened; the tests
 * then trigger menu actions by number and compare the pane, the title, the host files and the
 * profile. The dialogs are modal, so a test first lists the boxes it expects, in order, each with
 * a handler that answers it, and Run then performs the action that brings them up. Numbers from
 * 1010 to 1080 are menu items, those in the 2000s dialogs and their controls, and those in the
 * 8000s message boxes.
 */
#include "tools/utilities/audit/viewer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextCursor>
#include <QtTest/QTest>
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/os2/files.h"
#include "platform/os2/profile.h"
#include "platform/os2/records.h"
#include "platform/pm/alarm.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "tests/platform/pm/temp_machine.h"
#include "tests/support/modal_script.h"
#include "tools/common/tool.h"
#include "tools/utilities/audit/trail.h"

namespace qm::audit {
namespace {

using test::ModalScript;
using S = ModalScript;

// The file ends its lines with CR LF and the pane's text with LF alone, which is why there are two
// constants. Saving has to turn the one back into the other.
constexpr char kTrail[] =
    "* 26.01.05 09:00:00                                     - BUILDING-7 FLOOR 2 ROOM 12\r\n"
    "I 26.01.05 09:01:12 ADMIN            WS1                     AQMUSOD\r\n"
    "O 26.01.05 09:30:40 ADMIN            WS1             NORMAL   3 7\r\n";
// The same lines as the pane shows them.
const QString kShown = QString::fromLatin1(
    "* 26.01.05 09:00:00                                     - BUILDING-7 FLOOR 2 ROOM 12\n"
    "I 26.01.05 09:01:12 ADMIN            WS1                     AQMUSOD\n"
    "O 26.01.05 09:30:40 ADMIN            WS1             NORMAL   3 7\n");

// Text of the message box or dialog that is up.
QString BoxText(QWidget* box) {
  // A box can hold more than one label; the longest text is taken as the message. Without a label
  // the result is empty.
  QString text;
  for (auto* label : box->findChildren<QLabel*>()) {
    if (label->text().size() > text.size()) text = label->text();
  }
  return text;
}

class AuditViewerTest : public pm::testing::TempMachine {
 protected:
  void SetUp() override {
    TempMachine::SetUp();
    // The identity and the trail are both in place before a test constructs its viewer.
    tools::SetTool(AuditViewerIdentity());
    WriteHost("CTRL/SYSTEM.NET/LOGS", kTrail);
  }

  // A viewer started on `dir`, which must come up on its trail.
  std::unique_ptr<AuditViewer> Open(const std::string& dir = "C:\\CTRL") {
    auto viewer = std::make_unique<AuditViewer>(dir);
    // ASSERT needs a function that returns void, so this is an EXPECT, and a viewer that failed is
    // still returned.
    EXPECT_TRUE(viewer->created());
    viewer->show();
    // No event loop runs between the statements of a test, so the events of show() are delivered
    // here, before anything is checked.
    QApplication::processEvents();
    return viewer;
  }
};

TEST_F(AuditViewerTest, ProgramHasEachStringAndHelpPanelOnce) {
  EXPECT_TRUE(pm::DuplicateStringIds().empty());
  EXPECT_TRUE(pm::DuplicateHelpPanelIds().empty());
  // The frame, its dialogs (Colors among them) and the keys help have panels.
  for (const uint32_t panel :
       {1000U, 1003U, 2000U, 2400U, 2500U, 2600U, 2700U, 2800U, 2900U, 3000U}) {
    EXPECT_NE(pm::FindHelpPanel(panel), nullptr) << panel;
  }
}

TEST_F(AuditViewerTest, TheHelpMenuHasEveryItemAndF1GivesGeneralHelp) {
  auto viewer = Open();
  const std::array<std::pair<uint32_t, QString>, 6> items = {{{1071, "Help Contents"},
                                                              {1072, "Help Index"},
                                                              {1074, "General Help"},
                                                              {1076, "Keys Help"},
                                                              {1078, "Using Help"},
                                                              {1080, "About Audit Viewer"}}};
  for (const auto& [id, text] : items) {
    ASSERT_NE(viewer->action(id), nullptr) << id;
    // The "&" that marks a mnemonic is taken out, so the texts are compared as the user reads
    // them.
    EXPECT_EQ(viewer->action(id)->text().remove('&'), text) << id;
  }
  EXPECT_EQ(viewer->action(1074)->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(AuditViewerTest, ShowsTheTrailAsWrittenWithTheDirectoryInTheTitle) {
  // Given in lower case; the control directory and the title show it in capitals.
  auto viewer = Open("c:\\ctrl");
  EXPECT_EQ(viewer->pane()->toPlainText(), kShown);
  EXPECT_TRUE(viewer->pane()->isReadOnly());
  EXPECT_EQ(viewer->control_dir(), "C:\\CTRL");
  EXPECT_EQ(viewer->windowTitle(), "Quillmesh Audit Viewer - C:\\CTRL");
  // QFont tells what was asked for and QFontInfo what the machine really found. Either one being
  // fixed-width is enough, as the fonts installed differ between machines.
  EXPECT_TRUE(viewer->pane()->font().fixedPitch() ||
              QFontInfo(viewer->pane()->font()).fixedPitch());
  S::Shot(viewer.get(), "audit-viewer");
}

TEST_F(AuditViewerTest, WithoutADirectoryTheSelectionOpensAndCancelEndsTheProgram) {
  // No argument and no "ControlDir": the dialog at once; Cancel refuses the window.
  std::unique_ptr<AuditViewer> viewer;
  // The dialog comes up inside the constructor, so the construction itself is what Run performs.
  S().On(2500,
         [](QWidget* w) {
           EXPECT_EQ(pm::Item<QLineEdit>(w, 2510)->text(), "");
           EXPECT_TRUE(pm::Item<QRadioButton>(w, 2514)->isChecked());
           S::Shot(w, "select-control-directory");
           S::Press(w, "cancel");
         })
      .Run([&] { viewer = std::make_unique<AuditViewer>(""); });
  // After Cancel the object exists but has no window to show; created() is how a caller tells.
  EXPECT_FALSE(viewer->created());

  // A directory without a trail: the dialog too, with the machine's default in its field, and
  // it stays open while the typed directory does not load.
  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ControlDir", "C:\\EMPTY"),
            NO_ERROR);
  // The directory is there but has no LOGS file, so the failure is a missing trail and not a bad
  // path.
  MakeDir("EMPTY/SYSTEM.NET");
  QString no_trail;
  QString invalid;
  QString share;
  // Each failed attempt brings a message and then dialog 2500 again: C:\EMPTY gives 8010, Q:CTRL
  // gives 8016 and \\NOSERVER gives 8010. The fourth attempt loads the trail and no box follows
  // it.
  S().On(2500,
         [](QWidget* w) {
           EXPECT_EQ(pm::Item<QLineEdit>(w, 2510)->text(), "C:\\EMPTY");
           S::Press(w, "ok");
         })
      .On(8010,
          [&](QWidget* w) {
            no_trail = BoxText(w);
            S::Press(w, "ok");
          })
      .On(2500,
          [](QWidget* w) {
            S::Type(w, 2510, "Q:CTRL");  // a drive that does not exist
            S::Press(w, "ok");
          })
      .On(8016,
          [&](QWidget* w) {
            invalid = BoxText(w);
            S::Press(w, "ok");
          })
      .On(2500,
          [](QWidget* w) {
            // A bare server path is taken as the server's own control directory: it is not
            // refused as a name, it only has no trail here.
            S::Type(w, 2510, "\\\\NOSERVER");
            S::Press(w, "ok");
          })
      .On(8010,
          [&](QWidget* w) {
            share = BoxText(w);
            S::Press(w, "ok");
          })
      .On(2500,
          [](QWidget* w) {
            // The spaces around the path are dropped; control_dir() below is the bare C:\CTRL.
            S::Type(w, 2510, "  C:\\CTRL  ");
            S::Press(w, "ok");
          })
      .Run([&] { viewer = std::make_unique<AuditViewer>("C:\\EMPTY"); });
  EXPECT_EQ(no_trail, "No audit file found in this control directory.");
  EXPECT_EQ(invalid, "Not a valid control directory.");
  EXPECT_EQ(share, no_trail);
  // A missing trail is also logged, with the code of the failed open.
  EXPECT_NE(ReadHost("audit.log").find("PMQMAUD.C"), std::string::npos) << ReadHost("audit.log");
  EXPECT_NE(ReadHost("audit.log").find("No audit file found"), std::string::npos);
  ASSERT_TRUE(viewer->created());
  EXPECT_EQ(viewer->control_dir(), "C:\\CTRL");
  EXPECT_EQ(viewer->pane()->toPlainText(), kShown);
  // A path of a server alone gets the server's control directory added, which is why \\NOSERVER
  // above was not refused as invalid.
  EXPECT_EQ(ResolveControlDir("\\\\SRV"), "\\\\SRV\\LAN-CTRL.DIR");
}

TEST_F(AuditViewerTest, FindFillsTheFieldWithAServerOrADirectory) {
  auto viewer = Open();
  MakeDir("OTHER/SYSTEM.NET");
  // One line, unlike the trail in C:\CTRL, so the pane shows which of the two was loaded.
  WriteHost("OTHER/SYSTEM.NET/LOGS", "I 26.01.06 10:00:00 BOB\r\n");
  unsigned errors_before = 0;
  S().On(2500, [](QWidget* w) { S::Click(w, 2512); })
      .On(2600,
          [&](QWidget* w) {
            S::Shot(w, "find-server");
            // An empty name is refused with the error alarm and the dialog stays.
            errors_before = static_cast<unsigned>(pm::AlarmCount(pm::Alarm::kError));
            QTest::mouseClick(w->findChild<QPushButton*>("ok"), Qt::LeftButton);
            EXPECT_EQ(pm::AlarmCount(pm::Alarm::kError), errors_before + 1U);
            EXPECT_TRUE(w->isVisible());
            auto* box = pm::Item<QComboBox>(w, 2610);
            // Typed key by key, so that the field's handling of each character is tested: from
            // "srv*1" the star is dropped and the rest put in capitals.
            QTest::keyClicks(box->lineEdit(), "srv*1");  // "*" is no server name's
            EXPECT_EQ(box->lineEdit()->text(), "SRV1");
            S::Press(w, "ok");
          })
      .On(2500,
          [](QWidget* w) {
            EXPECT_EQ(pm::Item<QLineEdit>(w, 2510)->text(), "\\\\SRV1");
            // The radio button decides what Find (2512) opens: with the default 2514 it was the
            // server dialog 2600, with 2516 it is the directory picker 2700.
            pm::Item<QRadioButton>(w, 2516)->setChecked(true);
            S::Click(w, 2512);
          })
      .On(2700,
          [](QWidget* w) {
            S::Shot(w, "control-directory-picker");
            // It starts in the current control directory.
            EXPECT_EQ(pm::Item<QLineEdit>(w, 258)->text(), "C:\\CTRL");
            auto* list = pm::Item<QListWidget>(w, 260);
            list->setCurrentRow(0);  // the root
            S::Press(w, "ok");
          })
      .On(2500,
          [](QWidget* w) {
            EXPECT_EQ(pm::Item<QLineEdit>(w, 2510)->text(), "C:\\");
            S::Type(w, 2510, "C:\\OTHER");
            S::Press(w, "ok");
          })
      .Run([&] { viewer->action(1012)->trigger(); });
  EXPECT_EQ(viewer->control_dir(), "C:\\OTHER");
  EXPECT_EQ(viewer->pane()->toPlainText(), "I 26.01.06 10:00:00 BOB\n");
  EXPECT_EQ(viewer->windowTitle(), "Quillmesh Audit Viewer - C:\\OTHER");
}

TEST_F(AuditViewerTest, ClearRemovesTheTrailWithoutAskingAndIsDisabledWithoutOne) {
  auto viewer = Open();
  // The enabled states are worked out in this call, so the test repeats it after each change to
  // the file.
  viewer->UpdateMenu(1010);
  EXPECT_TRUE(viewer->action(1014)->isEnabled());
  EXPECT_TRUE(viewer->action(1016)->isEnabled());
  QString said;
  // 8018 is the only box in the script: the report after the clearing, with no question before it.
  S().On(8018,
         [&](QWidget* w) {
           said = BoxText(w);
           S::Press(w, "ok");
         })
      .Run([&] { viewer->action(1014)->trigger(); });
  EXPECT_EQ(said, "Audit trail file cleared.");
  EXPECT_FALSE(std::filesystem::exists(Host("CTRL/SYSTEM.NET/LOGS")));
  EXPECT_TRUE(viewer->pane()->toPlainText().isEmpty());
  viewer->UpdateMenu(1010);
  EXPECT_FALSE(viewer->action(1014)->isEnabled());
  EXPECT_FALSE(viewer->action(1016)->isEnabled());

  // The server writes again: Clear comes back with the file.
  WriteHost("CTRL/SYSTEM.NET/LOGS", kTrail);
  // The pane is not loaded again; the new file on disk is enough to enable Clear.
  viewer->UpdateMenu(1010);
  EXPECT_TRUE(viewer->action(1014)->isEnabled());
}

TEST_F(AuditViewerTest, CopyTakesTheSelectionAndIsEnabledOnlyWithOne) {
  auto viewer = Open();
  viewer->UpdateMenu(1030);
  EXPECT_FALSE(viewer->action(1034)->isEnabled());
  // textCursor() returns a copy. Moving it changes nothing in the pane until setTextCursor() hands
  // it back.
  QTextCursor cursor = viewer->pane()->textCursor();
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::Down);
  // From the start of the second line, 19 characters take in the letter, the date and the time: 1
  // + 1 + 8 + 1 + 8.
  cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 19);
  viewer->pane()->setTextCursor(cursor);
  viewer->UpdateMenu(1030);
  ASSERT_TRUE(viewer->action(1034)->isEnabled());
  // Emptied first, so that text left from before cannot pass for the copied one.
  QApplication::clipboard()->clear();
  viewer->action(1034)->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "I 26.01.05 09:01:12");
}

class SaveAs : public AuditViewerTest {
 protected:
  // Saves under `name` through the file dialog, answering the boxes with `answers` in order.
  void Save(AuditViewer& viewer, const std::string& name) {
    // The name must not exist yet: an existing file brings up question 8019, for which this script
    // has no answer.
    S().On(2800,
           [name](QWidget* w) {
             S::Type(w, 258, QString::fromStdString(name));
             S::Press(w, "ok");
           })
        .On(8023, S::Ok())
        .Run([&] { viewer.action(1016)->trigger(); });
  }
};

TEST_F(SaveAs, ABackwardSelectionWritesTheWholeTextAndAForwardOneTheSelection) {
  auto viewer = Open();
  QTextCursor cursor = viewer->pane()->textCursor();
  // Anchor after the cursor: the whole text.
  cursor.movePosition(QTextCursor::End);
  // The text ends with a line end, so End stands on an empty last line. Going up from there puts
  // the cursor before the anchor, with only the last trail line selected, yet the whole trail is
  // saved.
  cursor.movePosition(QTextCursor::Up, QTextCursor::KeepAnchor);
  viewer->pane()->setTextCursor(cursor);
  Save(*viewer, "C:\\WHOLE.TXT");
  EXPECT_EQ(ReadHost("WHOLE.TXT"), kTrail);

  // Anchor before the cursor: the selection alone, its line end as the trail's.
  cursor.movePosition(QTextCursor::Start);
  // The move to Start above drops the old selection and sets a new anchor, so this one runs
  // forward over the first line and its line end.
  cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
  viewer->pane()->setTextCursor(cursor);
  Save(*viewer, "C:\\PART.TXT");
  // Cut from the file's own text up to and including the first LF, so the expected line keeps its
  // CR.
  const std::string first_line = std::string(kTrail).substr(0, std::string(kTrail).find('\n') + 1);
  EXPECT_EQ(ReadHost("PART.TXT"), first_line);
}

TEST_F(SaveAs, AnExistingFileIsWrittenOverOnlyAfterYes) {
  auto viewer = Open();
  WriteHost("OLD.TXT", "keep me");
  QString question;
  S().On(2800,
         [](QWidget* w) {
           S::Shot(w, "save-as");
           S::Type(w, 258, "C:\\OLD.TXT");
           S::Press(w, "ok");
         })
      .On(8019,
          [&](QWidget* w) {
            question = BoxText(w);
            S::Press(w, "no");
          })
      // No: back to the file dialog.
      .On(2800,
          [](QWidget* w) {
            S::Type(w, 258, "C:\\OLD.TXT");
            S::Press(w, "ok");
          })
      .On(8019, S::Answer("yes"))
      .On(8023, S::Ok())
      .Run([&] { viewer->action(1016)->trigger(); });
  EXPECT_EQ(question, "File already exists.  Do you want to write over it?");
  EXPECT_EQ(ReadHost("OLD.TXT"), kTrail);

  // Escape at the question ends the save: no file dialog again, the file as it was.
  WriteHost("OLD.TXT", "keep me");
  // Unlike No, Escape does not lead back, so the script has no second file dialog.
  S().On(2800,
         [](QWidget* w) {
           S::Type(w, 258, "C:\\OLD.TXT");
           S::Press(w, "ok");
         })
      .On(8019, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); })
      .Run([&] { viewer->action(1016)->trigger(); });
  EXPECT_EQ(ReadHost("OLD.TXT"), "keep me");

  // A file that cannot be written over: said, and the file dialog again.
  WriteHost("LOCKED.TXT", "locked");
  // With the read-only attribute the writing fails after the user has said Yes.
  ASSERT_EQ(os2::SetPathAttributes("C:\\LOCKED.TXT", os2::kAttrReadOnly), NO_ERROR);
  // Yes leads to message 8020 and back to the file dialog, where Cancel is what ends the save.
  S().On(2800,
         [](QWidget* w) {
           S::Type(w, 258, "C:\\LOCKED.TXT");
           S::Press(w, "ok");
         })
      .On(8019, S::Answer("yes"))
      .On(8020, S::Ok())
      .On(2800, S::Answer("cancel"))
      .Run([&] { viewer->action(1016)->trigger(); });
}

TEST_F(AuditViewerTest, CloseKeepsPlaceSizeFontAndColours) {
  {
    // The inner block destroys the first viewer before the second is opened, so the second can
    // only have its settings from what was stored.
    auto viewer = Open();
    viewer->resize(700, 420);
    viewer->move(60, 50);
    S().On(2000,
           [](QWidget* w) {
             pm::Item<QSlider>(w, 2010)->setValue(2);  // blue
             pm::Item<QSlider>(w, 2012)->setValue(8);  // yellow
             S::Press(w, "ok");
           })
        .Run([&] { viewer->action(1062)->trigger(); });
    // The Font dialog of the viewer offers fixed-width fonts, with its own help panel.
    S().On(2900,
           [](QWidget* w) {
             auto* dialog = qobject_cast<QFontDialog*>(w);
             // An ASSERT in a lambda leaves the lambda only, not the test; it is here to keep a
             // null dialog from being used below.
             ASSERT_NE(dialog, nullptr);
             EXPECT_TRUE(dialog->testOption(QFontDialog::MonospacedFonts));
             QFont font = dialog->currentFont();
             font.setPointSize(14);
             dialog->setCurrentFont(font);
             S::Press(w, "ok");
           })
        .Run([&] { viewer->action(1060)->trigger(); });
    EXPECT_EQ(viewer->pane()->font().pointSize(), 14);
    S::Shot(viewer.get(), "audit-viewer-styled");
    // Closed as a user would do it. By the end of this block everything checked below must have
    // been stored.
    viewer->close();
  }
  auto again = Open();
  EXPECT_EQ(again->size(), QSize(700, 420));
  // Slider 2010 sets the text colour and 2012 the background: blue on yellow.
  EXPECT_EQ(again->pane()->palette().color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_EQ(again->pane()->palette().color(QPalette::Base), QColor(255, 255, 0));
  EXPECT_EQ(again->pane()->font().pointSize(), 14);
  const Result<ByteVector> fg = os2::PrfQueryProfileData(os2::kUserProfile, "PMQMAUD", "FGCOLOR");
  ASSERT_TRUE(fg.ok());
  // A four-byte number, low byte first, with the value 1. The slider stood at 2, so its position
  // is not what is stored.
  EXPECT_EQ(*fg, (ByteVector{1, 0, 0, 0}));
  EXPECT_TRUE(os2::PrfQueryProfileData(os2::kUserProfile, "PMQMAUD", "POSITION").ok());
}

TEST_F(AuditViewerTest, AboutShowsTheVersion) {
  auto viewer = Open();
  QString version;
  S().On(2400,
         [&](QWidget* w) {
           version = pm::Item<QLabel>(w, 2410)->text();
           S::Shot(w, "about");
           S::Press(w, "ok");
         })
      .Run([&] { viewer->action(1080)->trigger(); });
  // The last character is outside ASCII and takes two bytes in UTF-8; read as Latin-1 it would
  // become two characters and the comparison would fail.
  EXPECT_EQ(version, QString::fromUtf8("Ver.  1.00.25\u00DF"));
}

}  // namespace
}  // namespace qm::audit
