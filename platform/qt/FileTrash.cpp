#include "FileTrash.h"

#include <fcntl.h>
#include <stdio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace tavimo {

std::optional<FileTrash::Trashed> FileTrash::moveToTrash(const QString& path, QString* error) {
  if (!QFileInfo::exists(path)) {
    if (error) *error = QStringLiteral("the file is no longer there");
    return std::nullopt;
  }
  // Qt makes the Trash folder but not the data folder it sits in, which a fresh account may
  // lack.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!data.isEmpty()) QDir().mkpath(data);
  QString inTrash;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (!QFile::moveToTrash(absolute, &inTrash) || inTrash.isEmpty()) {
    // Qt does not say why; what is left is a trash folder that cannot be made or written,
    // or a file on a disk that has no trash of its own.
    if (error) *error = QStringLiteral("the trash folder cannot be written, or this disk has no trash");
    return std::nullopt;
  }
  return Trashed{absolute, inTrash};
}

bool FileTrash::restore(const Trashed& item, QString* error) {
  if (QFileInfo::exists(item.original) || QFileInfo(item.original).isSymLink()) {
    if (error) *error = QStringLiteral("another file now has its name");
    return false;
  }
  if (!QFileInfo::exists(item.inTrash)) {
    if (error) *error = QStringLiteral("it is no longer in the trash");
    return false;
  }
  // A rename rather than a copy: the trash sits on the file's own disk, and a rename happens
  // whole or not at all; RENAME_NOREPLACE closes the gap after the check above.
  if (renameat2(AT_FDCWD, QFile::encodeName(item.inTrash).constData(), AT_FDCWD,
                QFile::encodeName(item.original).constData(), RENAME_NOREPLACE) != 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  const QFileInfo trashed(item.inTrash);
  const QString record = QDir(trashed.dir().filePath(QStringLiteral("../info")))
                             .filePath(trashed.fileName() + QStringLiteral(".trashinfo"));
  QFile::remove(QDir::cleanPath(record));
  return true;
}

}  // namespace tavimo
