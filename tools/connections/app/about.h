#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

// The About box of the connections tool.
namespace qm::connections {

constexpr uint32_t kAboutDialog = 1200;
constexpr uint32_t kAboutVersion = 1210;

// "Ver. 1.00.28" and the release mark, in the code page of the strings.
std::string VersionText();
void RunAbout(QWidget* owner);

}  // namespace qm::connections
