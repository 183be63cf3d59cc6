#pragma once

#include <QApplication>

// The window system of a program: the Qt application with the desktop's font and palette,
// high-DPI scaling and the system's icons. One per process, made first in main (or in a test's
// set-up); QT_QPA_PLATFORM=offscreen runs it without a display.
namespace qm::pm {

class PmApplication : public QApplication {
  Q_OBJECT

 public:
  PmApplication(int& argc, char** argv);
};

}  // namespace qm::pm
