#pragma once

#include <QImage>
#include <QString>
#include <filesystem>

namespace tavimo {

// Writes pictures so that a failure at any point (disk full, folder not writable) leaves no
// partial file and touches no file already there: the encoded picture goes into a hidden
// temporary file in the target folder, is synced to the disk, and only then takes its name.
// Paths are the system's bytes, which need not be UTF-8.
class PictureFile {
 public:
  enum class Format { Png, Jpeg };

  struct Result {
    QString path;                // the file written, for showing and for commands; empty on failure
    std::filesystem::path file;  // the same, as the system's bytes
    int error = 0;               // the errno of a failure, 0 when written
    QString obstacle;            // what stands where a folder must be, when that is the failure
    bool ok() const { return error == 0; }
    // The failure in plain words, e.g. "the disk is full" or "it is a regular file, not a folder".
    QString reason() const { return obstacle.isEmpty() ? reasonFor(error) : obstacle; }
  };

  // Writes `picture` as a new file `baseName` + the format's ending in `folder`, which is
  // created when missing. A name that is taken gets "-2", "-3", ... before the ending: an
  // existing file is never replaced, even by another program saving at the same moment.
  static Result writeNew(const std::filesystem::path& folder, const QString& baseName, Format format,
                         const QImage& picture);
  static Result writeNew(const QString& folder, const QString& baseName, Format format, const QImage& picture);
  // Writes `picture` to `path`, replacing a file there only once the new one is complete;
  // the replaced file's owner, group and permissions are kept where they may be.
  static Result writeReplacing(const QString& path, Format format, const QImage& picture);

  // "png" or "jpg".
  static QString suffix(Format format);
  static QString reasonFor(int error);
};

}  // namespace tavimo
