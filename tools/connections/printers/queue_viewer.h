#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/api/records.h"
#include "tools/connections/app/connections.h"
#include "tools/connections/printers/printer_table.h"
#include "tools/connections/printers/queue_text.h"

// The print queue viewer of a connected port, refreshed every five seconds, and the details of
// one job.
namespace qm::connections {

constexpr uint32_t kViewPrintDialog = 800;
constexpr uint32_t kJobList = 820;
constexpr uint32_t kJobDetails = 822;
constexpr uint32_t kJobRush = 824;
constexpr uint32_t kJobDelete = 826;
constexpr uint32_t kJobHold = 828;
constexpr uint32_t kJobRelease = 830;
constexpr uint32_t kMyJobsOnly = 832;
constexpr uint32_t kViewDetailsDialog = 900;
constexpr int kQueueRefreshMs = 5000;

// The print jobs of a server ("\\SRV"): every entry that NOSGetQueue gives.
std::vector<QUEUE_ENTRY> ReadQueue(const std::string& server_path);
// The print job with the sequence number, or none.
std::optional<QUEUE_ENTRY> FindJob(const std::string& server_path, uint32_t sequence);

class dpViewPrint : public QDialog {
  Q_OBJECT

 public:
  dpViewPrint(Connections& state, QWidget* owner, const PrinterEntry& printer);

  const std::string& server_path() const { return server_path_; }
  bool rush_allowed() const { return super_q_; }
  // Reads the queue again, keeping the selected job selected.
  void JobsList();
  // Whether the viewer shows only this machine's jobs (kept while the program runs).
  static bool my_jobs_only();

 private:
  std::optional<uint32_t> SelectedSequence() const;
  void SetJobButtons();
  void ControlQueue(uint16_t code);
  void Details();

  Connections& state_;
  std::string resource_;
  std::string server_path_;
  bool super_q_ = false;
  QListWidget* jobs_ = nullptr;
  QCheckBox* mine_ = nullptr;
  QPushButton* details_ = nullptr;
  QPushButton* rush_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* hold_ = nullptr;
  QPushButton* release_ = nullptr;
  QTimer timer_;
};

class dpViewDetails : public QDialog {
  Q_OBJECT

 public:
  // Shows the job, or beeps when it is no longer in the queue (`found()` is then false).
  dpViewDetails(QWidget* owner, const std::string& resource, const std::string& server_path,
                uint32_t sequence);
  bool found() const { return found_; }

 private:
  bool found_ = false;
};

}  // namespace qm::connections
