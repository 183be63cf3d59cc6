#include "tools/netadmin/accounts/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/pm/text.h"

namespace qm::netadmin {

Status PutClipboard(std::string_view format, const ByteVector& block, const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return ERROR_NOT_READY;
  const QString name = QString::fromLatin1(format.data(), static_cast<qsizetype>(format.size()));
  auto* data = new QMimeData;
  data->setText(pm::FromPm(text));
  data->setData(name, QByteArray(reinterpret_cast<const char*>(block.data()),
                                 static_cast<qsizetype>(block.size())));
  clipboard->setMimeData(data);
  const QMimeData* now = clipboard->mimeData();
  return now != nullptr && now->hasFormat(name) ? NO_ERROR : ERROR_NOT_READY;
}

bool ClipboardHas(std::string_view format) {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard == nullptr ? nullptr : clipboard->mimeData();
  return data != nullptr &&
         data->hasFormat(QString::fromLatin1(format.data(), static_cast<qsizetype>(format.size())));
}

std::optional<ByteVector> ClipboardBlock(std::string_view format) {
  if (!ClipboardHas(format)) return std::nullopt;
  const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(
      QString::fromLatin1(format.data(), static_cast<qsizetype>(format.size())));
  return ByteVector(bytes.begin(), bytes.end());
}

}  // namespace qm::netadmin
