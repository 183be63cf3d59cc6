#pragma once

#include <QComboBox>
#include <QDialog>
#include <cstdint>
#include <string>

// "Server Control Directory": the servers this workstation is logged in to and knows, for the
// Find button of a control-directory dialog; a name may be typed too, filtered as server names
// are and at most 15 characters long. Each tool gives its own ids.
namespace qm::tools {

class dpFindServer : public QDialog {
  Q_OBJECT

 public:
  dpFindServer(QWidget* owner, uint32_t dialog_id, uint32_t box_id);
  // The server path ("\\NAME") of the name chosen, after exec() returned Accepted.
  std::string server_path() const { return server_path_; }

 private:
  // An empty or blank name sounds the error alarm and keeps the dialog open.
  void OkPressed();

  QComboBox* servers_;
  std::string server_path_;
};

}  // namespace qm::tools
