#include "platform/pm/icons.h"

#include <QFile>
#include <QString>
#include <map>
#include <string>

// The icons are built into the library; a static library's resources must be registered by hand.
static void RegisterIconResources() { Q_INIT_RESOURCE(icons); }

namespace qm::pm {

QIcon PmIcon(std::string_view name) {
  static const bool registered = (RegisterIconResources(), true);
  (void)registered;
  static std::map<std::string, QIcon, std::less<>> cache;
  if (const auto found = cache.find(name); found != cache.end()) return found->second;
  const QString path =
      QStringLiteral(":/pm/icons/%1.svg").arg(QString::fromUtf8(name.data(), name.size()));
  QIcon icon = QFile::exists(path) ? QIcon(path) : QIcon();
  cache.emplace(std::string(name), icon);
  return icon;
}

}  // namespace qm::pm
