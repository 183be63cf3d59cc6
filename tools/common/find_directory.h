#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <optional>
#include <string>

// The directory picker of the tools (the file dialog in its directory mode), starting from the
// text of the owner's item 2912 when it has one, else the root of the current drive.
namespace qm::tools {

// The chosen directory, at most `n` characters; none on Cancel.
std::optional<std::string> FindDirectory(QWidget* owner, const QString& title, size_t n);

}  // namespace qm::tools
