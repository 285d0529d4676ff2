#include "SaveToPicturesService.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include "platform/qt/ImageItem.h"

namespace tavimo {

void SaveToPicturesService::share(const ImageItem& item, QWidget* /*parent*/, Completion done) {
  const PictureFile::Result result = save(item);
  done(result.ok() ? Result::finished() : saveFailed(result, folder()));
}

QString SaveToPicturesService::picturesFolder() {
  const QString fromEnvironment = qEnvironmentVariable("XDG_PICTURES_DIR");
  if (QDir::isAbsolutePath(fromEnvironment)) return QDir::cleanPath(fromEnvironment);
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return desktop.isEmpty() ? QDir::home().filePath(QStringLiteral("Pictures")) : desktop;
}

QString SaveToPicturesService::folder() { return QDir(picturesFolder()).filePath(QStringLiteral("Tavimo")); }

QString SaveToPicturesService::newBaseName() {
  return QStringLiteral("Tavimo_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

PictureFile::Result SaveToPicturesService::save(const ImageItem& item) {
  return PictureFile::writeNew(folder(), newBaseName(), PictureFile::Format::Png, item.picture());
}

SharingService::Result SaveToPicturesService::saveFailed(const PictureFile::Result& result, const QString& folder) {
  return Result::failed(QStringLiteral("Could Not Save the Picture"),
                        QStringLiteral("The picture could not be saved in the folder \u201c%1\u201d: %2.")
                            .arg(QDir::toNativeSeparators(folder), result.reason()));
}

}  // namespace tavimo
