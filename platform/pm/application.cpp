#include "platform/pm/application.h"

#include <QGuiApplication>

#include "platform/pm/icons.h"

namespace qm::pm {
namespace {

// What must be settled before the application object exists.
int& BeforeApplication(int& argc) {
  // Fractional scale factors as the desktop gives them, so that 150 % looks like 150 %.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  return argc;
}

}  // namespace

PmApplication::PmApplication(int& argc, char** argv) : QApplication(BeforeApplication(argc), argv) {
  // The desktop's font and palette are Qt's defaults on the platform; only the icon is ours.
  setWindowIcon(PmIcon("server"));
}

}  // namespace qm::pm
