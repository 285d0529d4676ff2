/*
 * Saves a picture as a PNG without asking the user and reports the outcome before share() returns.
 * The target folder is worked out afresh on each call, as raw path bytes for writing and as
 * decoded text for messages.
 */
#include "SaveToPicturesService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/qt/ImageItem.h"

namespace tavimo {

void SaveToPicturesService::share(const ImageItem& item, QWidget* /*parent*/, Completion done) {
  const PictureFile::Result result = save(item);
  done(result.ok() ? Result::finished(result.path) : saveFailed(result, folder()));
}

std::filesystem::path SaveToPicturesService::picturesFolderPath() {
  // The variable's bytes as they are: decoding them as text would turn bytes that are not
  // UTF-8 into other characters, and so into another folder.
  const QByteArray fromEnvironment = qgetenv("XDG_PICTURES_DIR");
  // Unset, empty and relative values all fail this test and fall through to the desktop's folder.
  if (fromEnvironment.startsWith('/')) {
    // Normalising is purely textual, so symbolic links are not resolved. "/a/../b//" becomes
    // "/b/", then the loop leaves "/b"; the size check keeps a bare "/".
    std::string clean = std::filesystem::path(fromEnvironment.toStdString()).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return clean;
  }
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QString folder = desktop.isEmpty() ? QDir::home().filePath(QStringLiteral("Pictures")) : desktop;
  return QFile::encodeName(folder).toStdString();
}

QString SaveToPicturesService::picturesFolder() { return QFile::decodeName(picturesFolderPath().c_str()); }

std::filesystem::path SaveToPicturesService::folderPath() { return picturesFolderPath() / "Tavimo"; }

QString SaveToPicturesService::folder() { return QFile::decodeName(folderPath().c_str()); }

QString SaveToPicturesService::newBaseName() {
  // Local time to the second: two calls within one second give the same name.
  return QStringLiteral("Tavimo_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

PictureFile::Result SaveToPicturesService::save(const ImageItem& item) {
  return PictureFile::writeNew(folderPath(), newBaseName(), PictureFile::Format::Png, item.picture());
}

SharingService::Result SaveToPicturesService::saveFailed(const PictureFile::Result& result, const QString& folder) {
  // Both arguments go into one arg() call, so a folder named "a%2b" appears unchanged.
  return Result::failed(QStringLiteral("Could Not Save the Picture"),
                        QStringLiteral("The picture could not be saved in the folder \u201c%1\u201d: %2.")
                            .arg(QDir::toNativeSeparators(folder), result.reason()));
}

}  // namespace tavimo
