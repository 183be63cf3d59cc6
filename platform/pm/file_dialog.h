#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The file dialog of the machine: it speaks the machine's drive letters ("X:\DIR\FILE"), the
// local drives and the redirected ones alike, and lists through the machine's own file layer,
// never the host's paths. Its items keep these ids:
//   258  the name field ("File ~name:", or "~Selected Directory" when picking a directory)
//   259  the "~Drive" combination box (drive letters, redirected ones with their network path)
//   260  the "Di~rectory" list: the path's components from the root, each one level deeper,
//        then the subdirectories of the last
//   261  the "~File" list (hidden when picking a directory)
//   262  the file-type filter field (a pattern such as "*.ARC"; hidden when picking a directory)
// and OK, Cancel and (with a help panel) Help.
namespace qm::pm {

enum class FileDialogMode { kOpen, kSaveAs, kDirectory };

struct FileDialogOptions {
  QString title;
  FileDialogMode mode = FileDialogMode::kOpen;
  // A full or partial name to start from; its drive and directory are listed first. Empty: the
  // current directory of the current drive.
  std::string initial;
  std::string filter = "*";
  uint32_t help_panel = 0;  // 0: no Help button
};

class DriveFileDialog : public QDialog {
  Q_OBJECT

 public:
  DriveFileDialog(QWidget* owner, FileDialogOptions options);
  ~DriveFileDialog() override;

  // The full name chosen, after exec() returned Accepted. A directory ends in a backslash.
  std::string chosen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs the dialog; none on Cancel.
std::optional<std::string> PickFile(QWidget* owner, FileDialogOptions options);

}  // namespace qm::pm
