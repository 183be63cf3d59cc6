#pragma once

#include <QMainWindow>
#include <QPlainTextEdit>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pm/help.h"
#include "tools/common/pane_style.h"
#include "tools/common/tool.h"

class QAction;

// The audit viewer's frame: the trail of a control directory in a read-only pane, and the
// commands of its menu.
namespace qm::audit {

const tools::ToolIdentity& AuditViewerIdentity();

class AuditViewer : public QMainWindow {
  Q_OBJECT

 public:
  // `control_dir` is the command line's, else the machine's default, else empty. The trail is
  // loaded, or the Select Control Directory dialog opens; when neither gives a trail, the
  // window is not created (created() is false) and the program ends.
  explicit AuditViewer(std::string control_dir);
  ~AuditViewer() override;

  bool created() const { return created_; }
  const std::string& control_dir() const { return control_dir_; }
  QPlainTextEdit* pane() const { return pane_; }
  QAction* action(uint32_t id) const;

  // Empties the pane and shows the trail of the control directory, which becomes the current
  // one; a failure is shown and leaves the pane empty.
  bool Load(std::string_view typed);
  // The menu commands by id.
  void Command(uint32_t id);
  // Enables the items of a menu by what they would act on.
  void UpdateMenu(uint32_t menu);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void BuildMenu();
  QAction* AddAction(QMenu* menu, uint32_t id, std::string_view text,
                     const QKeySequence& keys = {});
  void SetTitle();
  void ClearTrailFile();
  void SaveAs();
  // The text that Save as writes: a forward selection, else the whole text; CR LF line ends.
  std::string TextToSave() const;
  void ShowHelp(uint32_t id);

  QPlainTextEdit* pane_;
  std::unique_ptr<pm::HelpInstance> help_;
  std::string control_dir_;
  tools::PaneColors colors_;
  std::vector<QAction*> actions_;
  bool created_ = false;
  bool positioned_ = false;
};

}  // namespace qm::audit
