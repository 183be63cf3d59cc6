#pragma once

#include <QWidget>
#include <cstdint>

// The About box of the connections tool.
namespace qm::connections {

constexpr uint32_t kAboutDialog = 1200;
constexpr uint32_t kAboutVersion = 1210;

void RunAbout(QWidget* owner);

}  // namespace qm::connections
