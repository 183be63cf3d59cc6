#pragma once

#include <QDialog>
#include <QLineEdit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one dialog of the control-directory passwords, in its four forms. Its entry takes at most
// 16 characters, masked; OK with an empty entry is refused with the error alarm.
namespace qm::netadmin::app {

constexpr uint32_t kEnterPasswordDialog = 1900;
constexpr uint32_t kNewPasswordDialog = 1901;
constexpr uint32_t kOldPasswordDialog = 1902;
constexpr uint32_t kConfirmPasswordDialog = 1903;
constexpr uint32_t kPasswordEntry = 1913;

class dpPwDlgProc : public QDialog {
  Q_OBJECT

 public:
  // `path` is the control directory named in the title; `filtered` puts the entry under the user
  // name filter (no blanks, upper case).
  dpPwDlgProc(QWidget* owner, uint32_t dialog_id, std::string_view path, bool filtered);

  // The typed password, after exec() returned Accepted.
  std::string password() const;

  void done(int result) override;

 private:
  void OkPressed();

  QLineEdit* entry_;
};

// Runs the form; none on Cancel.
std::optional<std::string> AskPassword(QWidget* owner, uint32_t dialog_id, std::string_view path,
                                       bool filtered);

}  // namespace qm::netadmin::app
