// Two network managers, each a process of its own on one display, pass a shared resource
// through the clipboard.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <memory>
#include <string>

#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/acl_list.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/resource_header.h"
#include "tools/netadmin/store/resources.h"

namespace qm::netadmin::testing {
namespace {

// A process that is killed when the test ends, also when it fails.
struct Child {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  // Waiting after the kill lets the process end before QProcess is destroyed, so that none is left
  // behind on the display.
  ~Child() {
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
  // Returns an empty string when no full line arrives in time or the process ends first. The limit
  // applies to each wait for more output, not to the whole call.
  std::string ReadLine(int ms) {
    while (!process->canReadLine()) {
      if (!process->waitForReadyRead(ms)) return {};
    }
    return process->readLine().trimmed().toStdString();
  }
};

class ClipboardPeers : public TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    // QCoreApplication keeps references to argc and argv, so they are static and outlive this
    // call.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);

    // A display of the test's own, so that the clipboard is the window system's.
    display_.process->setProcessChannelMode(QProcess::SeparateChannels);
    // With -displayfd 1 the server picks a free display number itself and writes it to its
    // standard output, so parallel runs do not collide. Reading that line also waits until the
    // server accepts connections.
    display_.process->start("Xvfb",
                            {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    ASSERT_TRUE(display_.process->waitForStarted(5000))
        << "the test needs Xvfb, the X server without a screen";
    const std::string number = display_.ReadLine(10000);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert("DISPLAY", QString::fromStdString(":" + number));
    // The xcb platform makes the peers use the clipboard of this display; an offscreen one would
    // give each process its own.
    environment_.insert("QT_QPA_PLATFORM", "xcb");
  }

  void StartPeer(Child& child, const QStringList& arguments) {
    child.process->setProcessEnvironment(environment_);
    child.process->start(QMT_CLIP_PEER, QStringList{QString::fromStdString(host_)} + arguments);
    ASSERT_TRUE(child.process->waitForStarted(5000));
  }

  // As a member it outlives the peers, which are local to the test body, so the display goes away
  // after its clients.
  Child display_;
  QProcessEnvironment environment_;
};

TEST_F(ClipboardPeers, AResourceCopiedInOneIsPastedInTheOther) {
  ASSERT_EQ(CreateControlDirectory("C:\\FIRST"), NO_ERROR);
  ASSERT_EQ(CreateControlDirectory("C:\\SECOND"), NO_ERROR);
  ResourceRecord header{};
  header.description.Assign("Projects <C>");
  SetResourcePath(header, "D:\\PROJECTS");
  header.acl = AclEntryList::Everybody(0x8800);
  // The named entry and the template below make the resource rich enough to show a part lost on
  // the way.
  ASSERT_TRUE(AclInsertEntry(header.acl, {"SALES*", 0xFFA0}, 0));
  ASSERT_EQ(CreateResourceFiles("C:\\FIRST", "PROJECTS", header, false), NO_ERROR);
  ResourceRecord doc{};
  SetResourcePath(doc, "\\*.DOC");
  doc.acl = AclEntryList::Everybody(0x8000);
  doc.template_count = kTemplateMark;
  ASSERT_EQ(WriteResourceTemplates("C:\\FIRST", "PROJECTS", {doc}), NO_ERROR);

  Child copier;
  StartPeer(copier, {"C:\\FIRST", "copy", "PROJECTS"});
  // The paster may start once this line is read: before it, the clipboard has no owner to ask.
  ASSERT_EQ(copier.ReadLine(20000), "copied")
      << copier.process->readAllStandardError().toStdString();
  Child paster;
  StartPeer(paster, {"C:\\SECOND", "paste"});
  ASSERT_TRUE(paster.process->waitForFinished(30000));
  EXPECT_EQ(paster.process->exitCode(), 0) << paster.process->readAllStandardError().toStdString();
  // The copier answers the paster's request, so it must live until the paster has finished.
  // Closing its standard input makes its read return 0, and it quits.
  copier.process->closeWriteChannel();
  EXPECT_TRUE(copier.process->waitForFinished(10000));

  EXPECT_EQ(HostBytes("SECOND/PROJECTS/LINKACL"), HostBytes("FIRST/PROJECTS/LINKACL"));
  // One record is the header, the other its single template.
  EXPECT_EQ(HostBytes("SECOND/PROJECTS/LINKACL").size(), 2U * sizeof(ResourceRecord));
}

}  // namespace
}  // namespace qm::netadmin::testing
