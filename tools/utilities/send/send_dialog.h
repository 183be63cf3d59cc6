#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os2/profile.h"
#include "platform/pm/help.h"

// PMQMSEND's window: a small dialog used as the main window that sends one-line messages to a
// machine or to everybody ("*").
namespace qm::send {

enum SendId : uint32_t {
  kSendButton = 1,
  kCancelButton = 2,
  kSendDialog = 200,
  kMachineField = 214,
  kMessageField = 216,
};

class SendDialog : public QDialog {
  Q_OBJECT

 public:
  // `profile` is the private profile, which the program keeps open while it runs. The
  // workstation is started first when it does not run; see started().
  SendDialog(os2::HINI profile, const std::string& default_name, QWidget* parent = nullptr);
  ~SendDialog() override;

  // False when the workstation could not be started (the reason was shown): the program ends.
  bool started() const { return started_; }

  // Button 1: sends the message of the fields. False when a field was empty, the workstation
  // could not be started again (the dialog then closes) or the network refused the message.
  bool Send();

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool EnsureWorkstation();

  os2::HINI profile_;
  std::unique_ptr<pm::HelpInstance> help_;
  QPointer<QWidget> previous_;
  bool started_ = false;
  bool positioned_ = false;
};

}  // namespace qm::send
