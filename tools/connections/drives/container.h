#pragma once

#include <QAbstractButton>
#include <QListWidget>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "tools/connections/app/page.h"

// The containers of the Drives and Printers pages: records with a title and an icon, in name
// view with small or large icons, or as text only.
namespace qm::connections {

QListWidget* MakeContainer(QWidget* page, uint32_t id, const QString& name);
// A button of the page, which Enter in the container never presses by default.
QPushButton* PageButton(QWidget* page, uint32_t id, const char* text);
// Insert and Delete on the container press the page's Use and Unuse buttons; F1 shows the
// page's help.
void PressButtonsByKeys(QListWidget* container, ConnectionsPage* page, QAbstractButton* use,
                        QAbstractButton* unuse);
// 0 text only, 1 small icons, 2 large icons.
void SetContainerView(QListWidget* container, int16_t icon_size);
// Appends a record; nullptr when the container did not take it.
QListWidgetItem* InsertRecord(QListWidget* container, const std::string& title, uint16_t icon,
                              int16_t icon_size);
void UpdateRecord(QListWidgetItem* record, const std::string& title, uint16_t icon,
                  int16_t icon_size);
// The row of the selected record, or -1.
int SelectedRow(const QListWidget* container);

}  // namespace qm::connections
