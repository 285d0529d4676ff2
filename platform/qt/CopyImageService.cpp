/*
 * Encodes the item's picture as PNG in memory, offers it to the clipboard in two forms and calls
 * done before share() returns.
 */
#include "CopyImageService.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/qt/ImageItem.h"

namespace tavimo {

void CopyImageService::share(const ImageItem& item, QWidget* /*parent*/, Completion done) {
  const QImage picture = item.picture();
  QByteArray png;
  // The buffer writes straight into png, which outlives it here.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  auto* data = new QMimeData;
  data->setImageData(picture);
  data->setData(QStringLiteral("image/png"), png);
  QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns the data from here
  done(Result::finished());
}

}  // namespace tavimo
