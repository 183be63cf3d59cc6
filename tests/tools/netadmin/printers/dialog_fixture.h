#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/pm/ids.h"
#include "tests/support/pm_app.h"
#include "tools/netadmin/store/resource_header.h"

// What the tests of the printer's dialogs share: a printer item, and the pressing of buttons on
// the dialog or on the modal window it opens.
namespace qm::netadmin::testing {

inline const uint8_t* BytesOf(const ResourceRecord& record) {
  return reinterpret_cast<const uint8_t*>(&record);
}

// The offsets where the two records differ.
inline std::vector<size_t> Changed(const ResourceRecord& a, const ResourceRecord& b) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < sizeof a; ++i) {
    if (BytesOf(a)[i] != BytesOf(b)[i]) changed.push_back(i);
  }
  return changed;
}

template <typename T = QWidget>
T* ItemOf(QWidget* dialog, uint32_t id) {
  T* found = pm::Item<T>(dialog, id);
  EXPECT_NE(found, nullptr) << "no item " << id;
  return found;
}

inline void Press(QWidget* window, const char* name) {
  auto* button = window->findChild<QAbstractButton*>(name);
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

inline void Click(QWidget* dialog, uint32_t id) {
  auto* button = ItemOf<QAbstractButton>(dialog, id);
  ASSERT_NE(button, nullptr);
  button->click();
}

// Runs `act` on the next modal window, from the event loop; the texts of its labels go to
// `seen`.
inline void OnNextModal(std::function<void(QWidget*)> act, std::string* seen = nullptr) {
  QTimer::singleShot(0, [act = std::move(act), seen] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    if (seen != nullptr) {
      for (const QLabel* label : modal->findChildren<QLabel*>()) {
        *seen += label->text().toStdString();
      }
    }
    act(modal);
  });
}

// A COM2 printer whose header bytes all differ from their neighbours, so that a stray write
// shows.
inline ResourceItem PrinterItem() {
  ResourceItem item;
  auto* bytes = reinterpret_cast<uint8_t*>(&item.header);
  for (size_t i = 0; i < sizeof item.header; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  item.name = "@LASER";
  item.kind = 2;
  item.resource_class = 4;
  item.header.path.device_code = int16_t{4};
  return item;
}

class PrinterDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::test::EnsurePmApplication();
    item_ = PrinterItem();
  }

  ResourceItem item_;
};

}  // namespace qm::netadmin::testing
